/*
 * Draws menu labels onto one full-frame picture in a normal or a highlighted look. Font and pen
 * sizes follow from the frame height unless the caller gives a label size. After create(), any
 * number of drawLines() calls add to the same bitmap.
 */
#include "subtitles/MenuTextRenderer.h"

#include "subtitles/SubtitleEncoder.h"

#include <algorithm>

namespace kova {

const std::vector<std::string>& MenuTextRenderer::fontFamilies()
{
    static const std::vector<std::string> families = {kFontFamily, "Lato", "Roboto"};
    return families;
}

int MenuTextRenderer::fontPoints(int frameHeight) { return frameHeight > 0 ? frameHeight / 30 : 0; }

int MenuTextRenderer::fontPixels(int frameHeight)
{
    // Points to pixels at 96 pixels per logical inch, rounded to nearest.
    const int pixels = (fontPoints(frameHeight) * 96 + 36) / 72;
    // Frame heights below 30 give 0 points, hence the minimum. Height 600 gives 20 points, 26.67
    // pixels, rounded to 27.
    return std::max(1, pixels);
}

int MenuTextRenderer::penWidth(int frameHeight)
{
    const long long width = frameHeight > 0 ? 8LL * frameHeight / 480 : 0;
    // Height 1080 gives 18; heights under 240 stay at 3.
    return static_cast<int>(std::clamp<long long>(width, 3, 1000));
}

std::unique_ptr<MenuTextRenderer> MenuTextRenderer::create(int width, int height, std::string& error)
{
    return create(width, height, fontPixels(height), error);
}

std::unique_ptr<MenuTextRenderer> MenuTextRenderer::create(int width, int height, int labelPixels, std::string& error)
{
    // The sides are limited first, so the product can't overflow.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxDecodedSubtitlePixels) {
        error = "menu frame size out of range: " + std::to_string(width) + " x " + std::to_string(height);
        return nullptr;
    }
    std::unique_ptr<TextRenderer> font = TextRenderer::createBlack(fontFamilies(), std::max(1, labelPixels), error);
    if (!font) return nullptr;
    // The constructor is private, so std::make_unique can't be used.
    std::unique_ptr<MenuTextRenderer> r(new MenuTextRenderer());
    r->font_ = std::move(font);
    r->bitmap_ = SubtitleBitmap(width, height);
    r->penWidth_ = penWidth(height);
    return r;
}

void MenuTextRenderer::drawLines(std::vector<std::u16string> lines, int x, int y, bool highlighted)
{
    const std::uint8_t outline = highlighted ? kHighlightOutline : kNormalOutline;
    const std::uint8_t body = highlighted ? kHighlightBody : kNormalBody;
    for (const std::u16string& line : lines) {
        const TextExtent extent = font_->measure(line);
        // Outline before body, so the letters stay on top of their own outline.
        font_->drawOutline(bitmap_, x, y, line, penWidth_, outline);
        font_->drawText(bitmap_, x, y, line, body);
        y += extent.height + kLineGap;
    }
}

} // namespace kova
