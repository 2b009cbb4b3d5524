#pragma once
// The chunks the output stage holds between taking them in and writing them:
// a queue per output track, and one pool of spare buffers the queues draw
// from and return to.
//
// Chunk buffers are recycled: a chunk handed over in a ChunkData is either
// swapped into an entry (the ChunkData gets a spare buffer back) or copied
// into a spare buffer, and written buffers return to the pool, so no heap
// allocation happens per chunk once the buffers have grown. A chunk whose
// bytes are shared (a video frame in the reader's window) is taken over as
// it is, with no buffer at all.
#include "mux/InputFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

// One chunk waiting to be written: its bytes are in `buf`, or, taken over
// from a ChunkData with shared bytes, in the owner's memory.
struct QueuedChunk {
    std::vector<std::uint8_t> buf;
    SharedBytes shared;
    std::uint32_t size = 0;
    bool key = true;
    bool protection = false;
    double start = 0;
    double duration = 0;

    const std::uint8_t* bytes() const { return shared ? shared.data : buf.data(); }
};

// A queue over a vector that only grows: no allocation in steady state.
class ChunkQueue {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    QueuedChunk& front() { return slots_[head_]; }
    const QueuedChunk& front() const { return slots_[head_]; }
    QueuedChunk& at(std::size_t i) { return slots_[(head_ + i) % slots_.size()]; }
    QueuedChunk& back() { return at(count_ - 1); }
    QueuedChunk& pushBack(); // a cleared slot at the back (popped slots hold no share)
    void popFront();         // the front slot's buffer must have been taken; a share is let go
    void popBack();          // the same for the back slot

private:
    std::vector<QueuedChunk> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Spare chunk buffers.
class BufferPool {
public:
    // The smallest spare buffer of at least minSize bytes, else the largest
    // one grown to minSize, else a new one.
    std::vector<std::uint8_t> take(std::size_t minSize);
    // The largest spare buffer, or an empty one when there is none.
    std::vector<std::uint8_t> takeLargest();
    // Keeps buf (left empty) unless it holds no storage.
    void give(std::vector<std::uint8_t>&& buf);
    std::size_t size() const { return spare_.size(); }

    // Moves the chunk's bytes into e: shared bytes are taken over as they
    // are, a buffer is swapped in unless it is much larger than the chunk,
    // else the bytes are copied.
    void adopt(ChunkData& chunk, QueuedChunk& e);
    // Copies size bytes into a spare buffer that replaces e's.
    void copyInto(const std::uint8_t* data, std::size_t size, QueuedChunk& e);

private:
    std::vector<std::uint8_t> takeAt(std::size_t i); // removes spare i

    std::vector<std::vector<std::uint8_t>> spare_;
};

} // namespace kova
