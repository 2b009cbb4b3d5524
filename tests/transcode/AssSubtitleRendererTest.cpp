// Styled text drawn as the script says: placement by alignment, \an and
// \pos, italics and bold, fill and outline colours, and one picture for
// each stretch of time in which the text shown stays the same.
#include "transcode/AssSubtitleRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kova {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

const char kHeader[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,"
    "20,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The pictures of events given as (text, start, duration), drawn on the
// plane of pixels pixelAspect times as wide as high.
std::vector<SubtitlePicture> draw(const std::vector<std::tuple<std::string, int, int>>& events,
                                  double pixelAspect = 1.0, bool sameReadOrder = false)
{
    std::string error;
    auto r = AssSubtitleRenderer::create(kWidth, kHeight, pixelAspect, kHeader, error);
    EXPECT_TRUE(r) << error;
    if (!r) return {};
    int order = 0;
    for (const auto& [text, start, duration] : events)
        r->addEvent(std::to_string(sameReadOrder ? 0 : order++) + ",0,Default,,0,0,0,," + text, start, duration);
    return r->render();
}

SubtitlePicture drawOne(const std::string& text, double pixelAspect = 1.0)
{
    const auto pictures = draw({{text, 1000, 2000}}, pixelAspect);
    EXPECT_EQ(pictures.size(), 1u) << text;
    return pictures.empty() ? SubtitlePicture{} : pictures.front();
}

int right(const SubtitlePicture& p) { return p.left + p.bitmap.width(); }
int bottom(const SubtitlePicture& p) { return p.top + p.bitmap.height(); }
double centreX(const SubtitlePicture& p) { return p.left + p.bitmap.width() / 2.0; }

// Where the script puts a line, the picture lands: bottom centre above the
// margin by default, at the top with \an8, at its anchor with \pos.
TEST(AssSubtitleRenderer, LinesLandWhereTheScriptPutsThem)
{
    const SubtitlePicture plain = drawOne("Plain words");
    EXPECT_NEAR(centreX(plain), kWidth / 2.0, 4);
    EXPECT_NEAR(bottom(plain), kHeight - 20, 6);

    const SubtitlePicture top = drawOne("{\\an8}At the top");
    EXPECT_NEAR(centreX(top), kWidth / 2.0, 4);
    EXPECT_NEAR(top.top, 20, 6);

    // \pos with the style's alignment (2): the anchor is the bottom centre.
    const SubtitlePicture sign = drawOne("{\\pos(150,200)}SIGN");
    EXPECT_NEAR(centreX(sign), 150, 4);
    EXPECT_NEAR(bottom(sign), 200, 6);

    // With \an7 the anchor is the top left.
    const SubtitlePicture corner = drawOne("{\\an7\\pos(500,60)}Corner");
    EXPECT_NEAR(corner.left, 500, 4);
    EXPECT_NEAR(corner.top, 60, 6);
    EXPECT_LE(right(corner), kWidth);
}

// Italic and bold words are drawn so: the italic line differs from the
// upright one of the same words, the bold one is wider.
TEST(AssSubtitleRenderer, ItalicAndBoldAreDrawn)
{
    const SubtitlePicture upright = drawOne("Same words here");
    const SubtitlePicture italic = drawOne("{\\i1}Same words here");
    const SubtitlePicture bold = drawOne("{\\b1}Same words here");
    EXPECT_FALSE(upright.bitmap == italic.bitmap);
    EXPECT_NEAR(italic.bitmap.height(), upright.bitmap.height(), 4);
    EXPECT_GT(bold.bitmap.width(), upright.bitmap.width());
}

// A line that fades in and out, or moves, is drawn as it stands half way:
// whole, in its colours, between its start and end points.
TEST(AssSubtitleRenderer, FadingAndMovingLinesAreDrawnAsTheyStandHalfWay)
{
    const SubtitlePicture fading = drawOne("{\\fad(400,400)}Fading words");
    const SubtitlePicture plain = drawOne("Fading words");
    EXPECT_TRUE(fading.bitmap == plain.bitmap);
    EXPECT_EQ(fading.left, plain.left);
    const SubtitlePicture moving = drawOne("{\\an5\\move(100,100,300,200)}Moving");
    EXPECT_NEAR(centreX(moving), 200, 4);
    EXPECT_NEAR(moving.top + moving.bitmap.height() / 2.0, 150, 4);
}

// On wide pixels (a 16:9 picture stored 720 x 576) letters are drawn
// narrower by the pixels' shape, so that they are seen in theirs.
TEST(AssSubtitleRenderer, LettersKeepTheirShapeOnWidePixels)
{
    const SubtitlePicture square = drawOne("Same words here");
    const SubtitlePicture wide = drawOne("Same words here", 64.0 / 45);
    EXPECT_NEAR(static_cast<double>(wide.bitmap.width()) / square.bitmap.width(), 45.0 / 64, 0.04);
    EXPECT_NEAR(wide.bitmap.height(), square.bitmap.height(), 2);
}

// The fill and outline colours the script gives are the packet's colours.
TEST(AssSubtitleRenderer, FillAndOutlineColoursAreKept)
{
    struct Case {
        const char* text;
        int fill[3];
        int outline[3];
    };
    const Case cases[] = {
        {"Default colours", {255, 255, 255}, {0, 0, 0}},
        // Colours are written &HBBGGRR&.
        {"{\\c&H0000FF&}Red words", {255, 0, 0}, {0, 0, 0}},
        {"{\\c&H00FFFF&\\3c&H800000&}Yellow on navy", {255, 255, 0}, {0, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SubtitlePicture p = drawOne(c.text);
        auto has = [&](const int(&rgb)[3]) {
            for (int e = 1; e <= 3; ++e)
                if (std::abs(p.palette[3 * e] - rgb[0]) < 24 && std::abs(p.palette[3 * e + 1] - rgb[1]) < 24 &&
                    std::abs(p.palette[3 * e + 2] - rgb[2]) < 24)
                    return true;
            return false;
        };
        EXPECT_TRUE(has(c.fill));
        EXPECT_TRUE(has(c.outline));
    }
}

// Events that overlap give one picture per stretch: the first alone, both,
// the second alone; nothing is drawn between events, and an event without
// duration is left out.
TEST(AssSubtitleRenderer, OverlappingEventsGiveOnePicturePerStretch)
{
    const auto pictures = draw({{"First line", 1000, 2000},
                                {"{\\an8}Second line", 2000, 2000},
                                {"Later", 6000, 500},
                                {"Never shown", 7000, 0}});
    ASSERT_EQ(pictures.size(), 4u);
    const std::int64_t times[][2] = {{1000, 2000}, {2000, 3000}, {3000, 4000}, {6000, 6500}};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].startMs, times[i][0]) << i;
        EXPECT_EQ(pictures[i].endMs, times[i][1]) << i;
    }
    // Both lines at once: from the top to the bottom of the plane.
    EXPECT_LT(pictures[1].top, 40);
    EXPECT_GT(bottom(pictures[1]), kHeight - 40);
    EXPECT_GT(pictures[0].top, kHeight / 2);
    EXPECT_LT(bottom(pictures[2]), kHeight / 2);
}

// Events are kept even where a file gives them all the same read order.
TEST(AssSubtitleRenderer, EventsWithTheSameReadOrderAreAllKept)
{
    const auto pictures = draw({{"First", 1000, 500}, {"Second", 2000, 500}, {"Third", 3000, 500}}, 1.0, true);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[2].startMs, 3000);
}

} // namespace
} // namespace kova
