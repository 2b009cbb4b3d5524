#pragma once
// Fourccs and AVI stream chunk ids. A fourcc is held as the little-endian
// 32-bit value of its four bytes, so writing it as a 32-bit integer writes
// its characters in order.
#include <cstdint>
#include <string>

namespace kova {

using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(char a, char b, char c, char d)
{
    return static_cast<FourCC>(static_cast<std::uint8_t>(a)) |
           (static_cast<FourCC>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<FourCC>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<FourCC>(static_cast<std::uint8_t>(d)) << 24);
}

constexpr FourCC fcc(const char (&s)[5]) { return makeFourCC(s[0], s[1], s[2], s[3]); }

// Four characters plus a terminating zero.
void splitFourCC(FourCC value, char out[5]);
std::string fourccToString(FourCC value);
constexpr FourCC reverseFourCC(FourCC v)
{
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
// True when the four characters match, ignoring the case of ASCII letters.
bool fourccEqualNoCase(FourCC a, FourCC b);

// Stream chunk types ("%02d" + suffix).
enum ChunkType : int {
    kChunkNone = 0,
    kChunkAudio = 1,      // "wb"
    kChunkVideoRaw = 2,   // "db"
    kChunkVideo = 3,      // "dc"
    kChunkProtection = 4, // "dd"
    kChunkSubtitle = 5,   // "sb"
    kChunkIndex = 6,      // "ix", also "ix##"
};

// Stream number of a chunk id: "##xx" or "ix##"; with allowReversed the
// byte-reversed id is tried once more. -1 when it is not a stream chunk.
int streamNumberOf(FourCC id, bool allowReversed);
// Chunk type by the suffix; the byte-reversed id is tried once when allowed.
int chunkTypeOf(FourCC id, bool allowReversed);
// "%02d" + suffix of the type; an all-zero id for types outside 1..6.
FourCC makeChunkId(int streamNumber, int type, bool reversed);

} // namespace kova
