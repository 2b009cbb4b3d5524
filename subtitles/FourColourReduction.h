#pragma once
// Full-colour subtitle pictures (decoded bitmap subtitles, rendered styled
// text) brought down to what a subtitle packet holds: transparent and three
// colours of its own palette.
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/SubtitlePacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

// A picture of R, G, B, A bytes (alpha not premultiplied), top row first.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes

    RgbaPicture() = default;
    RgbaPicture(int w, int h)
        : width(w > 0 ? w : 0), height(h > 0 ? h : 0),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0)
    {}
    std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

// A picture as a packet holds it: values 1..3 pick palette entries 1..3
// (R, G, B each), 0 is transparent (its entry is black).
struct FourColourPicture {
    SubtitleBitmap bitmap; // bottom row first, as the packet encoder reads it
    std::uint8_t palette[kSubtitlePaletteLength] = {};
};

// Pixels at least half opaque are drawn, the rest is transparent. The three
// colours are chosen from the drawn pixels: the commonest first, then those
// that are both common and far from the ones chosen (the outline of a
// letter beside its fill), refined to the mean of the pixels they stand
// for; every drawn pixel takes the nearest. A picture of three colours or
// fewer keeps them exactly.
FourColourPicture reduceToFourColours(const RgbaPicture& picture);

// Cuts the picture to the box of its drawn pixels, moving its top-left
// corner (left, top) with it; a picture with nothing drawn becomes empty.
void cropToDrawn(FourColourPicture& picture, int& left, int& top);

// Scales by area averaging (colours weighted by their alpha), for pictures
// made for a larger or smaller plane than the title's. Sizes below 1 give an
// empty picture.
RgbaPicture scaleRgbaPicture(const RgbaPicture& source, int width, int height);

} // namespace kova
