#pragma once
// One AVI stream's description as the parser hands it out and the track
// sources, the multiplexer and the writer exchange it.
#include "avi/HeaderRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

struct VideoStreamInfo {
    std::uint32_t rate = 0;
    std::uint32_t scale = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    char handler[5] = {};     // strh handler, four characters and a zero
    char compression[5] = {}; // strf compression, four characters and a zero
    bool strdPresent = false;
    std::uint32_t strdValue = 0;
    std::uint32_t quality = 0;
    std::int64_t strdPosition = 0;
    std::vector<std::uint8_t> strdData; // protection data (its size is the strd length)
    // strf bytes after the 40-byte bitmap header: the decoder's set-up
    // header (for MPEG-4 the VOL), empty for a plain 40-byte strf.
    std::vector<std::uint8_t> setupData;
    std::string name; // strn text, empty when none
};

// Subtitle streams share the video layout; only rate, scale, width, height,
// handler, compression and quality are filled.
using SubtitleStreamInfo = VideoStreamInfo;

struct AudioStreamInfo {
    std::uint32_t initialFrames = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t sampleSize = 0;
    WaveFormat format;
    std::string name;
};

// Stream kinds as the parser and the writer number them.
enum StreamKind : int {
    kStreamOther = 0,
    kStreamAudio = 1,
    kStreamVideo = 3,
    kStreamSubtitle = 5,
};

} // namespace kova
