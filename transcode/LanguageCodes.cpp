/*
 * Cuts a language tag at its first hyphen or underscore, lowers its case and looks it up in a
 * fixed list of pairs. A tag the list lacks is kept only when it has two letters and languageName
 * knows it; otherwise the result is empty. Nothing is kept between calls.
 */
#include "transcode/LanguageCodes.h"

#include "core/StreamName.h"

#include <cctype>

namespace kova {

namespace {

// A lowercase tag and the code returned for it. Several tags may share a code, as ger and deu both
// give de, but a tag should stand only once, since the first match wins.
struct LongCode {
    const char* tag;
    const char* code;
};

// Three-letter tags of the languages of the table. The table keeps the
// older codes of Hebrew, Indonesian, Javanese and Yiddish.
// clang-format off
constexpr LongCode kLongCodes[] = {
    {"abk", "ab"}, {"aar", "aa"}, {"afr", "af"}, {"alb", "sq"}, {"sqi", "sq"}, {"amh", "am"}, {"ara", "ar"},
    {"arm", "hy"}, {"hye", "hy"}, {"asm", "as"}, {"aym", "ay"}, {"aze", "az"}, {"bak", "ba"}, {"baq", "eu"},
    {"eus", "eu"}, {"ben", "bn"}, {"dzo", "dz"}, {"bih", "bh"}, {"bis", "bi"}, {"bre", "br"}, {"bul", "bg"},
    {"bur", "my"}, {"mya", "my"}, {"bel", "be"}, {"khm", "km"}, {"cat", "ca"}, {"chi", "zh"}, {"zho", "zh"},
    {"cos", "co"}, {"hrv", "hr"}, {"scr", "hr"}, {"cze", "cs"}, {"ces", "cs"}, {"dan", "da"}, {"dut", "nl"},
    {"nld", "nl"}, {"eng", "en"}, {"epo", "eo"}, {"est", "et"}, {"fao", "fo"}, {"fij", "fj"}, {"fin", "fi"},
    {"fre", "fr"}, {"fra", "fr"}, {"fry", "fy"}, {"gla", "gd"}, {"glg", "gl"}, {"geo", "ka"}, {"kat", "ka"},
    {"ger", "de"}, {"deu", "de"}, {"gre", "el"}, {"ell", "el"}, {"kal", "kl"}, {"grn", "gn"}, {"guj", "gu"},
    {"hau", "ha"}, {"heb", "iw"}, {"hin", "hi"}, {"hun", "hu"}, {"ice", "is"}, {"isl", "is"}, {"ind", "in"},
    {"ina", "ia"}, {"ile", "ie"}, {"ipk", "ik"}, {"gle", "ga"}, {"ita", "it"}, {"jpn", "ja"}, {"jav", "jw"},
    {"kan", "kn"}, {"kas", "ks"}, {"kaz", "kk"}, {"kin", "rw"}, {"kir", "ky"}, {"run", "rn"}, {"kor", "ko"},
    {"kur", "ku"}, {"lao", "lo"}, {"lat", "la"}, {"lav", "lv"}, {"lin", "ln"}, {"lit", "lt"}, {"mac", "mk"},
    {"mkd", "mk"}, {"mlg", "mg"}, {"may", "ms"}, {"msa", "ms"}, {"mal", "ml"}, {"mlt", "mt"}, {"mao", "mi"},
    {"mri", "mi"}, {"mar", "mr"}, {"mol", "mo"}, {"mon", "mn"}, {"nau", "na"}, {"nep", "ne"}, {"nor", "no"},
    {"nob", "no"}, {"nno", "no"}, {"oci", "oc"}, {"ori", "or"}, {"orm", "om"}, {"pus", "ps"}, {"per", "fa"},
    {"fas", "fa"}, {"pol", "pl"}, {"por", "pt"}, {"pan", "pa"}, {"que", "qu"}, {"roh", "rm"}, {"rum", "ro"},
    {"ron", "ro"}, {"rus", "ru"}, {"smo", "sm"}, {"sag", "sg"}, {"san", "sa"}, {"srp", "sr"}, {"scc", "sr"},
    {"hbs", "sh"}, {"sot", "st"}, {"tsn", "tn"}, {"sna", "sn"}, {"snd", "sd"}, {"sin", "si"}, {"ssw", "ss"},
    {"slo", "sk"}, {"slk", "sk"}, {"slv", "sl"}, {"som", "so"}, {"spa", "es"}, {"sun", "su"}, {"swa", "sw"},
    {"swe", "sv"}, {"tgl", "tl"}, {"tgk", "tg"}, {"tam", "ta"}, {"tat", "tt"}, {"tel", "te"}, {"tha", "th"},
    {"tib", "bo"}, {"bod", "bo"}, {"tir", "ti"}, {"ton", "to"}, {"tso", "ts"}, {"tur", "tr"}, {"tuk", "tk"},
    {"twi", "tw"}, {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"}, {"vie", "vi"}, {"vol", "vo"}, {"wel", "cy"},
    {"cym", "cy"}, {"wol", "wo"}, {"xho", "xh"}, {"yid", "ji"}, {"yor", "yo"}, {"zul", "zu"},
    // Today's two-letter codes of the languages the table knows by older ones.
    {"he", "iw"}, {"id", "in"}, {"jv", "jw"}, {"yi", "ji"},
};
// clang-format on

} // namespace

std::string streamNameLanguage(std::string_view tag)
{
    std::string lower;
    for (char c : tag) {
        if (c == '-' || c == '_') break; // "en-US": the language part
        // tolower is not defined for negative values other than EOF, so a byte above 127 must go
        // in as an unsigned char.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The list is searched before the two-letter test so that "he" becomes iw instead of being
    // judged as it stands. "GER" arrives here as ger and gives de.
    for (const LongCode& entry : kLongCodes)
        if (lower == entry.tag) return entry.code;
    // "en-US" gets here as en, which the list lacks, and is returned unchanged if the language
    // table has it.
    if (lower.size() == 2 && languageName(lower) != nullptr) return lower;
    // An empty tag, one that begins with a separator, and an unlisted three-letter tag such as und
    // all end here.
    return {};
}

} // namespace kova
