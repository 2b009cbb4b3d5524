#pragma once
// MPEG audio frame headers (MPEG-1, MPEG-2 and MPEG-2.5, Layers I to III):
// the parser and the frame-length rule, shared by the MPEG audio file reader
// and by the output stage that cuts frame-based audio into one-frame chunks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

struct MpegFrameHeader {
    std::int32_t versionId = 0; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    std::int32_t layer = 0;     // 1, 2 or 3
    std::int32_t protection = 0;
    std::int32_t bitRateIndex = 0;
    std::int32_t bitRate = 0; // kbit/s
    std::int32_t sampleRateIndex = 0;
    std::int32_t sampleRate = 0;  // Hz
    std::int32_t channelMode = 0; // 3 = single channel
    std::int32_t modeExtension = 0;
    std::int32_t padding = 0;
    std::int32_t privateBit = 0;
    std::int32_t copyProtected = 0;
    std::int32_t copyGeneration = 0;
    std::int32_t emphasis = 0;
    std::int32_t frameLength = 0; // bytes
};

// Reads a frame header from the first four bytes; false when fewer than four
// bytes are given or the header is not valid.
bool parseMpegHeader(const std::uint8_t* bytes, std::size_t length, MpegFrameHeader& header);
std::int32_t mpegFrameLength(const MpegFrameHeader& header);

// A frame of silence in the format of the frame whose first four bytes are
// given: the same header without CRC and padding, then zero bytes only. A
// decoder reads no bit allocation (Layers I and II) or empty side
// information and no reservoir (Layer III) from it, so it decodes as one
// frame of silence. Empty when the header is not valid.
std::vector<std::uint8_t> silentMpegFrame(const std::uint8_t* header);

// The four header bytes of a frame of this format (layer 1 to 3, sample rate
// in Hz, bit rate in kbit/s, one or two channels), without CRC or padding;
// false when the tables hold no such format.
bool makeMpegHeader(int layer, int sampleRate, int bitRate, int channels, std::uint8_t* header);

} // namespace kova
