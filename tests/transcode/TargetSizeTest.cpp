// Titles at a target size: three lengths at three sizes each, every title
// within 97 % to 100.5 % of its size and within its player's buffer (run by
// the reader of a few lines in VideoChunks.h over the chunk sizes); sizes the
// pictures or the player cannot take refused before any work, with the sizes
// that work; a video bit rate in two passes kept to, with the bits spent
// where the pictures need them; the progress of both passes; copied video,
// which cannot be sized.
#include "tests/support/TestSupport.h"
#include "tests/transcode/VideoChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::firstUnderflow;
using test::ProcessResult;
using test::runKovaMux;
using test::runProgram;
using test::ScratchDir;
using test::videoChunkSizes;

constexpr double kHomeBuffer = 1835008, kHomeRate = 8000000;
constexpr double kPortableBuffer = 655360, kPortableRate = 768000;

// A phone's clip: moving shapes, with a little grain or without, 320 x 240
// at 25 frames a second, with AAC sound (converted to MP3 at 192 kbit/s:
// 24000 bytes a second).
std::string makeClip(const ScratchDir& dir, int seconds, bool grain = true)
{
    const std::string d = std::to_string(seconds);
    const std::string path = dir.file("clip" + d + (grain ? "grain" : "") + ".mkv");
    const ProcessResult r =
        runProgram("ffmpeg", {"-nostdin",  "-v",
                              "error",     "-y",
                              "-threads",  "1",
                              "-f",        "lavfi",
                              "-i",        "testsrc2=s=320x240:r=25:d=" + d + (grain ? ",noise=alls=12:allf=t" : ""),
                              "-f",        "lavfi",
                              "-i",        "sine=frequency=440:sample_rate=48000:d=" + d,
                              "-c:v",      "libx264",
                              "-preset",   "ultrafast",
                              "-qp",       "0",
                              "-c:a",      "aac",
                              "-shortest", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return path;
}

std::int64_t fileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

double averageBitRate(const std::vector<std::uint32_t>& sizes, double frameRate)
{
    const double bytes = std::accumulate(sizes.begin(), sizes.end(), 0.0);
    return sizes.empty() ? 0 : bytes * 8 * frameRate / static_cast<double>(sizes.size());
}

// The frames a decoder gets out of the title, and what it complains of.
ProcessResult decodeAll(const std::string& path)
{
    return runProgram("ffmpeg", {"-nostdin", "-v", "error", "-c:v", "mpeg4", "-i", path, "-f", "null", "-"});
}

TEST(TargetSize, TitlesOfThreeLengthsAtThreeSizesComeOutWithinTheirBounds)
{
    ScratchDir dir;
    struct Size {
        int videoKbits; // what the video may take, kbit/s: the size follows from it
        const char* profile;
    };
    // From a little above the least bits a pixel to a rate the pictures can
    // just take at the finest quantizer.
    const Size sizes[] = {{150, "none"}, {600, "portable"}, {2500, "home"}};
    for (const int seconds : {3, 6, 12}) {
        const std::string clip = makeClip(dir, seconds);
        for (const Size& s : sizes) {
            const std::int64_t target = (s.videoKbits * 1000 / 8 + 24000) * static_cast<std::int64_t>(seconds);
            SCOPED_TRACE(std::to_string(seconds) + " s at " + std::to_string(target) + " bytes for " + s.profile);
            const std::string out = dir.file("out.avi");
            const ProcessResult run = runKovaMux({"--transcode", "--player-profile", s.profile, "--target-size",
                                                  std::to_string(target), "-r", clip, "-o", out});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << run.output;
            const std::int64_t size = fileSize(out);
            EXPECT_GE(size, target * 97 / 100);
            EXPECT_LE(size, target * 1005 / 1000);
            const std::vector<std::uint32_t> chunks = videoChunkSizes(out);
            EXPECT_EQ(chunks.size(), static_cast<std::size_t>(25 * seconds));
            const std::string profile = s.profile;
            if (profile != "none") {
                const bool portable = profile == "portable";
                EXPECT_EQ(firstUnderflow(chunks, portable ? kPortableBuffer : kHomeBuffer,
                                         portable ? kPortableRate : kHomeRate, 25),
                          -1);
            }
            const ProcessResult decode = decodeAll(out);
            EXPECT_EQ(decode.exitCode, 0);
            EXPECT_EQ(decode.output, "");
        }
    }
}

// The smallest and largest sizes a refusal names, read back from its text.
bool sizesNamed(const std::string& output, long long& smallest, long long& largest)
{
    const std::size_t at = output.find("; sizes from ");
    return at != std::string::npos &&
           std::sscanf(output.c_str() + at, "; sizes from %lld bytes (%*[^)]) to %lld bytes", &smallest, &largest) == 2;
}

TEST(TargetSize, SizesThePicturesOrThePlayerCannotTakeAreRefusedBeforeAnyWork)
{
    ScratchDir dir;
    // Without grain: the coarsest quantizer codes it in fewer bits than
    // the least the refusal asks for.
    const std::string clip = makeClip(dir, 4, false);
    const std::string out = dir.file("out.avi");
    struct Case {
        std::vector<std::string> options;
        std::string says;
    };
    const Case cases[] = {
        {{"--target-size", "100K"},
         "--target-size 100K (102400 bytes (100 KiB)) is too small for the pictures of " + clip +
             ": 0:04.0 of 320 x 240 pictures at 25 frames a second with the other tracks need at least "},
        {{"--target-size", "4M"},
         "--target-size 4M (4194304 bytes (4.0 MiB)) is more than a home player takes for 0:04.0 of 320 x 240 "
         "pictures at 25 frames a second: at 7200 kbit/s of video the title comes to "},
        {{"--player-profile", "portable", "--target-size", "1M"},
         "is more than a portable player takes for 0:04.0 of 320 x 240 pictures at 25 frames a second: at 691 "
         "kbit/s of video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args{"--transcode", "--progress-lines", "-r", clip, "-o", out};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        const ProcessResult run = runKovaMux(args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("ERROR: KOVAMUX_FAILUREFile: " + clip), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Nothing was decoded or written.
        EXPECT_EQ(run.output.find("PROGRESS"), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
        long long smallest = 0, largest = 0;
        ASSERT_TRUE(sizesNamed(run.output, smallest, largest)) << run.output;
        // 0.04 bit a pixel of video and 24000 bytes a second of sound,
        // with the headers and the index.
        const double least = (0.04 * 320 * 240 * 25 / 8 + 24000) * 4;
        EXPECT_GT(static_cast<double>(smallest), least);
        EXPECT_LT(static_cast<double>(smallest), least * 1.1);
        EXPECT_LT(smallest, largest);
    }
    // The sizes named work: a refusal names no size it would refuse, and
    // the smallest comes out within its bounds.
    long long smallest = 0, largest = 0;
    const ProcessResult refused = runKovaMux({"--transcode", "--target-size", "100K", "-r", clip, "-o", out});
    ASSERT_TRUE(sizesNamed(refused.output, smallest, largest)) << refused.output;
    const ProcessResult run =
        runKovaMux({"--transcode", "--target-size", std::to_string(smallest), "-r", clip, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GE(fileSize(out), smallest * 97 / 100);
    EXPECT_LE(fileSize(out), smallest * 1005 / 1000);
}

// Two seconds of moving shapes, then two of the same under heavy grain: a
// second pass knows what is coming and gives the grain the bits it needs,
// where one pass spends about evenly; it keeps to the average asked for.
TEST(TargetSize, TwoPassesKeepTheAverageBitRateAndSpendItWhereThePicturesNeedIt)
{
    ScratchDir dir;
    const std::string clip = dir.file("clean_then_grain.mkv");
    const ProcessResult made =
        runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_complex",
                              "testsrc2=s=320x240:r=25:d=2[a];testsrc2=s=320x240:r=25:d=2,noise=alls=40:allf=t[b];"
                              "[a][b]concat=n=2:v=1",
                              "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", clip});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    double graining[2] = {0, 0};
    for (const bool twoPass : {false, true}) {
        SCOPED_TRACE(twoPass ? "two passes" : "one pass");
        const std::string out = dir.file(twoPass ? "two.avi" : "one.avi");
        std::vector<std::string> args{"--transcode", "--video-bitrate", "600", "-v", clip, "-o", out};
        if (twoPass) args.insert(args.begin(), "--two-pass");
        const ProcessResult run = runKovaMux(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::uint32_t> chunks = videoChunkSizes(out);
        ASSERT_EQ(chunks.size(), 100u);
        if (twoPass) {
            EXPECT_NEAR(averageBitRate(chunks, 25), 600000, 600000 * 0.03);
        }
        EXPECT_EQ(firstUnderflow(chunks, kHomeBuffer, kHomeRate, 25), -1);
        const double all = std::accumulate(chunks.begin(), chunks.end(), 0.0);
        graining[twoPass] = std::accumulate(chunks.begin() + 50, chunks.end(), 0.0) / all;
        const ProcessResult decode = decodeAll(out);
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.output, "");
    }
    EXPECT_GT(graining[1], graining[0] + 0.1);
}

// The first pass is the first share of the percentage: it counts up while
// nothing is written yet, and the writing goes on from there to 100.
TEST(TargetSize, ProgressCountsBothPasses)
{
    ScratchDir dir;
    const std::string clip = makeClip(dir, 4);
    const ProcessResult run =
        runKovaMux({"--transcode", "--progress-lines", "--target-size", "200K", "-r", clip, "-o", dir.file("out.avi")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    std::string line;
    int last = -1, highestBeforeWriting = -1;
    while (std::getline(lines, line)) {
        int percent = 0;
        unsigned long long bytes = 0;
        if (std::sscanf(line.c_str(), "PROGRESS %d %llu", &percent, &bytes) != 2) continue;
        EXPECT_GE(percent, last) << line;
        last = percent;
        if (bytes == 0) highestBeforeWriting = percent;
    }
    EXPECT_GE(highestBeforeWriting, 25);
    EXPECT_LE(highestBeforeWriting, 30);
    EXPECT_EQ(last, 100);
}

// A still picture takes few bits even at the finest quantizer: its title
// stays smaller than a size the player could take, and a WARNING says so.
TEST(TargetSize, PicturesThatTakeFewerBitsAtTheFinestQuantizerAreSaidToMissTheSize)
{
    ScratchDir dir;
    const std::string still = dir.file("still.mkv");
    const ProcessResult made =
        runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=320x240:r=25:d=3",
                              "-c:v", "libx264", "-preset", "ultrafast", still});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string out = dir.file("out.avi");
    const ProcessResult run = runKovaMux({"--transcode", "--target-size", "2M", "-v", still, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_LT(fileSize(out), 2 << 20);
    EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + out + ": the title comes to "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("% of --target-size 2M: its pictures take no more bits even at the finest quantizer"),
              std::string::npos)
        << run.output;
}

// Files joined to the end of the title are part of its size: the video
// converted here takes what they leave.
TEST(TargetSize, JoinedTitlesAreCountedInTheSize)
{
    ScratchDir dir;
    const std::string clip = makeClip(dir, 3);
    const std::string part = dir.file("part.avi");
    ASSERT_EQ(runKovaMux({"--transcode", "-r", clip, "-o", part}).exitCode, 0);
    const std::int64_t target = fileSize(part) + 400000;
    const std::string out = dir.file("out.avi");
    const ProcessResult run =
        runKovaMux({"--transcode", "--target-size", std::to_string(target), "-r", clip, "-j", part, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GE(fileSize(out), target * 97 / 100);
    EXPECT_LE(fileSize(out), target * 1005 / 1000);
    EXPECT_EQ(videoChunkSizes(out).size(), 150u);
}

// MPEG-4 Part 2 video is copied as it is and cannot be sized: a size the
// title meets anyway gets a WARNING, another is refused with the advice to
// convert the video.
TEST(TargetSize, CopiedVideoCannotBeSized)
{
    ScratchDir dir;
    const std::string mpeg4 = dir.file("camera.avi");
    const ProcessResult made = runProgram("ffmpeg", {"-nostdin", "-v",    "error", "-y",
                                                     "-f",       "lavfi", "-i",    "testsrc2=s=320x240:r=25:d=3",
                                                     "-f",       "lavfi", "-i",    "sine=d=3:sample_rate=48000",
                                                     "-c:v",     "mpeg4", "-vtag", "XVID",
                                                     "-q:v",     "5",     "-c:a",  "libmp3lame",
                                                     "-b:a",     "128k",  mpeg4});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::int64_t size = fileSize(mpeg4);
    const std::string out = dir.file("out.avi");

    const ProcessResult met =
        runKovaMux({"--transcode", "--target-size", std::to_string(size), "-r", mpeg4, "-o", out});
    ASSERT_EQ(met.exitCode, 0) << met.output;
    EXPECT_NE(met.output.find("its video is copied as it is (MPEG-4 Part 2) and cannot be brought to a size"),
              std::string::npos)
        << met.output;
    EXPECT_NE(met.output.find("which meets --target-size"), std::string::npos) << met.output;

    const ProcessResult refused =
        runKovaMux({"--transcode", "--target-size", std::to_string(size / 2), "-r", mpeg4, "-o", out + "2"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("convert it to that size with --transcode --reencode-video"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(std::filesystem::exists(out + "2"));

    // Converted, it meets the size.
    const ProcessResult converted = runKovaMux(
        {"--transcode", "--reencode-video", "--target-size", std::to_string(size / 2), "-r", mpeg4, "-o", out});
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    EXPECT_GE(fileSize(out), size / 2 * 97 / 100);
    EXPECT_LE(fileSize(out), size / 2 * 1005 / 1000);
}

} // namespace
} // namespace kova
