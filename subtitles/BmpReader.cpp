/*
 * Checks the headers of a bitmap held in memory and unpacks its 4-bit pixels into a
 * SubtitleBitmap. Every size is tested against the file's length before a pixel is read, so the
 * copy loop needs no bounds checks on its source.
 */
#include "subtitles/BmpReader.h"

#include "avi/ByteOrder.h"

#include <new>

namespace kova {

std::optional<SubtitleBitmap> readBmp4(std::span<const std::uint8_t> file)
{
    constexpr std::size_t kFileHeader = 14;
    constexpr std::size_t kInfoHeader = 40;
    constexpr std::int64_t kMaxSide = 4096;
    if (file.size() < kFileHeader + kInfoHeader) return std::nullopt;
    const std::uint8_t* p = file.data();
    if (p[0] != 'B' || p[1] != 'M') return std::nullopt;
    const std::uint32_t dataOffset = getLE32(p + 10);
    const std::uint32_t infoSize = getLE32(p + 14);
    const auto width = static_cast<std::int32_t>(getLE32(p + 18));
    const auto rawHeight = static_cast<std::int32_t>(getLE32(p + 22));
    const std::uint16_t planes = getLE16(p + 26);
    const std::uint16_t bits = getLE16(p + 28);
    const std::uint32_t compression = getLE32(p + 30);
    if (infoSize < kInfoHeader || planes != 1 || bits != 4 || compression != 0) return std::nullopt;
    const bool topDown = rawHeight < 0;
    // The negation is done in 64 bits because the lowest 32-bit value has no positive counterpart.
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;

    // Rows are padded to a multiple of four bytes: a width of 10 needs 40 bits, (40 + 31) / 32 = 2
    // words, so 8 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 4 + 31) / 32 * 4;
    // The offset is compared with the file size first; otherwise the subtraction below it could
    // wrap to a huge number.
    if (dataOffset < kFileHeader + kInfoHeader || dataOffset > file.size() ||
        stride * static_cast<std::uint64_t>(height) > file.size() - dataOffset)
        return std::nullopt;

    const int h = static_cast<int>(height);
    std::optional<SubtitleBitmap> bitmap;
    try {
        bitmap.emplace(width, h);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* row = p + dataOffset + stride * static_cast<std::uint64_t>(r);
        const int dstRow = topDown ? h - 1 - r : r;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t byte = row[x / 2];
            // The high half of a byte is the left pixel, so even x takes the upper four bits.
            std::uint8_t v = (x & 1) ? static_cast<std::uint8_t>(byte & 0x0F) : static_cast<std::uint8_t>(byte >> 4);
            if (v > 3) v = 3;
            bitmap->setPixel(x, dstRow, v);
        }
    }
    return bitmap;
}

} // namespace kova
