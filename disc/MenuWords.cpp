/*
 * Looks up the fixed menu words and the languages' names in two constant tables. Both lookups
 * compare the first two letters of the code, so a longer code such as "de-AT" finds "de". The
 * references returned point into static data and stay valid.
 */
#include "disc/MenuWords.h"

#include "core/StreamName.h"

#include <cctype>
#include <cstring>

namespace kova {

namespace {

// English must stay first: menuWords returns the first row when no language matches, an empty one
// included.
constexpr MenuWords kWords[] = {
    {"en", "Play", "Chapters", "Audio", "Subtitles", "Off", "Back", "Next", "Previous", "Chapter"},
    {"de", "Abspielen", "Kapitel", "Ton", "Untertitel", "Aus", "Zurück", "Weiter", "Vorherige", "Kapitel"},
    {"fr", "Lecture", "Chapitres", "Audio", "Sous-titres", "Désactivés", "Retour", "Suivant", "Précédent", "Chapitre"},
    {"es", "Reproducir", "Capítulos", "Audio", "Subtítulos", "Desactivados", "Volver", "Siguiente", "Anterior",
     "Capítulo"},
    {"it", "Riproduci", "Capitoli", "Audio", "Sottotitoli", "Disattivati", "Indietro", "Avanti", "Precedente",
     "Capitolo"},
};

constexpr CodeName kOwnNames[] = {
    {"en", "English"},    {"de", "Deutsch"},   {"fr", "Français"}, {"es", "Español"}, {"it", "Italiano"},
    {"nl", "Nederlands"}, {"pt", "Português"}, {"sv", "Svenska"},  {"da", "Dansk"},   {"no", "Norsk"},
    {"fi", "Suomi"},      {"pl", "Polski"},    {"cs", "Čeština"},  {"hu", "Magyar"},  {"ru", "Русский"},
    {"el", "Ελληνικά"},   {"tr", "Türkçe"},    {"ja", "日本語"},   {"zh", "中文"},    {"ko", "한국어"},
};

} // namespace

const MenuWords& menuWords(const std::string& language)
{
    for (const MenuWords& w : kWords)
        if (language.compare(0, 2, w.language) == 0) return w;
    return kWords[0];
}

// Tries the language's own name, then the name from languageName, then the code in capitals, so a
// track always gets some label.
std::string languageLabel(const std::string& code)
{
    if (code.empty()) return "?";
    for (const CodeName& n : kOwnNames)
        if (code.compare(0, 2, n.code) == 0) return n.name;
    if (const char* name = languageName(code)) return name;
    std::string upper = code;
    // toupper is undefined for negative values, which a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace kova
