/*
 * Builds the preview images of a menu and saves them as PNG. decodeOverlay() turns subtitle
 * packets into palette pictures, which the two compose functions lay over a copy of the video
 * frame. For a menu with several buttons each pixel is assigned to its nearest button, and that
 * button's overlay decides the colour, so highlights reaching beyond a rectangle still show.
 * drawnRightEdges() compares finished looks with the bare frame to find where a button's drawing
 * ends, and its columns can go to drawButtonFrames(), which then places the labels clear of it.
 */
#include "preview/MenuPicture.h"

#include "preview/PreviewError.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"
#include "subtitles/TextRenderer.h"
#include "xml/TextConvert.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kova {

namespace {

constexpr int kLabelPixels = 11;

// The outline's dashes: kDashOn pixels drawn, then kDashOff left out.
constexpr int kDashOn = 6;
constexpr int kDashOff = 3;

// Squared distance from (x, y) to the rectangle; 0 inside it.
long long distanceSquared(const ButtonArea& b, int x, int y)
{
    // The far edge is the last column inside, not the one after: with left 10 and width 5, x = 14
    // gives 0 and x = 17 gives 3.
    const long long dx = x < b.left ? b.left - x : (x >= b.left + b.width ? x - (b.left + b.width - 1) : 0);
    const long long dy = y < b.top ? b.top - y : (y >= b.top + b.height ? y - (b.top + b.height - 1) : 0);
    return dx * dx + dy * dy;
}

// The button whose rectangle lies nearest to (x, y); the first one on a tie.
std::size_t ownerOf(const std::vector<ButtonArea>& buttons, int x, int y)
{
    std::size_t best = 0;
    long long bestDistance = LLONG_MAX;
    for (std::size_t k = 0; k < buttons.size(); ++k) {
        const long long d = distanceSquared(buttons[k], x, y);
        // The strict comparison keeps the first button on a tie. An empty list would yield 0, so
        // callers need at least one button.
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
            if (d == 0) break;
        }
    }
    return best;
}

// The overlay that shows button k in its normal look: the picture of another
// button that is not k's own. When every button shares k's picture it is
// always on screen, so it is the normal look too; when k's normal look is in
// no picture at all, -1.
int normalOverlayOf(const std::vector<ButtonArea>& buttons, std::size_t k)
{
    const std::size_t n = buttons.size();
    // The search starts at the next button and wraps round: for k = 1 of three it tries 2, then 0.
    for (std::size_t step = 1; step < n; ++step) {
        const ButtonArea& other = buttons[(k + step) % n];
        if (other.overlay >= 0 && other.overlay != buttons[k].overlay) return other.overlay;
    }
    if (n > 1 && buttons[k].overlay >= 0) return buttons[k].overlay;
    return -1;
}

// Positions 0 to 5 are drawn, 6 to 8 left out, and 9 starts the next dash; callers count from 0,
// as a negative remainder would always pass.
bool dashOn(int position) { return position % (kDashOn + kDashOff) < kDashOn; }

void fillRect(RgbImage& image, int left, int top, int width, int height, Rgb c)
{
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) image.set(x, y, c);
}

} // namespace

int OverlayPicture::indexAt(int x, int y) const
{
    const int col = x - left;
    const int fromTop = y - top;
    if (col < 0 || fromTop < 0 || col >= bitmap.width() || fromTop >= bitmap.height()) return 0;
    // Bitmap rows run from the bottom up, so the top line of the picture is row height - 1. The
    // mask keeps the result within the four palette entries.
    return bitmap.pixel(col, bitmap.height() - 1 - fromTop) & 3;
}

std::optional<OverlayPicture> decodeOverlay(std::span<const std::uint8_t> bytes)
{
    std::optional<SubtitlePacket> packet = parseSubtitlePacket(bytes);
    if (!packet) return std::nullopt;
    std::optional<SubtitleBitmap> bitmap = decodeSubtitlePacket(*packet);
    if (!bitmap) return std::nullopt;
    OverlayPicture picture;
    picture.left = packet->left;
    picture.top = packet->top;
    picture.bitmap = std::move(*bitmap);
    for (int i = 0; i < 4; ++i)
        picture.palette[i] = Rgb{packet->palette[3 * i], packet->palette[3 * i + 1], packet->palette[3 * i + 2]};
    return picture;
}

RgbImage composeButtons(const RgbImage& frame, const std::vector<ButtonArea>& buttons,
                        const std::vector<OverlayPicture>& overlays, bool highlighted)
{
    RgbImage image = frame;
    if (buttons.empty()) return image;
    std::vector<int> source(buttons.size());
    // The overlay is chosen once per button, ahead of the pixel loops, since it depends on the
    // button alone.
    for (std::size_t k = 0; k < buttons.size(); ++k)
        source[k] = highlighted ? buttons[k].overlay : normalOverlayOf(buttons, k);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int s = source[ownerOf(buttons, x, y)];
            if (s < 0 || s >= static_cast<int>(overlays.size())) continue;
            const int index = overlays[static_cast<std::size_t>(s)].indexAt(x, y);
            // Index 0 counts as transparent and leaves the frame's pixel.
            if (index != 0) image.set(x, y, overlays[static_cast<std::size_t>(s)].palette[index]);
        }
    }
    return image;
}

// Shows one overlay whole, with no division among buttons; without an overlay the plain frame
// comes back.
RgbImage composeSelected(const RgbImage& frame, const OverlayPicture* overlay)
{
    RgbImage image = frame;
    if (!overlay) return image;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const int index = overlay->indexAt(x, y)) image.set(x, y, overlay->palette[index]);
    return image;
}

std::unique_ptr<TextRenderer> labelFont()
{
    std::string error;
    std::unique_ptr<TextRenderer> font = TextRenderer::create("Liberation Sans", kLabelPixels, true, error);
    if (!font) throw PreviewError("No font to label the buttons with: " + error);
    return font;
}

std::vector<int> drawnRightEdges(const RgbImage& frame, const std::vector<const RgbImage*>& looks,
                                 const std::vector<ButtonArea>& buttons)
{
    std::vector<int> edges;
    for (std::size_t k = 0; k < buttons.size(); ++k) {
        const ButtonArea& b = buttons[k];
        // The edge is a column just past the drawing and only moves right: for a rectangle ending
        // at 150, a changed pixel at 157 makes it 158, and later rows are then searched only down
        // to there.
        int edge = b.left + b.width;
        for (int y = std::max(0, b.top); y < std::min(frame.height(), b.top + b.height); ++y)
            for (int x = frame.width() - 1; x >= edge; --x) {
                bool changed = false;
                for (const RgbImage* look : looks)
                    if (!(look->at(x, y) == frame.at(x, y))) changed = true;
                // A change nearer to another button belongs to that one's drawing and mustn't push
                // this label away.
                if (changed && ownerOf(buttons, x, y) == k) {
                    edge = x + 1;
                    break;
                }
            }
        edges.push_back(edge);
    }
    return edges;
}

void drawButtonFrames(RgbImage& image, const std::vector<ButtonArea>& buttons, TextRenderer& font,
                      const std::vector<int>& tagColumns)
{
    for (std::size_t k = 0; k < buttons.size(); ++k) {
        const ButtonArea& b = buttons[k];
        // A dashed line just outside the rectangle, so the button's own
        // pixels, and a highlight drawn around it, stay visible in the gaps.
        const int right = b.left + b.width;  // the column after the rectangle
        const int bottom = b.top + b.height; // the row below it
        for (int x = b.left - 1; x <= right; ++x)
            if (dashOn(x - b.left + 1)) {
                image.set(x, b.top - 1, kOutlineColour);
                image.set(x, bottom, kOutlineColour);
            }
        for (int y = b.top - 1; y <= bottom; ++y)
            if (dashOn(y - b.top + 1)) {
                image.set(b.left - 1, y, kOutlineColour);
                image.set(right, y, kOutlineColour);
            }
        const std::u16string text = toUtf16(b.label);
        const TextExtent extent = font.measure(text);
        // Three pixels of margin on either side of the text, matching the offset passed to
        // drawText() below.
        const int tagWidth = extent.width + 6;
        const int tagHeight = extent.height + 2;
        // Beside the rectangle, clear of the button's own pixels: right of
        // it, or left of it when the frame ends first; inside its top-right
        // corner when neither side has room.
        int tagLeft = (k < tagColumns.size() ? std::max(tagColumns[k], right) : right) + 2;
        // In a 320 wide image with a rectangle from 250 to 300 and a tag 36 wide, 302 + 36 is too
        // far, so the tag starts at 212. With the rectangle starting at 20, that gives -18 and the
        // tag moves inside, to 264.
        if (tagLeft + tagWidth > image.width()) tagLeft = b.left - 2 - tagWidth;
        if (tagLeft < 0) tagLeft = std::max(b.left, right - tagWidth);
        const int tagTop = b.top;
        fillRect(image, tagLeft, tagTop, tagWidth, tagHeight, kTagColour);
        SubtitleBitmap glyphs(tagWidth, tagHeight);
        font.drawText(glyphs, 3, 1, text, 1);
        for (int y = 0; y < tagHeight; ++y)
            for (int x = 0; x < tagWidth; ++x)
                if (glyphs.pixel(x, tagHeight - 1 - y)) image.set(tagLeft + x, tagTop + y, Rgb{255, 255, 255});
    }
}

void writePng(const std::string& path, const RgbImage& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw PreviewError("Cannot write " + path + ": " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp with a nonzero value, so failures in
    // the calls below also run this cleanup, which removes the half-written file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        std::remove(path.c_str());
        throw PreviewError("Cannot write " + path + ": the PNG encoder failed");
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can show up here first.
    if (std::fclose(f) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(path.c_str());
        throw PreviewError("Cannot write " + path + ": " + reason);
    }
}

} // namespace kova
