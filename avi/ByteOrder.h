/*
 * Assembles integers from single bytes by shifting and takes them apart the same way, so the
 * result does not depend on the host's byte order and the pointers need no alignment. Nothing here
 * checks bounds: the caller must supply as many bytes as the width in the function's name, so 3
 * for getBE24. The 64-bit functions are built from two 32-bit ones, low half first.
 */
#pragma once
// Byte-order helpers: little-endian for RIFF data and subtitle packets,
// big-endian (most significant byte first) for MPEG audio and AC-3 headers.
// Every reader and writer of the project goes through these.
#include <cstdint>
#include <cstring>

namespace kova {

inline std::uint16_t getLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t getLE32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; p[3] << 24 as a plain int would reach the sign bit
    // for values from 0x80 up. The bytes 01 02 00 00 give 0x0201 = 513.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t getLE64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(getLE32(p)) | (static_cast<std::uint64_t>(getLE32(p + 4)) << 32);
}
inline void putLE16(std::uint8_t* p, std::uint16_t v)
{
    // The cast keeps the low eight bits: 0x1234 is stored as 34 12.
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void putLE64(std::uint8_t* p, std::uint64_t v)
{
    putLE32(p, static_cast<std::uint32_t>(v));
    putLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint16_t getBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t getBE24(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}
inline std::uint32_t getBE32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
inline void putBE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void putBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

} // namespace kova
