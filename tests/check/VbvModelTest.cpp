// The player profiles and the video buffer model: when a stream of pictures
// runs a player's buffer dry, and the figures kmfcheck --bitrate reports;
// the pictures of a title as their chunks lie in it.
#include "check/PlayerProfile.h"
#include "check/VbvModel.h"
#include "check/VideoPictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kova {
namespace {

TEST(PlayerProfile, TheLevelsAsPlayersAreBuiltToThem)
{
    const PlayerProfile* home = findPlayerProfile("home");
    const PlayerProfile* portable = findPlayerProfile("portable");
    const PlayerProfile* none = findPlayerProfile("none");
    ASSERT_TRUE(home && portable && none);
    EXPECT_EQ(&defaultPlayerProfile(), home);
    EXPECT_EQ(home->bufferBits, 1835008);
    EXPECT_EQ(home->maxBitRate, 8000000);
    EXPECT_EQ(home->macroblocksPerSecond, 48600);
    EXPECT_EQ(home->maxWidth * home->maxHeight, 720 * 576);
    EXPECT_EQ(portable->bufferBits, 655360);
    EXPECT_EQ(portable->maxBitRate, 768000);
    EXPECT_EQ(portable->macroblocksPerSecond, 11880);
    EXPECT_EQ(portable->maxWidth * portable->maxHeight, 352 * 288);
    EXPECT_FALSE(none->limitsRate());
    EXPECT_EQ(findPlayerProfile("Home"), nullptr);
    EXPECT_EQ(playerProfileNames(), "home, portable or none");
}

// A buffer of 1000 bits filled at 2500 bit/s at 25 pictures a second: 100
// bits come in between two pictures.
const PlayerProfile kSmall{"small", "a small test player", 720, 576, 0, 1000, 2500};

TEST(VbvModel, UnderflowsWhereThePicturesTakeMoreThanCameIn)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> bytes;
        long long underflow; // -1: holds
    };
    const std::vector<std::uint32_t> steady(100, 100 / 8); // exactly the refill: holds for ever
    std::vector<std::uint32_t> rising(100, 150 / 8);       // 144 bits a picture: 44 over the refill
    std::vector<std::uint32_t> burst(10, 0);
    burst.push_back(125); // 1000 bits into a full buffer: fits
    burst.push_back(0);
    burst.push_back(1);
    const Case cases[] = {
        {"nothing", {}, -1},
        {"steady at the rate", steady, -1},
        // Full at 1000, 44 bits lost a picture: 1000 - 44 n >= 144 up to n = 19.
        {"steadily over the rate", rising, 20},
        {"a picture as large as the buffer", burst, -1},
        {"a picture larger than the buffer", {126}, 0},
        // After the full buffer is spent, 100 bits are there: 13 bytes are not.
        {"a picture right after a full one", {125, 13}, 1},
        {"empty frames refill it", {125, 0, 25}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoRateReport r = analyseVideoRate(c.bytes, 25, kSmall);
        EXPECT_TRUE(r.modelled);
        EXPECT_EQ(r.holds(), c.underflow < 0);
        if (c.underflow >= 0 && r.underflowPicture) {
            EXPECT_EQ(*r.underflowPicture, c.underflow);
            EXPECT_DOUBLE_EQ(r.underflowSeconds, c.underflow / 25.0);
        }
    }
}

TEST(VbvModel, AverageHighestSecondAndLargestPicture)
{
    // Two seconds at 10 pictures a second: a quiet second of 100-byte
    // pictures, then one of 300 bytes with a 2000-byte picture in it.
    std::vector<std::uint32_t> bytes(10, 100);
    bytes.insert(bytes.end(), 10, 300);
    bytes[14] = 2000;
    const VideoRateReport r = analyseVideoRate(bytes, 10, findPlayerProfile("none")[0]);
    EXPECT_FALSE(r.modelled);
    EXPECT_TRUE(r.holds());
    EXPECT_EQ(r.pictures, 20);
    EXPECT_DOUBLE_EQ(r.seconds, 2.0);
    const double total = 10 * 100 + 9 * 300 + 2000;
    EXPECT_DOUBLE_EQ(r.averageBitRate, total * 8 / 2);
    EXPECT_DOUBLE_EQ(r.peakBitRate, (9 * 300 + 2000) * 8.0);
    EXPECT_EQ(r.largestPicture, 2000);
    EXPECT_EQ(r.largestPictureNumber, 14);
}

// The sizes of the video packets of a file as ffprobe reads them (empty
// frames passed over).
std::vector<std::uint32_t> probedSizes(const std::string& path)
{
    const test::ProcessResult probe = test::runProgram(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    std::vector<std::uint32_t> sizes;
    std::size_t from = 0;
    for (std::size_t end; (end = probe.output.find('\n', from)) != std::string::npos; from = end + 1)
        if (end > from) sizes.push_back(static_cast<std::uint32_t>(std::stoul(probe.output.substr(from, end - from))));
    return sizes;
}

std::vector<std::uint32_t> withoutEmpty(const std::vector<std::uint32_t>& bytes)
{
    std::vector<std::uint32_t> coded;
    for (std::uint32_t b : bytes)
        if (b > 0) coded.push_back(b);
    return coded;
}

// The chunk sizes of a title's video, in the order of its movi list, as
// ffprobe reads its packets; an empty chunk (a frame not coded, which
// ffprobe passes over) is a picture's time all the same, counted in the
// stream's length.
TEST(VideoPictures, ATitlesPicturesAsItsChunksHoldThem)
{
    for (const char* name : {"av_xvid_mp3.avi", "av_xvid_mp3_zerochunk.avi", "av_xvid_ntsc_mp3.avi"}) {
        SCOPED_TRACE(name);
        const std::string path = test::mediaFixture(name);
        auto file = MediaFileParser::create(path);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->parse(), 0);
        const std::vector<VideoPictures> videos = readVideoPictures(*file);
        ASSERT_EQ(videos.size(), 1u);
        EXPECT_FALSE(videos[0].menu);
        const test::ProcessResult probe =
            test::runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=size:stream=r_frame_rate", "-of", "csv=p=0", path});
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        std::vector<std::uint32_t> sizes;
        std::string rate;
        std::size_t from = 0;
        for (std::size_t end; (end = probe.output.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = probe.output.substr(from, end - from);
            if (line.find('/') != std::string::npos)
                rate = line;
            else if (!line.empty())
                sizes.push_back(static_cast<std::uint32_t>(std::stoul(line)));
        }
        EXPECT_EQ(withoutEmpty(videos[0].bytes), sizes);
        const test::ProcessResult length =
            test::runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=nb_frames",
                                         "-of", "csv=p=0", path});
        EXPECT_EQ(videos[0].bytes.size(), std::stoul(length.output));
        const std::size_t slash = rate.find('/');
        ASSERT_NE(slash, std::string::npos) << probe.output;
        EXPECT_NEAR(videos[0].frameRate, std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1)), 1e-6);
    }
}

} // namespace
} // namespace kova

namespace kova {
namespace {

// An interactive media file: both titles (the second with its chunk ids
// byte-reversed) and the four menu videos (ids turned around), each with the
// pictures of the file it was made from.
TEST(VideoPictures, TitlesAndMenuVideosOfAnInteractiveMediaFile)
{
    test::ScratchDir dir;
    const std::string examples = test::fixture("../../examples");
    const std::string out = dir.file("sample.kova");
    const test::ProcessResult run =
        test::runKovaMux({"-x", examples + "/project.xml", "-t", dir.file("work"), "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto file = MediaFileParser::create(out);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->parse(), 0);
    const std::vector<VideoPictures> videos = readVideoPictures(*file);
    std::vector<std::vector<std::uint32_t>> titles, menus;
    for (const VideoPictures& v : videos) (v.menu ? menus : titles).push_back(withoutEmpty(v.bytes));
    ASSERT_EQ(titles.size(), 2u);
    ASSERT_EQ(menus.size(), 4u);
    for (const char* source : {"sample.avi", "video_only.avi"}) {
        SCOPED_TRACE(source);
        EXPECT_NE(std::find(titles.begin(), titles.end(), probedSizes(examples + "/media/" + source)), titles.end());
    }
    for (const char* source :
         {"menu_main_en.avi", "menu_main_fr.avi", "menu_chapters_en.avi", "menu_chapters_fr.avi"}) {
        SCOPED_TRACE(source);
        EXPECT_NE(std::find(menus.begin(), menus.end(), probedSizes(examples + "/media/" + source)), menus.end());
    }
}

} // namespace
} // namespace kova
