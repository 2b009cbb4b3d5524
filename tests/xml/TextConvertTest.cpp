// The UTF-8 / UTF-16 / Latin-1 converters.
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kova;

namespace {

// One row of the decoding table. The name is printed when a check fails. In a row that expects -1,
// units and mark are placeholders, because the loop compares them only after a successful call.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::ptrdiff_t expected; // units, or -1
    std::u16string units;
    bool mark;
};

TEST(Utf8ToUtf16, DecodesAndRejectsAsDescribed)
{
    // The pair row traces as F0 9F 98 80 = U+1F600; less 0x10000 that is 0xF600, whose upper ten
    // bits 0x3D give D83D and lower ten bits 0x200 give DE00. The overlong row needs the count
    // constructor, since a literal holding only a NUL would make an empty string.
    const Utf8Case cases[] = {
        {"ascii", "Ab<", 3, u"Ab<", false},
        {"two-byte", "\xC3\xA9", 1, u"\u00E9", false},
        {"three-byte", "\xE2\x82\xAC", 1, u"\u20AC", false},
        {"four-byte gives a pair", "\xF0\x9F\x98\x80", 2, u"\xD83D\xDE00", false},
        {"mark skipped and reported", "\xEF\xBB\xBFx", 1, u"x", true},
        {"only a mark", "\xEF\xBB\xBF", 0, u"", true},
        {"overlong accepted", "\xC0\x80", 1, std::u16string(1, u'\0'), false},
        {"encoded surrogate accepted", "\xED\xA0\x80", 1, u"\xD800", false},
        {"largest code point", "\xF4\x8F\xBF\xBF", 2, u"\xDBFF\xDFFF", false},
        {"lone continuation byte", "a\x80", -1, u"", false},
        {"cut off at the end", "a\xE2\x82", -1, u"", false},
        {"cut off lead alone", "\xF0", -1, u"", false},
        {"bad continuation", "\xC3\x41", -1, u"", false},
        {"lead F8", "\xF8\x80\x80\x80\x80", -1, u"", false},
        {"lead FF", "\xFF", -1, u"", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", -1, u"", false},
    };
    for (const auto& c : cases) {
        // UTF-8 never yields more units than it has bytes (four bytes give two), so this capacity
        // cannot cause a -1.
        std::vector<char16_t> out(c.bytes.size() + 1, u'?');
        // Starts as the opposite of the expected answer, so a converter that leaves the flag
        // unwritten fails the row.
        bool mark = !c.mark;
        const std::ptrdiff_t n = utf8ToUtf16(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                             out.data(), out.size(), &mark);
        EXPECT_EQ(n, c.expected) << c.name;
        // A result of -1 cast to size_t would become a huge length, so the output is read only on
        // success.
        if (n >= 0) {
            EXPECT_EQ(std::u16string(out.data(), static_cast<std::size_t>(n)), c.units) << c.name;
            EXPECT_EQ(mark, c.mark) << c.name;
        }
    }
}

TEST(Utf8ToUtf16, RunningOutOfCapacityIsAnError)
{
    // Six bytes that need four units: two letters and a surrogate pair. With room for three, only
    // half of the pair would fit.
    const std::string text = "ab\xF0\x9F\x98\x80";
    char16_t out[3];
    EXPECT_EQ(utf8ToUtf16(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out, 3, nullptr), -1);
    // An exact fit is enough: no unit is reserved for a terminator.
    char16_t enough[4];
    EXPECT_EQ(utf8ToUtf16(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), enough, 4, nullptr), 4);
}

// Here expected counts bytes, the three of a written mark included.
struct Utf16Case {
    const char* name;
    std::u16string units;
    bool writeMark;
    std::ptrdiff_t expected;
    std::string bytes;
};

TEST(Utf16ToUtf8, EncodesAndRejectsAsDescribed)
{
    // Lone surrogates are not treated alike: a low one is encoded as three bytes, while a high one
    // without its partner is rejected.
    const Utf16Case cases[] = {
        {"ascii", u"a<", false, 2, "a<"},
        {"two bytes", u"\u00FC", false, 2, "\xC3\xBC"},
        {"three bytes", u"\u65E5", false, 3, "\xE6\x97\xA5"},
        {"pair gives four bytes", u"\xD83D\xDE00", false, 4, "\xF0\x9F\x98\x80"},
        {"mark first", u"x", true, 4, "\xEF\xBB\xBFx"},
        {"lone low surrogate encoded", u"\xDC00", false, 3, "\xED\xB0\x80"},
        {"high surrogate then letter", u"\xD83Dx", false, -1, ""},
        {"high surrogate at the end", u"x\xD83D", false, -1, ""},
    };
    for (const auto& c : cases) {
        // A single unit takes at most three bytes and a pair four, so four per unit plus three for
        // the mark always suffices.
        std::vector<std::uint8_t> out(c.units.size() * 4 + 3);
        const std::ptrdiff_t n = utf16ToUtf8(c.units.data(), c.units.size(), out.data(), out.size(), c.writeMark);
        EXPECT_EQ(n, c.expected) << c.name;
        if (n >= 0) {
            EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.bytes) << c.name;
        }
    }
    // U+65E5 fills all three bytes and leaves none for the letter; in the second call the mark
    // does the same.
    std::uint8_t small[3];
    EXPECT_EQ(utf16ToUtf8(u"\u65E5a", 2, small, 3, false), -1);
    EXPECT_EQ(utf16ToUtf8(u"a", 1, small, 3, true), -1);
}

TEST(Latin1ToUtf8, HighBytesBecomeTwoBytes)
{
    // Each byte is taken as the code point of the same number: E9 splits into 3 and 0x29, giving
    // C3 A9, and 80 becomes U+0080.
    EXPECT_EQ(latin1ToUtf8(std::string_view("caf\xE9 \x80\xFF", 7)), "caf\xC3\xA9 \xC2\x80\xC3\xBF");
    EXPECT_EQ(latin1ToUtf8(std::string_view()), "");
}

TEST(StringConverters, StrictFormsFailWithoutTouchingTheOutputAndForgivingFormsReplace)
{
    // The old value must survive although the "a" before the bad byte could be decoded.
    std::u16string wide = u"kept";
    EXPECT_FALSE(utf8ToUtf16(std::string_view("a\xFF"), wide));
    EXPECT_EQ(wide, u"kept");
    bool mark = false;
    // The literal is split because the "e" would otherwise be read as another hex digit of \x9F.
    EXPECT_TRUE(utf8ToUtf16(std::string_view("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
                                             "e"),
                            wide, &mark));
    EXPECT_EQ(wide, u"Grüße");
    EXPECT_TRUE(mark);

    std::string narrow = "kept";
    EXPECT_FALSE(utf16ToUtf8(std::u16string_view(u"\xD800"), narrow));
    EXPECT_EQ(narrow, "kept");
    EXPECT_TRUE(utf16ToUtf8(std::u16string_view(u"日本 😀"), narrow));
    EXPECT_EQ(narrow, "日本 😀");

    // A sequence cut off at the end is replaced byte by byte: E2 82 gives two U+FFFD, not one.
    EXPECT_EQ(toUtf16(std::string_view("a\xFF"
                                       "b\xE2\x82")),
              u"a\uFFFDb\uFFFD\uFFFD");
    // The lone low surrogate is replaced here, though the pointer form of utf16ToUtf8 encodes it
    // as ED B0 80.
    EXPECT_EQ(toUtf8(std::u16string_view(u"a\xD800"
                                         "b\xDC00")),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

} // namespace
