#pragma once
// Run-length coding of subtitle pictures into packets and back, run scaling,
// and the packet builder that crops, scales and places a picture on the
// 640 x 480 subtitle display.
//
// Run-length codes are 4-bit nibbles, high nibble of a byte first; each code
// holds a run n and a colour c (value n << 2 | c):
//   n 1..3      1 nibble    nn cc
//   n 4..15     2 nibbles   00nn nncc
//   n 16..63    3 nibbles   0000 nnnn nncc
//   n 64..255   4 nibbles   0000 00nn nnnn nncc
//   rest of row 4 nibbles   0000 0000 0000 00cc
// Every row ends on a byte boundary. The first field holds rows H-1, H-3, ...
// (the top display row and every second row below it), the second field rows
// H-2, H-4, ...
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/SubtitlePacket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kova {

// Display geometry the packet builder places pictures in.
inline constexpr int kSubtitleDisplayWidth = 640;
inline constexpr int kSubtitleSafeLeft = 44;
inline constexpr int kSubtitleSafeTop = 24;
inline constexpr int kSubtitleSafeRight = 595;
inline constexpr int kSubtitleSafeBottom = 455;

// Largest picture the decoder produces (4096 x 4096 pixels); packets claiming
// more are refused rather than allocating for an untrusted size.
inline constexpr std::size_t kMaxDecodedSubtitlePixels = 4096u * 4096u;

// Run-length codes the bitmap. The packet owns its data and has width, height
// and second-field offset set; time, position and palette are left zero for
// the caller. Gives nothing when memory runs out or the picture cannot be
// described by the 16-bit header fields (a side above 65535 pixels or a first
// field longer than 65535 bytes).
std::optional<SubtitlePacket> encodeSubtitleBitmap(const SubtitleBitmap& bitmap);

// Decodes the two fields of a packet into a width x height bitmap. Reads stay
// inside the packet's data whatever its second-field offset says; a field that
// runs out leaves the rest of its rows transparent. Gives nothing when memory
// runs out or the packet claims more than kMaxDecodedSubtitlePixels pixels.
std::optional<SubtitleBitmap> decodeSubtitlePacket(const SubtitlePacket& packet);

// Scales by runs: a run of n equal non-zero pixels at position p becomes
// n * dst / src pixels at p * dst / src (integer division); transparent pixels
// are skipped. Vertically first, then horizontally. Negative sizes count as 0.
SubtitleBitmap scaleSubtitleBitmap(const SubtitleBitmap& source, int dstWidth, int dstHeight);

// Crops the bitmap to its visible pixels, scales it down when it does not fit
// the display's safe area, places it centred above the bottom of that area
// and encodes it. The time text (characters 1-12 and 14-25) and the palette
// come from the header; its size, position and second-field offset are not
// used. Gives the serialized packet (53 + data length bytes), or nothing when
// memory runs out ("Bad Pointer." is printed then).
std::optional<std::vector<std::uint8_t>> buildSubtitlePacket(const SubtitleBitmap& bitmap,
                                                             const SubtitlePacket& header);
// The same with a stored 53-byte header; fewer than 53 bytes give nothing.
std::optional<std::vector<std::uint8_t>> buildSubtitlePacket(const SubtitleBitmap& bitmap,
                                                             std::span<const std::uint8_t> header);

} // namespace kova
