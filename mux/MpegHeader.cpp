/*
 * Converts between the four header bytes of an MPEG audio frame and their decoded fields, with the
 * sample and bit rates held in two constant tables. Parsing checks the bits, looks up the rates
 * and derives the frame length from them; building a header searches the same tables in the other
 * direction. A silent frame comes from altering a given header, parsing it again and sizing a
 * zero-filled buffer by the result.
 */
#include "mux/MpegHeader.h"

#include "avi/ByteOrder.h"

#include <algorithm>

namespace kova {

namespace {

const std::int32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},  // MPEG-2.5
    {0, 0, 0},             // reserved
    {22050, 24000, 16000}, // MPEG-2
    {44100, 48000, 32000}, // MPEG-1
};

// [MPEG-1 ? 0 : 1][layer - 1][index]
const std::int32_t kBitRates[2][3][16] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

} // namespace

std::int32_t mpegFrameLength(const MpegFrameHeader& h)
{
    if (h.sampleRate <= 0) return 0;
    std::int64_t bits = static_cast<std::int64_t>(h.bitRate) * 1000;
    // The division truncates before the multiplication, so the length stays a multiple of four:
    // 384 kbit/s at 44100 Hz gives 104 slots, 416 bytes, or 420 with padding.
    if (h.layer == 1) // Layer I counts in four-byte slots
        return static_cast<std::int32_t>((12 * bits / h.sampleRate + h.padding) * 4);
    // The factor is samples per frame divided by 8: 576 for Layer III outside MPEG-1, otherwise
    // 1152. MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 417 bytes, 418 with padding.
    std::int64_t k = (h.layer == 3 && h.versionId != 3) ? 72 : 144;
    return static_cast<std::int32_t>(k * bits / h.sampleRate + h.padding);
}

bool parseMpegHeader(const std::uint8_t* bytes, std::size_t length, MpegFrameHeader& out)
{
    if (!bytes || length < 4) return false;
    std::uint32_t v = getBE32(bytes);
    // Only eleven sync bits are tested, because the twelfth is the upper version bit, which is 0
    // for MPEG-2.5.
    if ((v >> 21) != 0x7FF) return false;
    MpegFrameHeader h;
    h.versionId = static_cast<std::int32_t>((v >> 19) & 3);
    std::int32_t layerBits = static_cast<std::int32_t>((v >> 17) & 3);
    h.protection = static_cast<std::int32_t>((v >> 16) & 1);
    h.bitRateIndex = static_cast<std::int32_t>((v >> 12) & 15);
    h.sampleRateIndex = static_cast<std::int32_t>((v >> 10) & 3);
    h.padding = static_cast<std::int32_t>((v >> 9) & 1);
    h.privateBit = static_cast<std::int32_t>((v >> 8) & 1);
    h.channelMode = static_cast<std::int32_t>((v >> 6) & 3);
    h.modeExtension = static_cast<std::int32_t>((v >> 4) & 3);
    h.copyProtected = static_cast<std::int32_t>((v >> 3) & 1);
    h.copyGeneration = static_cast<std::int32_t>((v >> 2) & 1);
    h.emphasis = static_cast<std::int32_t>(v & 3);
    // Must come before the lookups: layer bits 0 would become layer 4 and rate index 3 lies past
    // the three columns.
    if (layerBits == 0 || h.versionId == 1 || h.sampleRateIndex == 3) return false;
    h.layer = 4 - layerBits;
    h.sampleRate = kSampleRates[h.versionId][h.sampleRateIndex];
    // Index 0 (free format) and 15 have no rate in the table, so no length could be derived.
    if (h.bitRateIndex == 0 || h.bitRateIndex == 15) return false;
    h.bitRate = kBitRates[h.versionId == 3 ? 0 : 1][h.layer - 1][h.bitRateIndex];
    h.frameLength = mpegFrameLength(h);
    out = h;
    return true;
}

std::vector<std::uint8_t> silentMpegFrame(const std::uint8_t* header)
{
    std::uint8_t bytes[4] = {header[0], header[1], header[2], header[3]};
    bytes[1] |= 0x01;                              // protection bit set: no CRC follows
    bytes[2] &= static_cast<std::uint8_t>(~0x02u); // no padding byte
    MpegFrameHeader h;
    // Parsed after the bit changes, so the length excludes the padding byte.
    if (!parseMpegHeader(bytes, 4, h) || h.frameLength < 4) return {};
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(h.frameLength), 0);
    std::copy(bytes, bytes + 4, frame.begin());
    return frame;
}

bool makeMpegHeader(int layer, int sampleRate, int bitRate, int channels, std::uint8_t* header)
{
    if (layer < 1 || layer > 3) return false;
    // Version 1 is left out, so a sample rate of 0 cannot match the reserved row.
    for (std::uint32_t version : {3u, 2u, 0u}) {
        for (std::uint32_t rateIndex = 0; rateIndex < 3; ++rateIndex) {
            if (kSampleRates[version][rateIndex] != sampleRate) continue;
            const std::int32_t* rates = kBitRates[version == 3 ? 0 : 1][layer - 1];
            for (std::uint32_t bitIndex = 1; bitIndex < 15; ++bitIndex) {
                if (rates[bitIndex] != bitRate) continue;
                // Layer 3, 44100 Hz, 128 kbit/s and two channels give 0xFFFB9000, stored high byte
                // first.
                const std::uint32_t v = 0xFFE00000u | version << 19 | static_cast<std::uint32_t>(4 - layer) << 17 |
                                        1u << 16 | bitIndex << 12 | rateIndex << 10 | (channels == 1 ? 3u : 0u) << 6;
                for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
                return true;
            }
        }
    }
    return false;
}

} // namespace kova
