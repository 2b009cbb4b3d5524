/*
 * Turns a list of timed pictures into subtitle packets, one for each getNextChunk call. parse()
 * must run first: it orders the pictures and removes overlaps, so that delivery can simply walk
 * the list. Each picture is then cut to the plane, brought to even sides, encoded and stamped with
 * its times, place and palette. Pictures that give no packet are passed over.
 */
#include "mux/PictureSubtitleInputFile.h"

#include "core/Console.h"
#include "subtitles/SubtitleEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kova {

PictureSubtitleInputFile::PictureSubtitleInputFile(std::string path, TrackKind kind, int planeWidth, int planeHeight,
                                                   std::vector<SubtitlePicture> pictures)
    : InputFile(kind, std::move(path)), pictures_(std::move(pictures))
{
    subtitleWidth = planeWidth;
    subtitleHeight = planeHeight;
}

Result PictureSubtitleInputFile::parse()
{
    std::stable_sort(pictures_.begin(), pictures_.end(),
                     [](const SubtitlePicture& a, const SubtitlePicture& b) { return a.startMs < b.startMs; });
    // A picture ends no later than the next one starts: 1000-5000 ms followed by 3000-4000 ms
    // becomes 1000-3000 ms. Of several with the same start only the last can keep a duration, the
    // stable sort having kept their given order. Erasing comes afterwards, so an empty bitmap
    // still ends the picture before it.
    for (std::size_t i = 0; i + 1 < pictures_.size(); ++i)
        pictures_[i].endMs = std::min(pictures_[i].endMs, pictures_[i + 1].startMs);
    std::erase_if(pictures_, [](const SubtitlePicture& p) { return p.endMs <= p.startMs || p.bitmap.empty(); });
    return KOVAMUX_SUCCESS;
}

// Gives no packet when nothing of the picture lies on the plane, when the encoder returns none, or
// when memory runs out.
std::optional<std::vector<std::uint8_t>> placedSubtitlePacket(const SubtitlePicture& picture, int planeWidth,
                                                              int planeHeight)
{
    // The part on the plane, in top-down coordinates.
    const int h = picture.bitmap.height();
    const int x0 = std::max(0, picture.left), y0 = std::max(0, picture.top);
    const int x1 = std::min(planeWidth, picture.left + picture.bitmap.width());
    const int y1 = std::min(planeHeight, picture.top + h);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    int width = x1 - x0, height = y1 - y0;
    int left = x0, top = y0;
    // Odd sides grow by one, towards the plane's inside where an edge is met.
    if (width % 2 != 0) {
        ++width;
        // On a plane 720 wide, a picture at 701 is cut to 19 columns and grows to 20; 701 + 20
        // passes the edge, so left moves to 700.
        if (left + width > planeWidth && left > 0) --left;
    }
    if (height % 2 != 0) {
        ++height;
        if (top + height > planeHeight && top > 0) --top;
    }
    try {
        SubtitleBitmap placed(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Plane (left + x, top + y) in the picture's own coordinates.
                const int px = left + x - picture.left, py = top + y - picture.top;
                // The column or row added for evenness lies outside the cut area and is left
                // unset, even where the picture has pixels there.
                if (px < 0 || py < 0 || left + x >= x1 || top + y >= y1 || left + x < x0 || top + y < y0) continue;
                // Bitmap rows count from the bottom while py and y count from the top, so both the
                // read and the write flip the row.
                const std::uint8_t v = picture.bitmap.pixel(px, h - 1 - py);
                if (v != 0) placed.setPixel(x, height - 1 - y, v);
            }
        std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(placed);
        if (!packet) return std::nullopt;
        char text[kSubtitleTimeTextLength + 1] = {};
        formatSubtitleTimestamp(static_cast<std::uint64_t>(std::max<std::int64_t>(0, picture.startMs)),
                                static_cast<std::uint64_t>(std::max<std::int64_t>(0, picture.endMs)), text);
        packet->setTimeText(std::string_view(text, kSubtitleTimeTextLength));
        packet->left = static_cast<std::uint16_t>(left);
        packet->top = static_cast<std::uint16_t>(top);
        // The right and bottom edges are inclusive: left 700 with width 20 gives 719.
        packet->right = static_cast<std::uint16_t>(left + width - 1);
        packet->bottom = static_cast<std::uint16_t>(top + height - 1);
        std::memcpy(packet->palette, picture.palette, sizeof packet->palette);
        return serializeSubtitlePacket(*packet);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

Result PictureSubtitleInputFile::getNextChunk(ChunkData& out)
{
    out.size = 0;
    while (next_ < pictures_.size()) {
        // The index moves on before encoding, so a picture that is left out is not tried again.
        const SubtitlePicture& p = pictures_[next_++];
        std::optional<std::vector<std::uint8_t>> packet = placedSubtitlePacket(p, subtitleWidth, subtitleHeight);
        if (!packet) {
            // A picture wholly off the plane shows nothing; one on it that no
            // packet can hold (a first field over 64 KiB) is left out, said.
            if (p.left >= subtitleWidth || p.top >= subtitleHeight || p.left + p.bitmap.width() <= 0 ||
                p.top + p.bitmap.height() <= 0)
                continue;
            char at[kSubtitleTimeTextLength + 1] = {};
            formatSubtitleTimestamp(static_cast<std::uint64_t>(std::max<std::int64_t>(0, p.startMs)),
                                    static_cast<std::uint64_t>(std::max<std::int64_t>(0, p.endMs)), at);
            beginWarning();
            console().printf("File: %s: the subtitle picture %.27s is too detailed for a subtitle packet and is "
                             "left out\n",
                             path().c_str(), at);
            continue;
        }
        std::memcpy(out.prepare(packet->size()), packet->data(), packet->size());
        countDelivered();
        return KOVAMUX_SUCCESS;
    }
    // next_ stays at the end of the list, so a further call gives KOVAMUX_ENDFILE again.
    setEnded();
    return KOVAMUX_ENDFILE;
}

} // namespace kova
