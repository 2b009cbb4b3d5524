#pragma once
// What a title comes to on disk: its headers, a chunk header and an index
// entry for every chunk, the other tracks' data and the video's pictures.
// From it, the sizes a target may be (the pictures' least bits a pixel, the
// player's bit rate) and the bits the video may take to meet one.
#include "check/PlayerProfile.h"

#include <cstdint>
#include <string>

namespace kova {

// Below this many bits a pixel the pictures are mostly blocks.
constexpr double kLeastBitsPerPixel = 0.04;
// A title at a target size comes out between these shares of it.
constexpr double kSmallestShare = 0.97;
constexpr double kLargestShare = 1.005;

struct TitleLayout {
    double seconds = 0;        // the video's length
    std::int64_t pictures = 0; // its frames
    int tracks = 0;            // every track, the video's included
    double otherBytes = 0;     // the data of the tracks that are not the video
    double otherChunks = 0;    // and their chunks
};

// The bytes of the title that are not the video's pictures.
double overheadBytes(const TitleLayout& layout);

struct SizeBounds {
    std::int64_t smallest = 0;
    std::int64_t largest = 0;
};
// The smallest size whose video has the least bits a pixel, and the
// largest whose video the player takes (for a profile without limits, the
// highest bit rate the encoder is given).
SizeBounds sizeBounds(const TitleLayout& layout, int width, int height, const PlayerProfile& profile);

// The bits the video may take for the title to come out at the target
// size (aiming inside its bounds, nearer the top).
double videoBitsFor(std::int64_t targetBytes, const TitleLayout& layout);

// "734003200 bytes (700.0 MiB)".
std::string sizeText(std::int64_t bytes);

// A size as the command line takes it: bytes, or a number with K, M or G
// (binary: K is 1024 bytes), a fraction allowed before the letter. False
// for anything else.
bool readSize(const std::string& text, std::int64_t& bytes);

} // namespace kova
