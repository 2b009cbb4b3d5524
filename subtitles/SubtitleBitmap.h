#pragma once
// A 4-colour subtitle picture as the renderers draw it and the packet encoder
// reads it: 4 bits per pixel, two pixels per byte with the left pixel of a
// pair in the high nibble. Pixel (x, row) is nibble number row * width + x, so
// rows are packed without filler, and row 0 is the bottom of the picture
// (row height - 1 is the top). Only values 0..3 occur; 0 is transparent.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kova {

class SubtitleBitmap {
public:
    SubtitleBitmap() = default;

    // An all-transparent picture. Negative sizes count as 0.
    SubtitleBitmap(int width, int height)
        : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), pixels_(byteCount(width_, height_), 0)
    {}

    // Takes packed pixels as a renderer hands them out. A buffer shorter than
    // byteCount() is extended with transparent pixels.
    SubtitleBitmap(int width, int height, std::vector<std::uint8_t> packed)
        : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), pixels_(std::move(packed))
    {
        const std::size_t needed = byteCount(width_, height_);
        if (pixels_.size() < needed) pixels_.resize(needed, 0);
    }

    // Bytes needed for a width x height picture: (width * height + 1) / 2.
    static std::size_t byteCount(int width, int height)
    {
        if (width <= 0 || height <= 0) return 0;
        return (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 1) / 2;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    // The packed pixels, for renderers that draw into them directly. Pixel
    // access stays within the buffer even if a caller shrinks it.
    const std::vector<std::uint8_t>& bytes() const { return pixels_; }
    std::vector<std::uint8_t>& bytes() { return pixels_; }

    // Pixel value (0..15) at column x of row; 0 outside the picture.
    std::uint8_t pixel(int x, int row) const
    {
        if (x < 0 || row < 0 || x >= width_ || row >= height_) return 0;
        const std::size_t nibble =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
        if (nibble / 2 >= pixels_.size()) return 0;
        const std::uint8_t byte = pixels_[nibble / 2];
        return (nibble & 1) ? static_cast<std::uint8_t>(byte & 0x0F) : static_cast<std::uint8_t>(byte >> 4);
    }

    // Sets one pixel (low 4 bits of value); ignored outside the picture.
    void setPixel(int x, int row, std::uint8_t value)
    {
        if (x < 0 || row < 0 || x >= width_ || row >= height_) return;
        const std::size_t nibble =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
        if (nibble / 2 >= pixels_.size()) return;
        std::uint8_t& byte = pixels_[nibble / 2];
        value &= 0x0F;
        if (nibble & 1)
            byte = static_cast<std::uint8_t>((byte & 0xF0) | value);
        else
            byte = static_cast<std::uint8_t>((byte & 0x0F) | (value << 4));
    }

    // Sets count pixels of one row from column x on, clipped to the row.
    void fillRun(int x, int row, int count, std::uint8_t value)
    {
        if (row < 0 || row >= height_ || count <= 0) return;
        int from = x < 0 ? 0 : x;
        long long to = static_cast<long long>(x) + count;
        if (to > width_) to = width_;
        for (int i = from; i < to; ++i) setPixel(i, row, value);
    }

    friend bool operator==(const SubtitleBitmap& a, const SubtitleBitmap& b)
    {
        if (a.width_ != b.width_ || a.height_ != b.height_) return false;
        for (int r = 0; r < a.height_; ++r)
            for (int x = 0; x < a.width_; ++x)
                if (a.pixel(x, r) != b.pixel(x, r)) return false;
        return true;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

} // namespace kova
