// Full-colour subtitle pictures brought down to a packet's three colours
// and transparent, and scaled by area.
#include "subtitles/FourColourReduction.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

namespace kova {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

void put(RgbaPicture& p, int x, int y, Rgba c)
{
    std::uint8_t* q = p.at(x, y);
    for (int i = 0; i < 4; ++i) q[i] = c[static_cast<std::size_t>(i)];
}

// The palette colour a reduced pixel shows (x, y from the top), or -1 for
// transparent.
int shown(const FourColourPicture& r, int x, int y)
{
    const int v = r.bitmap.pixel(x, r.bitmap.height() - 1 - y);
    if (v == 0) return -1;
    const std::uint8_t* c = r.palette + 3 * v;
    return c[0] << 16 | c[1] << 8 | c[2];
}

// Pictures of three colours or fewer keep every colour exactly, each pixel
// where it was (the top row of the picture is the last row of the bitmap);
// pixels less than half opaque are transparent.
TEST(FourColourReduction, FewColoursAreKeptExactly)
{
    const Rgba red{200, 10, 20, 255}, white{255, 255, 255, 255}, blue{0, 0, 250, 160}, faint{9, 9, 9, 127};
    struct Case {
        const char* name;
        std::vector<Rgba> colours; // drawn in turn along the rows
    };
    const Case cases[] = {
        {"one colour", {red}},
        {"two colours", {red, white}},
        {"three colours, one half opaque", {red, white, blue}},
        {"three colours and a faint one", {red, faint, white, blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaPicture p(7, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) put(p, x, y, c.colours[static_cast<std::size_t>(x + 2 * y) % c.colours.size()]);
        const FourColourPicture r = reduceToFourColours(p);
        ASSERT_EQ(r.bitmap.width(), 7);
        ASSERT_EQ(r.bitmap.height(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const Rgba& want = c.colours[static_cast<std::size_t>(x + 2 * y) % c.colours.size()];
                const int expected = want[3] < 128 ? -1 : (want[0] << 16 | want[1] << 8 | want[2]);
                EXPECT_EQ(shown(r, x, y), expected) << x << "," << y;
            }
    }
}

// Letters as a renderer draws them: a white fill, a black outline around
// it, grey blends between them and a few pixels of a stray colour. The
// fill and the outline each get a colour of their own and keep it.
TEST(FourColourReduction, FillAndOutlineOfSmoothedLettersKeepTheirColours)
{
    RgbaPicture p(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool fill = x >= 10 && x < 30 && y >= 6 && y < 14;
            const bool edge = (x == 9 || x == 30) && y >= 6 && y < 14;
            const bool outline = x >= 6 && x < 34 && y >= 3 && y < 17;
            if (fill)
                put(p, x, y, {250, 250, 250, 255});
            else if (edge)
                put(p, x, y, {static_cast<std::uint8_t>(100 + y), 110, 120, 255});
            else if (outline)
                put(p, x, y, {4, 4, 4, 255});
        }
    put(p, 0, 0, {255, 0, 0, 255});
    const FourColourPicture r = reduceToFourColours(p);
    const int fill = shown(r, 15, 10), outline = shown(r, 7, 4);
    ASSERT_NE(fill, -1);
    ASSERT_NE(outline, -1);
    EXPECT_NE(fill, outline);
    auto near = [](int colour, int r, int g, int b) {
        return std::abs((colour >> 16) - r) < 12 && std::abs((colour >> 8 & 0xFF) - g) < 12 &&
               std::abs((colour & 0xFF) - b) < 12;
    };
    EXPECT_TRUE(near(fill, 250, 250, 250)) << std::hex << fill;
    EXPECT_TRUE(near(outline, 4, 4, 4)) << std::hex << outline;
    std::map<int, int> counts;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool isFill = x >= 10 && x < 30 && y >= 6 && y < 14;
            if (isFill) {
                EXPECT_EQ(shown(r, x, y), fill);
            }
            ++counts[shown(r, x, y)];
        }
    EXPECT_LE(counts.size(), 4u); // transparent and three colours
    EXPECT_EQ(shown(r, 39, 19), -1);
}

// Cropping to the drawn pixels moves the corner with the cut; a picture
// with nothing drawn becomes empty.
TEST(FourColourReduction, EmptyAndTransparentPicturesGiveTransparentBitmaps)
{
    const FourColourPicture none = reduceToFourColours(RgbaPicture());
    EXPECT_TRUE(none.bitmap.empty());
    const FourColourPicture clear = reduceToFourColours(RgbaPicture(6, 4));
    ASSERT_EQ(clear.bitmap.width(), 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(shown(clear, x, y), -1);

    RgbaPicture block(10, 8);
    for (int y = 1; y <= 3; ++y)
        for (int x = 4; x <= 5; ++x) put(block, x, y, {1, 2, 3, 255});
    put(block, 5, 3, {90, 2, 3, 255});
    FourColourPicture cropped = reduceToFourColours(block);
    int left = 100, top = 50;
    cropToDrawn(cropped, left, top);
    EXPECT_EQ(left, 104);
    EXPECT_EQ(top, 51);
    ASSERT_EQ(cropped.bitmap.width(), 2);
    ASSERT_EQ(cropped.bitmap.height(), 3);
    EXPECT_EQ(shown(cropped, 1, 2), 90 << 16 | 2 << 8 | 3);
    EXPECT_EQ(shown(cropped, 0, 0), 1 << 16 | 2 << 8 | 3);
    FourColourPicture none2 = clear;
    cropToDrawn(none2, left, top);
    EXPECT_TRUE(none2.bitmap.empty());
}

// Area scaling weighs colours by their alpha: a white pixel beside a
// transparent one becomes half-opaque white, not grey; a whole picture
// keeps its colour at any size.
TEST(FourColourReduction, ScalingByAreaKeepsColoursAndCoverage)
{
    RgbaPicture p(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            if (x % 2 == 0) put(p, x, y, {255, 255, 255, 255});
    const RgbaPicture half = scaleRgbaPicture(p, 2, 1);
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    for (int x = 0; x < 2; ++x) {
        const std::uint8_t* q = half.at(x, 0);
        EXPECT_EQ(q[0], 255);
        EXPECT_NEAR(q[3], 128, 1);
    }

    RgbaPicture solid(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) put(solid, x, y, {10, 200, 30, 255});
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{3, 2}, {9, 7}, {1, 1}}) {
        const RgbaPicture s = scaleRgbaPicture(solid, w, h);
        ASSERT_EQ(s.width, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* q = s.at(x, y);
                EXPECT_EQ((Rgba{q[0], q[1], q[2], q[3]}), (Rgba{10, 200, 30, 255})) << w << "x" << h;
            }
    }
    EXPECT_EQ(scaleRgbaPicture(solid, 0, 3).width, 0);
}

} // namespace
} // namespace kova
