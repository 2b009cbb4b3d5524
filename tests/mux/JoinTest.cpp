// Files joined to the end of a title, through the kovamux program: every
// chunk of every part is kept, the audio is brought level with the video at
// each join, and the title passes the file tests and decodes. Remuxes without
// joins keep the bytes they had.
#include "mux/MpegHeader.h"
#include "tests/mux/MuxTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kova;
using namespace kova::test;

namespace {

// Output of kovamux for a title without joins, taken before joins kept every
// part: these must not change. Those with byte-stream audio longer
// than the video were taken again once such audio ended with a whole frame
// (before, its last frame was cut short at the video's end, which a decoder
// reports as an error). Those with AC-3 shorter than the video were taken
// again once it was padded with silent frames rather than zero bytes.
TEST(RemuxWithoutJoins, KeepsItsBytes)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::size_t size;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"frame-based MP3", {"-r", mediaFixture("av_xvid_mp3.avi")}, 445038, 0xd4c54c60f1b47ffbull},
        {"MP3 and AC-3 as byte streams",
         {"-r", mediaFixture("av_xvid_mp3_ac3_bytestream.avi")},
         505234,
         0xc60b043b6c64cc7dull},
        {"PCM", {"-r", mediaFixture("av_xvid_pcm.avi")}, 962554, 0xca303edb1225215eull},
        {"MP3 and AC-3 stored frame by frame",
         {"-r", mediaFixture("av_xvid_mp3_ac3.avi")},
         507556,
         0x589855d568112e5aull},
        {"MPEG-2 Layer III", {"-r", mediaFixture("my holiday.gvi")}, 168290, 0x7d5bdf7eccf55c92ull},
        {"elementary MP3 and AC-3",
         {"-v", mediaFixture("v_xvid.avi"), "-a", mediaFixture("mp3_cbr128_44k_stereo.mp3"), "-a",
          mediaFixture("ac3_48k_384k_stereo.ac3")},
         734506,
         0x645d001ee3e5db8cull},
        {"audio offsets",
         {"-v", mediaFixture("v_xvid.avi"), "-a", "o200", mediaFixture("av_xvid_mp3_bytestream.avi"), "-a", "#1",
          "o-300", mediaFixture("av_xvid_mp3.avi")},
         547254,
         0x972e4ae37f8eef8eull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir.file("out.avi")});
        ASSERT_EQ(runKovaMux(args).exitCode, 0);
        const auto bytes = readWholeFile(dir.file("out.avi"));
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(fnv1a64(bytes), c.digest);
    }
}

// --- joined titles ------------------------------------------------------------------------

bool commandExists(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A clip of 50 frames (2 s) with audio of another length, made by ffmpeg.
std::string makeClip(const ScratchDir& dir, const std::string& name, const std::string& audioCodec, double audioSeconds)
{
    const std::string path = dir.file(name);
    const std::string command =
        "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
        "-f lavfi -i 'sine=frequency=523:sample_rate=48000:duration=" +
        std::to_string(audioSeconds) + "' -c:v mpeg4 -vtag XVID -g 12 -b:v 200k " + audioCodec +
        " -ac 2 -avoid_negative_ts disabled -fflags +bitexact -flags:v +bitexact -flags:a +bitexact '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// A silent MPEG audio frame in the format of `like`: a valid header, then zero bytes.
bool isSilentFrameLike(const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& like)
{
    MpegFrameHeader h;
    if (!parseMpegHeader(frame.data(), frame.size(), h) || static_cast<std::size_t>(h.frameLength) != frame.size())
        return false;
    if (frame[0] != like[0] || (frame[1] | 1) != (like[1] | 1) || (frame[2] & ~2) != (like[2] & ~2)) return false;
    return std::all_of(frame.begin() + 4, frame.end(), [](std::uint8_t b) { return b == 0; });
}

std::size_t findFrom(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle, std::size_t from)
{
    if (from >= hay.size()) return hay.size();
    auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), needle.begin(), needle.end());
    return static_cast<std::size_t>(it - hay.begin());
}

// What ffprobe reports while it decodes every audio frame of a file.
std::string decodeComplaints(const std::string& path, const ScratchDir& dir)
{
    const std::string log = dir.file("decode.txt");
    const std::string command =
        "ffprobe -v error -select_streams a -count_frames -show_entries stream=nb_read_frames '" + path +
        "' >/dev/null 2>'" + log + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const auto text = readWholeFile(log);
    return std::string(text.begin(), text.end());
}

struct JoinCase {
    const char* name;
    std::string input; // a name made by makeClip: see below
    bool frameBased;
    bool audioShorter;
    bool fileTestsAcceptAudio; // the file tests refuse PCM audio
    bool silentFrames = false; // padded with whole silent frames (AC-3), not zero bytes
};

TEST(JoinedTitle, KeepsEveryPartAndLevelsTheAudioAtEachJoin)
{
    // The decode check needs the tools; they are installed with the build's dependencies.
    ASSERT_TRUE(commandExists("ffmpeg")) << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(commandExists("ffprobe")) << "ffprobe is not installed (scripts/install-deps.sh installs it)";

    const JoinCase cases[] = {
        {"frame-based MP3, audio longer than the video", mediaFixture("av_xvid_mp3.avi"), true, false, true},
        {"frame-based MP3, audio shorter than the video", "short_mp3.avi", true, true, true},
        {"AC-3, audio longer than the video", "long_ac3.avi", false, false, true, true},
        {"MP3 as a byte stream, audio longer than the video", mediaFixture("av_xvid_mp3_bytestream.avi"), false, false,
         true},
        {"PCM, audio shorter than the video", mediaFixture("av_xvid_pcm.avi"), false, true, false},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string input = c.input;
        if (input == "short_mp3.avi") input = makeClip(dir, input, "-c:a libmp3lame -b:a 128k -ar 44100", 1.5);
        if (input == "long_ac3.avi") input = makeClip(dir, input, "-c:a ac3 -b:a 192k", 2.3);
        const std::string out = dir.file("joined.avi");
        const auto run =
            runKovaMux({"-v", input, "-a", "(Audio-en-US;02)", input, "-j", input, "-j", input, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Creating Index..."), std::string::npos);

        const OutputFile in = readOutput(input);
        const OutputFile joined = readOutput(out);
        ASSERT_TRUE(in.state && joined.state);

        // Every video chunk of every part, byte for byte and in order.
        const auto inVideo = in.ofStream(0);
        const auto outVideo = joined.ofStream(0);
        ASSERT_EQ(outVideo.size(), 3 * inVideo.size());
        for (std::size_t i = 0; i < outVideo.size(); ++i)
            ASSERT_EQ(outVideo[i].data, inVideo[i % inVideo.size()].data) << "video chunk " << i;
        const StreamHeader* vh = joined.state->streamHeader(0);
        const StreamHeader* ah = joined.state->streamHeader(1);
        ASSERT_TRUE(vh && ah && vh->rate && ah->rate);
        const double frame = static_cast<double>(vh->scale) / vh->rate;
        const double partVideo = static_cast<double>(inVideo.size()) * frame;

        // The audio: where each part begins, and what lies between.
        std::vector<double> partStart; // seconds on the audio timeline
        if (c.frameBased) {
            const auto inAudio = in.ofStream(1);
            const auto outAudio = joined.ofStream(1);
            ASSERT_FALSE(inAudio.empty());
            const double audioFrame = static_cast<double>(ah->scale) / ah->rate;
            std::size_t pos = 0;
            for (int part = 0; part < 3; ++part) {
                ASSERT_LT(pos, outAudio.size());
                ASSERT_EQ(outAudio[pos].data, inAudio[0].data) << "part " << part << " starts with its first frame";
                partStart.push_back(static_cast<double>(pos) * audioFrame);
                // Its own frames, in order, as many as fit ...
                std::size_t n = 0;
                while (pos < outAudio.size() && n < inAudio.size() && outAudio[pos].data == inAudio[n].data) {
                    ++pos;
                    ++n;
                }
                // ... then silence of the same format where the audio was short.
                std::size_t silent = 0;
                while (pos < outAudio.size() && isSilentFrameLike(outAudio[pos].data, inAudio[0].data)) {
                    ++pos;
                    ++silent;
                }
                if (part == 2) {
                    EXPECT_EQ(n, inAudio.size()) << "the last part keeps all its frames";
                    EXPECT_EQ(pos, outAudio.size());
                } else if (c.audioShorter) {
                    EXPECT_EQ(n, inAudio.size());
                    EXPECT_GT(silent, 0u);
                } else {
                    EXPECT_LT(n, inAudio.size()) << "frames past the video's end are cut";
                    EXPECT_EQ(silent, 0u);
                }
            }
        } else {
            ASSERT_EQ(ah->scale, 1u);
            const auto inAudio = in.bytesOf(1);
            std::vector<std::size_t> chunkEnds;
            for (const auto& chunk : in.ofStream(1))
                chunkEnds.push_back((chunkEnds.empty() ? 0 : chunkEnds.back()) + chunk.data.size());
            const auto outAudio = joined.bytesOf(1);
            // AC-3 is levelled in whole frames: the nearest to the video's end.
            const std::size_t frameBytes = in.ofStream(1).front().data.size();
            const double level = c.silentFrames ? static_cast<double>(frameBytes) / 2 : 3.0;
            const std::vector<std::uint8_t> head(inAudio.begin(),
                                                 inAudio.begin() + std::min<std::size_t>(inAudio.size(), 4096));
            std::size_t pos = 0;
            for (int part = 0; part < 3; ++part) {
                const std::size_t start = findFrom(outAudio, head, pos);
                ASSERT_EQ(start, pos) << "part " << part << " follows the one before without a gap";
                partStart.push_back(static_cast<double>(start) / ah->rate);
                EXPECT_LE(std::abs(static_cast<double>(start) - part * partVideo * ah->rate), level)
                    << "part " << part << " begins where the video's part begins, to the sample "
                    << "(to the nearest frame for AC-3)";
                const std::size_t next = part < 2 ? findFrom(outAudio, head, start + 1) : outAudio.size();
                ASSERT_LE(next, outAudio.size());
                // Its own bytes, as many as fit, then zero bytes, or whole
                // silent frames for AC-3. The last part ends as a title
                // does: cut in periods, then padded.
                std::size_t n = 0;
                while (start + n < next && n < inAudio.size() && outAudio[start + n] == inAudio[n]) ++n;
                if (c.silentFrames) {
                    // A silent frame shares its first header bytes with the frame it stands for.
                    const auto kept = std::upper_bound(chunkEnds.begin(), chunkEnds.end(), n);
                    n = kept == chunkEnds.begin() ? 0 : *(kept - 1);
                    ASSERT_EQ((next - start - n) % frameBytes, 0u) << "part " << part << ": whole silent frames";
                    for (std::size_t at = start + n; at < next; at += frameBytes)
                        EXPECT_TRUE(outAudio[at] == 0x0B && outAudio[at + 1] == 0x77)
                            << "part " << part << ": a silent frame at byte " << at;
                } else {
                    EXPECT_TRUE(std::all_of(outAudio.begin() + static_cast<std::ptrdiff_t>(start + n),
                                            outAudio.begin() + static_cast<std::ptrdiff_t>(next),
                                            [](std::uint8_t b) { return b == 0; }))
                        << "part " << part << ": padding is zero bytes";
                }
                if (part < 2 && c.audioShorter) {
                    EXPECT_EQ(n, inAudio.size());
                } else if (part < 2) {
                    // Cut between two of its frames, so no frame is broken.
                    EXPECT_LT(n, inAudio.size());
                    EXPECT_TRUE(std::binary_search(chunkEnds.begin(), chunkEnds.end(), n)) << n;
                }
                pos = next;
            }
        }
        // At every join the audio is within one video frame of the video.
        for (int part = 1; part < 3; ++part)
            EXPECT_LT(std::abs(partStart[static_cast<std::size_t>(part)] - part * partVideo), frame)
                << "join " << part << ": audio at " << partStart[static_cast<std::size_t>(part)] << " s, video at "
                << part * partVideo << " s";

        // The file tests pass (the audio track is named), and the audio decodes.
        if (c.fileTestsAcceptAudio) {
            const int rc = std::system((std::string(KMFCHECK_BIN) + " '" + out + "' > /dev/null").c_str());
            EXPECT_EQ(WEXITSTATUS(rc), 0) << "kmfcheck on " << out;
        }
        const std::string complaints = decodeComplaints(out, dir);
        EXPECT_EQ(complaints, "");
    }
}

// A clip of 2 s of pictures of that size and frame rate, made by ffmpeg.
std::string makePictures(const ScratchDir& dir, const std::string& name, const std::string& size,
                         const std::string& rate)
{
    const std::string path = dir.file(name);
    const ProcessResult r = runProgram("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                                  "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=2",
                                                  "-c:v", "mpeg4", "-vtag", "XVID", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return path;
}

std::vector<std::string> entriesIn(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A title shows one picture size at one frame rate, those of its header: a
// join file of another is refused before anything is written, naming both.
TEST(JoinedTitle, FileOfAnotherPictureSizeOrFrameRateIsRefused)
{
    ScratchDir inputs;
    const std::string title = makePictures(inputs, "title.avi", "640x360", "25");
    struct Case {
        const char* what;
        std::string option; // how the title is given
        std::string join;
        std::string cause; // "<join>" for its path
    };
    const Case cases[] = {
        {"smaller pictures", "-v", makePictures(inputs, "small.avi", "320x240", "25"),
         "The join file <join> has pictures of 320x240, the title 640x360: a title has one picture size; join only "
         "files of 640x360"},
        {"smaller pictures, the title by -r", "-r", inputs.file("small.avi"),
         "The join file <join> has pictures of 320x240, the title 640x360: a title has one picture size; join only "
         "files of 640x360"},
        {"pictures of the same width only", "-v", makePictures(inputs, "taller.avi", "640x480", "25"),
         "The join file <join> has pictures of 640x480, the title 640x360: a title has one picture size; join only "
         "files of 640x360"},
        {"another frame rate", "-v", makePictures(inputs, "thirty.avi", "640x360", "30"),
         "The join file <join> runs at 30 frames per second, the title at 25: a title has one frame rate; join only "
         "files of 25 frames per second"},
        {"a frame rate of a fraction", "-v", makePictures(inputs, "ntsc.avi", "640x360", "30000/1001"),
         "The join file <join> runs at 29.97 frames per second, the title at 25: a title has one frame rate; join "
         "only files of 25 frames per second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir output;
        const ProcessResult r = runKovaMux({c.option, title, "-j", title, "-j", c.join, "-o", output.file("out.avi")});
        EXPECT_EQ(r.exitCode, KOVAMUX_INVALIDFORMAT) << r.output;
        std::string cause = c.cause;
        cause.replace(cause.find("<join>"), 6, c.join);
        EXPECT_NE(r.output.find("\nERROR: KOVAMUX_INVALIDFORMATFile: " + c.join + " \n\n" + cause + "\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - cause.size() - 1), cause + "\n");
        // Refused before writing: not even a temporary file.
        EXPECT_EQ(entriesIn(output), std::vector<std::string>{});
    }
    // The same size and rate still join.
    ScratchDir output;
    const ProcessResult same = runKovaMux({"-v", title, "-j", title, "-o", output.file("out.avi")});
    EXPECT_EQ(same.exitCode, 0) << same.output;
    EXPECT_EQ(entriesIn(output), std::vector<std::string>{"out.avi"});
}

} // namespace
