#pragma once
// The growable byte buffer that MENU chunks are serialized into. Space it
// gains is zero-filled.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

class ChunkBuffer {
public:
    static constexpr std::size_t kInitialCapacity = 3000;

    ChunkBuffer() { bytes_.reserve(kInitialCapacity); }

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::size_t capacity() const { return bytes_.capacity(); }

    // Grows (zero-filled) or shrinks the content to n bytes.
    void setSize(std::size_t n) { bytes_.resize(n, 0); }
    void append(const void* data, std::size_t count);
    void appendLE32(std::uint32_t v);
    void appendLE64(std::uint64_t v);
    // Overwrites 4 bytes at offset (which must lie inside the content).
    void patchLE32(std::size_t offset, std::uint32_t v);

    // Hands the content to the caller; the buffer is empty afterwards.
    std::vector<std::uint8_t> release();

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace kova
