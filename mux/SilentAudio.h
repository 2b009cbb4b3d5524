#pragma once
// Silent frames of AC-3 audio, for padding a track up to the video's end.
// The muxer cannot build them itself; a program that links an AC-3 encoder
// installs a source. Without one, AC-3 is padded with zero bytes after its
// last whole frame.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

// Bytes of an AC-3 frame's start that describe its format (sync word to the
// LFE flag).
inline constexpr std::size_t kAc3HeaderBytes = 8;

// Returns one silent frame in the format of the frame whose first
// kAc3HeaderBytes bytes are given (sample rate, bit rate, channel layout),
// or nothing when it cannot make one.
using Ac3SilenceSource = std::vector<std::uint8_t> (*)(const std::uint8_t* header);

void setAc3SilenceSource(Ac3SilenceSource source);
// The source's frame; empty without a source.
std::vector<std::uint8_t> silentAc3Frame(const std::uint8_t* header);

} // namespace kova
