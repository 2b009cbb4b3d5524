// MPEG audio frame headers: validity and frame lengths.
#include "mux/MpegHeader.h"

#include <gtest/gtest.h>

using namespace kova;

namespace {

struct HeaderCase {
    std::uint32_t bits;
    bool valid;
    int version, layer, bitRate, sampleRate, frameLength;
};

TEST(MpegHeader, ParsesAndMeasuresFrames)
{
    const HeaderCase cases[] = {
        {0xFFFB9064, true, 3, 3, 128, 44100, 417}, // MPEG-1 Layer III 128k 44.1k
        {0xFFFB9264, true, 3, 3, 128, 44100, 418}, // same, padded
        {0xFFFDA400, true, 3, 2, 192, 48000, 576}, // MPEG-1 Layer II 192k 48k
        {0xFFF38400, true, 2, 3, 64, 24000, 192},  // MPEG-2 Layer III 64k 24k (K = 72)
        {0xFFE31000, true, 0, 3, 8, 11025, 52},    // MPEG-2.5 Layer III 8k 11.025k
        {0xFFFF9000, true, 3, 1, 288, 44100, 312}, // Layer I: 4-byte slots
        {0xFFFB0064, false, 0, 0, 0, 0, 0},        // free format bit rate
        {0xFFFBF064, false, 0, 0, 0, 0, 0},        // bit-rate index 15
        {0xFFFB9C64, false, 0, 0, 0, 0, 0},        // sample-rate index 3
        {0xFFEB9064, false, 0, 0, 0, 0, 0},        // reserved version
        {0xFFF99064, false, 0, 0, 0, 0, 0},        // reserved layer
        {0xFFDB9064, false, 0, 0, 0, 0, 0},        // sync not all ones
    };
    for (const auto& c : cases) {
        std::uint8_t b[4] = {static_cast<std::uint8_t>(c.bits >> 24), static_cast<std::uint8_t>(c.bits >> 16),
                             static_cast<std::uint8_t>(c.bits >> 8), static_cast<std::uint8_t>(c.bits)};
        MpegFrameHeader h;
        ASSERT_EQ(parseMpegHeader(b, 4, h), c.valid) << std::hex << c.bits;
        if (!c.valid) continue;
        EXPECT_EQ(h.versionId, c.version) << std::hex << c.bits;
        EXPECT_EQ(h.layer, c.layer) << std::hex << c.bits;
        EXPECT_EQ(h.bitRate, c.bitRate) << std::hex << c.bits;
        EXPECT_EQ(h.sampleRate, c.sampleRate) << std::hex << c.bits;
        EXPECT_EQ(h.frameLength, c.frameLength) << std::hex << c.bits;
        EXPECT_EQ(mpegFrameLength(h), c.frameLength);
    }
}

TEST(MpegHeader, NeedsFourBytes)
{
    const std::uint8_t b[4] = {0xFF, 0xFB, 0x90, 0x64};
    MpegFrameHeader h;
    EXPECT_FALSE(parseMpegHeader(b, 3, h));
    EXPECT_FALSE(parseMpegHeader(nullptr, 4, h));
}

} // namespace
