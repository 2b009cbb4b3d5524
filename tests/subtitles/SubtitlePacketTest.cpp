// Bitmap subtitle packets: time texts, header layout, run-length coding,
// scaling, the packet builder and hostile packets.
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"

#include "avi/ByteOrder.h"
#include "core/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixel values given per row, row 0 first (the bottom row).
SubtitleBitmap bitmapFromRows(const std::vector<std::vector<int>>& rows)
{
    const int height = static_cast<int>(rows.size());
    // The first row sets the width, so the other rows must be at least as long. An empty list
    // gives a 0 x 0 picture.
    const int width = height ? static_cast<int>(rows[0].size()) : 0;
    SubtitleBitmap bitmap(width, height);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) bitmap.setPixel(x, r, static_cast<std::uint8_t>(rows[r][x]));
    return bitmap;
}

// Calls value once per pixel, row 0 first and x rising within a row. Generators that keep state,
// such as noise and longRuns, rely on this order to give the same picture for the same seed.
SubtitleBitmap generate(int width, int height, const std::function<int(int, int)>& value)
{
    SubtitleBitmap bitmap(width, height);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) bitmap.setPixel(x, r, static_cast<std::uint8_t>(value(x, r)));
    return bitmap;
}

SubtitleBitmap noise(int width, int height, unsigned seed)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing picture can be
    // reproduced. The remainder by 4 covers all four colour indices.
    std::mt19937 rng(seed);
    return generate(width, height, [&](int, int) { return static_cast<int>(rng() % 4); });
}

// Long runs of random length and colour, row after row.
SubtitleBitmap longRuns(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    // Both live outside the lambda and are captured by reference, so a run does not stop at the
    // end of a row. In a narrow picture one run can fill several whole rows.
    int left = 0, colour = 0;
    return generate(width, height, [&](int, int) {
        if (left == 0) {
            // Lengths go from 1 to 400, so some runs in wide pictures exceed 255, the longest run
            // that a code with a count can hold.
            left = 1 + static_cast<int>(rng() % 400);
            colour = static_cast<int>(rng() % 4);
        }
        --left;
        return colour;
    });
}

// Sends a picture through encoder, serializer, parser and decoder. A stage that fails is reported
// here and an empty picture is returned, which then also fails the comparison in the caller, as
// the callers pass no empty pictures.
SubtitleBitmap roundTrip(const SubtitleBitmap& bitmap)
{
    std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(bitmap);
    EXPECT_TRUE(packet.has_value());
    if (!packet) return {};
    // The parsed packet is only a view of these bytes, so they have to stay alive until decoding
    // is done.
    const Bytes stored = serializeSubtitlePacket(*packet);
    EXPECT_EQ(stored.size(), kSubtitleHeaderSize + packet->dataLength());
    std::optional<SubtitlePacket> parsed = parseSubtitlePacket(stored);
    EXPECT_TRUE(parsed.has_value());
    if (!parsed) return {};
    std::optional<SubtitleBitmap> decoded = decodeSubtitlePacket(*parsed);
    EXPECT_TRUE(decoded.has_value());
    return decoded ? *decoded : SubtitleBitmap();
}

// Copies the bytes into a vector, which can be compared with == against an expected list and does
// not depend on the packet's lifetime.
Bytes dataOf(const SubtitlePacket& packet) { return Bytes(packet.data().begin(), packet.data().end()); }

// ---------------------------------------------------------------- time texts

TEST(SubtitleTimestamp, FormatsExactly27Characters)
{
    struct Case {
        std::uint64_t start, end;
        const char* text;
    };
    // Times are milliseconds: 3723004 = 3600000 + 2 * 60000 + 3 * 1000 + 4, or 01:02:03.004. The
    // value 4000000000 does not fit a signed 32-bit integer; it is 1111 hours, 6 minutes and 40
    // seconds.
    const Case cases[] = {
        {0, 0, "[00:00:00.000-00:00:00.000]"},
        {3723004, 7384005, "[01:02:03.004-02:03:04.005]"},
        {359999999, 1000, "[99:59:59.999-00:00:01.000]"},
        // Three-digit hours push the text past 27 characters; it is cut.
        {360000000, 363723004, "[100:00:00.000-101:02:03.00"},
        {1000, 4000000000ULL, "[00:00:01.000-1111:06:40.00"},
    };
    for (const Case& c : cases) {
        char dest[32];
        // The filler makes a stray write visible, including a terminating zero, which the
        // formatter must not add. The text is therefore read back below with an explicit length.
        std::memset(dest, '#', sizeof dest);
        formatSubtitleTimestamp(c.start, c.end, dest);
        EXPECT_EQ(std::string(dest, 27), c.text);
        EXPECT_EQ(dest[27], '#') << "nothing is written past 27 characters";
    }
}

TEST(SubtitleTimestamp, ParsesSecondsAndToleratesOddTexts)
{
    double start = -1, end = -1;
    // The formatter takes milliseconds but the parser gives seconds, so 3723004 comes back as
    // 3723.004.
    EXPECT_TRUE(parseSubtitleTimestamp("[01:02:03.004-02:03:04.005]", start, end));
    EXPECT_DOUBLE_EQ(start, 3723.004);
    EXPECT_DOUBLE_EQ(end, 7384.005);

    // Only the first 27 characters count; a stored text has no terminator.
    const std::string unterminated = "[00:00:01.500-00:00:02.250]999999";
    EXPECT_TRUE(parseSubtitleTimestamp(unterminated, start, end));
    EXPECT_DOUBLE_EQ(start, 1.5);
    EXPECT_DOUBLE_EQ(end, 2.25);

    // The menu overlay's fixed text uses ':' before the milliseconds; what
    // cannot be read counts as zero.
    EXPECT_FALSE(parseSubtitleTimestamp("[00:00:00:000-99:99:99:999]", start, end));
    // Both variables still held 1.5 and 2.25 from the call before, so the zeros show that results
    // are written even when the parser returns false.
    EXPECT_DOUBLE_EQ(start, 0.0);
    EXPECT_DOUBLE_EQ(end, 0.0);

    EXPECT_FALSE(parseSubtitleTimestamp("", start, end));
    EXPECT_DOUBLE_EQ(start, 0.0);
    // Twenty nines exceed a 64-bit integer, and the text breaks off inside its numbers. Only the
    // refusal is checked here, not the times.
    EXPECT_FALSE(parseSubtitleTimestamp("[99999999999999999999:99999999999999999999", start, end));
}

// ------------------------------------------------------------ header layout

TEST(SubtitlePacketFormat, SerializesHeaderInStoredOrderAndParsesItBack)
{
    SubtitlePacket packet;
    packet.setTimeText("[01:02:03.004-02:03:04.005]");
    // The two bytes of each field differ and no two of these fields share a value, so a swapped
    // byte order or swapped fields would show up below.
    packet.width = 0x0102;
    packet.height = 0x0304;
    packet.left = 0x0506;
    packet.top = 0x0708;
    packet.right = 0x090A;
    packet.bottom = 0x0B0C;
    packet.secondFieldOffset = 2;
    for (int i = 0; i < 12; ++i) packet.palette[i] = static_cast<std::uint8_t>(0xA0 + i);
    packet.setOwnedData({0x11, 0x22, 0x33});

    const Bytes stored = serializeSubtitlePacket(packet);
    // 27 bytes of time text, seven 16-bit fields (14 bytes), 12 palette bytes and 3 bytes of data
    // make 56.
    ASSERT_EQ(stored.size(), 56u);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 27), "[01:02:03.004-02:03:04.005]");
    const std::uint16_t expected[] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 2};
    // The fields are little-endian and follow the text without padding, at offsets 27, 29 and so
    // on up to 39. The palette then starts at 41 and the data at 53.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(getLE16(&stored[27 + 2 * i]), expected[i]) << "field " << i;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(stored[41 + i], 0xA0 + i);
    EXPECT_EQ(Bytes(stored.begin() + 53, stored.end()), (Bytes{0x11, 0x22, 0x33}));

    const std::optional<SubtitlePacket> parsed = parseSubtitlePacket(stored);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->timeTextView(), "[01:02:03.004-02:03:04.005]");
    EXPECT_EQ(parsed->width, 0x0102);
    EXPECT_EQ(parsed->height, 0x0304);
    EXPECT_EQ(parsed->left, 0x0506);
    EXPECT_EQ(parsed->top, 0x0708);
    EXPECT_EQ(parsed->right, 0x090A);
    EXPECT_EQ(parsed->bottom, 0x0B0C);
    EXPECT_EQ(parsed->secondFieldOffset, 2);
    EXPECT_EQ(std::memcmp(parsed->palette, packet.palette, 12), 0);
    EXPECT_FALSE(parsed->ownsData());
    EXPECT_EQ(parsed->data().data(), stored.data() + 53) << "parsed data is a view of the stored bytes";
    EXPECT_EQ(parsed->dataLength(), 3u);

    // A copy of an owned packet keeps its own data.
    SubtitlePacket copy = packet;
    // Replacing the data of the original must leave the copy untouched; a copy that merely pointed
    // into the original would fail here.
    packet.setOwnedData({});
    EXPECT_EQ(dataOf(copy), (Bytes{0x11, 0x22, 0x33}));
}

TEST(SubtitlePacketFormat, RefusesFewerThan53Bytes)
{
    // Exactly one header and no data is the smallest packet accepted. The zero bytes also show
    // that the parser judges the length and not the time text.
    const Bytes header(53, 0);
    EXPECT_TRUE(parseSubtitlePacket(header));
    EXPECT_EQ(parseSubtitlePacket(header)->dataLength(), 0u);
    EXPECT_FALSE(parseSubtitlePacket(std::span<const std::uint8_t>(header.data(), 52)));
    EXPECT_FALSE(parseSubtitlePacket({}));
}

// ------------------------------------------------------- run-length coding

TEST(SubtitleEncoder, RoundTripsPicturesOfManyShapes)
{
    struct Shape {
        int width, height;
    };
    // Odd widths can leave half a byte to pad, a height of 1 leaves the second field empty, and
    // 255 and 256 lie on either side of the longest counted run.
    const Shape shapes[] = {{1, 1},   {2, 1},   {7, 1},   {1, 9},   {3, 5},   {16, 9},
                            {33, 17}, {255, 2}, {256, 3}, {300, 4}, {551, 7}, {640, 480}};
    unsigned seed = 1;
    for (const Shape& s : shapes) {
        for (const SubtitleBitmap& original : {noise(s.width, s.height, seed), longRuns(s.width, s.height, seed)}) {
            const SubtitleBitmap decoded = roundTrip(original);
            EXPECT_EQ(decoded, original) << s.width << "x" << s.height;
        }
        ++seed;
    }
}

TEST(SubtitleEncoder, WorstCaseRowsWiderThanAFixedReservationStillRoundTrip)
{
    // Alternating colours cost one nibble per pixel: 2000 pixels need 1000
    // bytes per row.
    const SubtitleBitmap checker = generate(2000, 6, [](int x, int r) { return 1 + (x + r) % 3; });
    const std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(checker);
    ASSERT_TRUE(packet);
    // Neighbouring pixels differ, so each run is one pixel and one nibble: 2000 / 2 = 1000 bytes
    // for each of the 6 rows.
    EXPECT_EQ(packet->dataLength(), 6u * 1000u);
    EXPECT_EQ(roundTrip(checker), checker);
}

TEST(SubtitleEncoder, WritesTheShortestCodePerRun)
{
    // One row of n pixels of colour 2: the code of n, padded to a byte.
    struct Case {
        int run;
        Bytes data;
    };
    // A code is run * 4 + colour, in 1, 2, 3 or 4 nibbles for runs up to 3, 15, 63 and 255. Run 16
    // gives 66 = 0x42, written as 0 4 2; run 64 gives 258 = 0x102, written as 0 1 0 2. The leading
    // zeros tell the code's length. A count of 0 in the four-nibble form fills the rest of the
    // row, which is why 256 and 300 give the same bytes.
    const Case cases[] = {
        {1, {0x60}},                             // nn cc = 01 10
        {3, {0xE0}},                             // 11 10
        {4, {0x12}},                             // 0001 0010
        {15, {0x3E}},        {16, {0x04, 0x20}}, // 0000 0100 0010, then a zero nibble
        {63, {0x0F, 0xE0}},  {64, {0x01, 0x02}}, {255, {0x03, 0xFE}}, {256, {0x00, 0x02}}, // rest of the row
        {300, {0x00, 0x02}},                                                               // rest of the row
    };
    for (const Case& c : cases) {
        const std::optional<SubtitlePacket> packet =
            encodeSubtitleBitmap(generate(c.run, 1, [](int, int) { return 2; }));
        ASSERT_TRUE(packet);
        EXPECT_EQ(dataOf(*packet), c.data) << "run " << c.run;
        // The rest-of-row code does not hold the run length, so the width in the header is what
        // tells 256 from 300.
        EXPECT_EQ(packet->width, c.run);
        EXPECT_EQ(packet->height, 1);
        // A one-row picture has an empty second field.
        EXPECT_EQ(packet->secondFieldOffset, packet->dataLength());
    }
}

// The rest-of-row code fits only the last run of a row. A long run followed by another colour has
// to be written as pieces of at most 255 pixels.
TEST(SubtitleEncoder, SplitsALongRunBeforeAColourChangeAt255)
{
    // 300 pixels of colour 1, then one of colour 2: 255 + 45 + 1.
    const SubtitleBitmap bitmap = generate(301, 1, [](int x, int) { return x < 300 ? 1 : 2; });
    const std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(bitmap);
    ASSERT_TRUE(packet);
    // 0 3 F D (255, colour 1), 0 B 5 (45, colour 1), 6 (1, colour 2).
    EXPECT_EQ(dataOf(*packet), (Bytes{0x03, 0xFD, 0x0B, 0x56}));
    // With a single row the second field is empty and starts where the data ends, after 4 bytes.
    EXPECT_EQ(packet->secondFieldOffset, 4);
    EXPECT_EQ(roundTrip(bitmap), bitmap);

    // 600 before the change: 255 + 255 + 90.
    const SubtitleBitmap longer = generate(601, 1, [](int x, int) { return x < 600 ? 3 : 0; });
    const std::optional<SubtitlePacket> second = encodeSubtitleBitmap(longer);
    ASSERT_TRUE(second);
    // 0 3 F F, 0 3 F F, 0 1 6 B (90, colour 3), 4 (1, colour 0), pad.
    EXPECT_EQ(dataOf(*second), (Bytes{0x03, 0xFF, 0x03, 0xFF, 0x01, 0x6B, 0x40}));
    // The codes take 13 nibbles and one nibble of padding. The decoder has to stop at 601 pixels
    // and not take the padding for another code.
    EXPECT_EQ(roundTrip(longer), longer);
}

TEST(SubtitleEncoder, StoresTopRowAndEveryOtherRowFirst)
{
    // Rows 0..3 bottom-up with colours 1, 2, 3, 1; two pixels each.
    const SubtitleBitmap bitmap = bitmapFromRows({{1, 1}, {2, 2}, {3, 3}, {1, 1}});
    const std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(bitmap);
    ASSERT_TRUE(packet);
    // First field: row 3 (1), row 1 (2); second field: row 2 (3), row 0 (1).
    // Run 2 of colour c is the single nibble 10cc, padded per row.
    EXPECT_EQ(dataOf(*packet), (Bytes{0x90, 0xA0, 0xB0, 0x90}));
    // Each row fills one byte, so the second field starts after the two rows of the first.
    EXPECT_EQ(packet->secondFieldOffset, 2);
}

TEST(SubtitleEncoder, RefusesPicturesTheHeaderCannotDescribe)
{
    // Width is a 16-bit field, so 65535 is the largest value it can hold.
    EXPECT_FALSE(encodeSubtitleBitmap(SubtitleBitmap(70000, 1)));
    // 150 first-field rows of 500 bytes each: an offset beyond 16 bits.
    EXPECT_FALSE(encodeSubtitleBitmap(generate(1000, 300, [](int x, int) { return 1 + x % 2; })));
    // An empty picture is not an error: it gives a packet without data, unlike the refused
    // pictures above.
    const std::optional<SubtitlePacket> empty = encodeSubtitleBitmap(SubtitleBitmap());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dataLength(), 0u);
}

// ---------------------------------------------------------- hostile packets

class HostileSubtitlePacket : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With 11 rows the first field holds the six rows 10, 8, ... 0 and the second the five
        // rows 9, 7, ... 1. The checks on a broken field offset rely on this split.
        original_ = noise(37, 11, 7);
        std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(original_);
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on
        // stored_ being filled.
        ASSERT_TRUE(packet);
        stored_ = serializeSubtitlePacket(*packet);
    }

    SubtitleBitmap original_;
    Bytes stored_;
};

TEST_F(HostileSubtitlePacket, TruncatedDataDecodesWithoutReadingPastIt)
{
    // Starts with a bare header and ends one byte short of the full packet, so the data breaks off
    // at each possible place, in both fields and within codes.
    for (std::size_t length = kSubtitleHeaderSize; length < stored_.size(); ++length) {
        // A copy of exactly that size, so any read beyond it is caught.
        const Bytes cut(stored_.begin(), stored_.begin() + static_cast<std::ptrdiff_t>(length));
        const std::optional<SubtitlePacket> packet = parseSubtitlePacket(cut);
        ASSERT_TRUE(packet);
        const std::optional<SubtitleBitmap> decoded = decodeSubtitlePacket(*packet);
        ASSERT_TRUE(decoded);
        // The size comes from the header, so it stays 37 x 11 however much data is missing. The
        // pixels themselves are not checked here.
        EXPECT_EQ(decoded->width(), 37);
        EXPECT_EQ(decoded->height(), 11);
    }
}

TEST_F(HostileSubtitlePacket, SecondFieldOffsetBeyondTheDataIsKeptInside)
{
    const std::size_t dataLength = stored_.size() - kSubtitleHeaderSize;
    // The smallest offset that lies past the end of the data, and the largest that the field can
    // hold.
    for (std::uint16_t offset : {static_cast<std::uint16_t>(dataLength + 1), std::uint16_t{0xFFFF}}) {
        Bytes bad = stored_;
        putLE16(&bad[kSubtitleSecondFieldOffset], offset);
        const std::optional<SubtitlePacket> packet = parseSubtitlePacket(bad);
        ASSERT_TRUE(packet);
        const std::optional<SubtitleBitmap> decoded = decodeSubtitlePacket(*packet);
        ASSERT_TRUE(decoded);
        // The first field reads to the end of the data: its rows come out
        // right, and the second field, having no data, stays transparent.
        for (int row = 10; row >= 0; row -= 2)
            for (int x = 0; x < 37; ++x) EXPECT_EQ(decoded->pixel(x, row), original_.pixel(x, row));
        for (int row = 9; row >= 0; row -= 2)
            for (int x = 0; x < 37; ++x) EXPECT_EQ(decoded->pixel(x, row), 0);
    }
}

TEST(HostileSubtitlePackets, GarbageAndOversizedGeometryAreHandled)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 300; ++i) {
        SubtitlePacket packet;
        packet.width = static_cast<std::uint16_t>(rng() % 80);
        packet.height = static_cast<std::uint16_t>(rng() % 80);
        Bytes data(rng() % 64);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        // Offsets go up to 95 while the data has at most 63 bytes, so part of the packets point
        // past their end. Sizes of 0 occur too, and a picture of the claimed size is expected in
        // each case.
        packet.secondFieldOffset = static_cast<std::uint16_t>(rng() % 96);
        packet.setOwnedData(std::move(data));
        const std::optional<SubtitleBitmap> decoded = decodeSubtitlePacket(packet);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width(), packet.width);
        EXPECT_EQ(decoded->height(), packet.height);
    }

    // A header claiming 65535 x 65535 pixels is refused, not allocated.
    SubtitlePacket huge;
    // 65535 * 65535 is about 4.29 billion pixels, or some 2 GB at two pixels per byte. The product
    // also overflows a signed 32-bit integer.
    huge.width = 0xFFFF;
    huge.height = 0xFFFF;
    huge.setOwnedData({0x00, 0x01});
    EXPECT_FALSE(decodeSubtitlePacket(huge));

    // Zero-sized pictures decode to nothing without touching the data.
    SubtitlePacket flat;
    flat.width = 0;
    flat.height = 5;
    flat.setOwnedData({0x12, 0x34});
    const std::optional<SubtitleBitmap> decoded = decodeSubtitlePacket(flat);
    // A picture without area is a success with an empty result, whereas the oversized one above
    // gives no result at all.
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
}

// ------------------------------------------------------------------ scaling

TEST(SubtitleScaler, ScalesRunsAlongEachAxis)
{
    struct Case {
        const char* what;
        std::vector<std::vector<int>> source;
        int width, height;
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        {"copy", {{1, 2}, {3, 0}}, 2, 2, {{1, 2}, {3, 0}}},
        {"wider", {{1, 1, 0, 2}}, 8, 1, {{1, 1, 1, 1, 0, 0, 2, 2}}},
        // A single pixel at 3 of 4 scaled to 2 columns becomes 0 pixels wide.
        {"narrower", {{1, 1, 0, 2}}, 2, 1, {{1, 0}}},
        {"taller", {{1}, {0}, {2}}, 1, 6, {{1}, {1}, {0}, {0}, {2}, {2}}},
        {"shorter", {{3}, {3}, {3}, {3}}, 1, 2, {{3}, {3}}},
        {"both", {{1, 0}, {0, 2}}, 4, 4, {{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 2, 2}, {0, 0, 2, 2}}},
    };
    for (const Case& c : cases) {
        // Pixel values are colour indices, so scaling moves the edges of runs and does not blend
        // values. In "wider" the run of two 1s grows to four columns and the single 0 and 2 to two
        // each.
        const SubtitleBitmap scaled = scaleSubtitleBitmap(bitmapFromRows(c.source), c.width, c.height);
        EXPECT_EQ(scaled, bitmapFromRows(c.expected)) << c.what;
    }
    // A negative target size gives an empty picture instead of a failure.
    EXPECT_TRUE(scaleSubtitleBitmap(bitmapFromRows({{1, 2}}), -3, 1).empty());
}

// ------------------------------------------------------------------ builder

class SubtitleBuilderTest : public ::testing::Test {
protected:
    SubtitleBuilderTest()
    {
        // Letters stand where the brackets and the dash belong, at positions 0, 13 and 26. The
        // digits can still be read, so a test can tell a newly written time text from a copied
        // one.
        header_.setTimeText("X00:00:01.000Y00:00:02.500Z");
        for (int i = 0; i < 12; ++i) header_.palette[i] = static_cast<std::uint8_t>(10 * i);
        // Position fields of the header are recomputed.
        header_.left = header_.top = header_.right = header_.bottom = 999;
        header_.secondFieldOffset = 1234;
    }

    // Builds and reads back a packet; console output is kept in warnings_.
    SubtitlePacket build(const SubtitleBitmap& bitmap)
    {
        console().beginCapture();
        std::optional<Bytes> bytes = buildSubtitlePacket(bitmap, header_);
        // Capturing ends before the first check that can return early, so a failed build does not
        // leave the console captured.
        warnings_ = console().endCapture();
        EXPECT_TRUE(bytes);
        if (!bytes) return {};
        // The returned packet is a view of stored_, which is why the bytes are kept in the
        // fixture. The next build replaces them: the data of an earlier packet must not be used
        // after that, while its size and position fields stay valid.
        stored_ = std::move(*bytes);
        std::optional<SubtitlePacket> packet = parseSubtitlePacket(stored_);
        EXPECT_TRUE(packet);
        if (!packet) return {};
        EXPECT_EQ(stored_.size(), kSubtitleHeaderSize + packet->dataLength());
        // Right and bottom are inclusive: a width of 8 at left 316 ends at 323.
        EXPECT_EQ(packet->right, packet->left + packet->width - 1);
        EXPECT_EQ(packet->bottom, packet->top + packet->height - 1);
        std::optional<SubtitleBitmap> decoded = decodeSubtitlePacket(*packet);
        EXPECT_TRUE(decoded);
        if (decoded) picture_ = *decoded;
        return *packet;
    }

    SubtitlePacket header_;
    Bytes stored_;
    SubtitleBitmap picture_;
    std::string warnings_;
};

TEST_F(SubtitleBuilderTest, PictureWithoutVisiblePixelsBecomesSmallTransparentBlock)
{
    for (const SubtitleBitmap& empty : {SubtitleBitmap(), SubtitleBitmap(100, 30)}) {
        const SubtitlePacket packet = build(empty);
        EXPECT_EQ(packet.width, 8);
        EXPECT_EQ(packet.height, 4);
        // Centred on 640 columns: (640 - 8) / 2 = 316. Downwards, 455 - 4 = 451 is made even and
        // becomes 450.
        EXPECT_EQ(packet.left, 316);
        EXPECT_EQ(packet.top, 450);
        EXPECT_EQ(packet.right, 323);
        EXPECT_EQ(packet.bottom, 453);
        EXPECT_EQ(picture_, SubtitleBitmap(8, 4));
        EXPECT_EQ(warnings_, "");
    }
}

TEST_F(SubtitleBuilderTest, TakesTimeAndPaletteFromTheHeader)
{
    build(generate(10, 4, [](int, int) { return 1; }));
    // The brackets and the dash are back although the header had X, Y and Z, so the builder reads
    // the times and formats them anew.
    EXPECT_EQ(std::string(stored_.begin(), stored_.begin() + 27), "[00:00:01.000-00:00:02.500]");
    for (int i = 0; i < 12; ++i) EXPECT_EQ(stored_[41 + i], 10 * i);

    // The stored-header form gives the same packet; a short header nothing.
    Bytes header(53);
    writeSubtitlePacketHeader(header_, header.data());
    const Bytes first = stored_;
    const std::optional<Bytes> again = buildSubtitlePacket(generate(10, 4, [](int, int) { return 1; }), header);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, first);
    EXPECT_FALSE(buildSubtitlePacket(SubtitleBitmap(), std::span<const std::uint8_t>(header.data(), 52)));
}

TEST_F(SubtitleBuilderTest, CropsToTheVisibleBoxAndDropsAnOddLastColumnAndRow)
{
    // Box: columns 3..9 (7 wide), rows 2..6 (5 high) of a 20 x 10 picture.
    const SubtitleBitmap source =
        generate(20, 10, [](int x, int r) { return (x >= 3 && x <= 9 && r >= 2 && r <= 6) ? 1 + (x + r) % 3 : 0; });
    // The box of 7 x 5 loses column 9 and row 6, its top row as rows count from the bottom. That
    // leaves 6 x 4.
    const SubtitlePacket packet = build(source);
    EXPECT_EQ(packet.width, 10); // 6 columns + 2 + 2
    EXPECT_EQ(packet.height, 4);
    EXPECT_EQ(packet.left, 314); // (640 - 10) / 2 = 315, made even
    EXPECT_EQ(packet.top, 450);
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 10; ++x) {
            // Undoes the crop and the margin of two columns: picture column 2 shows source column
            // 3, column 7 shows column 8, and row 0 shows row 2.
            const int expected = (x < 2 || x >= 8) ? 0 : source.pixel(3 + x - 2, 2 + r);
            EXPECT_EQ(picture_.pixel(x, r), expected) << x << "," << r;
        }
    EXPECT_EQ(warnings_, "");
}

TEST_F(SubtitleBuilderTest, ScalesAWidePictureIntoTheSafeArea)
{
    // Bands of 50 columns in colours 1 to 3. No pixel is 0, so the visible box is the whole
    // picture and nothing is cropped before scaling.
    const SubtitleBitmap wide = generate(600, 20, [](int x, int) { return 1 + (x / 50) % 3; });
    const SubtitlePacket packet = build(wide);
    // 604 padded columns scaled by 551 / 604 to 551 (or 550), less the
    // margins, made even, padded again: 550 x 18, at x = 44.
    EXPECT_EQ(packet.width, 550);
    // The height shrinks by the same ratio as the width: 20 * 551 / 604 = 18.2, cut to 18.
    EXPECT_EQ(packet.height, 18);
    // (640 - 550) / 2 = 45, made even.
    EXPECT_EQ(packet.left, 44);
    EXPECT_EQ(packet.right, 593);
    EXPECT_EQ(packet.top, 436); // 455 - 18 = 437, made even
    // Margins stay transparent; the middle is painted.
    for (int r = 0; r < packet.height; ++r) {
        for (int x : {0, 1, packet.width - 2, packet.width - 1}) EXPECT_EQ(picture_.pixel(x, r), 0);
        EXPECT_NE(picture_.pixel(packet.width / 2, r), 0);
    }
    EXPECT_EQ(warnings_, "");
}

TEST_F(SubtitleBuilderTest, ScalesTallAndThinPicturesWithoutFailing)
{
    // Too tall: the height goes down to at most 431 rows.
    SubtitlePacket packet = build(generate(100, 1000, [](int, int) { return 2; }));
    EXPECT_LE(packet.height, 431);
    // The lower edge is placed from row 455, so the tallest picture starts at 455 - 431 = 24.
    EXPECT_GE(packet.top, 24);
    EXPECT_EQ(warnings_, "");

    // So tall and thin that nothing is left across: just the margins.
    packet = build(generate(2, 10000, [](int, int) { return 3; }));
    // Two columns scaled by about 431 / 10000 come to less than one pixel and vanish. The margins
    // of two columns on each side remain, and the packet is still valid.
    EXPECT_EQ(packet.width, 4);
    EXPECT_LE(packet.height, 431);
    EXPECT_EQ(warnings_, "");
}

} // namespace
} // namespace kova
