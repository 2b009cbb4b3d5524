#pragma once
// Stream-name data: the "(type - language-COUNTRY;role)" text given with -v,
// -a and -s. It names the kind of a track, its language and country and the
// role it plays in the title ("Audio - en-US;02": English (United States),
// primary feature).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kova {

// Longest accepted text for each part (in UTF-16 units, as the names are
// stored in the title).
inline constexpr std::size_t kStreamNamePartLimit = 256;

struct StreamNameData {
    std::string text;     // the whole text, as given
    std::string type;     // "Video", "Audio" or "Subtitle"
    std::string language; // two-letter lower-case code (only the first two characters count)
    std::string country;  // two-letter upper-case code
    std::string role;     // two-character role code of the type
};

// One code of a table with its English display name.
struct CodeName {
    const char* code;
    const char* name;
};

std::span<const CodeName> languageTable(); // 136 entries
std::span<const CodeName> countryTable();  // 240 entries
// Role codes of "Video", "Audio" or "Subtitle"; empty for any other type.
std::span<const CodeName> roleTable(std::string_view type);

// The display name of the entry whose code equals the first two characters
// of code; nullptr when there is none.
const char* languageName(std::string_view code);
const char* countryName(std::string_view code);
const char* roleName(std::string_view type, std::string_view code);

// Splits text into its parts (always filled, whatever the outcome) and
// returns whether the data is acceptable.
bool parseStreamName(const std::string& text, StreamNameData& out);
inline bool isValidStreamName(const std::string& text)
{
    StreamNameData data;
    return parseStreamName(text, data);
}

} // namespace kova
