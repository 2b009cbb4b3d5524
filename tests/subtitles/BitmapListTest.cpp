// Bitmap subtitle descriptions: the lines, the 4-bit bitmap reader, the track
// source in normal and menu mode, and the sample description muxed beside a
// video.
#include "avi/ByteOrder.h"
#include "core/Console.h"
#include "mux/BitmapListInputFile.h"
#include "mux/MuxSession.h"
#include "tests/mux/MuxTestSupport.h"
#include "subtitles/BitmapListReader.h"
#include "subtitles/BmpReader.h"
#include "subtitles/SubtitleEncoder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace kova::test {
namespace {

std::string subFixture(const std::string& name) { return fixture("subtitles/" + name); }

// Formats the three bytes at p, in stored order, as six lower-case hex digits, so (200,10,10)
// reads "c80a0a". Palettes here are flat arrays of three bytes per entry, so callers pass palette
// + 3 * i for entry i.
std::string rgb(const std::uint8_t* p)
{
    // Six digits and the terminator take seven bytes, so nothing is cut off.
    char s[8];
    std::snprintf(s, sizeof s, "%02x%02x%02x", p[0], p[1], p[2]);
    return s;
}

// A 4-bit uncompressed bitmap whose pixel (x, row) is value(x, row), row 0
// stored first (the bottom row).
std::vector<std::uint8_t> makeBmp(int width, int height, const std::function<int(int, int)>& value)
{
    // Rows are padded to whole 32-bit words: width 5 needs 20 bits and takes 4 bytes, width 10
    // needs 40 bits and takes 8.
    const std::size_t stride = (static_cast<std::size_t>(width) * 4 + 31) / 32 * 4;
    // A 14-byte file header, a 40-byte info header and 16 palette entries of 4 bytes put the
    // pixels at offset 118. The zero fill also serves as the "uncompressed" value at offset 30 and
    // as the row padding.
    std::vector<std::uint8_t> b(14 + 40 + 64 + stride * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    putLE32(b.data() + 2, static_cast<std::uint32_t>(b.size()));
    putLE32(b.data() + 10, 14 + 40 + 64);
    putLE32(b.data() + 14, 40);
    putLE32(b.data() + 18, static_cast<std::uint32_t>(width));
    putLE32(b.data() + 22, static_cast<std::uint32_t>(height));
    putLE16(b.data() + 26, 1);
    putLE16(b.data() + 28, 4);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            // Two pixels share a byte, the even x in the high half: x = 2 and x = 3 both land in
            // byte 1 of their row. Or-ing into the byte is enough because the buffer starts at
            // zero.
            std::uint8_t& byte = b[118 + stride * r + x / 2];
            const int v = value(x, r) & 0x0F;
            byte = static_cast<std::uint8_t>((x & 1) ? (byte | v) : (byte | v << 4));
        }
    return b;
}

TEST(BitmapListLines, PaletteSubPaletteNamesAndRectangles)
{
    {
        // No palette lines: entries 0 to 2 black, entry 3 white.
        BitmapListReader r;
        // Both corners of the rectangle are inclusive, so 100 to 199 gives a width of 100 and 100
        // to 149 a height of 50.
        r.readLine("00:00:01.000 00:00:02.500 pic.bmp (100 100 199 149)\n");
        ASSERT_EQ(r.entries().size(), 1u);
        const SubtitleDescriptionEntry& e = r.entries()[0];
        EXPECT_EQ(e.header.timeTextView(), "[00:00:01.000-00:00:02.500]");
        EXPECT_EQ(e.width, 100);
        EXPECT_EQ(e.height, 50);
        EXPECT_EQ(e.header.left, 100);
        EXPECT_EQ(e.header.bottom, 149);
        EXPECT_EQ(rgb(e.header.palette + 0), "000000");
        EXPECT_EQ(rgb(e.header.palette + 3), "000000");
        EXPECT_EQ(rgb(e.header.palette + 6), "000000");
        EXPECT_EQ(rgb(e.header.palette + 9), "ffffff");
        EXPECT_EQ(e.picture, "pic.bmp");
    }
    {
        // One reader takes all the lines, since palette and sub-palette lines act on the pictures
        // that follow them. Entry 1 is never set here and shows as white, which is why "sUbPaLeTtE
        // (0 2 3 1)" ends in ffffff; the keyword's case does not matter.
        BitmapListReader r;
        for (const char* line :
             {"0 = (1,2,3)\n", "2 = (32,33,34)\n", "3 = (48,49,50)\n", "16 = (9,9,9)\n", "sUbPaLeTtE (0 2 3 1)\n",
              "00:00:00.000 00:00:01.000 \"my picture 1.bmp\" (0 0 9 9)\n", "SUBPALETTE (1 99 -1 0)\n",
              "00:00:00.000 00:00:01.000 plain.bmp    (0 0 9 9)\n", "a line that is none of them\n"})
            r.readLine(line);
        // Only the two timed lines make entries; the last line adds none. The first entry is
        // checked after the second SUBPALETTE has been read, so this also shows that each entry
        // keeps the colours in force at its own line.
        ASSERT_EQ(r.entries().size(), 2u);
        const SubtitleDescriptionEntry& a = r.entries()[0];
        EXPECT_EQ(a.picture, "my picture 1.bmp");
        EXPECT_EQ(rgb(a.header.palette + 0), "010203");
        EXPECT_EQ(rgb(a.header.palette + 3), "202122");
        EXPECT_EQ(rgb(a.header.palette + 6), "303132");
        EXPECT_EQ(rgb(a.header.palette + 9), "ffffff");
        // Numbers outside 0-15 leave their entries as they were.
        const SubtitleDescriptionEntry& b = r.entries()[1];
        EXPECT_EQ(b.picture, "plain.bmp");
        // SUBPALETTE (1 99 -1 0) changes only the first and last colours, to entry 1 (white) and
        // entry 0 (1,2,3). The middle two still come from the earlier sub-palette.
        EXPECT_EQ(rgb(b.header.palette + 0), "ffffff");
        EXPECT_EQ(rgb(b.header.palette + 3), "202122");
        EXPECT_EQ(rgb(b.header.palette + 6), "303132");
        EXPECT_EQ(rgb(b.header.palette + 9), "010203");
    }
}

TEST(BmpReader, RowsValuesAndImpossibleHeaders)
{
    // Odd width exercises the row padding; values above 3 are drawn as 3.
    const std::vector<std::uint8_t> bmp = makeBmp(5, 3, [](int x, int r) { return x == 4 ? 9 : (x + r) % 4; });
    std::optional<SubtitleBitmap> b = readBmp4(bmp);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width(), 5);
    EXPECT_EQ(b->height(), 3);
    // Rows count from the bottom, as makeBmp stores them. The expected values follow from the
    // lambda: (1 + 0) % 4 = 1, (3 + 2) % 4 = 1, and the 9 in column 4 comes back as 3.
    EXPECT_EQ(b->pixel(1, 0), 1);
    EXPECT_EQ(b->pixel(3, 2), 1);
    EXPECT_EQ(b->pixel(4, 1), 3);

    // A top-down file (negative height) is turned the right way up.
    std::vector<std::uint8_t> topDown = bmp;
    // Only the height's sign changes; the pixel bytes stay put. Row 0 of the file becomes row 2 of
    // the bitmap, so pixel (1, 2) is now 1, where the bottom-up reading would give (1 + 2) % 4 =
    // 3.
    putLE32(topDown.data() + 22, static_cast<std::uint32_t>(-3));
    b = readBmp4(topDown);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixel(1, 2), 1); // stored first, so now the top row

    // One way to spoil a good bitmap. The offsets used are those of the header fields: 10 pixel
    // data start, 14 info header size, 18 width, 22 height, 26 planes, 28 bits per pixel, 30
    // compression.
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // The good file is 118 + 3 * 4 = 130 bytes, so 300 rows would need 1200 bytes of pixels it
    // does not have. The extreme values probe arithmetic: 0x80000000 has no positive 32-bit
    // counterpart, and 0x7FFFFFFF * 4 does not fit in 32 bits. Cutting one byte removes only
    // padding of the last row, yet must still be refused.
    const std::vector<Case> cases = {
        {"too short", [](auto& f) { f.resize(40); }},
        {"not BM", [](auto& f) { f[1] = 'A'; }},
        {"8 bits per pixel", [](auto& f) { putLE16(f.data() + 28, 8); }},
        {"compressed", [](auto& f) { putLE32(f.data() + 30, 2); }},
        {"two planes", [](auto& f) { putLE16(f.data() + 26, 2); }},
        {"small info header", [](auto& f) { putLE32(f.data() + 14, 12); }},
        {"zero width", [](auto& f) { putLE32(f.data() + 18, 0); }},
        {"negative width", [](auto& f) { putLE32(f.data() + 18, 0xFFFFFFF0u); }},
        {"zero height", [](auto& f) { putLE32(f.data() + 22, 0); }},
        {"most negative height", [](auto& f) { putLE32(f.data() + 22, 0x80000000u); }},
        {"rows past the end", [](auto& f) { putLE32(f.data() + 22, 300); }},
        {"huge width", [](auto& f) { putLE32(f.data() + 18, 0x7FFFFFFF); }},
        {"pixel data past the end", [](auto& f) { putLE32(f.data() + 10, 0xFFFFFFF0u); }},
        {"pixel data inside the header", [](auto& f) { putLE32(f.data() + 10, 20); }},
        {"truncated pixel data", [](auto& f) { f.resize(f.size() - 1); }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so a refusal comes from that one change alone.
        std::vector<std::uint8_t> f = bmp;
        c.damage(f);
        EXPECT_FALSE(readBmp4(f).has_value()) << c.what;
    }
}

TEST(BitmapListSource, ParseFailures)
{
    ScratchDir dir;
    // An empty name and a name with no file behind it give different codes, and a list naming a
    // picture that does not exist gives a third, already from parse().
    EXPECT_EQ(BitmapListInputFile("", false).parse(), KOVAMUX_OPEN_FAILURE);
    EXPECT_EQ(BitmapListInputFile(dir.file("none.txt"), false).parse(), KOVAMUX_PARSE_FAILURE);
    const std::string text = "00:00:00.000 00:00:01.000 missing.bmp (0 0 9 9)\n";
    writeWholeFile(dir.file("list.txt"), std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(BitmapListInputFile(dir.file("list.txt"), false).parse(), KOVAMUX_INVALID_BMP_PATH);
    // The session passes the same code on from addSubtitle(), before any muxing starts.
    MuxSession s;
    ASSERT_EQ(s.setOutput(dir.file("out.avi")), KOVAMUX_SUCCESS);
    EXPECT_EQ(s.addSubtitle(dir.file("list.txt"), "", -1, false, 0), KOVAMUX_INVALID_BMP_PATH);
}

TEST(BitmapListSource, PicturesThatCannotBeUsedFailTheRead)
{
    ScratchDir dir;
    // The file exists, so parse() accepts the list, and at 300 bytes it is longer than the
    // headers; it fails because its content is no bitmap.
    writeWholeFile(dir.file("fake.bmp"), std::vector<std::uint8_t>(300, 'x'));
    writeWholeFile(dir.file("good.bmp"), makeBmp(10, 10, [](int, int) { return 1; }));
    const std::string text = "00:00:00.000 00:00:01.000 good.bmp (0 0 9 9)\n"
                             "00:00:01.000 00:00:02.000 fake.bmp (0 0 9 9)\n"
                             "00:00:02.000 00:00:03.000 good.bmp (0 0 9 9)\n";
    writeWholeFile(dir.file("list.txt"), std::vector<std::uint8_t>(text.begin(), text.end()));
    BitmapListInputFile in(dir.file("list.txt"), false);
    ASSERT_EQ(in.parse(), KOVAMUX_SUCCESS);
    ChunkData c;
    EXPECT_EQ(in.getNextChunk(c), KOVAMUX_SUCCESS);
    // The error comes with the second chunk, after the first has been delivered. The bad picture
    // is reported rather than skipped in favour of the good one after it.
    EXPECT_EQ(in.getNextChunk(c), KOVAMUX_READ_FAILURE);
}

TEST(BitmapListSource, MenuModeKeepsTheRectangle)
{
    ScratchDir dir;
    // Blocks of 10 by 10 pixels run through all four values, so a shifted, flipped or cropped
    // picture would not compare equal below.
    auto value = [](int x, int r) { return (x / 10 + r / 10) % 4; };
    writeWholeFile(dir.file("menu pic.bmp"), makeBmp(100, 50, value));
    const std::string text = "2 = (200,10,10)\nSUBPALETTE (0 1 2 1)\n"
                             "00:00:00.000 00:00:05.000 \"menu pic.bmp\" (100 100 199 149)\n";
    writeWholeFile(dir.file("overlay.txt"), std::vector<std::uint8_t>(text.begin(), text.end()));

    BitmapListInputFile in(dir.file("overlay.txt"), true);
    ASSERT_EQ(in.parse(), KOVAMUX_SUCCESS);
    // The size is known once parse() is done, before any chunk is read.
    EXPECT_EQ(in.subtitleWidth, 100);
    EXPECT_EQ(in.subtitleHeight, 50);
    ChunkData c;
    ASSERT_EQ(in.getNextChunk(c), KOVAMUX_SUCCESS);
    std::vector<std::uint8_t> bytes(c.bytes(), c.bytes() + c.size);
    std::optional<SubtitlePacket> p = parseSubtitlePacket(bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->timeTextView(), "[00:00:00.000-00:00:05.000]");
    EXPECT_EQ(p->left, 100);
    EXPECT_EQ(p->top, 100);
    EXPECT_EQ(p->right, 199);
    EXPECT_EQ(p->bottom, 149);
    EXPECT_EQ(p->width, 100);
    EXPECT_EQ(p->height, 50);
    // The third sub-palette number is 2, and entry 2 was set to (200,10,10), which is c80a0a in
    // hex.
    EXPECT_EQ(rgb(p->palette + 6), "c80a0a");
    std::optional<SubtitleBitmap> shown = decodeSubtitlePacket(*p);
    ASSERT_TRUE(shown);
    // The whole bitmap must survive encoding and decoding, transparent pixels included, not just
    // its visible part.
    EXPECT_EQ(*shown, *readBmp4(makeBmp(100, 50, value)));
    EXPECT_EQ(in.getNextChunk(c), KOVAMUX_ENDFILE);
}

TEST(BitmapListSource, MenuModeFrameSizeAgainstTheVideo)
{
    ScratchDir dir;
    // Only the left 50 columns are drawn, yet the resolution expected below is the full 320x240:
    // menu mode does not shrink the picture to what is visible.
    writeWholeFile(dir.file("full.bmp"), makeBmp(320, 240, [](int x, int) { return x < 50 ? 1 : 0; }));
    const std::string fits = "00:00:00.000 00:00:05.000 full.bmp (0 0 319 239)\n";
    writeWholeFile(dir.file("fits.txt"), std::vector<std::uint8_t>(fits.begin(), fits.end()));
    {
        MuxSession s;
        ASSERT_EQ(s.setOutput(dir.file("menu.avi")), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.setMenuMode(true), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addSubtitle(dir.file("fits.txt"), "", -1, true, 0), KOVAMUX_SUCCESS);
        console().beginCapture();
        const Result r = s.mux();
        // The capture ends before the result is asserted, because a failing ASSERT leaves the test
        // at once and would leave the console capturing.
        const std::string out = console().endCapture();
        ASSERT_EQ(r, KOVAMUX_SUCCESS);
        EXPECT_NE(out.find("From Kova Text Format\n     Resolution: 320x240\n"), std::string::npos);
        EXPECT_EQ(readOutput(dir.file("menu.avi")).ofStream(1).size(), 1u);
    }
    {
        MuxSession s;
        ASSERT_EQ(s.setOutput(dir.file("bad.avi")), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.setMenuMode(true), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
        // Adding the list succeeds even though its size does not suit the video; the mismatch is
        // reported only by mux().
        ASSERT_EQ(s.addSubtitle(subFixture("bitmaps.txt"), "", -1, true, 0), KOVAMUX_SUCCESS);
        EXPECT_EQ(s.mux(), KOVAMUX_SUBTITLE_SIZE_MISMATCH);
    }
}

TEST(BitmapListSample, MuxedBesideTheVideo)
{
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    {
        MuxSession s;
        ASSERT_EQ(s.setOutput(out), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addSubtitle(subFixture("bitmaps.txt"), "Pictures", -1, false, 0), KOVAMUX_SUCCESS);
        console().beginCapture();
        const Result r = s.mux();
        const std::string text = console().endCapture();
        ASSERT_EQ(r, KOVAMUX_SUCCESS);
        EXPECT_NE(text.find("  TrackId 1: Subtitle Stream: From Kova Text Format\n"), std::string::npos);
    }
    const std::vector<OutChunk> subs = readOutput(out).ofStream(1);
    // This must stop the test on a wrong count, as the loop below indexes four chunks.
    ASSERT_EQ(subs.size(), 4u);
    const char* times[] = {"[00:00:00.500-00:00:01.500]", "[00:00:02.000-00:00:03.000]", "[00:00:03.500-00:00:04.500]",
                           "[00:00:05.000-00:00:05.800]"};
    const char* pictures[] = {"bmpsub_1.bmp", "bmp sub 2.bmp", "bmpsub_3.bmp", "bmpsub_4.bmp"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::optional<SubtitlePacket> p = parseSubtitlePacket(subs[i].data);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->timeTextView(), times[i]);
        EXPECT_EQ(rgb(p->palette + 0), "000000");
        EXPECT_EQ(rgb(p->palette + 3), "ffffff");
        EXPECT_EQ(rgb(p->palette + 6), "101010");
        EXPECT_EQ(rgb(p->palette + 9), "606060");
        // The picture as placed on the display is the bitmap's visible part.
        std::optional<SubtitleBitmap> shown = decodeSubtitlePacket(*p);
        // The fixture is read directly, so the muxed packet is compared with its source picture,
        // matched by position in the list.
        std::optional<SubtitleBitmap> original = readBmp4(readWholeFile(subFixture(pictures[i])));
        ASSERT_TRUE(shown && original);
        // Visible pixels relative to their box; the builder keeps even boxes
        // only, so an odd box loses its last column or row.
        auto visible = [](const SubtitleBitmap& b, bool evenBox) {
            std::vector<std::tuple<int, int, int>> px;
            // The minima start past the last column and row and the maxima at -1, so the first
            // visible pixel sets all four. With no visible pixel the result is an empty list.
            int minX = b.width(), minRow = b.height(), maxX = -1, maxRow = -1;
            for (int r = 0; r < b.height(); ++r)
                for (int x = 0; x < b.width(); ++x)
                    if (b.pixel(x, r)) {
                        minX = std::min(minX, x), minRow = std::min(minRow, r);
                        maxX = std::max(maxX, x), maxRow = std::max(maxRow, r);
                    }
            // Rounds down to even: columns 3 to 9 are 7 wide, which becomes 6, and column 9 is
            // dropped by the test x - minX < w.
            const int w = evenBox ? (maxX - minX + 1) / 2 * 2 : maxX - minX + 1;
            const int h = evenBox ? (maxRow - minRow + 1) / 2 * 2 : maxRow - minRow + 1;
            for (int r = 0; r < b.height(); ++r)
                for (int x = 0; x < b.width(); ++x)
                    if (b.pixel(x, r) && x - minX < w && r - minRow < h)
                        px.emplace_back(x - minX, r - minRow, b.pixel(x, r));
            return px;
        };
        // Coordinates are relative to each box, so placement on the display does not matter. The
        // decoded packet already has its even box, so only the original is rounded.
        EXPECT_EQ(visible(*shown, false), visible(*original, true));
        // Guards against the comparison passing on two empty or nearly empty lists.
        EXPECT_GT(visible(*original, false).size(), 100u);
    }
}

} // namespace
} // namespace kova::test
