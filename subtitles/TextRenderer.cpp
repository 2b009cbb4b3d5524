#include "subtitles/TextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>

namespace kova {

namespace {

// Coverage from which a pixel counts as drawn (one half of 255).
constexpr unsigned kCoverageThreshold = 128;

// Code points of a UTF-16 text; unpaired surrogates come out as themselves.
template <typename F>
void forEachCodePoint(std::u16string_view text, F&& f)
{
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
FT_Pos emboldenStrength(FT_Face face)
{
    return FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
}

} // namespace

TextRenderer::~TextRenderer() = default;

std::unique_ptr<TextRenderer> TextRenderer::create(const std::string& family, int pixelHeight, bool bold,
                                                   std::string& error)
{
    if (pixelHeight <= 0 || pixelHeight > 2000) {
        error = "font size out of range";
        return nullptr;
    }
    std::shared_ptr<FontFace> face = FontLibrary::match(family, bold, error);
    if (!face) return nullptr;
    std::unique_ptr<TextRenderer> r(new TextRenderer());
    r->face_ = std::move(face);
    r->family_ = family;
    r->bold_ = bold;
    r->pixelHeight_ = pixelHeight;
    if (!r->selectSize(*r->face_)) {
        error = "the font " + r->face_->file() + " cannot be scaled";
        return nullptr;
    }
    const FT_Size_Metrics& m = r->face_->face()->size->metrics;
    r->ascent_ = static_cast<int>((m.ascender + 63) >> 6);
    r->descent_ = static_cast<int>((-m.descender + 63) >> 6);
    return r;
}

bool TextRenderer::selectSize(FontFace& face)
{
    if (sizedFace_ == &face) return true;
    if (FT_Set_Pixel_Sizes(face.face(), 0, static_cast<FT_UInt>(pixelHeight_)) != 0) return false;
    sizedFace_ = &face;
    return true;
}

FontFace* TextRenderer::faceFor(char32_t character, unsigned& glyphIndex)
{
    glyphIndex = FT_Get_Char_Index(face_->face(), static_cast<FT_ULong>(character));
    if (glyphIndex != 0 || character < 0x20) return face_.get();
    auto it = fallbacks_.find(character);
    if (it == fallbacks_.end())
        it = fallbacks_.emplace(character, FontLibrary::matchForCharacter(family_, bold_, character)).first;
    if (!it->second) return face_.get();   // drawn as the main font's missing-glyph box
    glyphIndex = FT_Get_Char_Index(it->second->face(), static_cast<FT_ULong>(character));
    return it->second.get();
}

int TextRenderer::advance(FontFace& face, unsigned glyphIndex)
{
    const auto key = std::make_pair(&face, glyphIndex);
    if (auto it = advances_.find(key); it != advances_.end()) return it->second;
    int result = 0;
    if (selectSize(face) && FT_Load_Glyph(face.face(), glyphIndex, FT_LOAD_NO_BITMAP) == 0) {
        FT_Pos a = face.face()->glyph->advance.x;
        if (bold_ && !face.isBold()) a += emboldenStrength(face.face());
        result = static_cast<int>((a + 32) >> 6);
    }
    advances_.emplace(key, result);
    return result;
}

int TextRenderer::layOut(std::u16string_view text, std::vector<Glyph>& glyphs)
{
    glyphs.clear();
    int x = 0;
    forEachCodePoint(text, [&](char32_t c) {
        unsigned index = 0;
        FontFace* face = faceFor(c, index);
        glyphs.push_back(Glyph{face, index, x});
        x += advance(*face, index);
    });
    return x;
}

TextExtent TextRenderer::measure(std::u16string_view text)
{
    TextExtent e;
    e.width = layOut(text, scratch_);
    e.height = ascent_ + descent_;
    return e;
}

const TextRenderer::Mask* TextRenderer::mask(FontFace& face, unsigned glyphIndex, int penWidth)
{
    const auto key = std::make_tuple(&face, glyphIndex, penWidth);
    if (auto it = masks_.find(key); it != masks_.end()) return &it->second;

    Mask m;
    FT_Glyph glyph = nullptr;
    FT_Face f = face.face();
    if (selectSize(face) && FT_Load_Glyph(f, glyphIndex, FT_LOAD_NO_BITMAP) == 0 &&
        f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (bold_ && !face.isBold()) FT_Outline_Embolden(&f->glyph->outline, emboldenStrength(f));
        if (FT_Get_Glyph(f->glyph, &glyph) != 0) glyph = nullptr;
    }
    if (glyph && penWidth > 0) {
        FT_Stroker stroker = nullptr;
        bool stroked = false;
        if (FT_Stroker_New(f->glyph->library, &stroker) == 0) {
            // The pen's radius is half its width (26.6 fixed point).
            FT_Stroker_Set(stroker, static_cast<FT_Fixed>(penWidth) * 32, FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
            stroked = FT_Glyph_Stroke(&glyph, stroker, 1) == 0;
            FT_Stroker_Done(stroker);
        }
        if (!stroked) {
            FT_Done_Glyph(glyph);
            glyph = nullptr;
        }
    }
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
                const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch;
                for (int c = 0; c < m.width; ++c)
                    m.bits[static_cast<std::size_t>(r) * m.width + c] = src[c] >= kCoverageThreshold ? 1 : 0;
            }
        }
    }
    if (glyph) FT_Done_Glyph(glyph);
    return &masks_.emplace(key, std::move(m)).first->second;
}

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
        const int top = baseline - m->top;
        for (int r = 0; r < m->rows; ++r) {
            const int yy = top + r;
            if (yy < 0 || yy >= height) continue;
            const int row = height - 1 - yy;   // the picture is stored bottom-up
            const std::uint8_t* bits = m->bits.data() + static_cast<std::size_t>(r) * m->width;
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
    draw(bitmap, x, y, text, std::max(1, penWidth), index);
}

void TextRenderer::drawText(SubtitleBitmap& bitmap, int x, int y, std::u16string_view text, std::uint8_t index)
{
    draw(bitmap, x, y, text, 0, index);
}

} // namespace kova
