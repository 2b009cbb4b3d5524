#pragma once
// Text drawing into 4-colour subtitle pictures: a font at a pixel size, text
// extents, and text drawn with hard edges (a pixel is set when the glyph
// covers at least half of it), either as its body or as an outline band drawn
// with a round pen around the glyph contours. Positions are given from the top
// left of the picture (y grows downward) and name the top-left corner of the
// text cell; the baseline lies one ascent below it. Glyphs missing from the
// font are taken from another installed font that has them. Lines holding
// right-to-left text or scripts that need shaping (Arabic, Hebrew, Indic...)
// are put in visual order with the bidirectional algorithm and shaped;
// other lines are drawn one glyph per character, left to right.
#include "subtitles/FontLibrary.h"
#include "subtitles/SubtitleBitmap.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kova {

struct TextExtent {
    int width = 0;  // advance width of the whole text, pixels
    int height = 0; // line height of the font (ascent + descent), pixels
};

class TextRenderer {
public:
    // The font of that family (matched through fontconfig) with an em of
    // pixelHeight pixels; bold selects weight 700 (a lighter face is
    // emboldened). Null with a reason in `error` when no font can be had.
    static std::unique_ptr<TextRenderer> create(const std::string& family, int pixelHeight, bool bold,
                                                std::string& error);
    // A heavy face of the first of those families that has one (asked for as
    // black, see FontLibrary::matchHeavy); only when none has, the first
    // family's best match is emboldened.
    static std::unique_ptr<TextRenderer> createBlack(const std::vector<std::string>& families, int pixelHeight,
                                                     std::string& error);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    const FontFace& face() const { return *face_; }

    TextExtent measure(std::u16string_view text);

    // The band a round pen of penWidth pixels draws along the glyph contours,
    // in colour index `index`.
    void drawOutline(SubtitleBitmap& bitmap, int x, int y, std::u16string_view text, int penWidth, std::uint8_t index);
    // The glyph bodies in colour index `index`.
    void drawText(SubtitleBitmap& bitmap, int x, int y, std::u16string_view text, std::uint8_t index);

private:
    // A glyph rendered to a two-level mask: `left` and `top` place its first
    // column and row relative to the pen position on the baseline (top counts
    // upward).
    struct Mask {
        int left = 0;
        int top = 0;
        int width = 0;
        int rows = 0;
        std::vector<std::uint8_t> bits; // rows top first, one byte per pixel
    };
    struct Glyph {
        FontFace* face = nullptr;
        unsigned index = 0;
        int x = 0; // pen offset from the start of the line, pixels
        int y = 0; // offset above the baseline, pixels (shaped marks)
    };

    TextRenderer() = default;
    static std::unique_ptr<TextRenderer> createWith(const std::vector<std::string>& families, int pixelHeight,
                                                    bool bold, bool black, std::string& error);
    // Whether the glyphs of that face are drawn emboldened.
    bool emboldens(const FontFace& face) const;
    // The glyphs of a line, placed left to right; gives the advance width.
    int layOut(std::u16string_view text, std::vector<Glyph>& glyphs);
    int shape(const std::u32string& text, std::vector<Glyph>& glyphs);
    int shapeRun(const std::u32string& text, std::size_t start, std::size_t length, bool rightToLeft, FontFace& face,
                 int pen, std::vector<Glyph>& glyphs);
    FontFace* faceFor(char32_t character, unsigned& glyphIndex);
    bool selectSize(FontFace& face);
    const Mask* mask(FontFace& face, unsigned glyphIndex, int penWidth);
    int advance(FontFace& face, unsigned glyphIndex);
    void draw(SubtitleBitmap& bitmap, int x, int y, std::u16string_view text, int penWidth, std::uint8_t index);

    std::shared_ptr<FontFace> face_;
    std::string family_;
    bool bold_ = false;
    bool black_ = false;
    int pixelHeight_ = 0;
    int ascent_ = 0;
    int descent_ = 0;
    FontFace* sizedFace_ = nullptr; // the face whose size was set last
    std::map<char32_t, std::shared_ptr<FontFace>> fallbacks_;
    std::map<std::pair<FontFace*, unsigned>, int> advances_;
    // By face, glyph and pen width (0: the body).
    std::map<std::tuple<FontFace*, unsigned, int>, Mask> masks_;
    std::vector<Glyph> scratch_;
    struct HbFont;
    std::map<FontFace*, std::shared_ptr<HbFont>> hbFonts_;
};

} // namespace kova
