// Text subtitle tracks in titles: SubRip and frame-numbered files muxed beside
// a video, one packet per cue with its time text, pictures placed at the
// bottom centre of the display; refused inputs; the command line.
#include "core/Console.h"
#include "mux/MuxSession.h"
#include "mux/SRTInputFile.h"
#include "subtitles/KSConverter.h"
#include "tests/mux/MuxTestSupport.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"
#include "subtitles/TextRenderer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::fixture;
using test::mediaFixture;
using test::ScratchDir;

// Tells whether text can be drawn on this machine. Parsing a text subtitle track fails without a
// font, so the tests that need pictures skip themselves when this is false.
bool haveFont()
{
    std::string error;
    return TextRenderer::create("Arial", 21, true, error) != nullptr;
}

// Cuts the time text off the front of each packet. "[00:00:00.500-00:00:01.400]" is 27 characters:
// two times of 12, two brackets and a dash. A shorter chunk is taken whole, so the copy cannot run
// past its end.
std::vector<std::string> timeTexts(const std::vector<test::OutChunk>& chunks)
{
    std::vector<std::string> out;
    for (const auto& c : chunks)
        out.emplace_back(c.data.begin(), c.data.begin() + std::min<std::size_t>(27, c.data.size()));
    return out;
}

// Muxes a video and two text tracks through MuxSession, then reads the finished file back. The
// video is added first and takes stream 0, so the subtitles are streams 1 and 2 in the report and
// in the file.
TEST(SRTInputFile, TitleWithSubRipAndFrameNumberedTracks)
{
    if (!haveFont()) GTEST_SKIP() << "no font installed";
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    MuxSession s;
    s.setOutput(out);
    console().beginCapture();
    ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
    ASSERT_EQ(s.addSubtitle(fixture("subtitles/subs.srt"), "(Subtitle-en)", -1, false, 0), KOVAMUX_SUCCESS);
    ASSERT_EQ(s.addSubtitle(fixture("subtitles/frames.sub"), "", -1, false, 0), KOVAMUX_SUCCESS);
    ASSERT_EQ(s.mux(), KOVAMUX_SUCCESS);
    const std::string report = console().endCapture();
    EXPECT_NE(report.find("  TrackId 1: Subtitle Stream: From SRT Format\n     Resolution: 640x480\n"
                          "  TrackId 2: Subtitle Stream: From SRT Format\n"),
              std::string::npos)
        << report;

    test::OutputFile file = test::readOutput(out);
    SubtitleStreamInfo info;
    ASSERT_EQ(file.state->subtitleInfo(1, info), KOVAMUX_SUCCESS);
    // The stream name is written as the stream's strn record.
    const auto bytes = test::readWholeFile(out);
    // The record is the fourcc, a little-endian length and the text. 0x0e is 14: the 13 characters
    // of the name and a closing zero. The explicit size of 8 is needed because the length holds
    // zero bytes, which would otherwise end the string early.
    const std::string strn = std::string("strn\x0e\0\0\0", 8) + "(Subtitle-en)";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), strn.begin(), strn.end()), bytes.end());
    // Built with a length of 4, so a fourcc stored without a closing zero is not read past its
    // end.
    EXPECT_EQ(std::string(info.compression, 4), "KVSB");

    const auto srt = file.ofStream(1);
    EXPECT_EQ(timeTexts(srt), (std::vector<std::string>{"[00:00:00.500-00:00:01.400]", "[00:00:01.600-00:00:02.400]",
                                                        "[00:00:02.500-00:00:03.400]", "[00:00:03.600-00:00:04.400]",
                                                        "[00:00:04.500-00:00:05.200]", "[00:00:05.300-00:00:05.900]"}));
    // These times lie on a grid of 24000/1001 frames a second, cut to whole milliseconds: 80
    // frames last 3.33667 s and give 3.336. The second cue has an end of zero, so an end time is
    // not always later than its start.
    const auto sub = file.ofStream(2);
    EXPECT_EQ(timeTexts(sub), (std::vector<std::string>{"[00:00:00.834-00:00:01.668]", "[00:00:02.502-00:00:00.000]",
                                                        "[00:00:03.336-00:00:04.671]", "[00:00:05.005-00:00:05.839]"}));

    for (const auto* track : {&srt, &sub}) {
        for (const auto& chunk : *track) {
            auto packet = parseSubtitlePacket(chunk.data);
            ASSERT_TRUE(packet);
            // Black outline, white body; placed at the bottom centre of the display.
            EXPECT_EQ(std::vector<std::uint8_t>(packet->palette + 3, packet->palette + 12),
                      (std::vector<std::uint8_t>{0, 0, 0, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}));
            // Bottom is the last row of the picture, so on a display of 480 rows these bounds
            // leave 24 to 29 rows free below the text.
            EXPECT_LE(packet->bottom, 455);
            EXPECT_GE(packet->bottom, 450);
            // Divided by 2.0 to keep the half pixel. For a 640-wide display the centre is 320, and
            // 2 pixels either way are allowed.
            EXPECT_NEAR((packet->left + packet->right) / 2.0, 320, 2.0);
            auto bitmap = decodeSubtitlePacket(*packet);
            ASSERT_TRUE(bitmap);
            // Pixel value 1 picks the black palette entry and 2 a white one, so the counts show
            // that both the outline and the letters were really drawn.
            int outline = 0, body = 0;
            for (int r = 0; r < bitmap->height(); ++r)
                for (int x = 0; x < bitmap->width(); ++x) {
                    outline += bitmap->pixel(x, r) == 1;
                    body += bitmap->pixel(x, r) == 2;
                }
            // The two checks work together: the first would pass on a picture with hardly any
            // body, the second would pass on letters without an outline.
            EXPECT_GT(outline, body / 2);
            EXPECT_GT(body, 50);
        }
    }
    // Two-line cues are taller than one-line cues.
    EXPECT_GT(parseSubtitlePacket(srt[3].data)->height, parseSubtitlePacket(srt[1].data)->height + 20);
}

// Each way an input can be refused has its own result code. The first four refusals print nothing;
// the parse failure prints one line. None of them may leave a track behind.
TEST(SRTInputFile, RefusedInputs)
{
    ScratchDir dir;
    const std::string binarySub = dir.file("vob.sub");
    // 00 00 01 BA is the pack start code of an MPEG program stream, so this .sub holds binary data
    // instead of frame-numbered text and is refused although the file opens.
    test::writeWholeFile(binarySub, {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00});
    const std::string bad = dir.file("bad.srt");
    // Opens as a text file but holds no cue, so the failure comes from parsing and not from
    // opening.
    test::writeWholeFile(bad, {'x', '\n'});
    MuxSession s;
    s.setOutput(dir.file("out.avi"));
    console().beginCapture();
    EXPECT_EQ(s.addSubtitle(binarySub, "", -1, false, 0), KOVAMUX_INVALIDFILE);
    EXPECT_EQ(s.addSubtitle(dir.file("missing.srt"), "", -1, false, 0), KOVAMUX_OPEN_FAILURE);
    EXPECT_EQ(s.addSubtitle(dir.file("missing.sub"), "", -1, false, 0), KOVAMUX_OPEN_FAILURE);
    // The same file is accepted elsewhere with false as the fourth argument; true alone gets it
    // refused, with KOVAMUX_INVALIDFORMAT.
    EXPECT_EQ(s.addSubtitle(fixture("subtitles/subs.srt"), "", -1, true, 0), KOVAMUX_INVALIDFORMAT);
    EXPECT_EQ(console().endCapture(), "");
    // A new capture keeps the parse failure's message apart from the four calls that must stay
    // silent.
    console().beginCapture();
    EXPECT_EQ(s.addSubtitle(bad, "", -1, false, 0), KOVAMUX_PARSE_FAILURE);
    EXPECT_EQ(console().endCapture(), "SRTInputFile::Parse() Parse failure\n");
    EXPECT_EQ(s.engine()->trackCount(), 0);
}

// Reads one file through two tracks in step and compares the pictures cue by cue. The larger track
// is 960x720, 1.5 times 640x480 in both directions.
TEST(SRTInputFile, HighResolutionTracksRenderAtTheirSize)
{
    if (!haveFont()) GTEST_SKIP() << "no font installed";
    SRTInputFile normal(fixture("subtitles/frames.sub"), false);
    SRTInputFile large(fixture("subtitles/frames.sub"), false);
    // Set before parse(), which makes the track ready for delivery, so the whole track is drawn at
    // this size.
    large.subtitleWidth = 960;
    large.subtitleHeight = 720;
    console().beginCapture();
    ASSERT_EQ(normal.parse(), KOVAMUX_SUCCESS);
    ASSERT_EQ(large.parse(), KOVAMUX_SUCCESS);
    console().endCapture();
    ChunkData a, b;
    int packets = 0;
    // The normal track drives the loop, and a larger track that runs out early fails the test at
    // once.
    while (normal.getNextChunk(a) == KOVAMUX_SUCCESS) {
        ASSERT_EQ(large.getNextChunk(b), KOVAMUX_SUCCESS);
        // The wider pen of the larger size makes a larger picture.
        EXPECT_GT(parseSubtitlePacket(std::span<const std::uint8_t>(b.bytes(), b.size))->width,
                  parseSubtitlePacket(std::span<const std::uint8_t>(a.bytes(), a.size))->width);
        ++packets;
    }
    // Without this count a track that delivered nothing would pass, since the loop body would
    // never run.
    EXPECT_EQ(packets, 4);
    EXPECT_EQ(normal.delivered(), 4);
    // The fifth request must report the end and also reset the size, as b still held the fourth
    // packet before the call.
    EXPECT_EQ(large.getNextChunk(b), KOVAMUX_ENDFILE);
    EXPECT_EQ(b.size, 0u);
}

// One cue is too wide and one too tall. The wide cue must wrap without losing anything; the tall
// one must lose lines and say so, yet still be written.
TEST(SRTInputFile, LongCuesWrapAndDroppedLinesAreReported)
{
    if (!haveFont()) GTEST_SKIP() << "no font installed";
    ScratchDir dir;
    std::string text = "1\n00:00:01,000 --> 00:00:03,000\n"
                       "We walked along the quiet river for hours and talked about the old days, the friends we "
                       "lost, the songs we sang together and all the plans we never made.\n"
                       "2\n00:00:04,000 --> 00:00:05,500\n";
    // The second cue gets 30 lines, more than 480 rows can hold at this text size; between 6 and
    // 29 of them must be reported as dropped.
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + " of a cue far too tall\n";
    const std::string srt = dir.file("long.srt");
    test::writeWholeFile(srt, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string out = dir.file("out.avi");
    MuxSession s;
    s.setOutput(out);
    console().beginCapture();
    ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
    ASSERT_EQ(s.addSubtitle(srt, "", -1, false, 0), KOVAMUX_SUCCESS);
    ASSERT_EQ(s.mux(), KOVAMUX_SUCCESS);
    const std::string report = console().endCapture();
    // Only the tall cue loses lines, and says so with its time and how many.
    const std::string warning = "\nWARNING: KOVAMUX_WARNINGSubtitle [00:00:04.000-00:00:05.500]: ";
    const std::size_t at = report.find(warning);
    ASSERT_NE(at, std::string::npos) << report;
    // Searching on from behind the first warning shows that there is no second one, so the wrapped
    // cue was not reported.
    EXPECT_EQ(report.find("WARNING:", at + warning.size()), std::string::npos) << report;
    // The prefix starts with a line break at position at, so the search for the end of the line
    // begins one character later. Starting at at would find that same break and make the length
    // wrap around.
    const std::string rest = report.substr(at + warning.size(), report.find('\n', at + 1) - at - warning.size());
    int dropped = 0;
    ASSERT_EQ(std::sscanf(rest.c_str(), "%d lines below the display height dropped.", &dropped), 1) << rest;
    EXPECT_GT(dropped, 5);
    EXPECT_LT(dropped, 30);
    EXPECT_NE(rest.find("File: " + srt), std::string::npos) << rest;

    // The 29-word cue takes at least three lines, none wider than the display.
    const auto chunks = test::readOutput(out).ofStream(1);
    // Both cues are written: dropping lines does not drop the cue.
    ASSERT_EQ(chunks.size(), 2u);
    auto packet = parseSubtitlePacket(chunks[0].data);
    ASSERT_TRUE(packet);
    // Leaves at least 8 of the display's 640 columns free.
    EXPECT_LE(packet->width, 632);
    EXPECT_GT(packet->height, 3 * 30);
}

// A damaged or disordered SubRip file loses nothing in silence: a stray
// byte in UTF-8 costs only that byte, a file in another 8-bit encoding is
// still read as ISO-8859-1, and cues out of order are sorted; each change is
// a WARNING naming the file.
TEST(SRTInputFile, DamagedOrDisorderedTextIsMendedAndReported)
{
    if (!haveFont()) GTEST_SKIP() << "no font installed";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::u16string> firstLines; // the first line of each cue, in the order written
        std::string warning;                    // after "File: <path> "; empty: none
    };
    const Case cases[] = {
        {"UTF-8 with one stray byte",
         "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9 cr\xC3\xA8me\n\n"
         "2\n00:00:02,500 --> 00:00:03,000\nBad \xFF byte\n\n",
         {u"Caf\u00E9 cr\u00E8me", u"Bad \uFFFD byte"},
         "is UTF-8 with bytes that are not; they were replaced by U+FFFD on line 7 "},
        {"ISO-8859-1 throughout",
         "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9 cr\xE8me\n\n",
         {u"Caf\u00E9 cr\u00E8me"},
         ""},
        {"cues out of order",
         "1\n00:00:03,000 --> 00:00:04,000\nThird\n\n2\n00:00:01,000 --> 00:00:02,000\nFirst\n\n"
         "3\n00:00:02,000 --> 00:00:02,500\nSecond\n\n4\n00:00:05,000 --> 00:00:05,500\nFourth\n\n",
         {u"First", u"Second", u"Third", u"Fourth"},
         "2 cues were out of time order; the cues were sorted by start time "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string srt = dir.file("cues.srt");
        test::writeWholeFile(srt, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        SRTInputFile reader(srt, false);
        console().beginCapture();
        ASSERT_EQ(reader.parse(), KOVAMUX_SUCCESS);
        const std::string report = console().endCapture();
        // An input read without changes must give no warning. For the others the whole report is
        // compared, so any further output fails the test.
        if (c.warning.empty())
            EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
        else
            EXPECT_EQ(report, "\nWARNING: KOVAMUX_WARNINGFile: " + srt + " " + c.warning + "\n");

        // The track delivers drawn pictures, so the text is checked by loading the same file again
        // through the converter, which gives the cues after mending and sorting.
        KSConverterHandle converter = nullptr;
        ASSERT_EQ(KSConverterCreate(&converter), 0);
        ASSERT_EQ(KSConverterLoadFile(converter, srt.c_str()), 0);
        std::vector<std::u16string> firstLines;
        // The first lines are copied out before the converter is closed, so the comparison after
        // the close does not touch its cues. A cue without lines makes at(0) throw.
        for (const SubtitleCue& cue : *KSConverterCues(converter)) firstLines.push_back(cue.lines.at(0));
        KSConverterClose(converter);
        EXPECT_EQ(firstLines, c.firstLines);
    }
}

// Cues that start after the title's end are not written; the WARNING gives
// exactly how many.
TEST(SRTInputFile, CuesAfterTheEndOfTheTitleAreCounted)
{
    if (!haveFont()) GTEST_SKIP() << "no font installed";
    ScratchDir dir;
    std::string text;
    constexpr int kCues = 600; // one every 100 ms: a minute, far past the video
    for (int i = 0; i < kCues; ++i) {
        // Cue i lasts from i * 100 ms for 50 ms: i = 12 gives 00:00:01,200 --> 00:00:01,250. The
        // hour is fixed at 00, which holds while the cues stay under an hour; the last one here
        // ends at 59.950 s.
        const int ms = i * 100;
        char cue[96];
        std::snprintf(cue, sizeof cue, "%d\n00:%02d:%02d,%03d --> 00:%02d:%02d,%03d\nx\n\n", i + 1, ms / 60000,
                      ms / 1000 % 60, ms % 1000, (ms + 50) / 60000, (ms + 50) / 1000 % 60, (ms + 50) % 1000);
        text += cue;
    }
    const std::string srt = dir.file("many.srt");
    test::writeWholeFile(srt, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string out = dir.file("out.avi");
    MuxSession s;
    ASSERT_EQ(s.setOutput(out), KOVAMUX_SUCCESS);
    console().beginCapture();
    ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
    ASSERT_EQ(s.addSubtitle(srt, "", -1, false, 0), KOVAMUX_SUCCESS);
    ASSERT_EQ(s.mux(), KOVAMUX_SUCCESS);
    const std::string report = console().endCapture();
    // The number kept is read from the file instead of being fixed here, so the test does not
    // depend on the video's length. The check below it also keeps kCues - written from being zero
    // or wrapping around.
    const std::size_t written = test::readOutput(out).ofStream(1).size();
    ASSERT_LT(written, static_cast<std::size_t>(kCues));
    const std::string warning = "\nWARNING: KOVAMUX_WARNINGFile: " + srt + " " + std::to_string(kCues - written) +
                                " cues start after the end of the title (";
    EXPECT_NE(report.find(warning), std::string::npos) << report.substr(report.size() > 800 ? report.size() - 800 : 0);
    // The end time between the brackets depends on the video, so the text before and after it is
    // matched separately.
    EXPECT_NE(report.find(") and were left out \n"), std::string::npos);
}

// Cues against the end of the title (a 6 s video made by ffmpeg): a cue that
// starts at or after the end is not written, and the WARNING counts every
// one of them, the one read ahead of the video's end included; a cue that
// starts before the end and runs past it is kept.
TEST(SRTInputFile, CuesAgainstTheEndOfTheTitle)
{
    // Holds the video and the cue file, apart from the directories for the output, so that those
    // can be checked for stray files.
    ScratchDir inputs;
    const std::string video = inputs.file("six_seconds.avi");
    // 25 frames a second for 6 s make 150 frames, so the end falls exactly at 6.0 and one frame is
    // 0.04 s. A failure of ffmpeg fails the test; it is not skipped.
    const test::ProcessResult made = test::runProgram(
        "ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=320x240:rate=25:duration=6", "-c:v", "mpeg4", "-vtag", "XVID", video});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    constexpr double kEnd = 6.0;

    struct Cue {
        double start;
        double end;
    };
    struct Case {
        const char* what;
        std::vector<Cue> cues;
        std::size_t written;
        int leftOut; // the count of the WARNING; 0: no WARNING
    };
    // The edge is exact: 5.96 is 149 / 25, the start of the last frame, and is kept, while 6.0 is
    // already left out. In the first case no cue is kept, and the mux must still succeed with an
    // empty subtitle stream.
    const Case cases[] = {
        {"three cues far past the end", {{100, 101}, {200, 201}, {300, 301}}, 0, 3},
        {"one cue past the end", {{1, 2}, {100, 101}}, 1, 1},
        {"a cue at the end", {{1, 2}, {6.0, 7}}, 1, 1},
        {"a cue one frame after the end", {{1, 2}, {6.04, 7}}, 1, 1},
        {"a cue that starts before the end and runs past it", {{1, 2}, {5.96, 9}}, 2, 0},
        {"every cue within the title", {{1, 2}, {3, 4}}, 2, 0},
    };
    auto timeText = [](double seconds) {
        // Half a millisecond is added before the cut to whole numbers, because a product such as
        // 6.04 * 1000 may come out just under 6040 and lose a millisecond.
        const unsigned ms = static_cast<unsigned>(seconds * 1000 + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u,%03u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return std::string(text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (std::size_t i = 0; i < c.cues.size(); ++i)
            text += std::to_string(i + 1) + "\n" + timeText(c.cues[i].start) + " --> " + timeText(c.cues[i].end) +
                    "\nCue " + std::to_string(i + 1) + "\n\n";
        const std::string srt = inputs.file("cues.srt");
        test::writeWholeFile(srt, std::vector<std::uint8_t>(text.begin(), text.end()));
        // New for each case, so an output of the case before cannot be taken for this one's.
        ScratchDir output;
        const std::string out = output.file("out.avi");
        const test::ProcessResult r = test::runKovaMux({"-v", video, "-s", srt, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(std::vector<std::string>{"out.avi"},
                  (std::vector<std::string>{std::filesystem::directory_iterator(output.path())->path().filename()}));

        // No packet starts at or after the end.
        const std::vector<test::OutChunk> packets = test::readOutput(out).ofStream(1);
        EXPECT_EQ(packets.size(), c.written);
        for (const std::string& time : timeTexts(packets)) {
            double start = 0;
            double end = 0;
            ASSERT_TRUE(parseSubtitleTimestamp(time, start, end)) << time;
            EXPECT_LT(start, kEnd) << time;
        }
        // Includes the path of the cue file, so warnings about anything else neither satisfy nor
        // break the checks below.
        const std::string warning = "\nWARNING: KOVAMUX_WARNINGFile: " + srt + " ";
        if (c.leftOut == 0) {
            EXPECT_EQ(r.output.find(warning), std::string::npos) << r.output;
        } else {
            // The wording changes with the number, "1 cue starts ... was" against "3 cues start
            // ... were", so both forms are matched in full, with the end time.
            EXPECT_NE(r.output.find(warning + std::to_string(c.leftOut) +
                                    (c.leftOut == 1 ? " cue starts after the end of the title (0:00:06.000) and was "
                                                      "left out \n"
                                                    : " cues start after the end of the title (0:00:06.000) and were "
                                                      "left out \n")),
                      std::string::npos)
                << r.output.substr(r.output.size() > 600 ? r.output.size() - 600 : 0);
        }
    }
}

// Runs kovamux with the environment prefix given (through the shell).
test::ProcessResult runWithEnvironment(const std::string& environment, const std::string& args)
{
    test::ProcessResult r;
    // An assignment in front of the command sets the variable for that command alone. The pipe
    // carries standard output only, so 2>&1 brings the error messages in too. The caller must
    // quote its own paths in args.
    const std::string command = environment + " '" + std::string(KOVAMUX_BIN) + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
    const int status = pclose(p);
    // A program ended by a signal has no exit code and is reported as -1, which cannot match a
    // real one.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(SRTInputFile, CommandLine)
{
    if (!haveFont()) GTEST_SKIP() << "no font installed";
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    test::ProcessResult r =
        test::runKovaMux({"-v", mediaFixture("v_xvid.avi"), "-s", fixture("subtitles/frames.sub"), "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::readOutput(out).ofStream(1).size(), 4u);

    // Without any font the track is refused with a message that says why.
    const std::string conf = dir.file("fonts.conf");
    // Names a cache directory but no font directory, so fontconfig finds no fonts; the cache lies
    // in the scratch directory and leaves the user's own alone.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir.file("cache") + "</cachedir></fontconfig>\n";
    test::writeWholeFile(conf, std::vector<std::uint8_t>(text.begin(), text.end()));
    r = runWithEnvironment("FONTCONFIG_FILE='" + conf + "'", "-v '" + mediaFixture("v_xvid.avi") + "' -s '" +
                                                                 fixture("subtitles/subs.srt") + "' -o '" +
                                                                 dir.file("nofont.avi") + "'");
    // The program passes the refusal on as its exit code, so a script can tell it from other
    // failures.
    EXPECT_EQ(r.exitCode, KOVAMUX_PARSE_FAILURE) << r.output;
    EXPECT_NE(r.output.find("SRTInputFile::Parse() No font to draw subtitles: no font for \"Arial\""),
              std::string::npos)
        << r.output;
}

} // namespace
} // namespace kova
