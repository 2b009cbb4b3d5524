#pragma once
// Button labels of menus drawn onto one full-frame subtitle picture of the
// menu's size, at positions the caller chooses, in two looks: normal (outline
// index 1, body 2) and highlighted (outline 2, body 3), on the transparent
// index 0. The packet palette then colours the two looks differently.
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/TextRenderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class MenuTextRenderer {
public:
    // The face of every label, drawn in its black weight. Where it is not
    // installed, the heavy faces of the next families serve (Lato Black from
    // the fonts-lato package, Roboto Black); only when none is installed is
    // the best match emboldened.
    static constexpr const char* kFontFamily = "Arial Black";
    static const std::vector<std::string>& fontFamilies();
    // Colour indices of the two looks.
    static constexpr std::uint8_t kBackground = 0;
    static constexpr std::uint8_t kNormalOutline = 1;
    static constexpr std::uint8_t kNormalBody = 2;
    static constexpr std::uint8_t kHighlightOutline = 2;
    static constexpr std::uint8_t kHighlightBody = 3;
    // Extra space between two lines of a label, pixels.
    static constexpr int kLineGap = 9;

    // Font size in points for a frame height: one point per 30 pixels.
    static int fontPoints(int frameHeight);
    // That size in pixels at 96 pixels per inch (rounded, at least 1).
    static int fontPixels(int frameHeight);
    // Width of the outline pen: 8 pixels per 480 of frame height, at least 3.
    static int penWidth(int frameHeight);

    // A renderer for a width x height frame, its picture all transparent.
    // Null with a reason in `error` when the size is not a usable frame
    // (either side 0 or negative, or more pixels than a subtitle picture may
    // hold) or no font can be had.
    static std::unique_ptr<MenuTextRenderer> create(int width, int height, std::string& error);
    // The same with labels of an em of labelPixels pixels instead of the
    // size fontPixels(height) gives.
    static std::unique_ptr<MenuTextRenderer> create(int width, int height, int labelPixels, std::string& error);

    // The width and line height of one line of text in this renderer's font.
    TextExtent measure(std::u16string_view line) { return font_->measure(line); }

    // Draws the lines one below the other from (x, y), the top-left corner of
    // the first line; each next line starts its measured height + kLineGap
    // lower.
    void drawLines(std::vector<std::u16string> lines, int x, int y, bool highlighted);

    int width() const { return bitmap_.width(); }
    int height() const { return bitmap_.height(); }
    const SubtitleBitmap& bitmap() const { return bitmap_; }
    // Hands the picture out; the renderer is left with an empty one.
    SubtitleBitmap finish() { return std::move(bitmap_); }

private:
    MenuTextRenderer() = default;

    std::unique_ptr<TextRenderer> font_;
    SubtitleBitmap bitmap_;
    int penWidth_ = 3;
};

} // namespace kova
