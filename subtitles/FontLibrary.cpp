/*
 * Asks fontconfig for the font file that suits a request and opens it with FreeType. Each public
 * method builds a pattern, has it matched and passes the match to openMatched, which reuses a face
 * already opened from the same file and index. The two libraries' state and the face table are
 * shared by the whole process, so the public methods hold one mutex throughout, and the helpers
 * rely on it without locking.
 */
#include "subtitles/FontLibrary.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace kova {

namespace {

// A local static is created on first use, so the mutex exists even if a font is asked for while
// other globals are still being set up.
std::mutex& libraryMutex()
{
    static std::mutex m;
    return m;
}

// The FreeType library and the faces opened so far, by file and face index.
struct Fonts {
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    // The table owns a reference to each face, so a face stays open after its last renderer has
    // gone and the next request finds it here.
    std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> faces;
};

Fonts& fonts()
{
    static Fonts f;
    return f;
}

} // namespace

FontFace::~FontFace()
{
    if (face_) FT_Done_Face(face_);
}

namespace {

// Opens (or finds among the open ones) the face a fontconfig match names.
// Caller holds the mutex.
std::shared_ptr<FontFace> openMatched(FcPattern* matched, bool wantBold, std::string& error)
{
    // The strings read here belong to the matched pattern and end with it, so they are copied into
    // the key and the FontFace before the caller destroys the pattern.
    FcChar8* file = nullptr;
    if (FcPatternGetString(matched, FC_FILE, 0, &file) != FcResultMatch || !file) {
        error = "no font file found";
        return nullptr;
    }
    int index = 0;
    FcPatternGetInteger(matched, FC_INDEX, 0, &index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(matched, FC_WEIGHT, 0, &weight);
    FcChar8* family = nullptr;
    FcPatternGetString(matched, FC_FAMILY, 0, &family);

    Fonts& f = fonts();
    const auto key = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
    if (auto it = f.faces.find(key); it != f.faces.end()) return it->second;

    // FreeType is started by the first face that needs it. The pointer is set back to null on
    // failure, so a later request tries again.
    if (!f.library && FT_Init_FreeType(&f.library) != 0) {
        f.library = nullptr;
        error = "the font engine cannot be started";
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(f.library, key.first.c_str(), index, &face) != 0 || !face) {
        error = "the font file " + key.first + " cannot be opened";
        return nullptr;
    }
    // Fonts made only of fixed-size pictures are refused. No FontFace owns the face yet, so it has
    // to be released here by hand.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        error = "the font file " + key.first + " holds no outlines";
        return nullptr;
    }
    auto result = std::make_shared<FontFace>(face, key.first, family ? reinterpret_cast<const char*>(family) : "",
                                             !wantBold || weight >= FC_WEIGHT_DEMIBOLD);
    result->setWeight(weight);
    f.faces.emplace(key, result);
    return result;
}

// Builds a request for an upright, scalable face. The caller destroys the pattern; null means that
// memory ran out.
FcPattern* basePattern(const std::string& family, int weight)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return pattern;
}

// fontconfig's best match for a pattern (null with a reason in error).
// Caller holds the mutex and destroys the result.
FcPattern* findMatch(FcPattern* pattern, std::string& error)
{
    Fonts& f = fonts();
    // The flag is set only after FcInit succeeds, so a failed start is tried again on the next
    // call and the exit handler is registered once.
    if (!f.fontconfigReady) {
        if (!FcInit()) {
            error = "the font configuration cannot be loaded";
            return nullptr;
        }
        f.fontconfigReady = true;
        // The configuration and its caches are released when the program ends.
        std::atexit([] { FcFini(); });
    }
    // Both substitutions have to come before the match: the first applies the configuration's
    // rules, such as family aliases, and the second fills in properties the request left open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* matched = FcFontMatch(nullptr, pattern, &result);
    if (!matched) error = "no font is installed";
    return matched;
}

std::shared_ptr<FontFace> matchPattern(FcPattern* pattern, bool bold, std::string& error)
{
    FcPattern* matched = findMatch(pattern, error);
    if (!matched) return nullptr;
    std::shared_ptr<FontFace> face = openMatched(matched, bold, error);
    FcPatternDestroy(matched);
    return face;
}

// Whether one of the match's family names is that family (case aside).
bool hasFamily(FcPattern* matched, const std::string& family)
{
    FcChar8* name = nullptr;
    // A font can carry several family names, for instance in different languages, so all of them
    // are compared until fontconfig has no more.
    for (int i = 0; FcPatternGetString(matched, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (name && FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
    return false;
}

} // namespace

std::shared_ptr<FontFace> FontLibrary::match(const std::string& family, bool bold, std::string& error)
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    FcPattern* pattern = basePattern(family, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    if (!pattern) {
        error = "out of memory";
        return nullptr;
    }
    std::shared_ptr<FontFace> face = matchPattern(pattern, bold, error);
    FcPatternDestroy(pattern);
    if (!face && !error.empty()) error = "no font for \"" + family + "\": " + error;
    return face;
}

std::shared_ptr<FontFace> FontLibrary::matchHeavy(const std::vector<std::string>& families, std::string& error)
{
    if (families.empty()) {
        error = "no font family named";
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(libraryMutex());
    for (const std::string& family : families) {
        FcPattern* pattern = basePattern(family, FC_WEIGHT_BLACK);
        if (!pattern) {
            error = "out of memory";
            return nullptr;
        }
        // Reasons for a family that fails are dropped here, because the next family may succeed;
        // the caller's error is filled by the fallback after the loop.
        std::string ignored;
        FcPattern* matched = findMatch(pattern, ignored);
        FcPatternDestroy(pattern);
        if (!matched) continue;
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(matched, FC_WEIGHT, 0, &weight);
        std::shared_ptr<FontFace> face;
        // fontconfig answers with its nearest font even when the family is not installed. Without
        // the name check, a heavy face of some other family would end the search before the
        // remaining families were asked.
        if (weight >= kFontWeightExtraBold && hasFamily(matched, family)) face = openMatched(matched, true, ignored);
        FcPatternDestroy(matched);
        if (face) return face;
    }
    FcPattern* pattern = basePattern(families.front(), FC_WEIGHT_BLACK);
    if (!pattern) {
        error = "out of memory";
        return nullptr;
    }
    std::shared_ptr<FontFace> face = matchPattern(pattern, true, error);
    FcPatternDestroy(pattern);
    if (!face && !error.empty()) error = "no font for \"" + families.front() + "\": " + error;
    return face;
}

std::shared_ptr<FontFace> FontLibrary::matchForCharacter(const std::string& family, bool bold, char32_t character)
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    FcPattern* pattern = basePattern(family, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    if (!pattern) return nullptr;
    FcCharSet* set = FcCharSetCreate();
    if (set) {
        // The pattern keeps its own hold on the set, so the local one can be released at once. If
        // no set could be made, the match goes ahead without it and the glyph test at the end
        // decides.
        FcCharSetAddChar(set, static_cast<FcChar32>(character));
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        FcCharSetDestroy(set);
    }
    std::string error;
    std::shared_ptr<FontFace> face = matchPattern(pattern, bold, error);
    FcPatternDestroy(pattern);
    // The character set only influences the ranking, so the best match may still lack the
    // character. Glyph index 0 stands for a missing glyph.
    if (face && FT_Get_Char_Index(face->face(), static_cast<FT_ULong>(character)) == 0) return nullptr;
    return face;
}

} // namespace kova
