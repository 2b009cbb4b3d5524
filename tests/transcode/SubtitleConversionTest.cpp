// Subtitle tracks of files converted with --transcode: styled text keeps
// its placement, italics and colours; Blu-ray and television pictures are
// what the original shows, at its times and places; the subtitle plane of
// a converted title is the title's picture size.
#include "tests/mux/MuxTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/transcode/ConversionTestSupport.h"
#include "tests/transcode/SubtitleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::PlanePicture;
using test::probe;
using test::ProcessResult;
using test::runKovaMux;
using test::runProgram;
using test::ScratchDir;

// Installed by fonts-dejavu-core (scripts/install-deps.sh).
constexpr const char* kSerifFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Text as the name table of a font stores it for Windows: UTF-16, high byte first.
std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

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
        std::ofstream(dir_.file("styled.ass"))
            << "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
               "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
               "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
               "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
               "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,"
               "0,2,10,10,20,1\n\n"
               "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
               "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Same words here\n"
               "Dialogue: 0,0:00:01.50,0:00:02.50,Default,,0,0,0,,{\\i1}Same words here\n"
               "Dialogue: 0,0:00:02.50,0:00:03.00,Default,,0,0,0,,{\\an8}At the top\n"
               "Dialogue: 0,0:00:03.00,0:00:03.50,Default,,0,0,0,,{\\pos(100,60)\\c&H0000FF&}SIGN\n";
        std::ofstream(dir_.file("cues.srt")) << "1\n00:00:00,500 --> 00:00:01,500\nZweite Zeile\n\n";
        // A font the file carries, under a family name no installed font has:
        // DejaVu Serif renamed "Attached Fon" (the same length).
        std::vector<std::uint8_t> font = test::readWholeFile(kSerifFont);
        if (font.empty()) failure_ += std::string(kSerifFont) + " is missing (fonts-dejavu-core)\n";
        for (const std::string& name : {std::string("DejaVu Serif"), utf16("DejaVu Serif")}) {
            const std::string renamed = name.size() == 12 ? "Attached Fon" : utf16("Attached Fon");
            for (auto at = std::search(font.begin(), font.end(), name.begin(), name.end()); at != font.end();
                 at = std::search(at, font.end(), name.begin(), name.end()))
                at = std::copy(renamed.begin(), renamed.end(), at);
        }
        test::writeWholeFile(dir_.file("attached.ttf"), font);
        for (const char* family : {"Attached Fon", "DejaVu Serif", "DejaVu Sans"})
            std::ofstream(dir_.file(std::string(family) + ".ass"))
                << "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\nFormat: Name, "
                   "Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
                   "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
                   "MarginL, MarginR, MarginV, Encoding\nStyle: Default,"
                << family
                << ",24,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n\n"
                   "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                   "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Serifs or none\n";
        auto with = [](const std::string& size, const std::string& seconds, const std::vector<std::string>& rest) {
            return test::joined(
                {{"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + seconds}, rest, test::kH264});
        };
        make("styled.mkv", with("640x360", "4", {"-i", dir_.file("styled.ass"), "-c:s", "ass"}));
        test::makeBitmapSubtitleInputs(*this);
        make("wide.mkv", with("1280x720", "2", {"-i", dir_.file("cues.srt"), "-c:s", "srt"}));
        make("attached_font.mkv", with("320x240", "2",
                                       {"-i", dir_.file("Attached Fon.ass"), "-attach", dir_.file("attached.ttf"),
                                        "-metadata:s:t", "mimetype=application/x-truetype-font", "-c:s", "ass"}));
        make("serif.mkv", with("320x240", "2", {"-i", dir_.file("DejaVu Serif.ass"), "-c:s", "ass"}));
        make("sans.mkv", with("320x240", "2", {"-i", dir_.file("DejaVu Sans.ass"), "-c:s", "ass"}));
        // 16:9 stored on 720 x 576 wide pixels, and the same size with square ones.
        make("anamorphic.mkv", with("720x576", "2", {"-i", dir_.file("cues.srt"), "-c:s", "srt", "-aspect", "16:9"}));
        make("square.mkv", with("720x576", "2", {"-i", dir_.file("cues.srt"), "-c:s", "srt", "-aspect", "5:4"}));
    }
};

// The packets of the first subtitle stream of a converted title, which is
// stream `stream` of the file.
std::vector<test::OutChunk> convertedPackets(const std::string& input, const std::string& out, int stream)
{
    test::convertWithoutWarnings(input, out);
    return test::readOutput(out).ofStream(stream);
}

SubtitlePacket header(const test::OutChunk& c)
{
    const auto p = parseSubtitlePacket(c.data);
    EXPECT_TRUE(p);
    return p ? *p : SubtitlePacket{};
}

// Styled text is drawn as its script says: upright and italic lines of the
// same words differ, \an8 lands at the top, \pos at its anchor in its
// colour.
TEST(SubtitleConversion, StyledTextKeepsItsPlacementItalicsAndColours)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string out = dir.file("styled.kova");
    const auto packets = convertedPackets(in.file("styled.mkv"), out, 1);
    EXPECT_EQ(probe(out, "1", "stream=width,height"), "640\n360");
    ASSERT_EQ(packets.size(), 4u);
    const PlanePicture upright = test::packetOnPlane(packets[0].data, 640, 360);
    const PlanePicture italic = test::packetOnPlane(packets[1].data, 640, 360);
    const PlanePicture top = test::packetOnPlane(packets[2].data, 640, 360);
    const PlanePicture sign = test::packetOnPlane(packets[3].data, 640, 360);
    EXPECT_EQ(std::string(header(packets[1]).timeTextView()), "[00:00:01.500-00:00:02.500]");

    const auto a = upright.box(), b = italic.box(), t = top.box(), s = sign.box();
    EXPECT_NEAR((a[0] + a[2]) / 2.0, 320, 4);
    EXPECT_NEAR(a[3], 340, 6);
    EXPECT_GT(test::differingPixels(upright, italic), test::drawnPixels(upright) / 4);
    EXPECT_NEAR(b[3] - b[1], a[3] - a[1], 3);
    EXPECT_NEAR((t[0] + t[2]) / 2.0, 320, 4);
    EXPECT_NEAR(t[1], 20, 6);
    EXPECT_NEAR((s[0] + s[2]) / 2.0, 100, 4);
    EXPECT_NEAR(s[3], 60, 6);
    int red = 0;
    for (int c : sign.colours) red += c >= 0 && (c >> 16) > 200 && (c >> 8 & 0xFF) < 60 && (c & 0xFF) < 60;
    EXPECT_GT(red, test::drawnPixels(sign) / 4);
}

// Text in a font the file carries is drawn in that font: as the same font
// installed draws it, not as the fallback would.
TEST(SubtitleConversion, FontsTheFileCarriesAreUsed)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const auto attached = convertedPackets(in.file("attached_font.mkv"), dir.file("attached.kova"), 1);
    const auto serif = convertedPackets(in.file("serif.mkv"), dir.file("serif.kova"), 1);
    const auto sans = convertedPackets(in.file("sans.mkv"), dir.file("sans.kova"), 1);
    ASSERT_EQ(attached.size(), 1u);
    ASSERT_EQ(serif.size(), 1u);
    ASSERT_EQ(sans.size(), 1u);
    EXPECT_EQ(attached[0].data, serif[0].data);
    EXPECT_NE(serif[0].data, sans[0].data);
}

// Blu-ray pictures in Matroska and television subtitles in a TS recording
// are, packet by packet, what FFmpeg shows of the original at that time,
// in its colours after reduction to four.
TEST(SubtitleConversion, BitmapSubtitlesShowWhatTheOriginalShows)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    for (const test::BitmapSubtitleInput& c : test::kBitmapSubtitleInputs) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        const std::string out = dir.file("out.kova");
        const auto packets = convertedPackets(in.file(c.file), out, 1);
        EXPECT_EQ(probe(out, "1", "stream=width,height"), std::to_string(c.width) + "\n" + std::to_string(c.height));
        ASSERT_EQ(packets.size(), c.times.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            const SubtitlePacket h = header(packets[i]);
            EXPECT_EQ(std::string(h.timeTextView()), c.times[i]);
            double start = 0, end = 0;
            parseSubtitleTimestamp(h.timeTextView(), start, end);
            ASSERT_NO_FATAL_FAILURE(test::expectDrawnAsFfmpegDraws(
                packets[i].data, in.file(c.file), static_cast<int>((start + end) / 2 * 25), c.width, c.height, dir));
        }
    }
}

// A subtitle packet the decoder refuses (the first of the recording, its
// segment sync byte broken) is left out with a WARNING that counts it; the
// other pictures are kept and the run succeeds.
TEST(SubtitleConversion, SubtitlePacketsThatCannotBeDecodedAreNamedInAWarning)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    std::vector<std::uint8_t> ts = test::readWholeFile(in.file("dvb.ts"));
    const std::vector<std::uint8_t> pes{0x00, 0x00, 0x01, 0xBD};
    const auto at = std::search(ts.begin(), ts.end(), pes.begin(), pes.end());
    ASSERT_NE(at, ts.end());
    const std::size_t payload =
        static_cast<std::size_t>(at - ts.begin()) + 9 + ts[static_cast<std::size_t>(at - ts.begin()) + 8];
    ASSERT_EQ(ts[payload + 2], 0x0F); // after the data identifier and stream id: the first segment's sync byte
    ts[payload + 2] = 0x00;
    const std::string damaged = dir.file("damaged.ts");
    test::writeWholeFile(damaged, ts);
    const std::string out = dir.file("out.kova");
    const ProcessResult run = runKovaMux({"--transcode", "-r", damaged, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("WARNING: KOVAMUX_WARNINGFile: " + damaged +
                              " stream 1 (dvb_subtitle): 1 subtitle packet(s) cannot be decoded and are left out\n"),
              std::string::npos)
        << run.output;
    const auto packets = test::readOutput(out).ofStream(1);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(std::string(header(packets[0]).timeTextView()), "[00:00:02.500-00:00:03.524]");
}

// A 16:9 file scaled to 720 x 404: its subtitle stream has that frame
// size, and the cue stands at the bottom centre of it, as kvsb2png draws
// it on the track's plane.
TEST(SubtitleConversion, TheSubtitlePlaneIsTheTitlesPictureSize)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    ScratchDir dir;
    const std::string out = dir.file("wide.kova");
    const auto packets = convertedPackets(in.file("wide.mkv"), out, 1);
    EXPECT_EQ(probe(out, "0", "stream=width,height"), "720\n404");
    EXPECT_EQ(probe(out, "1", "stream=width,height"), "720\n404");
    ASSERT_EQ(packets.size(), 1u);
    const SubtitlePacket h = header(packets[0]);
    EXPECT_NEAR(h.left + h.width / 2.0, 360, 4);
    EXPECT_GT(h.top, 404 * 3 / 4);
    EXPECT_LE(h.bottom, 403);

    const std::string pictures = dir.file("pictures");
    const ProcessResult drawn = runProgram(KVSB2PNG_BIN, {"-d", out, pictures});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
    const std::string png = pictures + "/0001_00-00-00.500-00-00-01.500.png";
    EXPECT_EQ(probe(png, "0", "stream=width,height"), "720\n404") << drawn.output;

    // The subtitles of a file named with -s take the plane of the title's
    // video, here the converted one.
    const std::string both = dir.file("both.kova");
    const ProcessResult added = runKovaMux({"--transcode", "-v", out, "-s", in.file("wide.mkv"), "-o", both});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    EXPECT_EQ(probe(both, "1", "stream=width,height"), "720\n404");
    const auto addedPackets = test::readOutput(both).ofStream(1);
    ASSERT_EQ(addedPackets.size(), 1u);
    EXPECT_EQ(addedPackets[0].data, packets[0].data);

    // On the wide pixels of a 16:9 title stored 720 x 576 the line is drawn
    // narrower by their shape (64:45), to be seen as wide as on square ones.
    const auto wide = convertedPackets(in.file("anamorphic.mkv"), dir.file("anamorphic.kova"), 1);
    const auto square = convertedPackets(in.file("square.mkv"), dir.file("square.kova"), 1);
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(square.size(), 1u);
    EXPECT_NEAR(static_cast<double>(header(wide[0]).width) / header(square[0]).width, 45.0 / 64, 0.04);
}

} // namespace
} // namespace kova
