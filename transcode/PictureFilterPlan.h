#pragma once
// What the picture step between the video decoder and the encoder does to a
// stream's pictures, decided from the stream's own description and its first
// decoded picture: a turn or a mirror from the display matrix, deinterlacing
// of woven fields, tone mapping of HDR to BT.709, the output size within what
// the player takes, and the output frame rate.
#include "check/PlayerProfile.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <cstdint>

struct AVFormatContext;
struct AVStream;

namespace kova {

// How the stream's fields are to be known.
enum class FieldOrder {
    Progressive, // the stream says its pictures are whole frames
    Unknown,     // the stream does not say
    TopFirst,    // woven fields, top field first
    BottomFirst,
};

// The input's pictures, as far as the picture step needs to know them.
struct PictureSource {
    int width = 0; // coded size
    int height = 0;
    AVRational sampleAspect{1, 1};
    AVRational frameRate{25, 1};
    // The 3 x 3 display matrix (16.16 fixed point, as stored), or all zeros.
    std::int32_t displayMatrix[9] = {};
    FieldOrder fields = FieldOrder::Unknown;
    // The first decoded picture says it holds woven fields.
    bool interlacedFrame = false;
    bool topFieldFirst = true;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    // The brightest the picture gets, cd/m2, from its mastering or content
    // light description; 0 when unknown.
    double peakLuminance = 0;
};

// A turn of the picture as a transposition (rows become columns) followed by
// mirrors: every turn by quarters, with or without a flip, is one of these.
struct Orientation {
    bool transpose = false;
    bool mirror = false; // left and right swapped, after the transposition
    bool flip = false;   // top and bottom swapped, after the transposition
    bool operator==(const Orientation&) const = default;
    bool none() const { return !transpose && !mirror && !flip; }
};

enum class Deinterlace {
    None,
    Fields, // the stream or its first picture says so
    Detect, // fields are looked for in the first pictures
};

enum class ToneMap { None, Pq, Hlg };

struct PicturePlan {
    Orientation orientation;
    Deinterlace deinterlace = Deinterlace::None;
    bool topFieldFirst = true;
    ToneMap toneMap = ToneMap::None;
    double peakLuminance = 0; // for tone mapping, cd/m2
    AVColorPrimaries primaries = AVCOL_PRI_BT2020;
    AVColorSpace matrix = AVCOL_SPC_BT2020_NCL;
    AVColorRange range = AVCOL_RANGE_MPEG;
    int width = 0; // output size, even
    int height = 0;
    AVRational sampleAspect{1, 1}; // of the output pictures
    AVRational frameRate{25, 1};   // of the output
    bool halved = false;           // every other input frame is left out
};

// The orientation a display matrix asks for (none for a matrix of zeros or
// one that is no turn by quarters).
Orientation orientationOf(const std::int32_t matrix[9]);

// The stream's description: size, pixel shape, frame rate, display matrix,
// field order and colour.
PictureSource describeStream(AVFormatContext* format, AVStream* stream);
// Adds what the first decoded picture says: its woven fields and colour
// (where the stream leaves them out), and its light levels.
void describeFirstFrame(PictureSource& source, const AVFrame& frame);

// Pictures are made to fit the profile's largest picture.
PicturePlan planPictures(const PictureSource& source, const PlayerProfile& profile = defaultPlayerProfile());

// The output frame a picture shown at `seconds` belongs to. Halving puts
// every input frame of a pair on a slot boundary or halfway between two:
// those are rounded down with a margin, so that the same frame of each pair
// is kept throughout and timestamps rounded by the container do not flip the
// choice.
std::int64_t outputSlot(double seconds, double rate, bool halved);

} // namespace kova
