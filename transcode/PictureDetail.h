#pragma once
// The detail of a picture as the video encoder's rate control sees it: for
// each 8 x 8 block of luma, its spread about its mean (what coding it on its
// own costs) and its difference from the picture before (what coding the
// change costs); the encoder codes a block the cheaper way, so the lesser of
// the two counts for a picture that follows another.
#include <cstdint>

namespace kova {

struct PictureDetail {
    double intra = 0; // the picture on its own (a key frame)
    double inter = 0; // after the picture before
};

// The detail of a luma plane of that size and line length; `previous` is
// the luma of the picture before, `width` bytes a line, or null (then
// inter is intra).
PictureDetail measureDetail(const std::uint8_t* luma, int lineSize, int width, int height,
                            const std::uint8_t* previous);

} // namespace kova
