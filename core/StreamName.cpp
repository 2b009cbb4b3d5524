/*
 * Splits a stream name such as "Audio - en-US;02" into type, language, country and role, and
 * checks the pieces against fixed code tables. parseStreamName() does all the cutting first and
 * the checking afterwards, so a refused name still leaves its pieces in the output. The code
 * lookups, from the parser and from the name functions alike, go through findCode(), and
 * roleTable() picks the role list by type. The tables are constant and last for the whole run, so
 * the spans and name pointers handed out stay valid.
 */
#include "core/StreamName.h"

#include <initializer_list>

namespace kova {

namespace {

// Language codes (lower case) in the order of their English names; the older
// forms iw, in, ji and jw are the ones in use.
// clang-format off
constexpr CodeName kLanguages[] = {
    {"ab", "Abkhazian"}, {"aa", "Afar"}, {"af", "Afrikaans"}, {"sq", "Albanian"}, {"am", "Amharic"},
    {"ar", "Arabic"}, {"hy", "Armenian"}, {"as", "Assamese"}, {"ay", "Aymara"}, {"az", "Azerbaijani"},
    {"ba", "Bashkir"}, {"eu", "Basque"}, {"bn", "Bengali"}, {"dz", "Bhutani"}, {"bh", "Bihari"},
    {"bi", "Bislama"}, {"br", "Breton"}, {"bg", "Bulgarian"}, {"my", "Burmese"}, {"be", "Byelorussian"},
    {"km", "Cambodian"}, {"ca", "Catalan"}, {"zh", "Chinese"}, {"co", "Corsican"}, {"hr", "Croatian"},
    {"cs", "Czech"}, {"da", "Danish"}, {"nl", "Dutch"}, {"en", "English"}, {"eo", "Esperanto"},
    {"et", "Estonian"}, {"fo", "Faeroese"}, {"fj", "Fiji"}, {"fi", "Finnish"}, {"fr", "French"},
    {"fy", "Frisian"}, {"gd", "Scots Gaelic"}, {"gl", "Galician"}, {"ka", "Georgian"}, {"de", "German"},
    {"el", "Greek"}, {"kl", "Greenlandic"}, {"gn", "Guarani"}, {"gu", "Gujarati"}, {"ha", "Hausa"},
    {"iw", "Hebrew"}, {"hi", "Hindi"}, {"hu", "Hungarian"}, {"is", "Icelandic"}, {"in", "Indonesian"},
    {"ia", "Interlingua"}, {"ie", "Interlingue"}, {"ik", "Inupiak"}, {"ga", "Irish"}, {"it", "Italian"},
    {"ja", "Japanese"}, {"jw", "Javanese"}, {"kn", "Kannada"}, {"ks", "Kashmiri"}, {"kk", "Kazakh"},
    {"rw", "Kinyarwanda"}, {"ky", "Kirghiz"}, {"rn", "Kirundi"}, {"ko", "Korean"}, {"ku", "Kurdish"},
    {"lo", "Laothian"}, {"la", "Latin"}, {"lv", "Latvian"}, {"ln", "Lingala"}, {"lt", "Lithuanian"},
    {"mk", "Macedonian"}, {"mg", "Malagasy"}, {"ms", "Malay"}, {"ml", "Malayalam"}, {"mt", "Maltese"},
    {"mi", "Maori"}, {"mr", "Marathi"}, {"mo", "Moldavian"}, {"mn", "Mongolian"}, {"na", "Nauru"},
    {"ne", "Nepali"}, {"no", "Norwegian"}, {"oc", "Occitan"}, {"or", "Oriya"}, {"om", "Oromo"},
    {"ps", "Pashto"}, {"fa", "Persian"}, {"pl", "Polish"}, {"pt", "Portuguese"}, {"pa", "Punjabi"},
    {"qu", "Quechua"}, {"rm", "Rhaeto-Romance"}, {"ro", "Romanian"}, {"ru", "Russian"}, {"sm", "Samoan"},
    {"sg", "Sangro"}, {"sa", "Sanskrit"}, {"sr", "Serbian"}, {"sh", "Serbo-Croatian"}, {"st", "Sesotho"},
    {"tn", "Setswana"}, {"sn", "Shona"}, {"sd", "Sindhi"}, {"si", "Singhalese"}, {"ss", "Siswati"},
    {"sk", "Slovak"}, {"sl", "Slovenian"}, {"so", "Somali"}, {"es", "Spanish"}, {"su", "Sundanese"},
    {"sw", "Swahili"}, {"sv", "Swedish"}, {"tl", "Tagalog"}, {"tg", "Tajik"}, {"ta", "Tamil"},
    {"tt", "Tatar"}, {"te", "Telugu"}, {"th", "Thai"}, {"bo", "Tibetan"}, {"ti", "Tigrinya"}, {"to", "Tonga"},
    {"ts", "Tsonga"}, {"tr", "Turkish"}, {"tk", "Turkmen"}, {"tw", "Twi"}, {"uk", "Ukrainian"},
    {"ur", "Urdu"}, {"uz", "Uzbek"}, {"vi", "Vietnamese"}, {"vo", "Volapuk"}, {"cy", "Welsh"},
    {"wo", "Wolof"}, {"xh", "Xhosa"}, {"ji", "Yiddish"}, {"yo", "Yoruba"}, {"zu", "Zulu"},
};
// clang-format on

// Country codes (upper case).
// clang-format off
constexpr CodeName kCountries[] = {
    {"AF", "Afghanistan"}, {"AX", "Aland Islands"}, {"AL", "Albania"}, {"DZ", "Algeria"},
    {"AS", "American Samoa"}, {"AD", "Andorra"}, {"AO", "Angola"}, {"AI", "Anguilla"}, {"AQ", "Antarctica"},
    {"AG", "Antigua and Barbuda"}, {"AR", "Argentina"}, {"AM", "Armenia"}, {"AW", "Aruba"},
    {"AU", "Australia"}, {"AT", "Austria"}, {"AZ", "Azerbaijan"}, {"BS", "Bahamas"}, {"BH", "Bahrain"},
    {"BD", "Bangladesh"}, {"BB", "Barbados"}, {"BY", "Belarus"}, {"BE", "Belgium"}, {"BZ", "Belize"},
    {"BJ", "Benin"}, {"BM", "Bermuda"}, {"BT", "Bhutan"}, {"BO", "Bolivia"}, {"BA", "Bosnia and Herzegovina"},
    {"BW", "Botswana"}, {"BV", "Bouvet Island"}, {"BR", "Brazil"}, {"IO", "British Indian Ocean Territory"},
    {"BN", "Brunei Darussalam"}, {"BG", "Bulgaria"}, {"BF", "Burkina Faso"}, {"BI", "Burundi"},
    {"KH", "Cambodia"}, {"CM", "Cameroon"}, {"CA", "Canada"}, {"CV", "Cape Verde"}, {"KY", "Cayman Islands"},
    {"CF", "Central African Republic"}, {"TD", "Chad"}, {"CL", "Chile"}, {"CN", "China"},
    {"CX", "Christmas Island"}, {"CC", "Cocos (Keeling) Islands"}, {"CO", "Colombia"}, {"KM", "Comoros"},
    {"CG", "Congo"}, {"CD", "Congo, the Democratic Republic of the"}, {"CK", "Cook Islands"},
    {"CR", "Costa Rica"}, {"CI", "Cote d'Ivoire"}, {"HR", "Croatia"}, {"CU", "Cuba"}, {"CY", "Cyprus"},
    {"CZ", "Czech Republic"}, {"DK", "Denmark"}, {"DJ", "Djibouti"}, {"DM", "Dominica"},
    {"DO", "Dominican Republic"}, {"EC", "Ecuador"}, {"EG", "Egypt"}, {"SV", "El Salvador"},
    {"GQ", "Equatorial Guinea"}, {"ER", "Eritrea"}, {"EE", "Estonia"}, {"ET", "Ethiopia"},
    {"FK", "Falkland Islands (Malvinas)"}, {"FO", "Faroe Islands"}, {"FJ", "Fiji"}, {"FI", "Finland"},
    {"FR", "France"}, {"GF", "French Guiana"}, {"PF", "French Polynesia"},
    {"TF", "French Southern Territories"}, {"GA", "Gabon"}, {"GM", "Gambia"}, {"GE", "Georgia"},
    {"DE", "Germany"}, {"GH", "Ghana"}, {"GI", "Gibraltar"}, {"GR", "Greece"}, {"GL", "Greenland"},
    {"GD", "Grenada"}, {"GP", "Guadeloupe"}, {"GU", "Guam"}, {"GT", "Guatemala"}, {"GN", "Guinea"},
    {"GW", "Guinea-Bissau"}, {"GY", "Guyana"}, {"HT", "Haiti"}, {"HM", "Heard Island and McDonald Islands"},
    {"VA", "Holy See (Vatican City State)"}, {"HN", "Honduras"}, {"HK", "Hong Kong"}, {"HU", "Hungary"},
    {"IS", "Iceland"}, {"IN", "India"}, {"ID", "Indonesia"}, {"IR", "Iran, Islamic Republic of"},
    {"IQ", "Iraq"}, {"IE", "Ireland"}, {"IL", "Israel"}, {"IT", "Italy"}, {"JM", "Jamaica"}, {"JP", "Japan"},
    {"JO", "Jordan"}, {"KZ", "Kazakhstan"}, {"KE", "Kenya"}, {"KI", "Kiribati"},
    {"KP", "Korea, Democratic People's Republic of"}, {"KR", "Korea, Republic of"}, {"KW", "Kuwait"},
    {"KG", "Kyrgyzstan"}, {"LA", "Lao People's Democratic Republic"}, {"LV", "Latvia"}, {"LB", "Lebanon"},
    {"LS", "Lesotho"}, {"LR", "Liberia"}, {"LY", "Libyan Arab Jamahiriya"}, {"LI", "Liechtenstein"},
    {"LT", "Lithuania"}, {"LU", "Luxembourg"}, {"MO", "Macao"},
    {"MK", "Macedonia, the Former Yugoslav Republic of"}, {"MG", "Madagascar"}, {"MW", "Malawi"},
    {"MY", "Malaysia"}, {"MV", "Maldives"}, {"ML", "Mali"}, {"MT", "Malta"}, {"MH", "Marshall Islands"},
    {"MQ", "Martinique"}, {"MR", "Mauritania"}, {"MU", "Mauritius"}, {"YT", "Mayotte"}, {"MX", "Mexico"},
    {"FM", "Micronesia, Federated States of"}, {"MD", "Moldova, Republic of"}, {"MC", "Monaco"},
    {"MN", "Mongolia"}, {"MS", "Montserrat"}, {"MA", "Morocco"}, {"MZ", "Mozambique"}, {"MM", "Myanmar"},
    {"NA", "Namibia"}, {"NR", "Nauru"}, {"NP", "Nepal"}, {"NL", "Netherlands"},
    {"AN", "Netherlands Antilles"}, {"NC", "New Caledonia"}, {"NZ", "New Zealand"}, {"NI", "Nicaragua"},
    {"NE", "Niger"}, {"NG", "Nigeria"}, {"NU", "Niue"}, {"NF", "Norfolk Island"},
    {"MP", "Northern Mariana Islands"}, {"NO", "Norway"}, {"OM", "Oman"}, {"PK", "Pakistan"}, {"PW", "Palau"},
    {"PS", "Palestinian Territory, Occupied"}, {"PA", "Panama"}, {"PG", "Papua New Guinea"},
    {"PY", "Paraguay"}, {"PE", "Peru"}, {"PH", "Philippines"}, {"PN", "Pitcairn"}, {"PL", "Poland"},
    {"PT", "Portugal"}, {"PR", "Puerto Rico"}, {"QA", "Qatar"}, {"RE", "Reunion"}, {"RO", "Romania"},
    {"RU", "Russian Federation"}, {"RW", "Rwanda"}, {"SH", "Saint Helena"}, {"KN", "Saint Kitts and Nevis"},
    {"LC", "Saint Lucia"}, {"PM", "Saint Pierre and Miquelon"}, {"VC", "Saint Vincent and the Grenadines"},
    {"WS", "Samoa"}, {"SM", "San Marino"}, {"ST", "Sao Tome and Principe"}, {"SA", "Saudi Arabia"},
    {"SN", "Senegal"}, {"CS", "Serbia and Montenegro"}, {"SC", "Seychelles"}, {"SL", "Sierra Leone"},
    {"SG", "Singapore"}, {"SK", "Slovakia"}, {"SI", "Slovenia"}, {"SB", "Solomon Islands"}, {"SO", "Somalia"},
    {"ZA", "South Africa"}, {"GS", "South Georgia and the South Sandwich Islands"}, {"ES", "Spain"},
    {"LK", "Sri Lanka"}, {"SD", "Sudan"}, {"SR", "Suriname"}, {"SJ", "Svalbard and Jan Mayen"},
    {"SZ", "Swaziland"}, {"SE", "Sweden"}, {"CH", "Switzerland"}, {"SY", "Syrian Arab Republic"},
    {"TW", "Taiwan"}, {"TJ", "Tajikistan"}, {"TZ", "Tanzania, United Republic of"}, {"TH", "Thailand"},
    {"TL", "Timor-Leste"}, {"TG", "Togo"}, {"TK", "Tokelau"}, {"TO", "Tonga"}, {"TT", "Trinidad and Tobago"},
    {"TN", "Tunisia"}, {"TR", "Turkey"}, {"TM", "Turkmenistan"}, {"TC", "Turks and Caicos Islands"},
    {"TV", "Tuvalu"}, {"UG", "Uganda"}, {"UA", "Ukraine"}, {"AE", "United Arab Emirates"},
    {"GB", "United Kingdom"}, {"US", "United States"}, {"UM", "United States Minor Outlying Islands"},
    {"UY", "Uruguay"}, {"UZ", "Uzbekistan"}, {"VU", "Vanuatu"}, {"VE", "Venezuela"}, {"VN", "Viet Nam"},
    {"VG", "Virgin Islands, British"}, {"VI", "Virgin Islands, U.S."}, {"WF", "Wallis and Futuna"},
    {"EH", "Western Sahara"}, {"YE", "Yemen"}, {"ZM", "Zambia"}, {"ZW", "Zimbabwe"},
};
// clang-format on

constexpr CodeName kVideoRoles[] = {
    {"CO", "Commercial"},  {"HV", "Home Video"},      {"MO", "Movie"},      {"MT", "Movie Trailer"},
    {"MV", "Music Video"}, {"TS", "Television Show"}, {"VC", "Video Clip"},
};

// The codes are text, not numbers: the leading zero is part of the code, and "2" finds nothing.
// The same code means something else for subtitles: "03" is a director commentary here but
// "Letterbox" there.
constexpr CodeName kAudioRoles[] = {
    {"01", "Other"},
    {"02", "Primary Feature"},
    {"03", "Director Commentary"},
    {"04", "Writer Commentary"},
    {"05", "Producer Commentary"},
    {"06", "Cast Commentary"},
    {"07", "Critic Commentary"},
    {"08", "Score Commentary"},
    {"09", "Production Designer Commentary"},
    {"10", "Special Effects Commentary"},
    {"11", "Fan Commentary"},
    {"12", "Other Commentary"},
    {"13", "Isolated Score"},
    {"14", "Soundtrack"},
    {"15", "Interview"},
    {"16", "For Visually Impaired"},
    {"17", "Alternate Director Commentary"},
};

// Director commentary is "12" in this table and "03" in the audio one, so a role code can only be
// read together with its stream type.
constexpr CodeName kSubtitleRoles[] = {
    {"01", "Other"},
    {"02", "Normal"},
    {"03", "Letterbox"},
    {"04", "Wide screen"},
    {"05", "Full screen"},
    {"06", "Closed Captioned for the Hearing Impaired"},
    {"07", "Forced"},
    {"08", "Karaoke"},
    {"09", "Not Specified"},
    {"10", "Large"},
    {"11", "Children"},
    {"12", "Director Commentary"},
    {"13", "Large Director Commentary"},
    {"14", "Director Commentary For Children"},
    {"15", "Normal Captions"},
    {"16", "Large Captions"},
    {"17", "Children's Captions"},
};

// Codes are compared on their first two characters only, case-sensitively:
// "02x" names the same role as "02".
const CodeName* findCode(std::span<const CodeName> table, std::string_view value)
{
    // Guards the two index reads below. An empty or one-character value therefore counts as not
    // found, which is also how a missing role gets refused by the parser.
    if (value.size() < 2) return nullptr;
    for (const CodeName& entry : table) {
        // Both characters must match exactly, so "EN" does not find "en", while "eng" does. The
        // result points into the table itself, not at a copy.
        if (value[0] == entry.code[0] && value[1] == entry.code[1]) return &entry;
    }
    // Reached for an unknown code and also for an empty table, which is what roleTable() gives for
    // an unknown type.
    return nullptr;
}

// Length in UTF-16 units of a UTF-8 text: one per character, two for the
// characters beyond the basic plane.
std::size_t utf16Units(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char c : text) {
        // In UTF-8 the bytes after the first one of a character have the form 10xxxxxx. Skipping
        // them counts each character once, at its lead byte.
        if ((c & 0xC0) == 0x80) continue; // continuation byte
        // A lead byte from 0xF0 up starts a four-byte character, which takes a surrogate pair in
        // UTF-16. For example, C3 A9 counts as 1 unit and F0 9F 98 80 as 2.
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

// The part of the text from one position up to but not including another. The view points into the
// caller's string, so it must be copied before that string changes or goes away; the parser does
// so by assigning it to a std::string.
std::string_view slice(const std::string& text, std::size_t from, std::size_t to)
{
    // An empty or reversed range gives an empty view. The first test also keeps substr() from
    // throwing when the start lies past the end. In "Audio - en-" the country would start at 11,
    // which is the text's length, so it comes out empty.
    if (from >= text.size() || to <= from) return {};
    return std::string_view(text).substr(from, to - from);
}

} // namespace

// The whole table in its stored order, which follows the English names and not the codes; a search
// by code cannot assume sorted codes.
std::span<const CodeName> languageTable() { return kLanguages; }
std::span<const CodeName> countryTable() { return kCountries; }

// The type must match exactly, including its capital letter. Other types get an empty span instead
// of an error, so callers can search the result without checking it first.
std::span<const CodeName> roleTable(std::string_view type)
{
    if (type == "Video") return kVideoRoles;
    if (type == "Audio") return kAudioRoles;
    if (type == "Subtitle") return kSubtitleRoles;
    return {};
}

// Null when the code is unknown or shorter than two characters, so test the result before using it
// as text. Longer values are judged by their first two characters: "en-US" gives "English".
const char* languageName(std::string_view code)
{
    const CodeName* entry = findCode(kLanguages, code);
    return entry ? entry->name : nullptr;
}

const char* countryName(std::string_view code)
{
    const CodeName* entry = findCode(kCountries, code);
    return entry ? entry->name : nullptr;
}

// An unknown type and an unknown code both end in null and cannot be told apart here.
// roleName("Audio", "02") gives "Primary Feature", while roleName("Subtitle", "02") gives
// "Normal".
const char* roleName(std::string_view type, std::string_view code)
{
    const CodeName* entry = findCode(roleTable(type), code);
    return entry ? entry->name : nullptr;
}

// Accepts either a bare type or "type - language-country;role", where the language and country may
// be left out but the role may not. "Audio - en-US;02" gives "Audio", "en", "US" and "02"; "Audio
// - ;02" passes with no language. The pieces are stored as written, so a language of "eng" passes
// as "en" but stays "eng" in the output. On false the output holds whatever was cut, so use it as
// a valid name only after true.
bool parseStreamName(const std::string& text, StreamNameData& out)
{
    constexpr auto npos = std::string::npos;
    // Clears pieces left from an earlier call, since the steps below set only those they find. The
    // text argument must not be a string inside the output object, because this line would wipe it
    // before it is read.
    out = StreamNameData{};
    out.text = text;

    // Type: everything before the " - " that separates it from the language.
    const std::size_t separator = text.find(" - ");
    // With no separator, or with one at the very start, the whole text becomes the type. "Video"
    // then passes the type check below, while " - en;02" and "Audio;02" fail it.
    const std::size_t typeEnd = (separator != npos && separator >= 1) ? separator : text.size();
    out.type = text.substr(0, typeEnd);

    // Language up to the next '-' (a country follows) or else up to the ';'
    // of the role; country from that '-' up to the ';'.
    if (separator != npos) {
        // Skips the three characters of " - ". In "Audio - en-US;02" the separator is at 5, so the
        // language starts at 8 and the next '-' is at 10.
        const std::size_t languageStart = separator + 3;
        const std::size_t dash = text.find('-', languageStart);
        if (dash != npos) {
            out.language = slice(text, languageStart, dash);
            std::size_t countryEnd = text.find(';', dash + 1);
            if (countryEnd == npos) countryEnd = text.size();
            // The country may come out empty: in "Audio - en-;02" the range starts and ends at 11,
            // and the name is still accepted as having a language only.
            out.country = slice(text, dash + 1, countryEnd);
        } else {
            std::size_t languageEnd = text.find(';', languageStart);
            // Lets a language without a role be cut out all the same; the name is refused further
            // down because the ';' is missing.
            if (languageEnd == npos) languageEnd = text.size();
            out.language = slice(text, languageStart, languageEnd);
        }
    }

    // Role: everything after the first ';'.
    const std::size_t semicolon = text.find(';');
    // The ';' itself is dropped. When it is the last character the role is empty, and the role
    // check below refuses the name.
    if (semicolon != npos) out.role = text.substr(semicolon + 1);

    for (const std::string* part : {&out.text, &out.type, &out.language, &out.country, &out.role}) {
        // The limit is counted in UTF-16 units, not bytes, and a part exactly at the limit still
        // passes.
        if (utf16Units(*part) > kStreamNamePartLimit) return false;
    }

    // This comes before the role check because the type selects the role table. The comparison is
    // exact, so "audio" or a type with a second space before the '-' is refused.
    if (out.type != "Video" && out.type != "Audio" && out.type != "Subtitle") return false;

    // A bare type ("Video") stands alone; anything longer must name a role.
    const bool roleRequired = text.find_first_of(" -") != npos;
    // Once the type has passed, a space or '-' in the text means that the separator was found.
    // "Audio" alone is therefore accepted, while "Audio - en" is refused for lack of a role.
    if (roleRequired) {
        if (semicolon == npos || semicolon < 1) return false;
        if (!findCode(roleTable(out.type), out.role)) return false;
    }

    // An empty language is allowed and skips the lookup; a non-empty one must begin with a known
    // lower-case code.
    if (!out.language.empty() && !findCode(kLanguages, out.language)) return false;
    // A country needs a language before it: "Audio - -US;02" yields an empty language and "US",
    // and is refused although the country code is known.
    if (!out.country.empty() && (out.language.empty() || !findCode(kCountries, out.country))) return false;
    return true;
}

} // namespace kova
