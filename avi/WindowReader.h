#pragma once
// A read-ahead window over the file, made of two blocks: the current one
// and the one before it, kept so that data met shortly before the reading
// point (chunks of other streams read a little later) is still in memory.
// Requests inside a block are copied from memory. A request that starts
// inside the current block (or right at its end) takes what the block holds
// and continues after it: the rest is read straight into the caller's
// buffer when it is half a window or more, otherwise the next block is
// loaded. Other misses load a block at the requested position, or, when the
// caller asks for no refill, are read straight into its buffer. Every byte
// of a sequential walk is thus read from the file once. Reads are
// positional and leave the file position alone.
//
// Bytes that lie whole inside a block can also be shared instead of copied:
// the sharer holds the block, which is then never loaded again. A shared
// block that leaves the window waits among the retired ones until every
// share is gone, and is then loaded again in place of a new one. Sharing
// stops while kMaxSharedBlocks retired blocks are still held, which bounds
// the memory that sharers can keep.
#include "avi/IoBuffer.h"
#include "avi/RiffFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kova {

class WindowReader {
public:
    // The window never exceeds the file (a small file gets a small window).
    WindowReader(std::size_t capacity, std::int64_t fileSize);

    // Copies up to n bytes at pos into out. Returns the number available
    // (fewer at the end of the file) or -1 when the file cannot be read.
    // mayRefill false: a request away from the current block does not move
    // the window.
    std::int64_t read(RiffFile& f, std::int64_t pos, void* out, std::size_t n, bool mayRefill = true);

    // Shares the n bytes at pos when one block holds them all and sharing
    // is open; false otherwise (nothing is read).
    bool share(std::int64_t pos, std::size_t n, SharedBytes& out);

private:
    static constexpr std::size_t kMaxSharedBlocks = 6;

    struct Block {
        std::shared_ptr<IoBuffer> mem;
        std::int64_t start = -1; // file position of the first byte held; -1 when empty
        std::size_t length = 0;

        std::int64_t end() const { return start + static_cast<std::int64_t>(length); }
        bool holds(std::int64_t pos, std::size_t n) const
        {
            return start >= 0 && pos >= start && static_cast<std::uint64_t>(pos - start) + n <= length;
        }
        std::size_t copy(std::int64_t pos, std::uint8_t* dst, std::size_t n) const;
    };

    // Memory for a block to be loaded, in place of old (null, or shared and
    // so retired): a retired block that nobody holds any more, else a new
    // one. Null when no memory can be had.
    std::shared_ptr<IoBuffer> freeBlock(std::shared_ptr<IoBuffer> old);

    static std::int64_t direct(RiffFile& f, std::int64_t pos, void* out, std::size_t n)
    {
        return f.readAt(pos, out, n);
    }

    std::size_t capacity_;
    Block cur_;
    Block prev_;
    std::vector<std::shared_ptr<IoBuffer>> retired_;
};

} // namespace kova
