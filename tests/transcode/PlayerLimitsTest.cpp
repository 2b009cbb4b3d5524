// Titles a player can play: hard inputs made in the test (grain as noise of
// several strengths, a cut from black to noise, a still picture) converted
// at the default profile and for the portable player; a reader of a few
// lines (VideoChunks.h) runs the player's buffer over the chunk sizes of
// each output.
// kmfcheck --bitrate finds the underflow of a title made without limits;
// copied MPEG-4 Part 2 video that breaks the limits is warned about and
// converted on request.
#include "tests/support/TestSupport.h"
#include "tests/transcode/ConversionTestSupport.h"
#include "tests/transcode/VideoChunks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

struct Profile {
    const char* name;
    double bufferBits;
    double bitRate;
    int maxWidth, maxHeight;
};
const Profile kHome{"home", 1835008, 8000000, 720, 576};
const Profile kPortable{"portable", 655360, 768000, 352, 288};

// Two seconds at 25 frames a second, 480 x 360 (larger than a portable
// player shows), each made by ffmpeg's filters, coded without loss.
struct Input {
    const char* name;
    const char* filter;
};
const Input kHardInputs[] = {
    {"grain_light", "color=c=gray:s=480x360:r=25:d=2,noise=alls=15:allf=t"},
    {"grain_heavy", "color=c=gray:s=480x360:r=25:d=2,noise=alls=45:allf=t"},
    {"noise", "color=c=gray:s=480x360:r=25:d=2,noise=alls=100:allf=t"},
    // One second of black, then noise at once.
    {"cut", "color=c=black:s=480x360:r=25:d=1[a];color=c=gray:s=480x360:r=25:d=1,noise=alls=60:allf=t[b];"
            "[a][b]concat=n=2:v=1"},
    // A still picture full of detail: the same noise in every frame.
    {"still", "color=c=gray:s=480x360:r=25:d=2,noise=alls=80"},
};
// A picture of an ordinary kind: shapes and colours that move.
const Input kPlain{"plain", "testsrc2=s=640x360:r=25:d=4"};

class Inputs : public test::InputSet {
public:
    static Inputs& get()
    {
        static Inputs inputs;
        return inputs;
    }
    // The input made from one of the filters above.
    std::string clip(const std::string& name) const { return file(name + ".mkv"); }

private:
    Inputs()
    {
        std::vector<Input> all(std::begin(kHardInputs), std::end(kHardInputs));
        all.push_back(kPlain);
        for (const Input& in : all)
            make(std::string(in.name) + ".mkv",
                 {"-filter_complex", in.filter, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
        // MPEG-4 Part 2 at the finest quantizer, as a camera of old might
        // have written it: far beyond what a player takes.
        make("mpeg4_noise.avi",
             {"-filter_complex", kHardInputs[2].filter, "-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "1"});
    }
};

std::string probe(const std::string& path, const std::string& entries)
{
    return runProgram("ffprobe",
                      {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of", "csv=p=0", path})
        .output;
}

double averageBitRate(const std::vector<std::uint32_t>& sizes, double frameRate)
{
    double bytes = 0;
    for (std::uint32_t s : sizes) bytes += s;
    return sizes.empty() ? 0 : bytes * 8 * frameRate / static_cast<double>(sizes.size());
}

TEST(PlayerLimits, HardInputsConvertedStayWithinTheBufferOfTheirPlayer)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    struct Setting {
        const Profile* profile;
        std::vector<std::string> options;
    };
    const Setting settings[] = {
        {&kHome, {}},
        {&kPortable, {"--player-profile", "portable"}},
        {&kHome, {"--video-quality", "2"}},
        // More than the player takes: held to its bit rate.
        {&kHome, {"--video-bitrate", "20000"}},
        {&kPortable, {"--player-profile", "portable", "--video-bitrate", "700"}},
    };
    for (const Setting& setting : settings) {
        const Profile* profile = setting.profile;
        for (const Input& input : kHardInputs) {
            std::string options;
            for (const std::string& o : setting.options) options += " " + o;
            SCOPED_TRACE(std::string(input.name) + " for " + profile->name + options);
            ScratchDir dir;
            const std::string out = dir.file("out.avi");
            std::vector<std::string> args{"--transcode", "-v", in.clip(input.name), "-o", out};
            args.insert(args.begin(), setting.options.begin(), setting.options.end());
            const ProcessResult run = runKovaMux(args);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const std::vector<std::uint32_t> sizes = videoChunkSizes(out);
            EXPECT_EQ(sizes.size(), 50u);
            EXPECT_EQ(firstUnderflow(sizes, profile->bufferBits, profile->bitRate, 25), -1);
            // Pictures that fit the player, and a stream that decodes.
            int width = 0, height = 0;
            ASSERT_EQ(std::sscanf(probe(out, "stream=width,height").c_str(), "%d,%d", &width, &height), 2);
            EXPECT_LE(width, profile->maxWidth);
            EXPECT_LE(height, profile->maxHeight);
            const ProcessResult decode =
                runProgram("ffmpeg", {"-nostdin", "-v", "error", "-c:v", "mpeg4", "-i", out, "-f", "null", "-"});
            EXPECT_EQ(decode.exitCode, 0);
            EXPECT_EQ(decode.output, "");
            // Pictures left out are said so.
            std::size_t empty = 0;
            for (std::uint32_t s : sizes) empty += s == 0;
            EXPECT_EQ(empty > 0, run.output.find("left out") != std::string::npos) << run.output;
        }
    }
}

// Where the pictures fit the buffer at the quantizer asked for, the limits
// change nothing: the title is the one made without them, byte for byte.
TEST(PlayerLimits, PicturesThatFitAreCodedAsWithoutLimits)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    std::vector<std::vector<std::uint8_t>> titles;
    for (const char* profile : {"home", "none"}) {
        const std::string out = dir.file(std::string(profile) + ".avi");
        const ProcessResult run =
            runKovaMux({"--transcode", "--player-profile", profile, "-v", in.clip(kPlain.name), "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << run.output;
        titles.push_back(test::readWholeFile(out));
    }
    EXPECT_FALSE(titles[0].empty());
    EXPECT_TRUE(titles[0] == titles[1]);
}

// An average bit rate asked for is kept to (within a tenth, on a picture the
// coarsest quantizer does not limit), and one beyond the player is held to
// the player's, with a WARNING.
TEST(PlayerLimits, AnAverageBitRateIsKeptWithinThePlayersLimits)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    struct Case {
        std::vector<std::string> options;
        double expected; // bit/s
        bool held;       // the WARNING that the player takes less
    };
    const Case cases[] = {
        {{"--video-bitrate", "400"}, 400000, false},
        {{"--video-bitrate", "1500"}, 1500000, false},
        {{"--player-profile", "portable", "--video-bitrate", "600"}, 600000, false},
        {{"--player-profile", "portable", "--video-bitrate", "3000"}, 768000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        ScratchDir dir;
        const std::string out = dir.file("out.avi");
        std::vector<std::string> args{"--transcode", "-v", in.clip(kPlain.name), "-o", out};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        const ProcessResult run = runKovaMux(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("is more than a portable player takes; the video is encoded at 768 kbit/s") !=
                      std::string::npos,
                  c.held)
            << run.output;
        const std::vector<std::uint32_t> sizes = videoChunkSizes(out);
        ASSERT_EQ(sizes.size(), 100u);
        EXPECT_NEAR(averageBitRate(sizes, 25), c.expected, c.expected / 10);
        const Profile& profile = c.options.front() == "--player-profile" ? kPortable : kHome;
        EXPECT_EQ(firstUnderflow(sizes, profile.bufferBits, profile.bitRate, 25), -1);
    }
}

TEST(PlayerLimits, KmfcheckFindsTheUnderflowOfATitleMadeWithoutLimits)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string unbounded = dir.file("none.avi");
    const std::string bounded = dir.file("home.avi");
    ASSERT_EQ(runKovaMux({"--transcode", "--player-profile", "none", "--video-quality", "2", "-v",
                          in.clip("grain_heavy"), "-o", unbounded})
                  .exitCode,
              0);
    ASSERT_EQ(runKovaMux({"--transcode", "--video-quality", "2", "-v", in.clip("grain_heavy"), "-o", bounded}).exitCode,
              0);
    // The reader here agrees with what kmfcheck finds.
    const long underflow = firstUnderflow(videoChunkSizes(unbounded), kHome.bufferBits, kHome.bitRate, 25);
    ASSERT_GE(underflow, 0);
    ASSERT_EQ(firstUnderflow(videoChunkSizes(bounded), kHome.bufferBits, kHome.bitRate, 25), -1);

    const ProcessResult failed = runProgram(KMFCHECK_BIN, {"--bitrate", unbounded});
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    char expected[96];
    std::snprintf(expected, sizeof expected, "underflows at %.3f s, picture %ld:", underflow / 25.0, underflow);
    EXPECT_NE(failed.output.find(expected), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("Result: all 18 tests passed; the video buffer underflows in 1 stream."),
              std::string::npos)
        << failed.output;

    const ProcessResult json = runProgram(KMFCHECK_BIN, {"--json", "--bitrate", unbounded});
    EXPECT_EQ(json.exitCode, 1);
    const nlohmann::json report = nlohmann::json::parse(json.output);
    EXPECT_FALSE(report["passed"].get<bool>());
    EXPECT_EQ(report["failedTests"], 0);
    const nlohmann::json& stream = report["bitrate"]["streams"].at(0);
    EXPECT_EQ(report["bitrate"]["profile"], "home");
    EXPECT_FALSE(stream["holds"].get<bool>());
    EXPECT_EQ(stream["underflow"]["picture"], underflow);
    EXPECT_EQ(stream["pictures"], 50);
    EXPECT_GT(stream["averageBitRate"].get<double>(), kHome.bitRate);

    const ProcessResult passed = runProgram(KMFCHECK_BIN, {"--bitrate", bounded});
    EXPECT_EQ(passed.exitCode, 0) << passed.output;
    EXPECT_NE(passed.output.find("passed  the video buffer model holds"), std::string::npos) << passed.output;
    // The same title for a portable player: too much.
    EXPECT_EQ(runProgram(KMFCHECK_BIN, {"--bitrate", "--player-profile", "portable", bounded}).exitCode, 1);
    // Without --bitrate the report is the one it always was.
    const ProcessResult plain = runProgram(KMFCHECK_BIN, {unbounded});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.output.find("Bit rate"), std::string::npos);
    EXPECT_EQ(runProgram(KMFCHECK_BIN, {"--bitrate", "--player-profile", "pocket", bounded}).exitCode, 1);
}

TEST(PlayerLimits, CopiedVideoBeyondThePlayerIsWarnedAboutAndConvertedOnRequest)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string mpeg4 = in.file("mpeg4_noise.avi");
    const long underflow = firstUnderflow(videoChunkSizes(mpeg4), kHome.bufferBits, kHome.bitRate, 25);
    ASSERT_GE(underflow, 0);

    const std::string copied = dir.file("copied.avi");
    const ProcessResult copy = runKovaMux({"--transcode", "-v", mpeg4, "-o", copied});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    char when[64];
    std::snprintf(when, sizeof when, "runs dry at %.3f s (picture %ld)", underflow / 25.0, underflow);
    EXPECT_NE(copy.output.find(when), std::string::npos) << copy.output;
    EXPECT_NE(copy.output.find("--reencode-video"), std::string::npos) << copy.output;
    EXPECT_EQ(videoChunkSizes(copied), videoChunkSizes(mpeg4));

    // Without limits nothing is said.
    const ProcessResult unbounded =
        runKovaMux({"--transcode", "--player-profile", "none", "-v", mpeg4, "-o", dir.file("unbounded.avi")});
    EXPECT_EQ(unbounded.exitCode, 0);
    EXPECT_EQ(unbounded.output.find("runs dry"), std::string::npos) << unbounded.output;

    const std::string converted = dir.file("converted.avi");
    const ProcessResult again = runKovaMux({"--transcode", "--reencode-video", "-v", mpeg4, "-o", converted});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("runs dry"), std::string::npos) << again.output;
    const std::vector<std::uint32_t> sizes = videoChunkSizes(converted);
    EXPECT_EQ(sizes.size(), 50u);
    EXPECT_NE(sizes, videoChunkSizes(mpeg4));
    EXPECT_EQ(firstUnderflow(sizes, kHome.bufferBits, kHome.bitRate, 25), -1);
}

} // namespace
} // namespace kova
