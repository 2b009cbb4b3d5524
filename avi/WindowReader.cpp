/*
 * Serves positional reads from two cached blocks and lends out their memory. A read tries the
 * current block, then the previous one, then a run across both, and goes to the file only for what
 * is left. Loading a block swaps the two, so the old current block stays as the previous one. A
 * use count above one marks memory as lent, and read then takes other memory instead of
 * overwriting it.
 */
#include "avi/WindowReader.h"

#include <algorithm>
#include <cstring>

namespace kova {

WindowReader::WindowReader(std::size_t capacity, std::int64_t fileSize)
    : capacity_(std::max<std::size_t>(
          64, std::min<std::size_t>(capacity, static_cast<std::size_t>(std::max<std::int64_t>(fileSize, 0)))))
{}

std::size_t WindowReader::Block::copy(std::int64_t pos, std::uint8_t* dst, std::size_t n) const
{
    if (n) std::memcpy(dst, mem->data() + (pos - start), n);
    return n;
}

std::int64_t WindowReader::read(RiffFile& f, std::int64_t pos, void* out, std::size_t n, bool mayRefill)
{
    if (n == 0) return 0;
    auto* dst = static_cast<std::uint8_t*>(out);
    if (cur_.holds(pos, n)) return cur_.copy(pos, dst, n);
    if (prev_.holds(pos, n)) return prev_.copy(pos, dst, n);
    if (prev_.start >= 0 && cur_.start >= 0 && prev_.end() == cur_.start && pos >= prev_.start &&
        pos + static_cast<std::int64_t>(n) <= cur_.end()) {
        // Neither block holds the request whole, so it starts in prev_ and ends in cur_: k is
        // above 0 and below n.
        std::size_t k = static_cast<std::size_t>(prev_.end() - pos);
        prev_.copy(pos, dst, k);
        cur_.copy(cur_.start, dst + k, n - k);
        return static_cast<std::int64_t>(n);
    }
    const bool continues = cur_.start >= 0 && pos >= cur_.start && pos <= cur_.end();
    if (!continues && !mayRefill) return direct(f, pos, dst, n);

    std::size_t done = 0;
    // With a capacity of 1000 and cur_ covering 0 to 999, 300 bytes at 900 copy 100 here; the
    // other 200 are under 500, so a block is loaded at 1000.
    if (continues) done = cur_.copy(pos, dst, static_cast<std::size_t>(cur_.end() - pos));
    const std::int64_t p = pos + static_cast<std::int64_t>(done);
    const std::size_t rest = n - done;
    // The next block is loaded into the previous block's memory, unless
    // that is shared; the current block stays as the previous one.
    if (rest < capacity_ / 2 && (!prev_.mem || prev_.mem.use_count() > 1)) prev_.mem = freeBlock(std::move(prev_.mem));
    if (rest >= capacity_ / 2 || !prev_.mem) {
        // A long rest (or no memory for a block) goes straight into the
        // caller's buffer.
        std::int64_t got = direct(f, p, dst + done, rest);
        if (got < 0) return done ? static_cast<std::int64_t>(done) : -1;
        return static_cast<std::int64_t>(done) + got;
    }
    std::swap(prev_, cur_);
    // Marked empty before the read, so a failed read cannot leave the old range paired with other
    // bytes.
    cur_.start = -1;
    cur_.length = 0;
    std::int64_t got = direct(f, p, cur_.mem->data(), capacity_);
    if (got < 0) return done ? static_cast<std::int64_t>(done) : -1;
    cur_.start = p;
    cur_.length = static_cast<std::size_t>(got);
    std::size_t k = std::min(rest, cur_.length);
    if (k) std::memcpy(dst + done, cur_.mem->data(), k);
    return static_cast<std::int64_t>(done + k);
}

bool WindowReader::share(std::int64_t pos, std::size_t n, SharedBytes& out)
{
    const Block* b = cur_.holds(pos, n) ? &cur_ : prev_.holds(pos, n) ? &prev_ : nullptr;
    if (!b || n == 0) return false;
    std::size_t held = 0;
    for (const auto& r : retired_) held += r.use_count() > 1 ? 1 : 0;
    if (held >= kMaxSharedBlocks) return false;
    out.owner = b->mem;
    out.data = b->mem->data() + (pos - b->start);
    return true;
}

std::shared_ptr<IoBuffer> WindowReader::freeBlock(std::shared_ptr<IoBuffer> old)
{
    std::shared_ptr<IoBuffer> found;
    for (auto& r : retired_) {
        // A count of 1 means that only retired_ still holds the block, so no sharer can see it
        // being overwritten.
        if (r.use_count() == 1) {
            found = std::move(r);
            r = std::move(old); // old, if any, takes its place
            break;
        }
    }
    if (old) retired_.push_back(std::move(old));
    retired_.erase(std::remove(retired_.begin(), retired_.end(), nullptr), retired_.end());
    if (found) return found;
    auto mem = std::make_shared<IoBuffer>(capacity_);
    return mem->empty() ? nullptr : mem;
}

} // namespace kova
