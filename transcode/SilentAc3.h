#pragma once
// Silent AC-3 frames made by FFmpeg's AC-3 encoder, in the format of a given
// frame: the source the muxer pads AC-3 tracks with.
#include <cstdint>
#include <vector>

namespace kova {

// One frame of silence with the sample rate, bit rate and channel layout
// (with or without LFE) of the AC-3 frame whose first 8 bytes are given;
// empty for what is not an AC-3 frame the encoder can match. Frames are
// made once per format.
std::vector<std::uint8_t> encodedSilentAc3Frame(const std::uint8_t* header);

// Makes the muxer pad AC-3 with these frames.
void installAc3Silence();

} // namespace kova
