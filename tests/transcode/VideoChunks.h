#pragma once
// A reader of a few lines over a title's video, apart from the program's
// own code: the sizes of the "00dc" chunks of its movi list, and a player's
// buffer run over them.
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kova::test {

// The sizes of the "00dc" chunks of a title's movi list, in order.
inline std::vector<std::uint32_t> videoChunkSizes(const std::string& path)
{
    const std::vector<std::uint8_t> d = readWholeFile(path);
    const auto le32 = [&](std::size_t p) {
        return d[p] | d[p + 1] << 8 | d[p + 2] << 16 | std::uint32_t(d[p + 3]) << 24;
    };
    std::size_t p = 12; // past "RIFF" size "AVI "
    while (p + 12 <= d.size() && !(std::memcmp(&d[p], "LIST", 4) == 0 && std::memcmp(&d[p + 8], "movi", 4) == 0))
        p += 8 + le32(p + 4) + (le32(p + 4) & 1);
    std::vector<std::uint32_t> sizes;
    if (p + 12 > d.size()) return sizes;
    const std::size_t end = p + 8 + le32(p + 4);
    for (p += 12; p + 8 <= end && p + 8 <= d.size(); p += 8 + le32(p + 4) + (le32(p + 4) & 1))
        if (std::memcmp(&d[p], "00dc", 4) == 0) sizes.push_back(le32(p + 4));
    return sizes;
}

// The first picture the player's buffer cannot take, or -1: it starts full
// and gains bitRate / frameRate between two pictures, never more than its size.
inline long firstUnderflow(const std::vector<std::uint32_t>& sizes, double bufferBits, double bitRate, double frameRate)
{
    double fullness = bufferBits;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (8.0 * sizes[i] > fullness) return static_cast<long>(i);
        fullness = std::min(bufferBits, fullness - 8.0 * sizes[i] + bitRate / frameRate);
    }
    return -1;
}

} // namespace kova::test
