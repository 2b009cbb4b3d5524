/*
 * Lays out UTF-16 text with FreeType faces and paints it into a SubtitleBitmap as glyph masks
 * without grey levels. Measuring and drawing share one layout step, which places characters one
 * after another or, as soon as one of them needs it, sends the whole text through FriBidi for
 * direction and HarfBuzz for shaping. Drawing then takes a mask for each placed glyph and stamps
 * it with one palette index. Fallback faces, advances, HarfBuzz fonts and masks are cached in the
 * renderer as they are needed, so even measuring changes its state and calls on one renderer must
 * not overlap. A face has to be set to the renderer's pixel size before its metrics or glyphs are
 * read.
 */
#include "subtitles/TextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>

namespace kova {

namespace {

// Coverage from which a pixel counts as drawn (one half of 255).
constexpr unsigned kCoverageThreshold = 128;

// Code points of a UTF-16 text; unpaired surrogates come out as themselves.
template <typename F>
void forEachCodePoint(std::u16string_view text, F&& f)
{
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the second unit is
    // skipped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        f(c);
    }
}

// Emboldening strength for a face that has no bold weight of its own.
FT_Pos emboldenStrength(FT_Face face) { return FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24; }

// Characters of scripts that are written right to left or need shaping, and
// the explicit direction marks.
bool needsShaping(char32_t c)
{
    // A single hit moves the whole text from the simple layout to shape().
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) ||
           (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Characters that take the font of their neighbours (spaces, punctuation).
bool isNeutral(char32_t c)
{
    // Only ASCII can be neutral here; everything from 0x80 on looks up its own font.
    return c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

} // namespace

// A HarfBuzz font over one FreeType face.
struct TextRenderer::HbFont {
    hb_font_t* font = nullptr;
    ~HbFont()
    {
        if (font) hb_font_destroy(font);
    }
};

TextRenderer::~TextRenderer() = default;

std::unique_ptr<TextRenderer> TextRenderer::create(const std::string& family, int pixelHeight, bool bold,
                                                   std::string& error)
{
    return createWith({family}, pixelHeight, bold, false, error);
}

std::unique_ptr<TextRenderer> TextRenderer::createBlack(const std::vector<std::string>& families, int pixelHeight,
                                                        std::string& error)
{
    return createWith(families, pixelHeight, true, true, error);
}

// Returns null with error set when the size, the family list, the match or the scaling fails. Only
// the heavy match looks at the whole family list; otherwise the first name decides.
std::unique_ptr<TextRenderer> TextRenderer::createWith(const std::vector<std::string>& families, int pixelHeight,
                                                       bool bold, bool black, std::string& error)
{
    if (pixelHeight <= 0 || pixelHeight > 2000) {
        error = "font size out of range";
        return nullptr;
    }
    if (families.empty()) {
        error = "no font family named";
        return nullptr;
    }
    std::shared_ptr<FontFace> face =
        black ? FontLibrary::matchHeavy(families, error) : FontLibrary::match(families.front(), bold, error);
    if (!face) return nullptr;
    std::unique_ptr<TextRenderer> r(new TextRenderer());
    r->face_ = std::move(face);
    // The first name also serves the later searches for fallback fonts, whichever face was
    // matched.
    r->family_ = families.front();
    r->bold_ = bold;
    r->black_ = black;
    r->pixelHeight_ = pixelHeight;
    // Must come before the metrics are read, as they belong to the size currently set on the face.
    if (!r->selectSize(*r->face_)) {
        error = "the font " + r->face_->file() + " cannot be scaled";
        return nullptr;
    }
    const FT_Size_Metrics& m = r->face_->face()->size->metrics;
    // The metrics are in 1/64 pixel and are rounded up so that no part of a line is cut: 1165
    // units (18.2 pixels) give 1228 >> 6 = 19. The descender is negative below the baseline, hence
    // the sign change.
    r->ascent_ = static_cast<int>((m.ascender + 63) >> 6);
    r->descent_ = static_cast<int>((-m.descender + 63) >> 6);
    return r;
}

// Decided for each face, so a light fallback font is thickened even when the main font is heavy
// enough. A black renderer asks for more weight than a bold one.
bool TextRenderer::emboldens(const FontFace& face) const
{
    if (black_) return face.weight() < kFontWeightExtraBold;
    return bold_ && !face.isBold();
}

bool TextRenderer::selectSize(FontFace& face)
{
    if (sizedFace_ == &face) return true;
    // Width 0 means "same as the height" to FreeType. On failure sizedFace_ keeps its old value,
    // so the next call tries again.
    if (FT_Set_Pixel_Sizes(face.face(), 0, static_cast<FT_UInt>(pixelHeight_)) != 0) return false;
    sizedFace_ = &face;
    return true;
}

// Gives the face to draw a character with and its glyph index. The index is valid only together
// with the returned face, as each font numbers its glyphs differently.
FontFace* TextRenderer::faceFor(char32_t character, unsigned& glyphIndex)
{
    glyphIndex = FT_Get_Char_Index(face_->face(), static_cast<FT_ULong>(character));
    // Control characters stay with the main font and start no search for a fallback.
    if (glyphIndex != 0 || character < 0x20) return face_.get();
    // A failed search is stored too, as an empty entry, so it is not repeated for each occurrence.
    auto it = fallbacks_.find(character);
    if (it == fallbacks_.end())
        it = fallbacks_.emplace(character, FontLibrary::matchForCharacter(family_, bold_, character)).first;
    if (!it->second) return face_.get(); // drawn as the main font's missing-glyph box
    glyphIndex = FT_Get_Char_Index(it->second->face(), static_cast<FT_ULong>(character));
    return it->second.get();
}

// Advance in whole pixels for the unshaped layout. A glyph that cannot be loaded counts as 0 wide,
// and that result is cached as well.
int TextRenderer::advance(FontFace& face, unsigned glyphIndex)
{
    const auto key = std::make_pair(&face, glyphIndex);
    if (auto it = advances_.find(key); it != advances_.end()) return it->second;
    int result = 0;
    if (selectSize(face) && FT_Load_Glyph(face.face(), glyphIndex, FT_LOAD_NO_BITMAP) == 0) {
        FT_Pos a = face.face()->glyph->advance.x;
        // Emboldening makes the glyph wider, so the pen has to move further or the letters would
        // run together.
        if (emboldens(face)) a += emboldenStrength(face.face());
        result = static_cast<int>((a + 32) >> 6);
    }
    advances_.emplace(key, result);
    return result;
}

// Fills glyphs with positions relative to the start of the text and the baseline, and returns the
// total width in pixels. The first pass only collects the code points and finds out whether
// shaping is needed.
int TextRenderer::layOut(std::u16string_view text, std::vector<Glyph>& glyphs)
{
    glyphs.clear();
    std::u32string codePoints;
    bool shaped = false;
    forEachCodePoint(text, [&](char32_t c) {
        codePoints.push_back(c);
        shaped = shaped || needsShaping(c);
    });
    if (shaped) return shape(codePoints, glyphs);
    int x = 0;
    forEachCodePoint(text, [&](char32_t c) {
        unsigned index = 0;
        FontFace* face = faceFor(c, index);
        glyphs.push_back(Glyph{face, index, x, 0});
        x += advance(*face, index);
    });
    return x;
}

// Splits the text into runs of one direction and one font, puts them in visual order and shapes
// them from left to right.
int TextRenderer::shape(const std::u32string& text, std::vector<Glyph>& glyphs)
{
    // Embedding levels of the characters (base direction from the first strong one).
    const FriBidiStrIndex n = static_cast<FriBidiStrIndex>(text.size());
    const FriBidiChar* str = reinterpret_cast<const FriBidiChar*>(text.data());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(str, n, types.data());
    fribidi_get_bracket_types(str, n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    // A result of 0 means failure; level 0 everywhere then treats the text as plain left-to-right.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));

    // Runs of one level and one font, in logical order.
    struct Run {
        std::size_t start;
        std::size_t length;
        FriBidiLevel level;
        FontFace* face;
    };
    std::vector<Run> runs;
    FontFace* current = face_.get();
    for (std::size_t i = 0; i < text.size(); ++i) {
        FontFace* f = current;
        // A neutral character keeps the font of the one before it, so a space does not split a run
        // in a fallback font. At the start of the text that is the main font.
        if (!isNeutral(text[i])) {
            unsigned index = 0;
            f = faceFor(text[i], index);
        }
        if (!runs.empty() && runs.back().level == levels[i] && runs.back().face == f) {
            ++runs.back().length;
        } else {
            runs.push_back(Run{i, 1, levels[i], f});
        }
        current = f;
    }
    // Visual order: from the highest level down to the lowest odd one, every
    // stretch of runs at that level or above is reversed.
    int highest = 0;
    // Higher than any embedding level, so without an odd level the loop below does not run and the
    // order stays logical.
    int lowestOdd = 1000;
    for (const Run& r : runs) {
        highest = std::max(highest, static_cast<int>(r.level));
        if (r.level % 2) lowestOdd = std::min(lowestOdd, static_cast<int>(r.level));
    }
    // Runs A, B, C, D with levels 0, 1, 2, 1: level 2 reverses C alone, level 1 reverses B C D,
    // which gives A D C B.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        std::size_t i = 0;
        while (i < runs.size()) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    // Kept in 1/64 pixel across all runs, so the total width is rounded only once.
    int pen = 0; // 26.6
    for (const Run& r : runs) pen = shapeRun(text, r.start, r.length, r.level % 2 != 0, *r.face, pen, glyphs);
    return (pen + 32) >> 6;
}

// Appends the glyphs of one run and returns the pen position after it. If the face cannot be
// sized, the run is left out and takes no width.
int TextRenderer::shapeRun(const std::u32string& text, std::size_t start, std::size_t length, bool rightToLeft,
                           FontFace& face, int pen, std::vector<Glyph>& glyphs)
{
    if (!selectSize(face)) return pen;
    std::shared_ptr<HbFont>& hb = hbFonts_[&face];
    if (!hb) {
        hb = std::make_shared<HbFont>();
        hb->font = hb_ft_font_create_referenced(face.face());
        hb_ft_font_set_load_flags(hb->font, FT_LOAD_NO_BITMAP);
    }
    // HarfBuzz keeps its own copy of the scale, so it has to be told of the size now set on the
    // face.
    hb_ft_font_changed(hb->font);
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole text is passed with the run marked inside it, so HarfBuzz sees the neighbours as
    // context, which matters for letters that join across a run border.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()), static_cast<int>(text.size()),
                        static_cast<unsigned>(start), static_cast<int>(length));
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is still unset, such as script and language, so the direction set above
    // is kept.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hb->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const FT_Pos bold = emboldens(face) ? emboldenStrength(face.face()) : 0;
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, codepoint holds a glyph index. The glyphs of a right-to-left run already
        // come in visual order, so the pen moves rightwards in both cases.
        glyphs.push_back(
            Glyph{&face, info[i].codepoint, (pen + pos[i].x_offset + 32) >> 6, (pos[i].y_offset + 32) >> 6});
        // Combining marks often have no advance. Adding the bold width there would push the next
        // letter away from its base.
        if (pos[i].x_advance != 0) pen += pos[i].x_advance + static_cast<int>(bold);
    }
    hb_buffer_destroy(buffer);
    return pen;
}

// The height is the same for any text, even an empty one, and an outline's pen width is not
// included.
TextExtent TextRenderer::measure(std::u16string_view text)
{
    TextExtent e;
    e.width = layOut(text, scratch_);
    e.height = ascent_ + descent_;
    return e;
}

// Renders a glyph once for each face and pen width and caches the result. Failures are cached too,
// so the returned pointer is never null.
const TextRenderer::Mask* TextRenderer::mask(FontFace& face, unsigned glyphIndex, int penWidth)
{
    const auto key = std::make_tuple(&face, glyphIndex, penWidth);
    if (auto it = masks_.find(key); it != masks_.end()) return &it->second;

    Mask m;
    FT_Glyph glyph = nullptr;
    FT_Face f = face.face();
    // Glyphs that are not outlines are skipped, as thickening and stroking work on outlines only.
    if (selectSize(face) && FT_Load_Glyph(f, glyphIndex, FT_LOAD_NO_BITMAP) == 0 &&
        f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Has to happen before FT_Get_Glyph, which copies the outline out of the face's shared
        // slot.
        if (emboldens(face)) FT_Outline_Embolden(&f->glyph->outline, emboldenStrength(f));
        if (FT_Get_Glyph(f->glyph, &glyph) != 0) glyph = nullptr;
    }
    if (glyph && penWidth > 0) {
        FT_Stroker stroker = nullptr;
        bool stroked = false;
        // A pen 3 pixels wide has a radius of 3 * 32 = 96 units, or 1.5 pixels.
        if (FT_Stroker_New(f->glyph->library, &stroker) == 0) {
            // The pen's radius is half its width (26.6 fixed point).
            FT_Stroker_Set(stroker, static_cast<FT_Fixed>(penWidth) * 32, FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
            // The last argument frees the original glyph on success. On failure it still exists
            // and is released below, so that no unstroked shape is drawn in place of the outline.
            stroked = FT_Glyph_Stroke(&glyph, stroker, 1) == 0;
            FT_Stroker_Done(stroker);
        }
        if (!stroked) {
            FT_Done_Glyph(glyph);
            glyph = nullptr;
        }
    }
    // On success the outline is replaced by the bitmap glyph; either way the one that remains is
    // released at the end.
    if (glyph && FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
        const FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        const FT_Bitmap& b = bg->bitmap;
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer) {
            m.left = bg->left;
            m.top = bg->top;
            m.width = static_cast<int>(b.width);
            m.rows = static_cast<int>(b.rows);
            m.bits.resize(static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.rows));
            for (int r = 0; r < m.rows; ++r) {
                // Rows in FreeType's buffer are pitch bytes apart, which can be more than the
                // width; the mask itself is packed without gaps.
                const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch;
                for (int c = 0; c < m.width; ++c)
                    m.bits[static_cast<std::size_t>(r) * m.width + c] = src[c] >= kCoverageThreshold ? 1 : 0;
            }
        }
    }
    if (glyph) FT_Done_Glyph(glyph);
    return &masks_.emplace(key, std::move(m)).first->second;
}

// x and y give the top left corner of the text line in display coordinates, with y counting
// downwards.
void TextRenderer::draw(SubtitleBitmap& bitmap, int x, int y, std::u16string_view text, int penWidth,
                        std::uint8_t index)
{
    std::vector<Glyph> glyphs;
    layOut(text, glyphs);
    const int baseline = y + ascent_;
    const int height = bitmap.height();
    const int width = bitmap.width();
    for (const Glyph& g : glyphs) {
        const Mask* m = mask(*g.face, g.index, penWidth);
        const int left = x + g.x + m->left;
        // Mask tops are measured upwards from the baseline: with y 10 and ascent 20 the baseline
        // is 30, and a top of 15 starts at display row 15.
        const int top = baseline - m->top - g.y;
        for (int r = 0; r < m->rows; ++r) {
            const int yy = top + r;
            if (yy < 0 || yy >= height) continue;
            const int row = height - 1 - yy; // the picture is stored bottom-up
            const std::uint8_t* bits = m->bits.data() + static_cast<std::size_t>(r) * m->width;
            // Clips to the picture: left -3 starts at column 3 of the mask, and left 636 in a 640
            // wide picture stops at column 4. A mask wholly outside gives an empty range.
            const int from = std::max(0, -left);
            const int to = std::min(m->width, width - left);
            for (int c = from; c < to; ++c)
                if (bits[c]) bitmap.setPixel(left + c, row, index);
        }
    }
}

void TextRenderer::drawOutline(SubtitleBitmap& bitmap, int x, int y, std::u16string_view text, int penWidth,
                               std::uint8_t index)
{
    // At least 1, because a pen width of 0 would select the filled glyph instead.
    draw(bitmap, x, y, text, std::max(1, penWidth), index);
}

void TextRenderer::drawText(SubtitleBitmap& bitmap, int x, int y, std::u16string_view text, std::uint8_t index)
{
    draw(bitmap, x, y, text, 0, index);
}

} // namespace kova
