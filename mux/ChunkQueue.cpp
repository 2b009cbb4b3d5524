#include "mux/ChunkQueue.h"

#include <cstring>

namespace kova {

namespace {

// A buffer handed over is kept as it is unless it is much larger than its
// chunk (a reader that sizes its buffer for the largest possible chunk):
// such a chunk is copied into a buffer of its own size instead.
constexpr std::size_t kOversizeSlack = 65536;

} // namespace

// --- queue -------------------------------------------------------------------

QueuedChunk& ChunkQueue::pushBack()
{
    // Entries move out in queue order, so the oldest lands at index 0: with 16 full slots and
    // head_ 3, old slots 3 to 15, then 0 to 2, become 0 to 15 of 32. References to slots taken
    // earlier no longer hold.
    if (count_ == slots_.size()) {
        std::vector<QueuedChunk> grown(slots_.empty() ? 16 : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(grown);
        head_ = 0;
    }
    QueuedChunk& e = slots_[(head_ + count_) % slots_.size()];
    ++count_;
    e.size = 0;
    e.key = true;
    e.protection = false;
    e.start = 0;
    e.duration = 0;
    return e;
}

void ChunkQueue::popFront()
{
    // Needs a non-empty queue, since the modulo and the count both rely on it.
    slots_[head_].shared.reset();
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

void ChunkQueue::popBack()
{
    back().shared.reset();
    --count_;
}

// --- spare buffers -------------------------------------------------------------

std::vector<std::uint8_t> BufferPool::take(std::size_t minSize)
{
    std::size_t best = spare_.size();
    for (std::size_t i = 0; i < spare_.size(); ++i) {
        const std::size_t n = spare_[i].size();
        if (n >= minSize && (best == spare_.size() || n < spare_[best].size())) best = i;
    }
    // With spares of 100, 500 and 300 bytes, a request for 200 gets the 300; a request for 600
    // gets the 500 and grows it.
    std::vector<std::uint8_t> out = best < spare_.size() ? takeAt(best) : takeLargest();
    if (out.size() < minSize) out.resize(minSize);
    return out;
}

std::vector<std::uint8_t> BufferPool::takeLargest()
{
    if (spare_.empty()) return {};
    std::size_t largest = 0;
    for (std::size_t i = 1; i < spare_.size(); ++i)
        if (spare_[i].size() > spare_[largest].size()) largest = i;
    return takeAt(largest);
}

std::vector<std::uint8_t> BufferPool::takeAt(std::size_t i)
{
    std::vector<std::uint8_t> out;
    out.swap(spare_[i]);
    // The last spare fills the gap, so removal shifts nothing but changes the order of the spares.
    if (i != spare_.size() - 1) spare_[i].swap(spare_.back());
    spare_.pop_back();
    return out;
}

void BufferPool::give(std::vector<std::uint8_t>&& buf)
{
    if (buf.empty()) return;
    spare_.push_back(std::move(buf));
    buf = std::vector<std::uint8_t>();
}

void BufferPool::adopt(ChunkData& chunk, QueuedChunk& e)
{
    const std::size_t n = chunk.size;
    if (chunk.shared) {
        e.shared = std::move(chunk.shared);
    } else if (chunk.data.size() <= 2 * n + kOversizeSlack) {
        e.shared.reset();
        e.buf.swap(chunk.data);
        give(std::move(chunk.data)); // whatever the entry held before
        chunk.data = takeLargest();
    } else {
        copyInto(chunk.bytes(), n, e);
    }
    e.size = static_cast<std::uint32_t>(n);
}

void BufferPool::copyInto(const std::uint8_t* data, std::size_t size, QueuedChunk& e)
{
    e.shared.reset();
    // Returned before take(), so the entry's own old buffer can be picked again.
    give(std::move(e.buf));
    e.buf = take(size);
    if (size) std::memcpy(e.buf.data(), data, size);
    e.size = static_cast<std::uint32_t>(size);
}

} // namespace kova
