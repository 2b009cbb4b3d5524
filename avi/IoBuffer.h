#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace kova {

// Memory for large file reads and writes. A buffer of 2 MiB or more is
// mapped at a 2 MiB boundary and marked for huge pages: the system's copies
// between the file cache and such a buffer walk a few large pages instead of
// hundreds of small ones, which on some virtual machines is several times
// faster. Its pages are taken from the system when first touched, so a large
// buffer of which little is used costs little memory. Smaller buffers come
// from the heap. The bytes are not initialised. Move-only.
class IoBuffer {
public:
    IoBuffer() = default;
    // A buffer of size bytes; empty() when the memory cannot be had.
    explicit IoBuffer(std::size_t size);
    ~IoBuffer();
    IoBuffer(IoBuffer&& other) noexcept;
    IoBuffer& operator=(IoBuffer&& other) noexcept;
    IoBuffer(const IoBuffer&) = delete;
    IoBuffer& operator=(const IoBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return data_ == nullptr; }

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t mapSize_ = 0; // length of the mapping; 0: from the heap
    std::size_t size_ = 0;
};

// Bytes inside memory that someone else keeps, such as a read block of a
// file: read-only, and valid while `owner` is held. Moving them leaves the
// source empty.
struct SharedBytes {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;

    SharedBytes() = default;
    SharedBytes(const SharedBytes&) = default;
    SharedBytes& operator=(const SharedBytes&) = default;
    SharedBytes(SharedBytes&& other) noexcept : owner(std::move(other.owner)), data(std::exchange(other.data, nullptr))
    {}
    SharedBytes& operator=(SharedBytes&& other) noexcept
    {
        owner = std::move(other.owner);
        data = std::exchange(other.data, nullptr);
        return *this;
    }

    explicit operator bool() const { return data != nullptr; }
    void reset()
    {
        owner.reset();
        data = nullptr;
    }
};

} // namespace kova
