#include "avi/IoBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace kova {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t roundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

} // namespace

IoBuffer::IoBuffer(std::size_t size)
{
    if (size == 0) return;
    if (size < kHugePage) {
        // Small buffers come from the heap, where the memory checkers see them.
        data_ = static_cast<std::uint8_t*>(std::malloc(size));
        if (data_) size_ = size;
        return;
    }
    // One huge page more than needed is mapped, so that an aligned start can
    // be cut out of it; the slack before and after is given back.
    const std::size_t length = roundUp(size, kHugePage);
    const std::size_t mapLength = length + kHugePage;
    void* map = ::mmap(nullptr, mapLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    auto* start = static_cast<std::uint8_t*>(map);
    auto* aligned = reinterpret_cast<std::uint8_t*>(roundUp(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    const std::size_t before = static_cast<std::size_t>(aligned - start);
    if (before) ::munmap(start, before);
    const std::size_t after = mapLength - before - length;
    if (after) ::munmap(aligned + length, after);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, length, MADV_HUGEPAGE); // advice only: fine if refused
#endif
    data_ = aligned;
    mapSize_ = length;
    size_ = size;
}

IoBuffer::~IoBuffer() { release(); }

IoBuffer::IoBuffer(IoBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), mapSize_(std::exchange(other.mapSize_, 0)),
      size_(std::exchange(other.size_, 0))
{}

IoBuffer& IoBuffer::operator=(IoBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        mapSize_ = std::exchange(other.mapSize_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void IoBuffer::release()
{
    if (mapSize_)
        ::munmap(data_, mapSize_);
    else
        std::free(data_);
    data_ = nullptr;
    mapSize_ = 0;
    size_ = 0;
}

} // namespace kova
