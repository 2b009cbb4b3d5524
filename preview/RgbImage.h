/*
 * Keeps a picture in one byte vector without gaps between rows, sized by the constructor. Access
 * by coordinates is checked against the bounds, while the row pointers leave the range to the
 * caller.
 */
#pragma once
// A picture of 8-bit RGB pixels, rows top first, three bytes a pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class RgbImage {
public:
    RgbImage() = default;
    // Negative sizes become 0 before the conversion to std::size_t, which would make them huge. A
    // 4 by -1 picture has no pixels but still reports width 4.
    RgbImage(int width, int height, Rgb fill = {}) : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0)
    {
        pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
        for (std::size_t i = 0; i < pixels_.size(); i += 3) {
            pixels_[i] = fill.r;
            pixels_[i + 1] = fill.g;
            pixels_[i + 2] = fill.b;
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    Rgb at(int x, int y) const
    {
        // Outside the picture every pixel reads as black.
        if (!contains(x, y)) return {};
        const std::size_t i = index(x, y);
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }
    // Pixels outside the picture are left alone.
    void set(int x, int y, Rgb c)
    {
        if (!contains(x, y)) return;
        const std::size_t i = index(x, y);
        pixels_[i] = c.r;
        pixels_[i + 1] = c.g;
        pixels_[i + 2] = c.b;
    }
    // y must be within 0 to height() - 1; the row is width() * 3 bytes long.
    std::uint8_t* row(int y) { return pixels_.data() + index(0, y); }
    const std::uint8_t* row(int y) const { return pixels_.data() + index(0, y); }

private:
    std::size_t index(int x, int y) const
    {
        // With width 4, pixel (1, 2) starts at (2 * 4 + 1) * 3 = 27.
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

} // namespace kova
