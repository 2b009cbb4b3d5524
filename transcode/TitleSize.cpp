#include "transcode/TitleSize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kova {

namespace {

// The header block is padded to this boundary before the movi list.
constexpr double kHeaderAlignment = 2048;
// The main header, and each stream's header list with its name.
constexpr double kMainHeaderBytes = 100;
constexpr double kStreamHeaderBytes = 260;
// Every chunk: its header, and its entry in the index.
constexpr double kChunkBytes = 8 + 16;
// The movi list's header and the index's.
constexpr double kListBytes = 12 + 8;
// Where a profile has no bit rate of its own: the most the encoder is given.
constexpr double kUnboundedBitRate = 20000e3;
// A video at the player's full rate leaves its buffer no room to refill.
constexpr double kRateShare = 0.9;
// Where a title at a target size aims, as a share of it.
constexpr double kAimedShare = 0.99;

} // namespace

double overheadBytes(const TitleLayout& l)
{
    const double header = kMainHeaderBytes + kStreamHeaderBytes * l.tracks;
    const double headerBlock = std::ceil((header + 12) / kHeaderAlignment) * kHeaderAlignment;
    const double chunks = static_cast<double>(l.pictures) + l.otherChunks;
    // A chunk of an odd size is padded with one byte: half a byte each.
    return headerBlock + kListBytes + chunks * (kChunkBytes + 0.5);
}

SizeBounds sizeBounds(const TitleLayout& l, int width, int height, const PlayerProfile& profile)
{
    const double frameRate = l.seconds > 0 ? static_cast<double>(l.pictures) / l.seconds : 25;
    const double rest = overheadBytes(l) + l.otherBytes;
    const double least = kLeastBitsPerPixel * width * height * frameRate * l.seconds / 8;
    const double rate =
        profile.maxBitRate > 0 ? kRateShare * static_cast<double>(profile.maxBitRate) : kUnboundedBitRate;
    const double most = rate * l.seconds / 8;
    SizeBounds b;
    // The video of a title at a target size takes what the aimed share of
    // it leaves.
    b.smallest = static_cast<std::int64_t>(std::ceil((least + rest) / kAimedShare));
    b.largest = static_cast<std::int64_t>(std::floor((most + rest) / kAimedShare));
    return b;
}

double videoBitsFor(std::int64_t target, const TitleLayout& l)
{
    return std::max(0.0, kAimedShare * static_cast<double>(target) - overheadBytes(l) - l.otherBytes) * 8;
}

std::string sizeText(std::int64_t bytes)
{
    char text[64];
    const double b = static_cast<double>(bytes);
    if (b >= 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%lld bytes (%.2f GiB)", static_cast<long long>(bytes),
                      b / (1024.0 * 1024 * 1024));
    else if (b >= 1024.0 * 1024)
        std::snprintf(text, sizeof text, "%lld bytes (%.1f MiB)", static_cast<long long>(bytes), b / (1024.0 * 1024));
    else
        std::snprintf(text, sizeof text, "%lld bytes (%.0f KiB)", static_cast<long long>(bytes), b / 1024.0);
    return text;
}

bool readSize(const std::string& text, std::int64_t& bytes)
{
    // Digits, a fraction only before a unit, then the unit.
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == 0) return false;
    const std::size_t whole = i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == whole + 1) return false;
    }
    double unit = 1;
    const std::string rest = text.substr(i);
    if (rest == "K" || rest == "k")
        unit = 1024.0;
    else if (rest == "M" || rest == "m")
        unit = 1024.0 * 1024;
    else if (rest == "G" || rest == "g")
        unit = 1024.0 * 1024 * 1024;
    else if (!rest.empty() || i != whole)
        return false;
    const double value = std::strtod(text.substr(0, i).c_str(), nullptr) * unit;
    if (!std::isfinite(value) || value < 1 || value > 1e15) return false;
    bytes = static_cast<std::int64_t>(std::llround(value));
    return true;
}

} // namespace kova
