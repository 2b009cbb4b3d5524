// The packet builder: crop, scale, place on the 640 x 480 display, encode.
#include "subtitles/SubtitleEncoder.h"

#include "core/Console.h"

#include <cstring>
#include <new>

namespace kova {

namespace {

// Margin of transparent columns on each side of a built picture.
constexpr int kSideMargin = 2;

// Largest padded picture that fits the safe area.
constexpr int kFitWidth = kSubtitleSafeRight - kSubtitleSafeLeft;  // 551
constexpr int kFitHeight = kSubtitleSafeBottom - kSubtitleSafeTop; // 431

// Copies the width x height box at (x0, row0) of source into a new picture
// with two transparent columns left and right of every row. Pixels outside
// the source count as transparent.
SubtitleBitmap padBox(const SubtitleBitmap& source, int x0, int row0, int width, int height)
{
    SubtitleBitmap padded(width + 2 * kSideMargin, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t value = source.pixel(x0 + x, row0 + row);
            if (value != 0) padded.setPixel(kSideMargin + x, row, value);
        }
    return padded;
}

bool isOdd(int value) { return value % 2 != 0; }

} // namespace

std::optional<std::vector<std::uint8_t>> buildSubtitlePacket(const SubtitleBitmap& bitmap, const SubtitlePacket& header)
{
    try {
        // Bounding box of the visible pixels.
        int minX = bitmap.width(), maxX = -1, minRow = bitmap.height(), maxRow = -1;
        for (int row = 0; row < bitmap.height(); ++row)
            for (int x = 0; x < bitmap.width(); ++x)
                if (bitmap.pixel(x, row) != 0) {
                    if (x < minX) minX = x;
                    if (x > maxX) maxX = x;
                    if (row < minRow) minRow = row;
                    if (row > maxRow) maxRow = row;
                }
        int boxWidth = 4, boxHeight = 4;
        if (maxX < 0) {
            // Nothing visible: a small transparent block.
            minX = 16;
            minRow = 16;
        } else {
            boxWidth = maxX - minX + 1;
            boxHeight = maxRow - minRow + 1;
        }
        // Even sizes only: an odd box loses its last column or row.
        if (isOdd(boxWidth)) --boxWidth;
        if (isOdd(boxHeight)) --boxHeight;

        SubtitleBitmap picture = padBox(bitmap, minX, minRow, boxWidth, boxHeight);
        int width = picture.width();
        int height = picture.height();

        // Scale down what does not fit the safe area, keeping the aspect.
        if (width > kFitWidth || height > kFitHeight) {
            float factor;
            int newWidth, newHeight;
            if (height > kFitHeight) {
                factor = static_cast<float>(kFitHeight) / static_cast<float>(height);
                newHeight = static_cast<int>(static_cast<float>(height) * factor);
                newWidth = static_cast<int>(static_cast<float>(width) * factor);
                if (newWidth > kFitWidth) {
                    factor = static_cast<float>(kFitWidth) / static_cast<float>(width);
                    newHeight = static_cast<int>(static_cast<float>(height) * factor);
                    newWidth = static_cast<int>(static_cast<float>(width) * factor);
                }
            } else {
                factor = static_cast<float>(kFitWidth) / static_cast<float>(width);
                newHeight = static_cast<int>(static_cast<float>(height) * factor);
                newWidth = static_cast<int>(static_cast<float>(width) * factor);
            }
            newWidth -= 2 * kSideMargin;
            if (isOdd(newWidth)) --newWidth;
            if (isOdd(newHeight)) --newHeight;
            // A very tall, narrow picture can scale to nothing across.
            if (newWidth < 0) newWidth = 0;
            if (newHeight < 0) newHeight = 0;
            const SubtitleBitmap scaledPicture = scaleSubtitleBitmap(picture, newWidth, newHeight);
            picture = padBox(scaledPicture, 0, 0, newWidth, newHeight);
            width = picture.width();
            height = picture.height();
        }

        std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(picture);
        if (!packet) {
            console().write("Bad Pointer.");
            return std::nullopt;
        }

        // Centre horizontally on even columns, within the safe area if it fits.
        int x = (kSubtitleDisplayWidth - width) / 2;
        if (isOdd(x)) --x;
        if (x < kSubtitleSafeLeft && width + kSubtitleSafeLeft < kSubtitleSafeRight) x = kSubtitleSafeLeft;
        if (x + width > kSubtitleSafeRight && kSubtitleSafeRight - width > kSubtitleSafeLeft) {
            x = kSubtitleSafeRight - width;
            if (isOdd(x)) --x;
        }
        // Bottom-aligned to the safe area, on an even row.
        int y = height <= kSubtitleSafeBottom ? kSubtitleSafeBottom - height : 0;
        if (isOdd(y)) --y;

        const int left = x, top = y, right = x + width - 1, bottom = y + height - 1;
        packet->left = static_cast<std::uint16_t>(left);
        packet->top = static_cast<std::uint16_t>(top);
        packet->right = static_cast<std::uint16_t>(right);
        packet->bottom = static_cast<std::uint16_t>(bottom);
        std::memcpy(packet->palette, header.palette, kSubtitlePaletteLength);
        if (left < kSubtitleSafeLeft || top < kSubtitleSafeTop || right > kSubtitleSafeRight ||
            bottom > kSubtitleSafeBottom)
            console().write("Too Big!");

        // The interval keeps the header's start and end times between fresh
        // brackets and dash.
        char* text = packet->timeText;
        text[0] = '[';
        std::memcpy(text + 1, header.timeText + 1, 12);
        text[13] = '-';
        std::memcpy(text + 14, header.timeText + 14, 12);
        text[26] = ']';
        text[27] = '\0';

        return serializeSubtitlePacket(*packet);
    } catch (const std::bad_alloc&) {
        console().write("Bad Pointer.");
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> buildSubtitlePacket(const SubtitleBitmap& bitmap,
                                                             std::span<const std::uint8_t> header)
{
    const std::optional<SubtitlePacket> parsed = parseSubtitlePacket(header);
    if (!parsed) return std::nullopt;
    return buildSubtitlePacket(bitmap, *parsed);
}

} // namespace kova
