// --transcode of inputs whose pictures need more than scaling, made by
// ffmpeg here as phones, TV recorders and camcorders write them, and the
// titles decoded again to what a person sees: a turned phone video upright,
// HDR as bright and colourful as the same picture in SDR, woven fields
// deinterlaced, and an even pan where 50 or 60 frames a second are halved.
#include "tests/support/TestSupport.h"
#include "tests/transcode/ConversionTestSupport.h"
#include "tests/transcode/DisplayMatrixPatch.h"
#include "tests/transcode/PictureMeasures.h"

extern "C" {
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::Corner;
using test::frameRateOf;
using test::kH264;
using test::makeInput;
using test::Picture;
using test::ProcessResult;
using test::runProgram;
using test::ScratchDir;

// Taking the left operand by value lets a chain of + grow one temporary. The left operand has to
// be a spelled-out vector, since a bare braced list cannot stand beside an operator. The order is
// kept, which matters to ffmpeg: an option applies to the next file named after it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Ends with an output option, so it has to follow the video's "-i": an input placed after it would
// take "-c:a aac" as its own decoder option.
const std::vector<std::string> kTone{"-f",   "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                     "-c:a", "aac"};

// The title's pictures as a player shows them: converted without a
// warning, decoded by ffmpeg.
std::vector<Picture> convert(const std::string& input, const ScratchDir& dir, int& width, int& height)
{
    // The same two names serve each call, so title.kova and title.yuv belong to the latest
    // conversion; a test must probe them before it converts again. Pictures already returned stay
    // valid in memory.
    const std::string out = dir.file("title.kova");
    test::convertWithoutWarnings(input, out);
    return test::decodePictures(out, dir.file("title.yuv"), width, height, "mpeg4");
}

// The title's key frames are the encoder's own (one every 10 s), whatever
// the input's are: pictures out of the filters are new pictures.
TEST(TranscodeFilters, KeyFramesAreTheEncodersOwn)
{
    ScratchDir dir;
    // With "-g 10" the input has a key frame at least every 10 pictures, so 10 or more in its 100.
    // Key frames carried over from it would show in the count below.
    const std::string input =
        makeInput(dir, "keys.mp4",
                  std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4"} + kH264 +
                      std::vector<std::string>{"-g", "10"});
    int w = 0, h = 0;
    ASSERT_EQ(convert(input, dir, w, h).size(), 100u);
    const ProcessResult packets = runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                         "packet=flags", "-of", "csv=p=0", dir.file("title.kova")});
    // ffprobe prints one line of flags per packet, with a K for a key frame. The 4 s title is
    // shorter than the encoder's 10 s interval, which leaves only the first picture.
    int keys = 0;
    for (std::size_t at = 0; (at = packets.output.find('K', at)) != std::string::npos; ++at) ++keys;
    EXPECT_EQ(keys, 1) << packets.output;
}

TEST(TranscodeFilters, PhoneVideoStoredTurnedIsShownUpright)
{
    ScratchDir dir;
    // 1280 x 720 as the camera stores it, a marker in its top left corner.
    const std::vector<std::string> marked = std::vector<std::string>{"-f", "lavfi", "-i",
                                                                     "color=black:size=1280x720:rate=30:duration=0.5,"
                                                                     "drawbox=x=0:y=0:w=320:h=180:color=white:t=fill"} +
                                            kTone + kH264 + std::vector<std::string>{"-shortest"};
    struct Case {
        const char* what;
        double clockwise;
        Corner corner;
        int width, height;
    };
    // The corner is where the top left marker must land after the turn. A quarter turn makes 1280
    // x 720 into 720 x 1280, and fitting that to 576 lines gives 720 * 576 / 1280 = 324 columns.
    // Upside down the shape stays wide: 720 columns give 405 lines, rounded to 404.
    const Case cases[] = {
        {"turn clockwise", 90, Corner::TopRight, 324, 576},
        {"turn counter-clockwise", -90, Corner::BottomLeft, 324, 576},
        {"upside down", 180, Corner::BottomRight, 720, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made afresh for each case, because the matrix is written into the file itself.
        const std::string input = makeInput(dir, "phone.mp4", marked);
        std::int32_t m[9];
        // Fills all nine entries, so m needs no starting value. The angle is in degrees, clockwise
        // when positive.
        av_display_rotation_set(m, c.clockwise);
        test::setDisplayMatrix(input, m);
        int w = 0, h = 0;
        const std::vector<Picture> pictures = convert(input, dir, w, h);
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // Every picture is checked, not just the first. Names are compared instead of enum values
        // so that a failure prints readable corners.
        for (const Picture& p : pictures)
            ASSERT_EQ(test::cornerName(test::brightCorner(p)), test::cornerName(c.corner));
    }
}

TEST(TranscodeFilters, HdrLooksLikeTheSamePictureInSdr)
{
    ScratchDir dir;
    // The white box gives a known patch to measure: 96 x 48 from (16, 16) stays 16 pixels inside
    // its 128 x 80, away from edges blurred by coding. This holds only while the title keeps 640 x
    // 360.
    const std::string picture =
        "testsrc2=size=640x360:rate=25:duration=0.6,drawbox=x=0:y=0:w=128:h=80:color=white:t=fill";
    int w = 0, h = 0;
    const std::vector<Picture> sdr =
        convert(makeInput(dir, "sdr.mp4", std::vector<std::string>{"-f", "lavfi", "-i", picture} + kH264), dir, w, h);
    ASSERT_FALSE(sdr.empty());
    // The SDR title is the yardstick, not the source picture, so losses from the MPEG-4 encoding
    // weigh on both sides alike.
    const double white = test::meanLuma(sdr.front(), 16, 16, 96, 48);
    const double contrast = test::lumaContrast(sdr.front());
    const double colour = test::saturation(sdr.front());
    // The two HDR transfer curves, PQ and HLG. The name goes into the conversion, the x265
    // parameters and the stream's tags, which have to agree for the input to be read as it was
    // made.
    for (const char* transfer : {"smpte2084", "arib-std-b67"}) {
        SCOPED_TRACE(transfer);
        // HEVC Main10, BT.2020, with SDR's white at HDR's reference white.
        const std::string hdr =
            makeInput(dir, std::string("hdr_") + transfer + ".mp4",
                      {"-f",
                       "lavfi",
                       "-i",
                       picture,
                       "-vf",
                       "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:p=bt709:m=bt709:npl=203,format=gbrpf32le,"
                       "zscale=t=" +
                           std::string(transfer) + ":p=bt2020:m=2020_ncl:r=tv:npl=203,format=yuv420p10le",
                       "-c:v",
                       "libx265",
                       "-preset",
                       "ultrafast",
                       "-x265-params",
                       "log-level=error:colorprim=bt2020:transfer=" + std::string(transfer) + ":colormatrix=bt2020nc",
                       "-color_primaries",
                       "bt2020",
                       "-color_trc",
                       transfer,
                       "-colorspace",
                       "bt2020nc",
                       "-tag:v",
                       "hvc1"});
        const std::vector<Picture> mapped = convert(hdr, dir, w, h);
        ASSERT_FALSE(mapped.empty());
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 360);
        // White in limited range is 235, so this allows 20 levels of loss in absolute terms; the
        // next check allows the same against the SDR title.
        EXPECT_GT(test::meanLuma(mapped.front(), 16, 16, 96, 48), 215);
        EXPECT_GT(test::meanLuma(mapped.front(), 16, 16, 96, 48), white - 20);
        // Lower bounds only: an SDR contrast of 50 would require at least 35 here.
        EXPECT_GE(test::lumaContrast(mapped.front()), 0.7 * contrast);
        EXPECT_GE(test::saturation(mapped.front()), 0.7 * colour);
    }
}

TEST(TranscodeFilters, WovenFieldsAreDeinterlaced)
{
    ScratchDir dir;
    // tinterlace weaves each pair of frames into one of full height, so 50 frames a second become
    // 25 whose neighbouring lines lie 20 ms apart. Two seconds give 50 woven frames.
    auto woven = [](const std::string& size, const char* order, const char* seconds) {
        return std::vector<std::string>{"-f", "lavfi", "-i",
                                        "testsrc=size=" + size + ":rate=50:duration=" + seconds +
                                            ",format=yuv420p,tinterlace=interleave_" + order};
    };
    const std::vector<std::string> mp2{"-f",   "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                       "-c:a", "mp2"};
    struct Case {
        const char* what;
        std::string input;
        int width, height;
    };
    // The inputs are made while this array is built, each under its own name. The "whole frames"
    // case gives the encoder no interlacing option, unlike the TV and camcorder cases.
    const Case cases[] = {
        {"576i TV recording",
         makeInput(
             dir, "tv.ts",
             woven("720x576", "top", "2") + mp2 +
                 std::vector<std::string>{"-flags", "+ilme+ildct", "-top", "1", "-c:v", "mpeg2video", "-b:v", "5000k"}),
         720, 576},
        {"1080i camcorder",
         makeInput(dir, "cam.ts",
                   woven("1920x1080", "top", "1") + mp2 + kH264 +
                       std::vector<std::string>{"-flags", "+ildct+ilme", "-x264-params", "interlaced=1:tff=1"}),
         720, 404},
        {"576i coded as whole frames", makeInput(dir, "web.mp4", woven("720x576", "bottom", "2.4") + kTone + kH264),
         720, 576},
        {"DV tape, bottom field first",
         makeInput(dir, "tape.avi",
                   woven("720x576", "bottom", "2") + kTone +
                       std::vector<std::string>{"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}),
         720, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int w = 0, h = 0;
        const std::vector<Picture> pictures = convert(c.input, dir, w, h);
        // Above 10 pictures the integer division below allows at least one misjudged picture.
        ASSERT_GT(pictures.size(), 10u);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // One picture for each woven frame; one for each field would make 50.
        EXPECT_EQ(frameRateOf(dir.file("title.kova")), 25);
        // The raw file has no header, so the size has to come from the decoding above.
        const test::FieldCounts fields = test::detectFields(dir.file("title.yuv"), w, h);
        // A tenth may still be judged interlaced: 5 of 50 pictures.
        EXPECT_LE(fields.interlaced(), static_cast<int>(pictures.size()) / 10)
            << "TFF " << fields.topFirst << " BFF " << fields.bottomFirst << " progressive " << fields.progressive;
    }
}

// Dropping every second frame turns steps of 3 pixels into steps of 6. A drop at the wrong place
// shows as a step of 3 or 9.
TEST(TranscodeFilters, HalvedFrameRatesPanEvenly)
{
    ScratchDir dir;
    // A bar moving 3 pixels a frame.
    auto pan = [](const char* rate) {
        // The position wraps at 312, so the 4 pixel bar starts at 309 at most and stays whole
        // within 320 columns; one pass takes 104 frames. The comma in mod() is escaped because a
        // filter graph splits at commas.
        const std::string r(rate);
        return std::vector<std::string>{"-f",
                                        "lavfi",
                                        "-i",
                                        "color=black:size=320x64:rate=" + r + ":duration=3",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "color=white:size=4x64:rate=" + r + ":duration=3",
                                        "-filter_complex",
                                        "[0][1]overlay=x=mod(3*n\\,312):y=0"} +
               kH264;
    };
    struct Case {
        const char* name;
        const char* rate;
        double titleRate;
    };
    // The containers differ in how finely they keep times: Matroska usually rounds to the
    // millisecond, so frames of 16.68 ms at 60000/1001 arrive 16 or 17 ms apart, and halving must
    // still pick every second one.
    for (const Case& c : {Case{"pan50.mkv", "50", 25}, Case{"pan50.mp4", "50", 25}, Case{"pan50.ts", "50", 25},
                          Case{"pan60.mp4", "60", 30}, Case{"pan5994.mkv", "60000/1001", 30000.0 / 1001}}) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        const std::vector<Picture> pictures = convert(makeInput(dir, c.name, pan(c.rate)), dir, w, h);
        // Tight enough to tell 30000/1001 from 30, which are 0.03 apart.
        EXPECT_NEAR(frameRateOf(dir.file("title.kova")), c.titleRate, 1e-4);
        // 3 s at 25 frames a second are 75 pictures. The floor also keeps the loop below from
        // passing on too few steps.
        ASSERT_GE(pictures.size(), 70u);
        int uneven = 0;
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            // At a wrap the bar goes from, say, column 306 to 0, a step of about -306.
            const double step = test::barColumn(pictures[i]) - test::barColumn(pictures[i - 1]);
            // Where the bar starts again at the left edge the step is back.
            if (step < 0) continue;
            // One pixel of tolerance covers measuring a coded bar. A repeated picture has step 0,
            // which is not skipped as a wrap and counts as uneven.
            if (std::abs(step - 6) > 1) ++uneven;
        }
        EXPECT_EQ(uneven, 0);
    }
}

} // namespace
} // namespace kova
