// The track of ready subtitle pictures: one packet per picture, at its time
// and its place on the title's plane, shown one at a time.
#include "mux/PictureSubtitleInputFile.h"
#include "core/Console.h"
#include "subtitles/SubtitleEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kova {
namespace {

// A w x h picture whose pixel values change in blocks of 8 x 4 (1..3), or
// with every pixel when `noisy`.
SubtitlePicture picture(std::int64_t start, std::int64_t end, int left, int top, int w, int h, bool noisy = false)
{
    SubtitlePicture p;
    p.startMs = start;
    p.endMs = end;
    p.left = left;
    p.top = top;
    p.bitmap = SubtitleBitmap(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            p.bitmap.setPixel(x, row, static_cast<std::uint8_t>(1 + (noisy ? x + row : x / 8 + row / 4) % 3));
    for (int i = 0; i < 12; ++i) p.palette[i] = static_cast<std::uint8_t>(20 * i);
    return p;
}

struct Delivered {
    SubtitlePacket header;
    SubtitleBitmap bitmap;
    std::vector<std::uint8_t> bytes;
};

std::vector<Delivered> deliver(PictureSubtitleInputFile& track)
{
    EXPECT_EQ(track.parse(), KOVAMUX_SUCCESS);
    std::vector<Delivered> out;
    ChunkData chunk;
    while (track.getNextChunk(chunk) == KOVAMUX_SUCCESS) {
        Delivered d;
        d.bytes.assign(chunk.bytes(), chunk.bytes() + chunk.size);
        const auto packet = parseSubtitlePacket(d.bytes);
        if (!packet) {
            ADD_FAILURE() << "packet " << out.size() << " does not parse";
            break;
        }
        d.header = *packet;
        const auto bitmap = decodeSubtitlePacket(*packet);
        if (bitmap) d.bitmap = *bitmap;
        out.push_back(std::move(d));
    }
    EXPECT_TRUE(track.ended());
    return out;
}

// Each picture keeps its pixels, palette, place and time; the track's frame
// size is the plane's.
TEST(PictureSubtitleInputFile, PicturesBecomePacketsAtTheirTimeAndPlace)
{
    std::vector<SubtitlePicture> pictures{picture(1500, 2250, 100, 300, 40, 20),
                                          picture(62000, 3723004, 0, 0, 720, 404)};
    PictureSubtitleInputFile track("in.mkv", TrackKind::Srt, 720, 404, pictures);
    EXPECT_TRUE(track.isSubtitle());
    EXPECT_EQ(track.subtitleWidth, 720);
    EXPECT_EQ(track.subtitleHeight, 404);
    const std::vector<Delivered> got = deliver(track);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::string(got[0].header.timeTextView()), "[00:00:01.500-00:00:02.250]");
    EXPECT_EQ(std::string(got[1].header.timeTextView()), "[00:01:02.000-01:02:03.004]");
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const SubtitlePicture& p = pictures[i];
        EXPECT_EQ(got[i].header.left, p.left);
        EXPECT_EQ(got[i].header.top, p.top);
        EXPECT_EQ(got[i].header.right, p.left + p.bitmap.width() - 1);
        EXPECT_EQ(got[i].header.bottom, p.top + p.bitmap.height() - 1);
        EXPECT_EQ(std::memcmp(got[i].header.palette, p.palette, sizeof p.palette), 0);
        EXPECT_TRUE(got[i].bitmap == p.bitmap);
    }
}

// One picture at a time, in time order: one still shown when the next
// begins ends there; pictures shown for no time, or empty, are left out.
TEST(PictureSubtitleInputFile, PicturesAreShownOneAtATimeInTimeOrder)
{
    std::vector<SubtitlePicture> pictures{picture(5000, 6000, 0, 0, 4, 2), picture(1000, 3000, 0, 0, 4, 2),
                                          picture(2000, 2500, 0, 0, 4, 2), picture(4000, 4000, 0, 0, 4, 2),
                                          picture(4500, 4800, 0, 0, 0, 0)};
    PictureSubtitleInputFile track("in.mkv", TrackKind::VobSub, 64, 48, pictures);
    const std::vector<Delivered> got = deliver(track);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(std::string(got[0].header.timeTextView()), "[00:00:01.000-00:00:02.000]");
    EXPECT_EQ(std::string(got[1].header.timeTextView()), "[00:00:02.000-00:00:02.500]");
    EXPECT_EQ(std::string(got[2].header.timeTextView()), "[00:00:05.000-00:00:06.000]");
}

// A picture that reaches past the plane is cut to it; odd sides grow by a
// transparent column or row, towards the inside at an edge; a picture
// wholly off the plane shows nothing.
TEST(PictureSubtitleInputFile, PicturesAreCutToThePlaneAndToEvenSizes)
{
    struct Case {
        const char* name;
        int left, top, w, h;
        int wantLeft, wantTop, wantW, wantH;
    };
    const Case cases[] = {
        {"inside, even", 10, 20, 30, 10, 10, 20, 30, 10},
        {"odd width and height", 10, 20, 31, 11, 10, 20, 32, 12},
        {"odd, at the bottom right corner", 69, 39, 31, 11, 68, 38, 32, 12},
        {"past the right and bottom edges", 90, 40, 30, 20, 90, 40, 10, 10},
        {"past the left and top edges", -5, -3, 20, 13, 0, 0, 16, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubtitlePicture p = picture(0, 1000, c.left, c.top, c.w, c.h);
        const auto bytes = placedSubtitlePacket(p, 100, 50);
        ASSERT_TRUE(bytes);
        const auto packet = parseSubtitlePacket(*bytes);
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->left, c.wantLeft);
        EXPECT_EQ(packet->top, c.wantTop);
        EXPECT_EQ(packet->width, c.wantW);
        EXPECT_EQ(packet->height, c.wantH);
        const auto bitmap = decodeSubtitlePacket(*packet);
        ASSERT_TRUE(bitmap);
        // Every plane pixel shows what the picture has there.
        for (int y = 0; y < c.wantH; ++y)
            for (int x = 0; x < c.wantW; ++x) {
                const int px = c.wantLeft + x - c.left, py = c.wantTop + y - c.top;
                const bool inside = px >= 0 && py >= 0 && px < c.w && py < c.h;
                const int want = inside ? p.bitmap.pixel(px, c.h - 1 - py) : 0;
                EXPECT_EQ(bitmap->pixel(x, c.wantH - 1 - y), want) << x << "," << y;
            }
    }
    EXPECT_FALSE(placedSubtitlePacket(picture(0, 1000, 100, 0, 8, 8), 100, 50));
    PictureSubtitleInputFile offPlane("in.mkv", TrackKind::Srt, 100, 50,
                                      {picture(0, 1000, 200, 10, 8, 8), picture(2000, 3000, 10, 10, 8, 8)});
    EXPECT_EQ(deliver(offPlane).size(), 1u);
}

// A picture whose first field no packet can hold is left out with a
// WARNING that names its time; the pictures around it are kept.
TEST(PictureSubtitleInputFile, PicturesTooDetailedForAPacketAreLeftOutWithAWarning)
{
    PictureSubtitleInputFile track(
        "in.sup", TrackKind::VobSub, 720, 576,
        {picture(0, 1000, 0, 0, 8, 8), picture(1000, 2000, 0, 0, 720, 576, true), picture(2000, 3000, 0, 0, 8, 8)});
    console().beginCapture();
    const std::vector<Delivered> got = deliver(track);
    const std::string said = console().endCapture();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::string(got[1].header.timeTextView()), "[00:00:02.000-00:00:03.000]");
    EXPECT_NE(said.find("WARNING: KOVAMUX_WARNINGFile: in.sup: the subtitle picture [00:00:01.000-00:00:02.000] is "
                        "too detailed for a subtitle packet and is left out"),
              std::string::npos)
        << said;
}

} // namespace
} // namespace kova
