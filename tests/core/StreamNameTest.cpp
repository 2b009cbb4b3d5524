// Stream-name data: splitting into type, language, country and role, and the
// rules that accept or refuse it.
#include "core/StreamName.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

using namespace kova;

namespace {

// One row of the split table: a name, whether it should be accepted, and the four parts expected
// from it. An empty string stands for a part the name doesn't have. The parts are filled in for
// refused names as well, because the test compares them whatever the verdict.
struct StreamNameCase {
    std::string text;
    bool valid;
    const char* type;
    const char* language;
    const char* country;
    const char* role;
};

TEST(StreamName, SplitAndValidate)
{
    // Splitting and validity are separate results here. "Audio - en-UK;02" is refused yet still
    // yields Audio, en, UK and 02. Type and role are also found independently: "Audio;02" has no "
    // - ", so the type is the entire text, while the semicolon still gives role 02.
    const StreamNameCase cases[] = {
        {"Audio - en-US;02", true, "Audio", "en", "US", "02"},
        {"Audio - en-US;Main", false, "Audio", "en", "US", "Main"}, // no such audio role
        {"Audio - en-UK;02", false, "Audio", "en", "UK", "02"},     // GB, not UK
        {"Audio - en-GB;02", true, "Audio", "en", "GB", "02"},
        {"Audio  -  en;02", false, "Audio ", " en", "", "02"}, // typed with spaces, widened again
        {"Video", true, "Video", "", "", ""},                  // a bare type needs no role
        {"Audio", true, "Audio", "", "", ""},
        {"Subtitle", true, "Subtitle", "", "", ""},
        {"Video - en", false, "Video", "en", "", ""},            // spaces but no role
        {"Audio - en-US;02x", true, "Audio", "en", "US", "02x"}, // two characters are compared
        {"Audio - english;02", true, "Audio", "english", "", "02"},
        {"Audio - English;02", false, "Audio", "English", "", "02"}, // case-sensitive
        {"Audio - e;02", false, "Audio", "e", "", "02"},
        {"Audio - en-U;02", false, "Audio", "en", "U", "02"},
        {"Audio - en-us;02", false, "Audio", "en", "us", "02"},
        {"Audio - en;", false, "Audio", "en", "", ""}, // empty role
        {"Audio - en;17", true, "Audio", "en", "", "17"},
        {"Audio - en;18", false, "Audio", "en", "", "18"},
        {"Video - en;MO", true, "Video", "en", "", "MO"},
        {"Video - en;mo", false, "Video", "en", "", "mo"},
        {"Video - en;02", false, "Video", "en", "", "02"}, // an audio role
        {"Subtitle - fr-CA;06", true, "Subtitle", "fr", "CA", "06"},
        {"Subtitle - fr;CO", false, "Subtitle", "fr", "", "CO"},
        {"Audio - iw;02", true, "Audio", "iw", "", "02"}, // the older forms are the ones listed
        {"Audio - he;02", false, "Audio", "he", "", "02"},
        {"Audio - jw-ID;02", true, "Audio", "jw", "ID", "02"},
        {"Audio - jv;02", false, "Audio", "jv", "", "02"},
        {"audio", false, "audio", "", "", ""},
        {"Text", false, "Text", "", "", ""},
        {"Audio;02", false, "Audio;02", "", "", "02"}, // no " - ": the whole text is the type
        {"", false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        // A fresh object for each row, so no part can carry over from the previous name and
        // satisfy an expectation by accident.
        StreamNameData data;
        EXPECT_EQ(parseStreamName(c.text, data), c.valid) << c.text;
        // The input is kept verbatim, even when it is refused or empty.
        EXPECT_EQ(data.text, c.text);
        EXPECT_EQ(data.type, c.type) << c.text;
        EXPECT_EQ(data.language, c.language) << c.text;
        EXPECT_EQ(data.country, c.country) << c.text;
        EXPECT_EQ(data.role, c.role) << c.text;
    }
}

TEST(StreamName, DisplayNamesOfTheExample)
{
    StreamNameData data;
    // ASSERT rather than EXPECT, since the lookups below depend on the parts filled in here.
    ASSERT_TRUE(parseStreamName("Audio - en-US;02", data));
    EXPECT_STREQ(languageName(data.language), "English");
    EXPECT_STREQ(countryName(data.country), "United States");
    EXPECT_STREQ(roleName(data.type, data.role), "Primary Feature");
    EXPECT_STREQ(roleName("Subtitle", "06"), "Closed Captioned for the Hearing Impaired");
    EXPECT_STREQ(roleName("Video", "TS"), "Television Show");
    // Role codes are looked up per type: 02 is accepted for Audio but unknown for Video, and an
    // unknown code gives nullptr.
    EXPECT_EQ(roleName("Video", "02"), nullptr);
    EXPECT_EQ(countryName("UK"), nullptr);
}

TEST(StreamName, PartsAreLimitedTo256Characters)
{
    const std::string head = "Audio - en;02";
    // The head is 13 characters, so 243 x's bring the whole text to exactly 256. They extend the
    // role, where only the first two characters count, so length alone decides the result.
    std::string longest = head + std::string(256 - head.size(), 'x');
    EXPECT_TRUE(isValidStreamName(longest));
    EXPECT_FALSE(isValidStreamName(longest + "x"));
    // Counted in characters, not bytes: 'é' is one.
    std::string accented = head;
    // Adds 243 two-byte characters: 256 characters but 499 bytes, which a byte count would refuse.
    for (std::size_t i = head.size(); i < 256; ++i) accented += "\xC3\xA9";
    EXPECT_TRUE(isValidStreamName(accented));
}

TEST(StreamName, CodeTables)
{
    // Exact sizes, so adding or dropping a table row means updating the number here too.
    EXPECT_EQ(languageTable().size(), 136u);
    EXPECT_EQ(countryTable().size(), 240u);
    EXPECT_EQ(roleTable("Video").size(), 7u);
    EXPECT_EQ(roleTable("Audio").size(), 17u);
    EXPECT_EQ(roleTable("Subtitle").size(), 17u);
    EXPECT_TRUE(roleTable("Other").empty());

    // Checks the form of a table: two-letter codes in one case, no repeats, no empty names. Role
    // tables are left out because codes such as 02 contain digits. A failed ASSERT leaves only
    // this lambda, so the other table is still checked.
    auto check = [](std::span<const CodeName> table, bool upper) {
        std::set<std::string> seen;
        for (const CodeName& e : table) {
            std::string code = e.code;
            ASSERT_EQ(code.size(), 2u) << code;
            for (char ch : code) EXPECT_TRUE(upper ? std::isupper(ch) : std::islower(ch)) << code;
            // insert reports false in second when the code is already in the set.
            EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
            EXPECT_NE(std::string(e.name), "") << code;
        }
    };
    check(languageTable(), false);
    check(countryTable(), true);

    for (const char* present : {"iw", "in", "ji", "jw", "en", "zu", "ab"})
        EXPECT_NE(languageName(present), nullptr) << present;
    // Counterparts of iw, in, ji and jw above: each language is listed under one code only, so
    // adding the newer form as an alias fails here.
    for (const char* absent : {"he", "id", "yi", "jv"}) EXPECT_EQ(languageName(absent), nullptr) << absent;
    for (const char* present : {"AX", "GB", "US", "CS", "AN", "TL", "ZW"})
        EXPECT_NE(countryName(present), nullptr) << present;
    for (const char* absent : {"UK", "RS", "ME", "SS"}) EXPECT_EQ(countryName(absent), nullptr) << absent;
}

} // namespace
