// --transcode: files of other kinds (H.264 with AAC in MP4 and Matroska,
// Motion JPEG and PCM in AVI, high frame rates and sizes) made by ffmpeg in
// the test, converted into titles that pass the file tests, decode to their
// end and keep their length and their sync; what a title holds already is
// copied byte for byte; text subtitle tracks are drawn at the times a
// SubRip file would give; bad inputs are refused with FFmpeg's reason.
#include "tests/mux/MuxTestSupport.h"
#include "tests/support/FileTestReport.h"
#include "subtitles/SubtitlePacket.h"
#include "tests/support/TestSupport.h"
#include "tests/transcode/ConversionTestSupport.h"
#include "transcode/LanguageCodes.h"
#include "transcode/SilentAc3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::convertWithoutWarnings;
using test::probe;
using test::ProcessResult;
using test::runKovaMux;
using test::runProgram;
using test::ScratchDir;

// The inputs, made once for all tests.
class Inputs : public test::InputSet {
public:
    static Inputs& get()
    {
        static Inputs inputs;
        return inputs;
    }

private:
    Inputs()
    {
        std::ofstream(dir_.file("cues.srt")) << "1\n00:00:00,500 --> 00:00:01,200\nErste Zeile\n\n"
                                                "2\n00:00:01,400 --> 00:00:01,900\nZweite Zeile\nmit zwei\n\n";
        const std::string srt = dir_.file("cues.srt");
        auto video = [](const std::string& size, const std::string& rate, const std::string& seconds) {
            return std::vector<std::string>{"-f", "lavfi", "-i",
                                            "testsrc=size=" + size + ":rate=" + rate + ":duration=" + seconds};
        };
        auto audio = [](int sampleRate, const std::string& seconds) {
            return std::vector<std::string>{"-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=" + std::to_string(sampleRate) +
                                                ":duration=" + seconds};
        };
        auto make = [this](const std::string& out, const std::vector<std::vector<std::string>>& parts) {
            InputSet::make(out, test::joined(parts));
        };
        const std::vector<std::string>& h264 = test::kH264;
        make("h264_aac.mp4", {video("320x240", "25", "2"), audio(44100, "2"), h264, {"-c:a", "aac", "-ac", "2"}});
        make("h264_aac51_srt.mkv", {video("320x240", "24", "2"),
                                    audio(48000, "2"),
                                    {"-i", srt},
                                    h264,
                                    {"-c:a", "aac", "-ac", "6", "-c:s", "srt", "-metadata:s:s:0", "language=ger",
                                     "-metadata:s:a:0", "language=eng"}});
        make("mjpeg_pcm.avi", {video("176x144", "15", "2"), audio(11025, "2"), {"-c:v", "mjpeg", "-c:a", "pcm_u8"}});
        make("mpeg4_pcm.avi",
             {video("176x144", "15", "2"), audio(32000, "2"), {"-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "pcm_s16le"}});
        make("h264_mp3.avi",
             {video("176x144", "15", "2"), audio(32000, "2"), h264, {"-c:a", "libmp3lame", "-b:a", "64k"}});
        make("hd50.mp4", {video("1280x720", "50", "1"), audio(48000, "1"), h264, {"-c:a", "aac"}});
        // Audio half a second after the pictures: the MP4 file says so with an edit list.
        make("late_audio.mp4", {video("320x240", "25", "2"),
                                {"-itsoffset", "0.5"},
                                audio(44100, "1.5"),
                                h264,
                                {"-c:a", "aac", "-ac", "1"}});
        make("mpeg4_mp3.mp4", {video("320x240", "25", "2"),
                               audio(48000, "2"),
                               {"-c:v", "mpeg4", "-q:v", "5"},
                               {"-c:a", "libmp3lame", "-b:a", "128k"}});
        make("h264_ac3.mkv", {video("320x240", "25", "2"), audio(48000, "2"), h264, {"-c:a", "ac3", "-ac", "6"}});
        // MPEG-4 Part 2 with B-frames, stored in decoding order.
        make("mpeg4_bframes.mp4", {video("320x240", "25", "2"),
                                   audio(48000, "2"),
                                   {"-c:v", "mpeg4", "-bf", "1", "-q:v", "4", "-c:a", "libmp3lame"}});
        // MPEG-1 Layer II in MP4, which names every MPEG audio layer MP3.
        make("mpeg4_mp2.mp4", {video("320x240", "25", "2"),
                               audio(48000, "2"),
                               {"-c:v", "mpeg4", "-q:v", "5"},
                               {"-c:a", "mp2", "-ac", "1", "-b:a", "384k"}});
        // Audio that is copied, half a second after the pictures or before them
        // (a tone that begins 0.8 s into the audio, so that the shift shows).
        auto lateTone = [](int sampleRate, const char* onset = "0.8") {
            return std::vector<std::string>{"-f", "lavfi", "-i",
                                            "aevalsrc=if(gte(t\\," + std::string(onset) +
                                                ")\\,0.3*sin(2*PI*440*t)\\,0):s=" + std::to_string(sampleRate) +
                                                ":d=2.5"};
        };
        make("late_mp3.mkv", {video("320x240", "25", "2"),
                              {"-itsoffset", "0.5"},
                              audio(48000, "1.5"),
                              h264,
                              {"-c:a", "libmp3lame", "-b:a", "128k"}});
        make("late_mp3.mp4", {video("320x240", "25", "2"),
                              {"-itsoffset", "0.5"},
                              audio(44100, "1.5"),
                              h264,
                              {"-c:a", "libmp3lame", "-b:a", "96k"}});
        // 44.1 kHz frames last 26.12 ms; Matroska rounds their times to the
        // millisecond, which must not add up to gaps over 9 s.
        make("late_mp3_44k.mkv", {video("176x144", "25", "10"),
                                  {"-itsoffset", "0.5"},
                                  audio(44100, "9"),
                                  h264,
                                  {"-c:a", "libmp3lame", "-b:a", "128k"}});
        make("late_ac3.mkv", {video("320x240", "25", "2"),
                              {"-itsoffset", "0.5"},
                              audio(48000, "1.5"),
                              {"-c:v", "mpeg4", "-c:a", "ac3"}});
        make("early_ac3.mkv",
             {{"-itsoffset", "0.5"}, video("320x240", "25", "2"), lateTone(48000), h264, {"-c:a", "ac3", "-ac", "2"}});
        make("early_mp2.mkv", {{"-itsoffset", "0.5"},
                               video("320x240", "25", "2"),
                               lateTone(44100),
                               h264,
                               {"-c:a", "mp2", "-b:a", "192k"}});
        // Audio whose times jump half a second forward at 0.9 s, just before
        // its tone begins at 1 s: the tone belongs at 1.5 s.
        const std::vector<std::string> jump{"-af", "asetpts=PTS+gte(T\\,0.9)*0.5/TB"};
        make("gap_aac.mkv", {video("320x240", "25", "3"), lateTone(48000, "1"), jump, h264, {"-c:a", "aac"}});
        make("gap_mp3.mkv", {video("320x240", "25", "3"), lateTone(48000, "1"), jump, h264, {"-c:a", "libmp3lame"}});
        std::vector<std::vector<std::string>> nine{video("176x144", "15", "1")};
        for (int i = 0; i < 9; ++i) nine.push_back(audio(32000 + 0 * i, "1"));
        nine.push_back({"-map", "0"});
        for (int i = 1; i <= 9; ++i) nine.push_back({"-map", std::to_string(i)});
        nine.push_back(h264);
        nine.push_back({"-c:a", "libmp3lame", "-b:a", "32k"});
        make("nine_audio.mkv", nine);
        make("audio_only.mka", {audio(48000, "1")});
        // DVD sub-pictures, and DVB subtitles made from them, beside text subtitles.
        const std::vector<std::string> pictures{
            "-i", test::fixture("subtitles/vobsub.idx"), "-i", srt, "-map", "0", "-map", "1", "-map", "2"};
        make("dvdsub.mkv", {video("320x240", "25", "2"), pictures, h264, {"-c:s:0", "copy", "-c:s:1", "srt"}});
        make("dvbsub.mkv", {video("320x240", "25", "2"), pictures, h264, {"-c:s:0", "dvbsub", "-c:s:1", "srt"}});
        std::ofstream(dir_.file("not_media.mp4")) << "This is a text file, not a film.\n";
    }
};

double probeNumber(const std::string& path, const std::string& streams, const std::string& entries)
{
    const std::string text = probe(path, streams, entries);
    return text.empty() ? std::nan("") : std::atof(text.c_str());
}

double rational(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::atof(text.c_str());
    return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

// The bytes of every packet of a stream, as ffmpeg's demuxer hands them out.
std::vector<std::uint8_t> packetBytes(const std::string& path, const std::string& map, const ScratchDir& dir)
{
    const std::string out = dir.file("packets.bin");
    const ProcessResult r = runProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", path, "-map", map, "-c", "copy", "-f", "data", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return test::readWholeFile(out);
}

// Where the sound begins, seconds from the file's start: the first sample
// louder than 1000 (the test tone peaks near 3000) of the first audio
// stream, decoded with silence for a late start.
double soundOnset(const std::string& path, const ScratchDir& dir)
{
    const std::string out = dir.file("sound.raw");
    runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", path, "-map", "0:a:0", "-af",
                          "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "8000", "-f", "s16le", out});
    const std::vector<std::uint8_t> d = test::readWholeFile(out);
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(d[i] | (d[i + 1] << 8));
        if (std::abs(v) > 1000) return static_cast<double>(i / 2) / 8000.0;
    }
    return -1;
}

// The pictures and every audio track decode in ffmpeg without an error.
void expectCleanDecode(const std::string& out)
{
    const ProcessResult decode = runProgram("ffmpeg", {"-nostdin", "-v", "error", "-c:v:0", "mpeg4", "-i", out, "-map",
                                                       "0:v:0", "-map", "0:a", "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
}

struct Case {
    const char* input;
    const char* audioCodec; // ffprobe's name of the first output audio stream
    int channels;
    int width; // of the output pictures
    int height;
    double frameRate;
};

const Case kCases[] = {
    {"h264_aac.mp4", "mp3", 2, 320, 240, 25},
    {"h264_aac51_srt.mkv", "ac3", 6, 320, 240, 24},
    {"mjpeg_pcm.avi", "mp3", 1, 176, 144, 15},
    {"mpeg4_pcm.avi", "mp3", 1, 176, 144, 15},
    {"h264_mp3.avi", "mp3", 1, 176, 144, 15},
    // Larger than a title holds and faster than 30 frames a second.
    {"hd50.mp4", "mp3", 1, 720, 404, 25},
    {"late_audio.mp4", "mp3", 1, 320, 240, 25},
};

TEST(Transcode, InputsOfEveryKindBecomeTitlesThatPlay)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        const std::string input = in.file(c.input);
        const std::string out = dir.file("out.kova");
        ASSERT_NO_FATAL_FAILURE(convertWithoutWarnings(input, out));

        std::string report;
        const std::set<std::string> failing = test::failingFileTests(KMFCHECK_BIN, out, report);
        for (const std::string& test : failing) EXPECT_EQ(test, "Check strn format") << report;

        expectCleanDecode(out);

        EXPECT_EQ(probe(out, "a:0", "stream=codec_name"), c.audioCodec);
        EXPECT_EQ(probeNumber(out, "a:0", "stream=channels"), c.channels);
        EXPECT_EQ(probeNumber(out, "v:0", "stream=width"), c.width);
        EXPECT_EQ(probeNumber(out, "v:0", "stream=height"), c.height);
        const double rate = rational(probe(out, "v:0", "stream=r_frame_rate"));
        EXPECT_NEAR(rate, c.frameRate, 1e-6);

        // The length of the pictures, within one frame of the input's.
        const double frames = probeNumber(out, "v:0", "stream=nb_frames");
        const double inputLength = probeNumber(input, "v:0", "format=duration");
        EXPECT_NEAR(frames / rate, inputLength, 1.0 / rate + 1e-6);
        // Pictures and sound start together.
        EXPECT_NEAR(probeNumber(out, "a:0", "stream=start_time"), probeNumber(out, "v:0", "stream=start_time"),
                    1.0 / rate);
        // The sound begins where it begins in the input, within one frame.
        EXPECT_NEAR(soundOnset(out, dir), soundOnset(input, dir), 1.0 / rate);
    }
}

TEST(Transcode, PicturesKeepTheirShape)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string out = dir.file("out.kova");
    ASSERT_EQ(runKovaMux({"-T", "-r", in.file("hd50.mp4"), "-o", out}).exitCode, 0);
    // 1280 x 720 square pixels scaled to 720 x 404 keep square pixels: the
    // picture's shape stays within the rounding to even sizes.
    const ProcessResult info = runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-c:v:0", "mpeg4", "-i", out});
    EXPECT_NE(info.output.find("720x404 [SAR 1:1"), std::string::npos) << info.output;
}

TEST(Transcode, WhatATitleHoldsIsCopiedByteForByte)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    struct Copy {
        const char* input;
        const char* inputMap;
        const char* outputMap;
    };
    const Copy copies[] = {
        {"mpeg4_mp3.mp4", "0:v", "0:v:0"},     // MPEG-4 Part 2 from MP4
        {"mpeg4_mp3.mp4", "0:a", "0:a"},       // MP3 from MP4
        {"mpeg4_pcm.avi", "0:v", "0:v:0"},     // MPEG-4 Part 2 beside audio that is converted
        {"h264_mp3.avi", "0:a", "0:a"},        // MP3 beside video that is converted
        {"h264_ac3.mkv", "0:a", "0:a"},        // 5.1 AC-3 from Matroska
        {"mpeg4_mp2.mp4", "0:a", "0:a"},       // Layer II, mono at 384 kbit/s, from MP4
        {"mpeg4_bframes.mp4", "0:v", "0:v:0"}, // with B-frames, in decoding order
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(std::string(c.input) + " " + c.inputMap);
        ScratchDir dir;
        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", in.file(c.input), "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::uint8_t> original = packetBytes(in.file(c.input), c.inputMap, dir);
        const std::vector<std::uint8_t> copied = packetBytes(out, c.outputMap, dir);
        ASSERT_FALSE(original.empty());
        EXPECT_TRUE(copied == original) << original.size() << " bytes in, " << copied.size() << " out";
        // The stream header tells the layer and the bit rate of the frames.
        if (std::string(c.input) == "mpeg4_mp2.mp4") {
            EXPECT_EQ(probe(out, "a", "stream=codec_name,bit_rate"), "mp2\n384000");
        }
        // Pictures with B-frames decode to the input's pictures, in order.
        if (std::string(c.input) == "mpeg4_bframes.mp4") {
            auto pictures = [](const std::string& path) {
                const ProcessResult r = runProgram("ffmpeg", {"-nostdin", "-v", "error", "-c:v", "mpeg4", "-i", path,
                                                              "-map", "0:v", "-f", "framemd5", "-"});
                std::vector<std::string> sums;
                std::istringstream lines(r.output);
                for (std::string line; std::getline(lines, line);)
                    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
                return sums;
            };
            const std::vector<std::string> want = pictures(in.file(c.input));
            EXPECT_EQ(want.size(), 50u);
            EXPECT_EQ(pictures(out), want);
        }
    }
}

int packetCount(const std::string& path, const std::string& streams)
{
    const ProcessResult r =
        runProgram("ffprobe", {"-v", "error", "-count_packets", "-select_streams", streams, "-show_entries",
                               "stream=nb_read_packets", "-of", "default=nw=1:nk=1", path});
    return std::atoi(r.output.c_str());
}

// Copied audio that starts after the pictures is led by silent frames of its
// own kind; audio that starts before them loses its leading frames. Either
// way a whole number of frames, within one picture of the input's offset,
// and the frames copied are the input's, byte for byte.
TEST(Transcode, CopiedAudioKeepsItsStartInWholeFrames)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    struct Shift {
        const char* input;
        const char* codec;
        double frameSamples;
    };
    const Shift shifts[] = {
        {"late_mp3.mkv", "mp3", 1152},  {"late_mp3_44k.mkv", "mp3", 1152},
        {"late_mp3.mp4", "mp3", 1152}, // the MP4 file says so with an edit list
        {"late_ac3.mkv", "ac3", 1536},  {"early_ac3.mkv", "ac3", 1536},
        {"early_mp2.mkv", "mp2", 1152},
    };
    const double frame = 1.0 / 25;
    for (const Shift& c : shifts) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        const std::string input = in.file(c.input);
        const std::string out = dir.file("out.kova");
        ASSERT_NO_FATAL_FAILURE(convertWithoutWarnings(input, out));
        EXPECT_EQ(probe(out, "a:0", "stream=codec_name"), c.codec);

        expectCleanDecode(out);
        EXPECT_NEAR(probeNumber(out, "a:0", "stream=start_time"), probeNumber(out, "v:0", "stream=start_time"), frame);

        // The input's offset of the audio against the pictures, and the
        // frames added (late) or dropped (early).
        const double videoStart = probeNumber(input, "v:0", "stream=start_time");
        const double lead = probeNumber(input, "a:0", "stream=start_time") - videoStart;
        const double audioFrame = c.frameSamples / probeNumber(input, "a:0", "stream=sample_rate");
        const int added = packetCount(out, "a:0") - packetCount(input, "a:0");
        EXPECT_NE(added, 0);
        EXPECT_NEAR(added * audioFrame, lead, audioFrame / 2 + 1e-6);
        EXPECT_NEAR(added * audioFrame, lead, frame);

        // The copied frames are the input's: all of them after a lead of
        // silence, or all but the first ones.
        const std::vector<std::uint8_t> original = packetBytes(input, "0:a", dir);
        const std::vector<std::uint8_t> copied = packetBytes(out, "0:a", dir);
        const std::vector<std::uint8_t>& longer = added > 0 ? copied : original;
        const std::vector<std::uint8_t>& shorter = added > 0 ? original : copied;
        ASSERT_FALSE(shorter.empty());
        ASSERT_LT(shorter.size(), longer.size());
        EXPECT_TRUE(
            std::equal(shorter.begin(), shorter.end(), longer.end() - static_cast<std::ptrdiff_t>(shorter.size())));

        // The lead decodes as silence: the sound begins where it begins
        // against the input's pictures.
        EXPECT_NEAR(soundOnset(out, dir), soundOnset(input, dir) - videoStart, frame);
    }
}

// DVD sub-pictures in another container are carried as the VobSub reader
// carries them from an index and its ".sub" file: the same packets, named by
// their language.
TEST(Transcode, DvdSubPicturesAreCarriedAsTheyAre)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string out = dir.file("out.kova");
    convertWithoutWarnings(in.file("dvdsub.mkv"), out);
    EXPECT_EQ(probe(out, "1", "stream_tags=title"), "Subtitle - en;02");
    const std::string reference = dir.file("reference.kova");
    const ProcessResult plain = runKovaMux({"-v", out, "-s", test::fixture("subtitles/vobsub.idx"), "-o", reference});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const auto carried = test::readOutput(out).ofStream(1);
    const auto expected = test::readOutput(reference).ofStream(1);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(carried.size(), expected.size());
    for (std::size_t i = 0; i < carried.size(); ++i) EXPECT_EQ(carried[i].data, expected[i].data) << "packet " << i;
}

// A jump in the audio's times within the stream is kept: silence fills the
// gap, in samples for converted audio and in silent frames for copied audio,
// so the sound after it stays where its times put it.
TEST(Transcode, GapsInTheAudioAreFilledWithSilence)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    for (const char* input : {"gap_aac.mkv", "gap_mp3.mkv"}) {
        SCOPED_TRACE(input);
        ScratchDir dir;
        const std::string out = dir.file("out.kova");
        convertWithoutWarnings(in.file(input), out);
        EXPECT_NEAR(soundOnset(out, dir), 1.5, 0.04);
        EXPECT_NEAR(probeNumber(out, "a:0", "stream=duration"), 3.0, 0.06);
        expectCleanDecode(out);
    }
}

// Text subtitles of another container are drawn on the title's own plane
// (320 x 240 here), each cue at the times a SubRip file of the same cues
// gives, at the bottom centre. (They were once drawn as that SubRip file
// is, on the 640 x 480 display; they are now drawn with their styling.)
TEST(Transcode, TextSubtitlesAreRenderedAndNamedByTheirLanguage)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", in.file("h264_aac51_srt.mkv"), "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(probe(out, "a:0", "stream_tags=title"), "Audio - en;02");
    EXPECT_EQ(probe(out, "2", "stream_tags=title"), "Subtitle - de;02");
    EXPECT_EQ(probe(out, "2", "stream=width,height"), "320\n240");

    const std::string reference = dir.file("reference.kova");
    const ProcessResult plain = runKovaMux({"-v", out, "-s", in.file("cues.srt"), "-o", reference});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const test::OutputFile converted = test::readOutput(out);
    const test::OutputFile rendered = test::readOutput(reference);
    const auto got = converted.ofStream(2);
    const auto want = rendered.ofStream(1);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const auto g = parseSubtitlePacket(got[i].data);
        const auto w = parseSubtitlePacket(want[i].data);
        ASSERT_TRUE(g && w);
        EXPECT_EQ(g->timeTextView(), w->timeTextView());
        EXPECT_NEAR(g->left + g->width / 2.0, 160, 4);
        EXPECT_GT(g->top, 240 / 2);
        EXPECT_LT(g->bottom, 240);
    }
    // The second cue has two lines.
    const auto second = parseSubtitlePacket(got[1].data);
    const auto first = parseSubtitlePacket(got[0].data);
    EXPECT_GT(second->height, first->height * 3 / 2);
}

// Tracks a title cannot hold are skipped with a WARNING that names them;
// the others are kept.
TEST(Transcode, TracksATitleCannotHoldAreSkippedWithAWarning)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    struct Case {
        const char* input;
        const char* warning;
        const char* kept; // the kept streams of a kind, as ffprobe lists them
        const char* kind;
    };
    const Case cases[] = {
        {"nine_audio.mkv", " stream 9 (mp3): a title holds 8 audio tracks; this one is skipped",
         "1\n2\n3\n4\n5\n6\n7\n8", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", in.file(c.input), "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + in.file(c.input) + c.warning), std::string::npos)
            << run.output;
        EXPECT_EQ(probe(out, c.kind, "stream=index"), c.kept);
    }
}

// Television subtitles beside text subtitles are converted too (they were
// once skipped with a WARNING): both tracks are kept, as bitmap subtitle
// streams, which ffprobe lists among the video streams.
TEST(Transcode, TelevisionSubtitlesBesideTextAreKept)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string out = dir.file("out.kova");
    convertWithoutWarnings(in.file("dvbsub.mkv"), out);
    EXPECT_EQ(probe(out, "v", "stream=index"), "0\n1\n2");
    EXPECT_FALSE(test::readOutput(out).ofStream(1).empty());
    EXPECT_EQ(test::readOutput(out).ofStream(2).size(), 2u);
}

TEST(Transcode, UnreadableInputsAreRefusedWithTheReason)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    struct Refusal {
        std::string input;
        int exitCode;
        std::string cause;
    };
    const Refusal refusals[] = {
        {in.file("not_media.mp4"), 5, ": FFmpeg's libraries cannot read it: Invalid data found when processing input"},
        {in.file("missing.mp4"), 5, ": FFmpeg's libraries cannot read it: No such file or directory"},
        {in.file("audio_only.mka"), 13, ": it has no video stream;"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.input);
        ScratchDir dir;
        const std::string out = dir.file("out.kova");
        const ProcessResult run = runKovaMux({"--transcode", "-r", r.input, "-o", out});
        EXPECT_EQ(run.exitCode, r.exitCode) << run.output;
        EXPECT_NE(run.output.find("File: " + r.input + r.cause), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(Transcode, DamagedPicturesAreSkippedWithTheirTime)
{
    ScratchDir dir;
    const std::string input = dir.file("damaged.avi");
    ASSERT_EQ(runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=160x120:rate=10:duration=2", "-c:v", "mjpeg", input})
                  .exitCode,
              0);
    // The picture data of the fifth frame (0.4 s) overwritten.
    std::vector<std::uint8_t> d = test::readWholeFile(input);
    std::size_t at = 0;
    const std::size_t movi = std::string(d.begin(), d.end()).find("movi");
    ASSERT_NE(movi, std::string::npos);
    at = movi;
    for (int k = 0; k < 5; ++k) at = std::string(d.begin(), d.end()).find("00dc", at + 1);
    ASSERT_NE(at, std::string::npos);
    const std::uint32_t n =
        d[at + 4] | (d[at + 5] << 8) | (d[at + 6] << 16) | (static_cast<std::uint32_t>(d[at + 7]) << 24);
    for (std::size_t i = at + 10; i < at + 8 + n; ++i) d[i] = 0x5A;
    test::writeWholeFile(input, d);

    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + input +
                              " stream 0: the data at 00:00:00.400 "
                              "cannot be decoded"),
              std::string::npos)
        << run.output;
    // The picture before it is shown for its time: the length stays.
    EXPECT_EQ(probe(out, "v:0", "stream=nb_frames"), "20");
}

TEST(Transcode, LanguageTagsOfOtherContainers)
{
    EXPECT_EQ(streamNameLanguage("ger"), "de");
    EXPECT_EQ(streamNameLanguage("deu"), "de");
    EXPECT_EQ(streamNameLanguage("FRE"), "fr");
    EXPECT_EQ(streamNameLanguage("en"), "en");
    EXPECT_EQ(streamNameLanguage("en-US"), "en");
    EXPECT_EQ(streamNameLanguage("heb"), "iw"); // the table's code for Hebrew
    EXPECT_EQ(streamNameLanguage("he"), "iw");
    EXPECT_EQ(streamNameLanguage("und"), "");
    EXPECT_EQ(streamNameLanguage("xx"), "");
    EXPECT_EQ(streamNameLanguage(""), "");
}

} // namespace
} // namespace kova

namespace kova {
namespace {

// AC-3 that ends before the video is padded to the video's end with silent
// frames of its own format, made by the encoder: a plain remux decodes
// without an error to its end. At a join the part is filled with whole
// silent frames, as many as bring it nearest to the video's end, and an
// offset leads the audio with the silent frames nearest to it: no zero
// bytes anywhere, which decoders take for broken frames.
TEST(SilentAc3, ShortAc3IsPaddedWithSilentFramesInRemuxesAndJoins)
{
    ScratchDir dir;
    const std::string input = dir.file("short_ac3.avi");
    const ProcessResult made =
        runProgram("ffmpeg", {"-nostdin", "-v",    "error", "-y",
                              "-f",       "lavfi", "-i",    "testsrc=size=176x144:rate=15:duration=3",
                              "-f",       "lavfi", "-i",    "sine=sample_rate=48000:duration=1.5",
                              "-c:v",     "mpeg4", "-vtag", "XVID",
                              "-c:a",     "ac3",   "-ac",   "6",
                              "-b:a",     "384k",  input});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // 384 kbit/s at 48 kHz: 1536-byte frames of 32 ms.
    constexpr std::size_t kFrame = 1536;
    auto frameStarts = [](const std::vector<std::uint8_t>& audio, std::size_t from, std::size_t count) {
        std::size_t n = 0;
        for (std::size_t f = from; f < from + count && (f + 1) * kFrame <= audio.size(); ++f)
            n += audio[f * kFrame] == 0x0B && audio[f * kFrame + 1] == 0x77;
        return n;
    };

    const std::string out = dir.file("out.kova");
    ProcessResult run = runKovaMux({"-r", input, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const ProcessResult decode = runProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-c:v:0", "mpeg4", "-i", out, "-map", "0:a", "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
    std::vector<std::uint8_t> audio = test::readOutput(out).bytesOf(1);
    // Whole frames only, as many as fit in the 3 s of video.
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(3.0 / 0.032) * kFrame);
    EXPECT_EQ(frameStarts(audio, 0, audio.size() / kFrame), audio.size() / kFrame);

    // Joined to itself: the first part's 3 s hold its frames, then silent
    // frames: 3 s are 93.75 frames, so 94 frames lead to the second part.
    const std::string joined = dir.file("joined.kova");
    run = runKovaMux({"-r", input, "-j", input, "-o", joined});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    audio = test::readOutput(joined).bytesOf(1);
    const std::size_t partFrames = 94;
    ASSERT_GT(audio.size(), (partFrames + 1) * kFrame);
    EXPECT_EQ(frameStarts(audio, 0, audio.size() / kFrame), audio.size() / kFrame);
    const std::vector<std::uint8_t> original = test::readOutput(input).bytesOf(1);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + kFrame, audio.begin() + partFrames * kFrame))
        << "the second part begins with its first frame";
    const ProcessResult joinedDecode = runProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-c:v:0", "mpeg4", "-i", joined, "-map", "0:a", "-f", "null", "-"});
    EXPECT_EQ(joinedDecode.exitCode, 0);
    EXPECT_EQ(joinedDecode.output, "");

    // An offset of 200 ms on an AC-3 file: 6 silent frames (192 ms) in front.
    const std::string ac3 = dir.file("short.ac3");
    ASSERT_EQ(
        runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", input, "-map", "0:a", "-c", "copy", ac3}).exitCode,
        0);
    const std::string offset = dir.file("offset.kova");
    run = runKovaMux({"-v", input, "-a", "o200", ac3, "-o", offset});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    audio = test::readOutput(offset).bytesOf(1);
    const std::vector<std::uint8_t> silent = encodedSilentAc3Frame(original.data());
    ASSERT_EQ(silent.size(), kFrame);
    for (std::size_t f = 0; f < 6; ++f)
        ASSERT_TRUE(std::equal(silent.begin(), silent.end(), audio.begin() + f * kFrame)) << "frame " << f;
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + kFrame, audio.begin() + 6 * kFrame));
    const ProcessResult offsetDecode = runProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-c:v:0", "mpeg4", "-i", offset, "-map", "0:a", "-f", "null", "-"});
    EXPECT_EQ(offsetDecode.exitCode, 0);
    EXPECT_EQ(offsetDecode.output, "");
}

// Each stream that is converted rather than copied is named on a line of its
// own; copied ones are not.
TEST(Transcode, ConvertedStreamsAreNamed)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    const struct {
        const char* input;
        std::vector<std::string> lines;
    } cases[] = {
        {"mpeg4_mp3.mp4", {}},
        {"mpeg4_pcm.avi", {" stream 1 (pcm_s16le): audio converted to MP3\n"}},
        {"h264_mp3.avi", {" stream 0 (h264): video converted to MPEG-4 Part 2\n"}},
        {"h264_aac.mp4",
         {" stream 0 (h264): video converted to MPEG-4 Part 2\n", " stream 1 (aac): audio converted to MP3\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        const ProcessResult run = runKovaMux({"--transcode", "-r", in.file(c.input), "-o", dir.file("out.kova")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.output.find("File: " + in.file(c.input) + line), std::string::npos) << run.output;
        std::size_t conversions = 0;
        for (std::size_t at = run.output.find(" converted to "); at != std::string::npos;
             at = run.output.find(" converted to ", at + 1))
            ++conversions;
        EXPECT_EQ(conversions, c.lines.size()) << run.output;
    }
}

// A title made here holds KV50 pictures, which FFmpeg has no decoder for:
// --transcode hands it to the AVI reader as it is, as -r alone does.
TEST(Transcode, TitleMadeHereIsRemuxedAsItIs)
{
    ScratchDir dir;
    const std::string title = dir.file("title.avi");
    ASSERT_EQ(runKovaMux({"-r", test::mediaFixture("clip.gvi"), "-o", title}).exitCode, 0);
    const ProcessResult plain = runKovaMux({"-r", title, "-o", dir.file("plain.avi")});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const ProcessResult transcoded = runKovaMux({"--transcode", "-r", title, "-o", dir.file("transcoded.avi")});
    ASSERT_EQ(transcoded.exitCode, 0) << transcoded.output;
    EXPECT_EQ(transcoded.output.find(" converted to "), std::string::npos) << transcoded.output;
    EXPECT_TRUE(test::readWholeFile(dir.file("transcoded.avi")) == test::readWholeFile(dir.file("plain.avi")));
}

} // namespace
} // namespace kova
