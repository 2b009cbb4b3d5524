/*
 * Appends bytes and little-endian integers to a growing vector; a length can go in as a
 * placeholder and be patched later.
 */
#include "model/ChunkBuffer.h"

#include "avi/ByteOrder.h"

#include <stdexcept>

namespace kova {

void ChunkBuffer::append(const void* data, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
}

void ChunkBuffer::appendLE32(std::uint32_t v)
{
    std::uint8_t b[4];
    putLE32(b, v);
    append(b, 4);
}

void ChunkBuffer::appendLE64(std::uint64_t v)
{
    std::uint8_t b[8];
    putLE64(b, v);
    append(b, 8);
}

void ChunkBuffer::patchLE32(std::size_t offset, std::uint32_t v)
{
    // The first test keeps the subtraction from wrapping below zero. With 10 bytes held, offset 6
    // passes and 7 throws.
    if (offset > bytes_.size() || bytes_.size() - offset < 4) throw std::out_of_range("ChunkBuffer::patchLE32");
    putLE32(bytes_.data() + offset, v);
}

std::vector<std::uint8_t> ChunkBuffer::release()
{
    std::vector<std::uint8_t> out = std::move(bytes_);
    bytes_.clear();
    return out;
}

} // namespace kova
