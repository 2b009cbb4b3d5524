#pragma once
// The fixed words of a disc's menus in the menu language, and the names of
// the languages its tracks are offered in.
#include <string>

namespace kova {

struct MenuWords {
    const char* language; // two-letter code
    const char* play;
    const char* chapters;
    const char* audio;
    const char* subtitles;
    const char* off;
    const char* back;
    const char* next;
    const char* previous;
    const char* chapter; // "Chapter 3", for a chapter the file does not name
};

// The words of that language; English for a language the table lacks.
const MenuWords& menuWords(const std::string& language);

// A language's own name for itself ("Deutsch", "Français"), else its English
// name from the stream-name table, else the code in capitals; "?" for none.
std::string languageLabel(const std::string& code);

} // namespace kova
