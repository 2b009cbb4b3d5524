#include "subtitles/MenuTextRenderer.h"

#include <gtest/gtest.h>

#include <set>

namespace kova {
namespace {

// The colour indices that occur in a picture.
std::set<int> indicesOf(const SubtitleBitmap& b)
{
    std::set<int> seen;
    for (int row = 0; row < b.height(); ++row)
        for (int x = 0; x < b.width(); ++x) seen.insert(b.pixel(x, row));
    return seen;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;   // top-down rows
    bool empty() const { return right < 0; }
};

Box drawnBox(const SubtitleBitmap& b)
{
    Box box;
    for (int row = 0; row < b.height(); ++row)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, row) != 0) {
                const int y = b.height() - 1 - row;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

std::unique_ptr<MenuTextRenderer> makeRenderer(int width, int height)
{
    std::string error;
    auto r = MenuTextRenderer::create(width, height, error);
    EXPECT_NE(r, nullptr) << error;
    return r;
}

TEST(MenuTextRenderer, FontSizeAndPenFollowTheFrameHeight)
{
    struct Case {
        int height, points, pixels, pen;
    };
    const Case cases[] = {
        {480, 16, 21, 8},
        {576, 19, 25, 9},
        {120, 4, 5, 3},
        {1080, 36, 48, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(MenuTextRenderer::fontPoints(c.height), c.points);
        EXPECT_EQ(MenuTextRenderer::fontPixels(c.height), c.pixels);
        EXPECT_EQ(MenuTextRenderer::penWidth(c.height), c.pen);
    }
}

TEST(MenuTextRenderer, PictureIsTheWholeFrameAndStaysTransparentWithoutLines)
{
    auto r = makeRenderer(720, 576);
    ASSERT_NE(r, nullptr);
    r->drawLines({}, 50, 50, true);
    const SubtitleBitmap picture = r->finish();
    EXPECT_EQ(picture.width(), 720);
    EXPECT_EQ(picture.height(), 576);
    EXPECT_EQ(picture.bytes().size(), 720u * 576u / 2u);
    EXPECT_EQ(indicesOf(picture), std::set<int>{0});
}

TEST(MenuTextRenderer, EachLookUsesItsOwnIndices)
{
    struct Case {
        bool highlighted;
        std::set<int> expected;
    };
    for (const Case& c : {Case{false, {0, 1, 2}}, Case{true, {0, 2, 3}}}) {
        SCOPED_TRACE(c.highlighted);
        auto r = makeRenderer(640, 480);
        ASSERT_NE(r, nullptr);
        r->drawLines({u"Chapter 12"}, 50, 70, c.highlighted);
        const SubtitleBitmap picture = r->finish();
        EXPECT_EQ(indicesOf(picture), c.expected);
        // The label lies where it was asked for, widened by no more than the pen.
        const Box box = drawnBox(picture);
        ASSERT_FALSE(box.empty());
        EXPECT_GE(box.left, 50 - MenuTextRenderer::penWidth(480));
        EXPECT_GE(box.top, 70 - MenuTextRenderer::penWidth(480));
        EXPECT_LT(box.bottom, 70 + 40);
        EXPECT_GT(box.right, 150);
    }
}

TEST(MenuTextRenderer, LinesAreStackedByTheirHeightAndTheGap)
{
    std::string error;
    auto font = TextRenderer::createBlack(MenuTextRenderer::kFontFamily, MenuTextRenderer::fontPixels(480), error);
    ASSERT_NE(font, nullptr) << error;
    const int step = font->measure(u"Return").height + MenuTextRenderer::kLineGap;

    auto both = makeRenderer(640, 480);
    auto apart = makeRenderer(640, 480);
    ASSERT_TRUE(both && apart);
    both->drawLines({u"Return", u"vuelta"}, 60, 40, false);
    apart->drawLines({u"Return"}, 60, 40, false);
    apart->drawLines({u"vuelta"}, 60, 40 + step, false);
    EXPECT_TRUE(both->bitmap() == apart->bitmap());
    // The second line does not sit on the first.
    auto first = makeRenderer(640, 480);
    ASSERT_NE(first, nullptr);
    first->drawLines({u"Return"}, 60, 40, false);
    EXPECT_GT(drawnBox(both->bitmap()).bottom, drawnBox(first->bitmap()).bottom + step / 2);
}

TEST(MenuTextRenderer, UnusableFrameSizesAreRefused)
{
    for (auto [w, h] : {std::pair{0, 480}, std::pair{640, 0}, std::pair{-5, 480}, std::pair{100000, 100000},
                        std::pair{70000, 10}}) {
        std::string error;
        EXPECT_EQ(MenuTextRenderer::create(w, h, error), nullptr) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace kova
