#pragma once
// Finding fonts: a family name and a weight are matched through fontconfig to
// a font file, which is opened as a FreeType face. The FreeType library lives
// as long as the process; faces belong to their FontFace.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;

namespace kova {

// fontconfig's weight scale: regular 80, bold 200, extra bold 205, black
// (heavy) 210. A face of extra bold or more counts as heavy.
inline constexpr int kFontWeightBold = 200;
inline constexpr int kFontWeightExtraBold = 205;
inline constexpr int kFontWeightBlack = 210;

// One face of a font file, opened once and shared by every renderer that
// draws with it.
class FontFace {
public:
    // Takes ownership of the face.
    FontFace(FT_Face face, std::string file, std::string familyName, bool bold)
        : face_(face), file_(std::move(file)), familyName_(std::move(familyName)), bold_(bold)
    {}
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    FT_Face face() const { return face_; }
    const std::string& file() const { return file_; }
    const std::string& familyName() const { return familyName_; }
    // True when the face itself is bold; a bold request on a lighter face is
    // emboldened by the renderer.
    bool isBold() const { return bold_; }
    // The face's own weight on fontconfig's scale (kFontWeightBlack for a
    // black face).
    int weight() const { return weight_; }
    void setWeight(int weight) { weight_ = weight; }

private:
    FT_Face face_ = nullptr;
    std::string file_;
    std::string familyName_;
    bool bold_ = false;
    int weight_ = 80;
};

class FontLibrary {
public:
    // The face fontconfig matches best for that family and weight (bold: 700,
    // else 400). Null with a reason in `error` when no font can be found or
    // opened at all.
    static std::shared_ptr<FontFace> match(const std::string& family, bool bold, std::string& error);
    // A heavy face: the families are asked in turn for weight black, and the
    // first whose match is that family in a weight of extra bold or more
    // gives it. When none has one, the best black match of the first family
    // (a lighter face, for the renderer to embolden).
    static std::shared_ptr<FontFace> matchHeavy(const std::vector<std::string>& families, std::string& error);

    // A face that holds a glyph for that character, for characters the main
    // face lacks. Null when no installed font has it.
    static std::shared_ptr<FontFace> matchForCharacter(const std::string& family, bool bold, char32_t character);
};

} // namespace kova
