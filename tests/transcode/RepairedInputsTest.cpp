// --transcode on files as recorders, downloads and damage leave them: a
// clock that restarts or wraps, noise in the middle, a file cut short, a
// track no decoder knows, chapters, MPEG-4 Part 2 with B-frames. Each input
// is made by ffmpeg in the test; each title is checked for what a person
// sees and hears (the flash of each second against its beep, the pictures
// kept) and for the WARNING that says what was repaired.
#include "tests/support/TestSupport.h"
#include "tests/transcode/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::ProcessResult;
using test::runKovaMux;
using test::runProgram;
using test::ScratchDir;

// Runs ffmpeg with the arguments and the output path; fails the test when
// it cannot make the file.
void ffmpeg(const std::vector<std::string>& args, const std::string& out)
{
    const ProcessResult r = test::runFfmpeg(args, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// Black pictures with a white flash for the first 0.12 s of every second,
// and a beep at the same times.
std::vector<std::string> flashesAndBeeps(double seconds, int rate = 25)
{
    const std::string d = std::to_string(seconds);
    const std::string size = "s=160x120:r=" + std::to_string(rate) + ":d=" + d;
    return {"-f", "lavfi",
            "-i", "color=black:" + size + "[b];color=white:" + size + "[w];[b][w]overlay=enable=lt(mod(t\\,1)\\,0.12)",
            "-f", "lavfi",
            "-i", "aevalsrc=if(lt(mod(t\\,1)\\,0.12)\\,0.5*sin(2*PI*880*t)\\,0):s=48000:d=" + d};
}

const std::vector<std::string> kH264 = test::joined({test::kH264, {"-g", "25"}});

struct Onsets {
    std::vector<double> flashes; // seconds of the first white picture of each flash
    std::vector<double> beeps;   // seconds of the first loud sample of each beep
    int pictures = 0;
};

// What a person sees and hears of a title: its pictures decoded small and
// grey, its first audio track decoded with silence for a late start.
Onsets onsets(const std::string& title, const ScratchDir& dir)
{
    Onsets o;
    const std::string video = dir.file("onsets.gray");
    const std::string audio = dir.file("onsets.pcm");
    runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-c:v", "mpeg4", "-i", title, "-map", "0:v:0", "-vf",
                          "scale=16:12,format=gray", "-f", "rawvideo", video});
    runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", title, "-map", "0:a:0", "-af",
                          "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "8000", "-f", "s16le", audio});
    const double probed = test::frameRateOf(title);
    const double fps = probed > 0 ? probed : 25;
    const std::vector<std::uint8_t> v = test::readWholeFile(video);
    o.pictures = static_cast<int>(v.size() / 192);
    bool lit = false;
    for (int i = 0; i < o.pictures; ++i) {
        int sum = 0;
        for (int k = 0; k < 192; ++k) sum += v[static_cast<std::size_t>(i) * 192 + static_cast<std::size_t>(k)];
        const bool on = sum / 192 > 128;
        if (on && !lit) o.flashes.push_back(i / fps);
        lit = on;
    }
    const std::vector<std::uint8_t> a = test::readWholeFile(audio);
    std::int64_t lastLoud = -100000;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        const auto s = static_cast<std::int16_t>(a[i] | (a[i + 1] << 8));
        const auto n = static_cast<std::int64_t>(i / 2);
        if (std::abs(s) > 3000) {
            if (n - lastLoud > 4000) o.beeps.push_back(static_cast<double>(n) / 8000);
            lastLoud = n;
        }
    }
    return o;
}

// Each flash from `from` seconds on has its beep within `tolerance` seconds
// (the beep's onset is found about 10 ms in; a flash or a beep lost at a
// cut end has no partner); the mean offset of the sound.
double expectInSync(const Onsets& o, double tolerance, double from = 0)
{
    double sum = 0;
    int pairs = 0;
    for (const double flash : o.flashes) {
        if (flash < from) continue;
        double nearest = 1e9;
        for (const double beep : o.beeps)
            if (std::abs(beep - 0.01 - flash) < std::abs(nearest)) nearest = beep - 0.01 - flash;
        if (std::abs(nearest) > 0.3) continue;
        EXPECT_NEAR(nearest, 0.0, tolerance) << "flash at " << flash;
        sum += nearest;
        ++pairs;
    }
    std::size_t beeps = 0;
    for (const double beep : o.beeps) beeps += beep >= from ? 1 : 0;
    EXPECT_GE(pairs, 1);
    EXPECT_GE(pairs + 1, static_cast<int>(std::min(beeps, o.flashes.size())));
    return pairs > 0 ? sum / pairs : 0;
}

int warnings(const std::string& output)
{
    int n = 0;
    for (std::size_t at = output.find("WARNING: "); at != std::string::npos; at = output.find("WARNING: ", at + 1)) ++n;
    return n;
}

// Bytes [from, from + count) overwritten with noise of a fixed seed.
void damage(const std::string& path, double at, std::size_t count)
{
    std::vector<std::uint8_t> d = test::readWholeFile(path);
    const auto from = static_cast<std::size_t>(static_cast<double>(d.size()) * at);
    std::uint32_t x = 12345;
    for (std::size_t i = from; i < from + count && i < d.size(); ++i) {
        x = x * 1103515245u + 12345u;
        d[i] = static_cast<std::uint8_t>(x >> 16);
    }
    test::writeWholeFile(path, d);
}

// The first share of the file's bytes, as a download that stopped.
void cut(const std::string& path, double share)
{
    std::vector<std::uint8_t> d = test::readWholeFile(path);
    d.resize(static_cast<std::size_t>(static_cast<double>(d.size()) * share));
    test::writeWholeFile(path, d);
}

TEST(RepairedInputs, ARestartingClockBecomesOneContinuousTitle)
{
    ScratchDir dir;
    // Three 2 s pieces of a recording whose clock starts at 0, 60 and 30 s.
    std::string pieces = "concat:";
    for (const char* offset : {"0", "60", "30"}) {
        const std::string piece = dir.file(std::string("piece") + offset + ".ts");
        const std::vector<std::string> args =
            test::joined({flashesAndBeeps(2), kH264, {"-c:a", "mp2", "-output_ts_offset", offset}});
        ASSERT_NO_FATAL_FAILURE(ffmpeg(args, piece));
        pieces += piece + "|";
    }
    pieces.pop_back();
    const std::string input = dir.file("restart.ts");
    ASSERT_NO_FATAL_FAILURE(ffmpeg({"-i", pieces, "-c", "copy", "-f", "mpegts"}, input));
    // The pieces as the recorder wrote them, one after the other.
    std::vector<std::uint8_t> joined;
    for (const char* offset : {"0", "60", "30"}) {
        const auto p = test::readWholeFile(dir.file(std::string("piece") + offset + ".ts"));
        joined.insert(joined.end(), p.begin(), p.end());
    }
    test::writeWholeFile(input, joined);

    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::regex jump("WARNING: KOVAMUX_WARNINGFile: " + std::regex_replace(input, std::regex("[.]"), "\\.") +
                          ": the recording's clock jumps from [0-9:.]+ to [0-9:.]+ at 00:00:0([24])\\.0[0-9]{2} of the "
                          "title; the pieces are joined into one continuous title");
    std::vector<std::string> at;
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), jump); it != std::sregex_iterator(); ++it)
        at.push_back((*it)[1].str());
    EXPECT_EQ(at, (std::vector<std::string>{"2", "4"})) << run.output;
    EXPECT_EQ(warnings(run.output), 2) << run.output;

    // All 150 pictures, a flash every second and its beep with it.
    const Onsets o = onsets(out, dir);
    EXPECT_EQ(o.pictures, 150);
    ASSERT_EQ(o.flashes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(o.flashes[i], static_cast<double>(i), 0.001);
    expectInSync(o, 0.025);
}

// A recording cut in the middle of a group of pictures, a second before the
// 90 kHz clock wraps at 2^33: the sound stays where it is without the wrap,
// and the pictures that cannot be decoded at the start are said.
TEST(RepairedInputs, AWrapInACutRecordingKeepsTheSoundInPlace)
{
    ScratchDir dir;
    double offsets[2] = {0, 0};
    for (int wrapped = 0; wrapped < 2; ++wrapped) {
        SCOPED_TRACE(wrapped ? "across the wrap" : "without a wrap");
        const std::string whole = dir.file("whole.ts");
        std::vector<std::string> args = flashesAndBeeps(4);
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-bf", "2", "-c:a", "mp2"});
        if (wrapped) args.insert(args.end(), {"-output_ts_offset", std::to_string(std::ldexp(1.0, 33) / 90000 - 2.3)});
        ASSERT_NO_FATAL_FAILURE(ffmpeg(args, whole));
        // The first fifth of the packets gone: the recording starts inside
        // its first group of pictures.
        std::vector<std::uint8_t> d = test::readWholeFile(whole);
        const std::size_t skip = d.size() / 188 / 5 * 188;
        const std::string input = dir.file(wrapped ? "wrapped.ts" : "plain.ts");
        test::writeWholeFile(input, std::vector<std::uint8_t>(d.begin() + static_cast<std::ptrdiff_t>(skip), d.end()));

        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + input +
                                  " stream 0: the file starts inside a group of pictures: its first "),
                  std::string::npos)
            << run.output;
        const Onsets o = onsets(out, dir);
        EXPECT_GE(o.flashes.size(), 2u);
        offsets[wrapped] = expectInSync(o, 0.015, 0.5);
    }
    EXPECT_NEAR(offsets[1], offsets[0], 0.003);
}

// An MP4 file cut by a stream copy keeps the pictures of its first group
// that come before its start, marked to be left out by its edit list: they
// are no damage.
TEST(RepairedInputs, AnEditThatStartsInsideAGroupOfPicturesIsNoDamage)
{
    ScratchDir dir;
    const std::string whole = dir.file("whole.mp4");
    const std::vector<std::string> args =
        test::joined({flashesAndBeeps(4), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-c:a", "aac"}});
    ASSERT_NO_FATAL_FAILURE(ffmpeg(args, whole));
    const std::string input = dir.file("edit.mp4");
    ASSERT_NO_FATAL_FAILURE(ffmpeg({"-ss", "0.5", "-i", whole, "-c", "copy"}, input));
    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(warnings(run.output), 0) << run.output;
    // Within a picture: the edit of the pictures starts on a frame, the
    // sound's a little apart from it.
    const Onsets o = onsets(out, dir);
    EXPECT_GE(o.flashes.size(), 3u);
    expectInSync(o, 0.04);
}

struct Damaged {
    const char* name;
    std::vector<std::string> codecs;
};

TEST(RepairedInputs, DamageIsSaidWithItsTimeAndThePicturesLost)
{
    const Damaged cases[] = {
        {"damaged.mkv", {"-c:a", "aac"}},
        {"damaged.ts", {"-c:a", "mp2"}},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string input = dir.file(c.name);
        std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=10",
                                      "-f", "lavfi", "-i", "sine=d=10:sample_rate=48000"};
        args.insert(args.end(), kH264.begin(), kH264.end());
        args.insert(args.end(), c.codecs.begin(), c.codecs.end());
        ASSERT_NO_FATAL_FAILURE(ffmpeg(args, input));
        damage(input, 0.4, 16384);

        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::smatch m;
        const std::regex said(
            "stream 0: the video is damaged from 00:00:0([3-5])\\.[0-9]{3} to 00:00:0[3-6]\\.[0-9]{3}: "
            "([0-9]+) picture\\(s\\) cannot be decoded whole");
        ASSERT_TRUE(std::regex_search(run.output, m, said)) << run.output;
        EXPECT_GE(std::stoi(m[2].str()), 5);
        EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + input + " stream 0: the video is damaged"),
                  std::string::npos);
        // The length is kept: the pictures lost are shown as the one before.
        EXPECT_EQ(onsets(out, dir).pictures, 250);
    }
}

// A file whose pictures are all gone after its header: nothing can be
// shown, and the run fails with the cause rather than write a title of
// broken pictures.
TEST(RepairedInputs, AFileWithNoPictureToShowFails)
{
    ScratchDir dir;
    const std::string input = dir.file("lost.mkv");
    const std::vector<std::string> args = test::joined({flashesAndBeeps(4), kH264, {"-c:a", "aac"}});
    ASSERT_NO_FATAL_FAILURE(ffmpeg(args, input));
    // Everything from a little into the first cluster on.
    std::vector<std::uint8_t> d = test::readWholeFile(input);
    const std::uint8_t cluster[] = {0x1F, 0x43, 0xB6, 0x75};
    const auto first = std::search(d.begin(), d.end(), std::begin(cluster), std::end(cluster));
    ASSERT_LT(first + 64, d.end());
    std::fill(first + 64, d.end(), 0);
    test::writeWholeFile(input, d);

    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
    EXPECT_EQ(run.exitCode, 6) << run.output;
    EXPECT_NE(run.output.find("File: " + input + " stream 0: none of its pictures can be decoded"), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

struct Cut {
    const char* name;
    std::vector<std::string> format;
    bool states; // the file states its length
};

TEST(RepairedInputs, AFileCutShortSaysHowMuchWasRecovered)
{
    const Cut cases[] = {
        {"cut.mp4", {"-c:a", "aac", "-movflags", "+faststart"}, true},
        {"cut.mkv", {"-c:a", "aac"}, true},
        {"cut.ts", {"-c:a", "mp2"}, false},
        {"cut.avi", {"-c:a", "libmp3lame"}, true},
    };
    for (const Cut& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string input = dir.file(c.name);
        std::vector<std::string> args = flashesAndBeeps(4);
        args.insert(args.end(), kH264.begin(), kH264.end());
        args.insert(args.end(), c.format.begin(), c.format.end());
        ASSERT_NO_FATAL_FAILURE(ffmpeg(args, input));
        cut(input, 0.5);

        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::regex said("WARNING: KOVAMUX_WARNINGFile: " + std::regex_replace(input, std::regex("[.]"), "\\.") +
                              " ended early \\(cut short\\); recovered 0:0([12]\\.[0-9])" +
                              (c.states ? " of 0:04\\.0\n" : "\n"));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.output, m, said)) << run.output;
        // What was recovered is in the title, in sync.
        const Onsets o = onsets(out, dir);
        EXPECT_NEAR(o.pictures / 25.0, std::stod(m[1].str()), 0.15);
        expectInSync(o, 0.03);
    }
}

TEST(RepairedInputs, AnMp4CutBeforeItsIndexIsRefusedWithThePlainCause)
{
    ScratchDir dir;
    const std::string input = dir.file("index_last.mp4");
    const std::vector<std::string> args = test::joined({flashesAndBeeps(4), kH264, {"-c:a", "aac"}});
    ASSERT_NO_FATAL_FAILURE(ffmpeg(args, input));
    cut(input, 0.5);
    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
    EXPECT_EQ(run.exitCode, 5) << run.output;
    EXPECT_NE(run.output.find("File: " + input +
                              ": FFmpeg's libraries cannot read it: the file ends before its "
                              "index: it was cut short, and an MP4 cannot be read without it"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(RepairedInputs, ATrackNoDecoderKnowsIsSkippedAndTheRestConverted)
{
    ScratchDir dir;
    const std::string made = dir.file("two_audio.mkv");
    const std::vector<std::string> args =
        test::joined({flashesAndBeeps(2),
                      {"-f", "lavfi", "-i", "sine=d=2", "-map", "0", "-map", "1", "-map", "2"},
                      kH264,
                      {"-c:a:0", "aac", "-c:a:1", "libmp3lame"}});
    ASSERT_NO_FATAL_FAILURE(ffmpeg(args, made));
    // The second track's codec named as no decoder knows it.
    std::vector<std::uint8_t> d = test::readWholeFile(made);
    std::string bytes(d.begin(), d.end());
    const std::size_t at = bytes.find("A_MPEG/L3");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 9, "A_KOVA/X9");
    const std::string input = dir.file("unknown_audio.mkv");
    test::writeWholeFile(input, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + input +
                              " stream 2 (audio track 2, codec unknown): no decoder knows this audio; the track is "
                              "skipped and the rest converted"),
              std::string::npos)
        << run.output;
    const ProcessResult streams =
        runProgram("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", out});
    EXPECT_EQ(streams.output, "video\naudio\n");
    expectInSync(onsets(out, dir), 0.03);
}

TEST(RepairedInputs, ChaptersAreSaidToBeLost)
{
    for (const char* name : {"chapters.mp4", "chapters.mkv"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::string meta = dir.file("chapters.txt");
        std::ofstream(meta) << ";FFMETADATA1\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=700\ntitle=One\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=700\nEND=1400\ntitle=Two\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1400\nEND=2000\ntitle=Three\n";
        const std::string input = dir.file(name);
        const std::vector<std::string> args = test::joined(
            {flashesAndBeeps(2), {"-i", meta, "-map", "0", "-map", "1", "-map_chapters", "2"}, kH264, {"-c:a", "aac"}});
        ASSERT_NO_FATAL_FAILURE(ffmpeg(args, input));
        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + input +
                                  ": 3 chapters are not kept: a title "
                                  "holds none"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(warnings(run.output), 1) << run.output;
    }
}

// MPEG-4 Part 2 with B-frames is copied as it is; a player's decoder gives
// each picture one frame late, and the sound is laid that much later.
TEST(RepairedInputs, CopiedBFramesKeepTheSoundWithThePictures)
{
    for (const char* bframes : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string(bframes) + " B-frames in a row");
        ScratchDir dir;
        const std::string input = dir.file("bframes.mkv");
        const std::vector<std::string> args =
            test::joined({flashesAndBeeps(4), {"-c:v", "mpeg4", "-q:v", "4", "-bf", bframes, "-c:a", "libmp3lame"}});
        ASSERT_NO_FATAL_FAILURE(ffmpeg(args, input));
        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("converted to MPEG-4"), std::string::npos) << run.output;
        // The title's first picture is shown as it starts; the delay holds
        // from the second one on.
        expectInSync(onsets(out, dir), 0.015, 0.5);
    }
}

TEST(RepairedInputs, AFifoIsRefusedAtOnceAsWithoutTranscode)
{
    ScratchDir dir;
    const std::string fifo = dir.file("pipe.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cause = "Cannot read " + fifo + ": it is a named pipe (FIFO), not a regular file; give a file";
    for (const auto& args : {std::vector<std::string>{"--transcode", "-r", fifo, "-o", dir.file("out.kova")},
                             std::vector<std::string>{"--transcode", "-v", fifo, "-o", dir.file("out.kova")},
                             std::vector<std::string>{"-r", fifo, "-o", dir.file("out.kova")}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ProcessResult run = runKovaMux(args);
        EXPECT_EQ(run.exitCode, 5) << run.output;
        EXPECT_NE(run.output.find(cause), std::string::npos) << run.output;
    }
}

TEST(RepairedInputs, AJoinThatIsNoTitleSaysToConvertItFirst)
{
    ScratchDir dir;
    const std::string title = dir.file("title.avi");
    ASSERT_NO_FATAL_FAILURE(
        ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-c:v", "mpeg4", "-vtag", "XVID"}, title));
    const std::string mp4 = dir.file("phone.mp4");
    const std::string h264 = dir.file("h264.avi");
    ASSERT_NO_FATAL_FAILURE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-c:v", "libx264"}, mp4));
    ASSERT_NO_FATAL_FAILURE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-c:v", "libx264"}, h264));
    struct Join {
        std::string file;
        std::string error;
        std::string cause;
    };
    const Join joins[] = {
        {mp4, "ERROR: KOVAMUX_INVALIDFILEFile: " + mp4 + " \n", "\nFile: " + mp4 + ": joins take titles"},
        {h264, "ERROR: KOVAMUX_INVALIDFORMATFile: " + h264 + " \n",
         "\nCause: the video (stream 0) has compression \"H264\" (H.264); joins take titles"},
    };
    for (const Join& j : joins) {
        SCOPED_TRACE(j.file);
        const ProcessResult run = runKovaMux({"--transcode", "-r", title, "-j", j.file, "-o", dir.file("out.kova")});
        EXPECT_NE(run.exitCode, 0);
        const std::size_t error = run.output.find(j.error);
        ASSERT_NE(error, std::string::npos) << run.output;
        EXPECT_NE(run.output.find(j.cause, error), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("(AVI files with MPEG-4 Part 2 video and MP3, MP2 or AC-3 audio), and --transcode "
                                  "converts the title's own inputs, not its joins. Convert the file first: kovamux "
                                  "--transcode -r \"" +
                                  j.file + "\""),
                  std::string::npos)
            << run.output;
    }
}

// Every reading of the input (the check whether it is taken as it is, the
// passes over its subtitle tracks and over its copied MP3, the conversion)
// goes through one opening of the file.
TEST(RepairedInputs, TheInputIsOpenedOnce)
{
    ASSERT_TRUE(test::toolInstalled("strace")) << "strace is needed (scripts/install-deps.sh)";
    ScratchDir dir;
    const std::string srt = dir.file("cues.srt");
    std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,200\nEins\n\n";
    const std::string input = dir.file("two_subtitles.mkv");
    const std::vector<std::string> args =
        test::joined({flashesAndBeeps(2),
                      {"-i", srt, "-i", srt, "-map", "0", "-map", "1", "-map", "1", "-map", "2", "-map", "3"},
                      kH264,
                      {"-c:a:0", "libmp3lame", "-c:a:1", "aac", "-c:s", "srt"}});
    ASSERT_NO_FATAL_FAILURE(ffmpeg(args, input));
    const std::string log = dir.file("opens.txt");
    // The leak check of a sanitizer build cannot run under a tracer.
    const ProcessResult run = runProgram("strace", {"-f", "-e", "trace=open,openat", "-o", log, "-E",
                                                    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", KOVAMUX_BIN,
                                                    "--transcode", "-r", input, "-o", dir.file("out.kova")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream lines(log);
    int opened = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"" + input + "\"") != std::string::npos) ++opened;
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace kova
