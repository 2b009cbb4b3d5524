// The text subtitle converter: SubRip and frame-numbered parsing, the text
// encodings, long lines, and the rendered pictures (outline, layout, line
// splitting and dropping) checked on their pixels.
#include "subtitles/KSConverter.h"
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/TextRenderer.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <string>
#include <vector>

namespace kova {
namespace {

using test::ScratchDir;

// A converter loaded from one file written with the given bytes.
struct Loaded {
    KSConverterHandle h = nullptr;
    int result = -1;
    Loaded(const ScratchDir& dir, const std::string& name, const std::string& bytes)
    {
        KSConverterCreate(&h);
        const std::string path = dir.file(name);
        test::writeWholeFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        result = KSConverterLoadFile(h, path.c_str());
    }
    ~Loaded() { KSConverterClose(h); }
    const std::vector<SubtitleCue>& cues() const { return *KSConverterCues(h); }
};

std::vector<std::u16string> lines(std::initializer_list<const char16_t*> l)
{
    return std::vector<std::u16string>(l.begin(), l.end());
}

TEST(SubRip, TextLinesIndexLinesAndMarkup)
{
    ScratchDir dir;
    Loaded f(dir, "a.srt",
             "1\r\n00:00:01,500 --> 00:00:02,250\r\n3 apples\r\n<i>Hello</i>, <b>world</b>!\r\n\r\n"
             "2\n\n00:01:02,003 --> 01:02:03,004\na < b\nx > y\n<unclosed tag\nc < d > e <i>f</i>\n12\n"
             "00:00:05,000 --> 00:00:06,000\n--> arrows\n7abc\n");
    ASSERT_EQ(f.result, 0);
    ASSERT_EQ(f.cues().size(), 3u);
    const SubtitleCue& a = f.cues()[0];
    EXPECT_EQ(a.lines, lines({u"3 apples", u"Hello, world!"}));
    EXPECT_EQ(a.startHours, 0);
    EXPECT_EQ(a.startSeconds, 1);
    EXPECT_EQ(a.startMilliseconds, 500);
    EXPECT_EQ(a.endMilliseconds, 250);
    // A '<' closed later on its line by a '>' loses everything between; a lone '<' or '>' stays.
    // The cue comes last: cues are in order of their start.
    EXPECT_EQ(f.cues()[2].lines, lines({u"a < b", u"x > y", u"<unclosed tag", u"c  e f"}));
    EXPECT_EQ(f.cues()[2].endHours, 1);
    EXPECT_EQ(f.cues()[2].endMinutes, 2);
    // "12" alone ended the second cue and became the third cue's index.
    EXPECT_EQ(f.cues()[1].lines, lines({u"--> arrows", u"7abc"}));
    EXPECT_EQ(KSConverterLastLoad(f.h)->outOfOrder, 1);
}

TEST(SubRip, RefusedFiles)
{
    ScratchDir dir;
    const struct {
        const char* name;
        const char* text;
        int result;
    } cases[] = {
        {"ok.srt", "", 0},                                           // no cue at all
        {"ok.SRT", "1\n00:00:01,000 --> 00:00:02,000\nHi\n", 0},     // extension in any case
        {"idx.srt", "one\n00:00:01,000 --> 00:00:02,000\nHi\n", 1},  // index not a number
        {"time.srt", "1\n00:00:01.000 --> 00:00:02,000\nHi\n", 1},   // dot instead of comma
        {"end.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n2\n", 1}, // index without a time line
        {"other.txt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n", 1},  // another extension
    };
    for (const auto& c : cases) {
        Loaded f(dir, c.name, c.text);
        EXPECT_EQ(f.result, c.result) << c.name;
    }
    KSConverterHandle h = nullptr;
    ASSERT_EQ(KSConverterCreate(&h), 0);
    EXPECT_EQ(KSConverterLoadFile(h, dir.file("missing.srt").c_str()), 1);
    std::filesystem::create_directory(dir.file("folder.srt"));
    EXPECT_EQ(KSConverterLoadFile(h, dir.file("folder.srt").c_str()), 1);
    // A file far too large for subtitles is refused before anything is read.
    const std::string huge = dir.file("huge.sub");
    test::writeWholeFile(huge, {'{', '1', '}', '{', '2', '}', 'x', '\n'});
    std::filesystem::resize_file(huge, kSubtitleFileLimit + 1);
    EXPECT_EQ(KSConverterLoadFile(h, huge.c_str()), 1);
    EXPECT_TRUE(KSConverterCues(h)->empty());
    EXPECT_EQ(KSConverterLoadFile(h, nullptr), 3);
    EXPECT_EQ(KSConverterLoadFile(nullptr, "a.srt"), 3);
    EXPECT_EQ(KSConverterClose(h), 0);
    EXPECT_EQ(KSConverterClose(nullptr), 0);
}

TEST(FrameNumbered, CuesTimesAndLineBreaks)
{
    ScratchDir dir;
    Loaded f(dir, "a.sub", "{25}{}Hi|there\n{100}{140}<i>kept</i>||as is\n{-30}{0}neg\n{1}{2}\n{9}{9}after\n");
    ASSERT_EQ(f.result, 0);
    // "{1}{2}" without text ends the list; the cues before it remain.
    ASSERT_EQ(f.cues().size(), 3u);
    // In order of their start: the cue at -30 frames comes first.
    EXPECT_EQ(KSConverterLastLoad(f.h)->outOfOrder, 1);
    const SubtitleCue& a = f.cues()[1];
    EXPECT_EQ(a.lines, lines({u"Hi", u"there"}));
    EXPECT_EQ(std::vector<int>({a.startHours, a.startMinutes, a.startSeconds, a.startMilliseconds}),
              std::vector<int>({0, 0, 0, 834}));
    EXPECT_EQ(std::vector<int>({a.endHours, a.endMinutes, a.endSeconds, a.endMilliseconds}),
              std::vector<int>({0, 0, 0, 0}));
    EXPECT_EQ(f.cues()[2].lines, lines({u"<i>kept</i>", u"as is"}));
    EXPECT_EQ(f.cues()[2].endSeconds, 4);
    EXPECT_EQ(f.cues()[2].endMilliseconds, 671);
    EXPECT_EQ(f.cues()[0].startMilliseconds, -1); // -30 frames: -1001 ms, truncated piecewise
    EXPECT_EQ(f.cues()[0].startSeconds, -1);

    int w = 0, h = 0;
    const std::uint8_t* pixels = nullptr;
    std::uint32_t bytes = 0;
    char time[28] = {};
    ASSERT_EQ(KSConverterRenderNext(f.h, 640, 480, &w, &h, &pixels, &bytes, time), 0); // the cue at -30 frames
    ASSERT_EQ(KSConverterRenderNext(f.h, 640, 480, &w, &h, &pixels, &bytes, time), 0);
    EXPECT_STREQ(time, "[00:00:00.834-00:00:00.000]");
}

TEST(TextFile, EncodingsAndLongLines)
{
    ScratchDir dir;
    // Not UTF-8: every byte is an ISO-8859-1 character.
    Loaded latin(dir, "l.srt", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9 \xFC\x62\x65r\n");
    ASSERT_EQ(latin.result, 0);
    EXPECT_EQ(latin.cues()[0].lines, lines({u"Caf\u00e9 \u00fcber"}));
    Loaded utf8(dir, "u.srt",
                "\xEF\xBB\xBF"
                "1\n00:00:01,000 --> 00:00:02,000\n\xCE\xA9mega na\xC3\xAFve\n");
    ASSERT_EQ(utf8.result, 0);
    EXPECT_EQ(utf8.cues()[0].lines, lines({u"\u03a9mega na\u00efve"}));

    // Lines longer than the working buffer are cut, never inside a surrogate pair.
    std::string longText(5000, 'x');
    std::string emoji = "a";
    for (int i = 0; i < 600; ++i) emoji += "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    Loaded cut(dir, "c.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + longText + "\n" + emoji + "\n");
    ASSERT_EQ(cut.result, 0);
    ASSERT_EQ(cut.cues()[0].lines.size(), 2u);
    EXPECT_EQ(cut.cues()[0].lines[0], std::u16string(kSubtitleLineLimit, u'x'));
    EXPECT_EQ(cut.cues()[0].lines[1].size(), kSubtitleLineLimit - 1);
    Loaded cutFrames(dir, "c.sub", "{1}{2}" + longText + "|\n");
    ASSERT_EQ(cutFrames.result, 0);
    EXPECT_EQ(cutFrames.cues()[0].lines[0].size(), kSubtitleLineLimit - 6);
}

TEST(Converter, LoadsAppendAndTraceTextsReachTheHook)
{
    static std::vector<std::string> traces;
    traces.clear();
    setKSConverterTraceHook([](const char* text) { traces.emplace_back(text); });
    ScratchDir dir;
    {
        Loaded f(dir, "a.sub", "{1}{2}one\n{3}{4}two\n");
        ASSERT_EQ(f.result, 0);
        ASSERT_EQ(KSConverterLoadFile(f.h, dir.file("a.sub").c_str()), 0);
        EXPECT_EQ(f.cues().size(), 4u);
        EXPECT_EQ(KSConverterRenderNext(f.h, 640, 480, nullptr, nullptr, nullptr, nullptr, nullptr), 3);
    }
    setKSConverterTraceHook(nullptr);
    ASSERT_EQ(traces.size(), 5u);
    EXPECT_EQ(traces[0].rfind("KSConverterCreate\n(\n    phSubConv          := 0x", 0), 0u);
    EXPECT_NE(traces[1].find("    path               := 0x"), std::string::npos);
    EXPECT_NE(traces[1].find("a.sub\")\n);\n"), std::string::npos);
    EXPECT_NE(traces[3].find("    renderHeight       := 0x000001E0\n"), std::string::npos);
    EXPECT_EQ(traces[4].rfind("KSConverterClose\n(\n    hSubConv           := 0x", 0), 0u);
}

TEST(Converter, SplitsTooWideLinesOnceAtSpaces)
{
    std::u16string thirty;
    for (int i = 0; i < 30; ++i) thirty += u"word ";
    std::vector<std::u16string> out;
    splitSubtitleLine(thirty, out);
    ASSERT_EQ(out.size(), 2u);
    auto words = [](const std::u16string& s) { return std::count(s.begin(), s.end(), u' '); };
    EXPECT_EQ(words(out[0]), 16);
    EXPECT_EQ(words(out[1]), 14);
    out.clear();
    splitSubtitleLine(u"Supercalifragilistic  expialidocious", out);
    EXPECT_EQ(out, lines({u"Supercalifragilistic expialidocious ", u""}));
}

// --- rendering ------------------------------------------------------------------------------

struct Rendered {
    int result = -1;
    SubtitleBitmap bitmap;
    std::string time;
    int dropped = -1;
};

Rendered renderOne(const ScratchDir& dir, const std::string& text, int renderWidth = 640, int renderHeight = 480)
{
    Loaded f(dir, "r.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + text);
    EXPECT_EQ(f.result, 0);
    Rendered r;
    int w = 0, h = 0;
    const std::uint8_t* pixels = nullptr;
    std::uint32_t bytes = 0;
    char time[28] = {};
    r.result = KSConverterRenderNext(f.h, renderWidth, renderHeight, &w, &h, &pixels, &bytes, time);
    if (r.result != 0) return r;
    EXPECT_EQ(bytes, static_cast<std::uint32_t>(w * h / 2));
    r.bitmap = SubtitleBitmap(w, h, std::vector<std::uint8_t>(pixels, pixels + bytes));
    r.time = time;
    r.dropped = KSConverterDroppedLines(f.h);
    EXPECT_EQ(KSConverterRenderNext(f.h, renderWidth, renderHeight, &w, &h, &pixels, &bytes, time), 1);
    return r;
}

class Rendering : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        font = TextRenderer::create("Arial", 21, true, error);
        if (!font) GTEST_SKIP() << "no font installed: " << error;
    }
    int lineWidth(const std::u16string& text) { return (font->measure(text).width + 17 + 7) / 8 * 8; }
    int lineHeight() { return font->measure(u"X").height + 9; }
    std::unique_ptr<TextRenderer> font;
    ScratchDir dir;
};

TEST_F(Rendering, OutlineSurroundsTheBody)
{
    Rendered r = renderOne(dir, "Hello, World!\n");
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.time, "[00:00:01.000-00:00:02.000]");
    EXPECT_EQ(r.bitmap.width(), lineWidth(u"Hello, World!"));
    EXPECT_EQ(r.bitmap.height(), (lineHeight() + 1) / 2 * 2);
    int counts[16] = {};
    for (int row = 0; row < r.bitmap.height(); ++row)
        for (int x = 0; x < r.bitmap.width(); ++x) {
            const int v = r.bitmap.pixel(x, row);
            ++counts[v];
            if (v != 2) continue;
            // Every body pixel lies inside the outline band: no background next to it.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                EXPECT_NE(r.bitmap.pixel(x + dx, row + dy), 0) << x << "," << row;
        }
    EXPECT_GT(counts[1], 100);
    EXPECT_GT(counts[2], 100);
    EXPECT_EQ(counts[0] + counts[1] + counts[2], r.bitmap.width() * r.bitmap.height());
}

// Width of the outline band left of the body in the middle row of an "I".
int leftBand(const SubtitleBitmap& b)
{
    for (int row = b.height() / 2; row < b.height(); ++row) {
        int x = 0;
        while (x < b.width() && b.pixel(x, row) == 0) ++x;
        const int start = x;
        while (x < b.width() && b.pixel(x, row) == 1) ++x;
        if (x < b.width() && b.pixel(x, row) == 2) return x - start;
    }
    return -1;
}

TEST_F(Rendering, PenWidthFollowsTheRenderHeight)
{
    EXPECT_EQ(subtitleOutlineWidth(480), 8);
    EXPECT_EQ(subtitleOutlineWidth(720), 12);
    EXPECT_EQ(subtitleOutlineWidth(100), 3);
    // The band reaches half the pen width beyond the glyph contour.
    for (auto [height, pen] : {std::pair{480, 8}, {720, 12}, {100, 3}}) {
        Rendered r = renderOne(dir, "I\n", 640, height);
        ASSERT_EQ(r.result, 0);
        EXPECT_NEAR(leftBand(r.bitmap), pen / 2.0, 1.0) << height;
    }
}

TEST_F(Rendering, WideLinesSplitAndLinesStack)
{
    // Thirty short words: too wide for one line, while each half of the split fits.
    std::u16string thirty;
    std::u16string sixteen;
    for (int i = 0; i < 30; ++i) thirty += u"ab ";
    for (int i = 0; i < 16; ++i) sixteen += u"ab ";
    ASSERT_GT(font->measure(thirty).width, kSubtitleLineSplitWidth);
    ASSERT_LE(font->measure(sixteen).width, kSubtitleLineSplitWidth);
    Rendered split = renderOne(dir, toUtf8(thirty) + "\n");
    ASSERT_EQ(split.result, 0);
    EXPECT_EQ(split.bitmap.height(), 2 * lineHeight() + (2 * lineHeight()) % 2);
    // The wider of the two lines (16 words) sets the width.
    EXPECT_EQ(split.bitmap.width(), lineWidth(sixteen));

    // Two words too wide for the display: the split keeps both on its first line,
    // the wrap then gives each its own line, cut at the widest picture of a
    // 640-pixel display; the empty second half takes no room.
    Rendered two = renderOne(dir, std::string(40, 'W') + " " + std::string(40, 'W') + "\n");
    ASSERT_EQ(two.result, 0);
    EXPECT_EQ(two.bitmap.height(), 2 * lineHeight() + (2 * lineHeight()) % 2);
    EXPECT_EQ(two.bitmap.width(), 632);

    Rendered three = renderOne(dir, "one\ntwo\nthree\n");
    EXPECT_EQ(three.bitmap.height(), (3 * lineHeight() + 1) / 2 * 2);
    EXPECT_EQ(three.bitmap.width(), lineWidth(u"three"));
}

// Where the body pixels (index 2) of `word` lie inside `picture` at some
// offset: true when every one of them is also a body pixel there.
bool containsBody(const SubtitleBitmap& picture, const SubtitleBitmap& word)
{
    std::vector<std::pair<int, int>> body;
    for (int y = 0; y < word.height(); ++y)
        for (int x = 0; x < word.width(); ++x)
            if (word.pixel(x, y) == 2) body.emplace_back(x, y);
    if (body.empty()) return false;
    for (int dy = -word.height(); dy < picture.height(); ++dy)
        for (int dx = -word.width(); dx < picture.width(); ++dx) {
            bool all = true;
            for (auto [x, y] : body) {
                const int px = x + dx;
                const int py = y + dy;
                if (px < 0 || py < 0 || px >= picture.width() || py >= picture.height() || picture.pixel(px, py) != 2) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
        }
    return false;
}

TEST_F(Rendering, LongCuesWrapWithoutLosingAWord)
{
    const std::string sentence =
        "We walked along the quiet river for hours and talked about the old days, the friends we lost, "
        "the songs we sang together and all the plans we never made.";
    Rendered cue = renderOne(dir, sentence + "\n");
    ASSERT_EQ(cue.result, 0);
    EXPECT_EQ(cue.dropped, 0);
    EXPECT_LE(cue.bitmap.width(), 632);
    EXPECT_GE(cue.bitmap.height(), 3 * lineHeight());
    // Every word, drawn alone, is found whole in the cue's picture.
    std::size_t from = 0;
    int words = 0;
    while (from < sentence.size()) {
        std::size_t space = sentence.find(' ', from);
        if (space == std::string::npos) space = sentence.size();
        const std::string word = sentence.substr(from, space - from);
        from = space + 1;
        Rendered alone = renderOne(dir, word + "\n");
        ASSERT_EQ(alone.result, 0);
        EXPECT_TRUE(containsBody(cue.bitmap, alone.bitmap)) << "lost: " << word;
        ++words;
    }
    EXPECT_EQ(words, 30);

    // Where the two halves of the split fit, the wrap changes nothing: thirty
    // short words still become 16 + 14.
    std::u16string thirty;
    for (int i = 0; i < 30; ++i) thirty += u"ab ";
    std::vector<std::u16string> wrapped;
    const auto width = [this](const std::u16string& t) { return font->measure(t).width; };
    wrapSubtitleLine(thirty, width, wrapped);
    std::vector<std::u16string> split;
    splitSubtitleLine(thirty, split);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(wrapped, split);
}

TEST_F(Rendering, WrappedLinesKeepEveryWordInOrder)
{
    const auto width = [this](const std::u16string& t) { return font->measure(t).width; };
    std::u16string latin;
    for (int i = 0; i < 60; ++i) latin += u"word" + std::u16string(1, char16_t(u'a' + i % 26)) + u"  ";
    std::u16string hebrew;
    for (int i = 0; i < 50; ++i) hebrew += u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ";
    std::u16string arabic;
    for (int i = 0; i < 50; ++i) arabic += u"\u0645\u0631\u062d\u0628\u0627 ";
    for (const std::u16string& line : {latin, hebrew, arabic, std::u16string(u"short line")}) {
        std::vector<std::u16string> out;
        wrapSubtitleLine(line, width, out);
        std::u16string joined;
        std::u16string expected;
        for (const std::u16string& piece : out) {
            // Every piece fits the display, ends in one space and is not empty.
            if (line != u"short line") {
                EXPECT_LE(width(piece), kSubtitleLineSplitWidth);
                EXPECT_FALSE(piece.empty());
                EXPECT_EQ(piece.back(), u' ');
            }
            joined += piece;
        }
        if (line == u"short line") {
            EXPECT_EQ(out, lines({u"short line"}));
            continue;
        }
        EXPECT_GT(out.size(), 2u);
        // The words, in logical order, each followed by one space.
        std::size_t from = 0;
        while (from < line.size()) {
            std::size_t space = line.find(u' ', from);
            if (space == std::u16string::npos) space = line.size();
            if (space > from) expected += line.substr(from, space - from) + u' ';
            from = space + 1;
        }
        EXPECT_EQ(joined, expected);
    }
}

TEST_F(Rendering, LinesBeyondTheHeightAreDroppedFromTheBottom)
{
    const int h = lineHeight();
    // Room for two lines: 2h <= maximum height < 3h.
    const int renderHeight = 2 * h + 8 + 4;
    const int maxHeight = (renderHeight + 7) / 8 * 8 - 8;
    ASSERT_GE(maxHeight, 2 * h);
    ASSERT_LT(maxHeight, 3 * h);
    Rendered r = renderOne(dir, "first\nsecond\nthird line that is the widest\n", 640, renderHeight);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.bitmap.height(), (2 * h + 1) / 2 * 2);
    EXPECT_EQ(r.bitmap.width(), lineWidth(u"second")); // the dropped line does not count
    EXPECT_EQ(r.dropped, 1);

    // A first line already too tall gives an empty picture.
    Rendered none = renderOne(dir, "tall\n", 640, h);
    ASSERT_EQ(none.result, 0);
    EXPECT_EQ(none.bitmap.width(), 0);
    EXPECT_EQ(none.bitmap.height(), 0);
    EXPECT_EQ(none.dropped, 1);
    EXPECT_EQ(renderOne(dir, "one\ntwo\n").dropped, 0);
}

TEST_F(Rendering, RefusedArgumentsAndTheEnd)
{
    Loaded f(dir, "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const std::uint8_t* pixels = nullptr;
    std::uint32_t bytes = 0;
    EXPECT_EQ(KSConverterRenderNext(nullptr, 640, 480, nullptr, nullptr, &pixels, &bytes, nullptr), 3);
    EXPECT_EQ(KSConverterRenderNext(f.h, 640, 480, nullptr, nullptr, nullptr, &bytes, nullptr), 3);
    EXPECT_EQ(KSConverterRenderNext(f.h, 640, 480, nullptr, nullptr, &pixels, &bytes, nullptr), 0);
    EXPECT_EQ(KSConverterRenderNext(f.h, 640, 480, nullptr, nullptr, &pixels, &bytes, nullptr), 1);
    KSConverterHandle fresh = nullptr;
    KSConverterCreate(&fresh);
    EXPECT_EQ(KSConverterRenderNext(fresh, 640, 480, nullptr, nullptr, &pixels, &bytes, nullptr), 1);
    KSConverterClose(fresh);
}

} // namespace
} // namespace kova

namespace kova {
namespace {

// Right-to-left text is put in visual order: "ba" under a right-to-left
// override is drawn as "ab"; Arabic comes from a font that has it.
TEST(Shaping, RightToLeftTextIsDrawnInVisualOrder)
{
    std::string error;
    auto font = TextRenderer::create("Arial", 21, true, error);
    if (!font) GTEST_SKIP() << "no font installed: " << error;
    auto draw = [&](std::u16string_view text) {
        const TextExtent e = font->measure(text);
        SubtitleBitmap b(e.width + 8, e.height + 8);
        font->drawText(b, 4, 4, text, 2);
        return b;
    };
    const SubtitleBitmap plain = draw(u"ab");
    const SubtitleBitmap overridden = draw(u"\u202Eba\u202C");
    EXPECT_EQ(plain, overridden);
    EXPECT_FALSE(plain == draw(u"ba"));

    // Hebrew and Arabic words are drawn (Arabic from a fallback font, shaped).
    for (std::u16string_view word :
         {std::u16string_view(u"\u05e9\u05dc\u05d5\u05dd"), std::u16string_view(u"\u0645\u0631\u062d\u0628\u0627")}) {
        const SubtitleBitmap b = draw(word);
        int ink = 0;
        for (int r = 0; r < b.height(); ++r)
            for (int x = 0; x < b.width(); ++x) ink += b.pixel(x, r) != 0;
        EXPECT_GT(ink, 40);
        EXPECT_GT(font->measure(word).width, 20);
    }
}

} // namespace
} // namespace kova
