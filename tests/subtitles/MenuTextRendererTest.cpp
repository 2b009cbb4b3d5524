/*
 * Checks the menu label renderer by the pixels it leaves behind. The drawing tests get a renderer
 * for one frame size, draw lines at a position in the normal or the highlighted look, and read the
 * picture through finish() or bitmap(). Helpers reduce that picture to its colour indices, to the
 * box around what was drawn, or to connected blobs. Bitmap rows count from the bottom while
 * drawing positions count from the top, so the box and blob helpers flip rows first. The remaining
 * tests check the size formulas, the choice of font and the refused frame sizes without drawing.
 */
#include "subtitles/MenuTextRenderer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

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

// Edges are inclusive. The start values are inverted, so the first pixel folded in with min and
// max sets all four.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // top-down rows
    bool empty() const { return right < 0; }
};

Box drawnBox(const SubtitleBitmap& b)
{
    Box box;
    for (int row = 0; row < b.height(); ++row)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, row) != 0) {
                // Row 0 is the bottom one: in a 480-row picture row 479 becomes y 0, which matches
                // the y given to drawLines.
                const int y = b.height() - 1 - row;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// A failed creation is reported here with its error text, but EXPECT does not stop the test: null
// is returned, and callers must assert before using it.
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
    // The rows fit height / 30 points, points * 4 / 3 pixels and a pen of height / 60, all cut to
    // whole numbers: 576 gives 19.2, 25.33 and 9.6, so 19, 25 and 9. At 120 lines the ratio would
    // give a pen of 2, but 3 is expected.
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
    // Two pixels share a byte: 720 * 576 / 2 = 207360.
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
        // An empty box has left and top at 1 << 30 and would pass the next two checks, so it is
        // ruled out first.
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
    auto font = TextRenderer::createBlack(MenuTextRenderer::fontFamilies(), MenuTextRenderer::fontPixels(480), error);
    ASSERT_NE(font, nullptr) << error;
    // Distance from the top of one line to the top of the next, worked out from the font without
    // asking the renderer.
    const int step = font->measure(u"Return").height + MenuTextRenderer::kLineGap;

    auto both = makeRenderer(640, 480);
    auto apart = makeRenderer(640, 480);
    ASSERT_TRUE(both && apart);
    both->drawLines({u"Return", u"vuelta"}, 60, 40, false);
    apart->drawLines({u"Return"}, 60, 40, false);
    apart->drawLines({u"vuelta"}, 60, 40 + step, false);
    // Both pictures are compared whole, so a list of lines must equal separate calls whose y
    // differs by one step.
    EXPECT_TRUE(both->bitmap() == apart->bitmap());
    // The second line does not sit on the first.
    auto first = makeRenderer(640, 480);
    ASSERT_NE(first, nullptr);
    first->drawLines({u"Return"}, 60, 40, false);
    // Half a step tells stacked lines from overprinted ones without depending on where the glyphs
    // of each word end.
    EXPECT_GT(drawnBox(both->bitmap()).bottom, drawnBox(first->bitmap()).bottom + step / 2);
}

// Blobs of 8-connected pixels of one colour index, as boxes (top-down rows).
std::vector<Box> blobsOf(const SubtitleBitmap& b, int index)
{
    const int w = b.width();
    const int h = b.height();
    std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<Box> blobs;
    // Flips the row, so the search and the resulting boxes are top-down throughout.
    auto at = [&](int x, int y) { return b.pixel(x, h - 1 - y) == index; };
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[static_cast<std::size_t>(y0) * w + x0] || !at(x0, y0)) continue;
            Box box;
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            // Pixels are marked when pushed, not when popped; otherwise several neighbours could
            // push the same one.
            seen[static_cast<std::size_t>(y0) * w + x0] = 1;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        // Must come before the lookup in seen: nx = -1 would land on the last
                        // pixel of the row above.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        char& s = seen[static_cast<std::size_t>(ny) * w + nx];
                        if (s || !at(nx, ny)) continue;
                        s = 1;
                        stack.emplace_back(nx, ny);
                    }
            }
            blobs.push_back(box);
        }
    return blobs;
}

// The labels are drawn in a real heavy face: the dot of an "i" stays a blob
// of its own above the stem, in both looks, at the sizes of 480 and 576 lines.
TEST(MenuTextRenderer, LabelsKeepTheDotOfAnIApart)
{
    for (const int height : {480, 576}) {
        for (const bool highlighted : {false, true}) {
            SCOPED_TRACE(testing::Message() << height << (highlighted ? " highlighted" : " normal"));
            auto r = makeRenderer(height * 4 / 3, height);
            ASSERT_NE(r, nullptr);
            r->drawLines({u"Opening", u"Ending", u"Fin"}, 40, 40, highlighted);
            const std::vector<Box> blobs =
                blobsOf(r->bitmap(), highlighted ? MenuTextRenderer::kHighlightBody : MenuTextRenderer::kNormalBody);
            // Per line, a dot: a blob wholly above another blob that it overlaps sideways.
            int dots = 0;
            for (const Box& dot : blobs)
                for (const Box& stem : blobs)
                    if (&dot != &stem && dot.bottom < stem.top && dot.bottom + 8 > stem.top && dot.left <= stem.right &&
                        stem.left <= dot.right && dot.bottom - dot.top < 10)
                        ++dots;
            // One "i" in each of the three labels. A dot that merges with its stem is no longer a
            // blob of its own and lowers the count.
            EXPECT_EQ(dots, 3);
        }
    }
}

TEST(MenuTextRenderer, AHeavyFaceIsUsedAndEmboldenedOnlyWithoutOne)
{
    const int pixels = MenuTextRenderer::fontPixels(480);
    std::string error;
    auto labels = TextRenderer::createBlack(MenuTextRenderer::fontFamilies(), pixels, error);
    ASSERT_NE(labels, nullptr) << error;
    // The install script brings Lato; its Black face (or another heavy one) is used.
    EXPECT_GE(labels->face().weight(), kFontWeightExtraBold) << labels->face().file();

    // A heavy face is drawn as it is: as wide as the same face asked for by name.
    auto lato = TextRenderer::createBlack({"Lato"}, pixels, error);
    auto byName = TextRenderer::create("Lato Black", pixels, true, error);
    ASSERT_TRUE(lato && byName) << error;
    // With the same font file on both sides, equal widths below mean that no emboldening was
    // added.
    EXPECT_EQ(lato->face().file(), byName->face().file());
    EXPECT_EQ(lato->measure(u"Opening").width, byName->measure(u"Opening").width);

    // A family without a heavy face is emboldened: wider than its own bold.
    auto dejavuBlack = TextRenderer::createBlack({"DejaVu Sans"}, pixels, error);
    auto dejavuBold = TextRenderer::create("DejaVu Sans", pixels, true, error);
    ASSERT_TRUE(dejavuBlack && dejavuBold) << error;
    // Shows that the family really offers no heavy face here; without this the wider text below
    // would not prove emboldening.
    EXPECT_LT(dejavuBlack->face().weight(), kFontWeightExtraBold);
    EXPECT_GT(dejavuBlack->measure(u"Opening").width, dejavuBold->measure(u"Opening").width);
}

TEST(MenuTextRenderer, UnusableFrameSizesAreRefused)
{
    for (auto [w, h] :
         {std::pair{0, 480}, std::pair{640, 0}, std::pair{-5, 480}, std::pair{100000, 100000}, std::pair{70000, 10}}) {
        std::string error;
        // 70000 x 10 is only 700000 pixels, so a single side can be too long even when the area is
        // modest.
        EXPECT_EQ(MenuTextRenderer::create(w, h, error), nullptr) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace kova
