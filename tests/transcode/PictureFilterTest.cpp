// The picture step of a conversion on its own: what the plan makes of a
// stream's description (turns from display matrices, fields, HDR, sizes and
// frame rates), and the filter chain on inputs made by ffmpeg here, decoded
// and pushed through it: where a marker lands once a turned picture is
// shown upright, the light and colour of tone-mapped HDR against the same
// picture in SDR, the field detector's counts on deinterlaced pictures, and
// an even pan where the frame rate is halved.
#include "tests/support/TestSupport.h"
#include "tests/transcode/ConversionTestSupport.h"
#include "tests/transcode/DisplayMatrixPatch.h"
#include "tests/transcode/PictureMeasures.h"
#include "transcode/FFmpegHandles.h"
#include "transcode/PictureFilterPlan.h"
#include "transcode/VideoFilterChain.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::Corner;
using test::makeInput;
using test::Picture;
using test::ProcessResult;
using test::runProgram;
using test::ScratchDir;

// A display matrix: turned by `degrees` clockwise, then mirrored.
struct Matrix {
    std::int32_t m[9] = {};
    Matrix(double degrees, bool mirror, bool flip)
    {
        av_display_rotation_set(m, degrees);
        av_display_matrix_flip(m, mirror ? 1 : 0, flip ? 1 : 0);
    }
};

PictureSource source(int width, int height, AVRational rate = {25, 1})
{
    PictureSource s;
    s.width = width;
    s.height = height;
    s.frameRate = rate;
    s.fields = FieldOrder::Progressive;
    return s;
}

TEST(PictureFilterPlan, DisplayMatricesTurnThePictureUpright)
{
    struct Case {
        const char* what;
        double degrees; // clockwise
        bool mirror, flip;
        Orientation expected;
        int width, height; // output of 1920 x 1080 square pixels
    };
    const Case cases[] = {
        {"as stored", 0, false, false, {false, false, false}, 720, 404},
        {"a phone held upright (turn clockwise)", 90, false, false, {true, true, false}, 324, 576},
        {"held the other way (turn counter-clockwise)", -90, false, false, {true, false, true}, 324, 576},
        {"upside down", 180, false, false, {false, true, true}, 720, 404},
        {"a front camera's mirror", 0, true, false, {false, true, false}, 720, 404},
        {"flipped top to bottom", 0, false, true, {false, false, true}, 720, 404},
        {"turned clockwise and mirrored", 90, true, false, {true, false, false}, 324, 576},
        {"turned counter-clockwise and mirrored", -90, true, false, {true, true, true}, 324, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Matrix m(c.degrees, c.mirror, c.flip);
        EXPECT_EQ(orientationOf(m.m), c.expected);
        PictureSource s = source(1920, 1080);
        std::memcpy(s.displayMatrix, m.m, sizeof m.m);
        const PicturePlan p = planPictures(s);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
    }
    // The matrix of the sample phone video, as stored: a turn clockwise.
    const std::int32_t phone[9] = {0, 65536, 0, -65536, 0, 0, 11534336, 0, 1073741824};
    EXPECT_EQ(orientationOf(phone), (Orientation{true, true, false}));
    // No matrix at all: nothing to turn.
    const std::int32_t none[9] = {};
    EXPECT_TRUE(orientationOf(none).none());

    // Stretched pixels turn with the picture: 1440 x 1080 shown 16:9, turned,
    // is shown 9:16.
    PictureSource hdv = source(1440, 1080);
    hdv.sampleAspect = AVRational{4, 3};
    std::memcpy(hdv.displayMatrix, Matrix(90, false, false).m, sizeof hdv.displayMatrix);
    const PicturePlan p = planPictures(hdv);
    EXPECT_EQ(p.width, 432);
    EXPECT_EQ(p.height, 576);
    EXPECT_EQ(av_cmp_q(p.sampleAspect, AVRational{3, 4}), 0);
    EXPECT_NEAR(p.width * av_q2d(p.sampleAspect) / p.height, 9.0 / 16, 0.01);
}

TEST(PictureFilterPlan, FieldsAndLightChooseTheFilters)
{
    struct Case {
        const char* what;
        FieldOrder fields;
        bool interlacedFrame, topFirstFrame;
        AVColorTransferCharacteristic transfer;
        Deinterlace deinterlace;
        bool topFieldFirst;
        ToneMap toneMap;
    };
    const Case cases[] = {
        {"progressive SDR", FieldOrder::Progressive, false, false, AVCOL_TRC_BT709, Deinterlace::Detect, true,
         ToneMap::None},
        {"TV, top field first", FieldOrder::TopFirst, false, false, AVCOL_TRC_BT709, Deinterlace::Fields, true,
         ToneMap::None},
        {"DV, bottom field first", FieldOrder::BottomFirst, false, false, AVCOL_TRC_UNSPECIFIED, Deinterlace::Fields,
         false, ToneMap::None},
        {"no field order, but the picture says bottom first", FieldOrder::Unknown, true, false, AVCOL_TRC_UNSPECIFIED,
         Deinterlace::Fields, false, ToneMap::None},
        {"no field order, whole frames", FieldOrder::Unknown, false, false, AVCOL_TRC_UNSPECIFIED, Deinterlace::Detect,
         true, ToneMap::None},
        {"HDR with PQ", FieldOrder::Progressive, false, false, AVCOL_TRC_SMPTE2084, Deinterlace::Detect, true,
         ToneMap::Pq},
        {"HDR with HLG", FieldOrder::Progressive, false, false, AVCOL_TRC_ARIB_STD_B67, Deinterlace::Detect, true,
         ToneMap::Hlg},
        {"interlaced HLG", FieldOrder::TopFirst, true, true, AVCOL_TRC_ARIB_STD_B67, Deinterlace::Fields, true,
         ToneMap::Hlg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureSource s = source(1920, 1080);
        s.fields = c.fields;
        AVFrame* frame = av_frame_alloc();
        frame->interlaced_frame = c.interlacedFrame;
        frame->top_field_first = c.topFirstFrame;
        frame->color_trc = c.transfer;
        describeFirstFrame(s, *frame);
        av_frame_free(&frame);
        const PicturePlan p = planPictures(s);
        EXPECT_EQ(p.deinterlace, c.deinterlace);
        if (p.deinterlace == Deinterlace::Fields) {
            EXPECT_EQ(p.topFieldFirst, c.topFieldFirst);
        }
        EXPECT_EQ(p.toneMap, c.toneMap);
        // None of these changes the size.
        EXPECT_EQ(p.width, 720);
        EXPECT_EQ(p.height, 404);
    }
    // The peak the tone curve folds into white: the stream's brightest light
    // where its pictures say, else 1000 cd/m2.
    for (const unsigned maxCll : {0u, 4000u}) {
        PictureSource s = source(1920, 1080);
        AVFrame* frame = av_frame_alloc();
        frame->color_trc = AVCOL_TRC_SMPTE2084;
        if (maxCll > 0) av_content_light_metadata_create_side_data(frame)->MaxCLL = maxCll;
        describeFirstFrame(s, *frame);
        av_frame_free(&frame);
        EXPECT_EQ(planPictures(s).peakLuminance, maxCll > 0 ? maxCll : 1000.0);
    }
    // Fields are looked for only in pictures of television's sizes and
    // frame rates.
    EXPECT_EQ(planPictures(source(720, 576)).deinterlace, Deinterlace::Detect);
    EXPECT_EQ(planPictures(source(720, 480, {30000, 1001})).deinterlace, Deinterlace::Detect);
    EXPECT_EQ(planPictures(source(1280, 720)).deinterlace, Deinterlace::None);
    EXPECT_EQ(planPictures(source(320, 180)).deinterlace, Deinterlace::None);
    EXPECT_EQ(planPictures(source(1920, 1080, {50, 1})).deinterlace, Deinterlace::None);
}

// Which input frames a halved rate keeps, for frames at `times`.
std::vector<int> keptFrames(const std::vector<double>& times, double rate, bool halved)
{
    std::vector<int> kept;
    std::int64_t next = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::int64_t slot = outputSlot(times[i], rate, halved);
        if (slot < next) continue;
        next = slot + 1;
        kept.push_back(static_cast<int>(i));
    }
    return kept;
}

TEST(PictureFilterPlan, HalvedFrameRatesKeepTheSameFrameOfEachPair)
{
    struct Rate {
        AVRational in, out;
        bool halved;
    };
    for (const Rate& r :
         {Rate{{50, 1}, {25, 1}, true}, Rate{{60000, 1001}, {30000, 1001}, true}, Rate{{60, 1}, {30, 1}, true},
          Rate{{30000, 1001}, {30000, 1001}, false}, Rate{{25, 1}, {25, 1}, false}, Rate{{24, 1}, {24, 1}, false}}) {
        const PicturePlan p = planPictures(source(640, 360, r.in));
        EXPECT_EQ(av_cmp_q(p.frameRate, r.out), 0) << r.in.num << "/" << r.in.den;
        EXPECT_EQ(p.halved, r.halved);
    }

    // 50 frames a second as containers store their times: exact in a
    // 90 kHz clock that starts at 1.4 s, rounded to the millisecond, in MP4's
    // 1/12800, and with the small errors of a time computed in doubles.
    struct Clock {
        const char* what;
        double tick;
        double start;
    };
    for (const Clock& c : {Clock{"90 kHz from 1.4 s", 1.0 / 90000, 1.4}, Clock{"milliseconds", 0.001, 0},
                           Clock{"1/12800", 1.0 / 12800, 0}, Clock{"1/50 s", 1.0 / 50, 0.02}}) {
        SCOPED_TRACE(c.what);
        std::vector<double> times;
        for (int k = 0; k < 600; ++k) {
            const double stored = std::round((c.start + k / 50.0) / c.tick);
            times.push_back(stored * c.tick - c.start);
        }
        const std::vector<int> kept = keptFrames(times, 25, true);
        ASSERT_EQ(kept.size(), 300u);
        for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], static_cast<int>(2 * i));
    }
    // A rate that is kept keeps every frame, even with times a little off.
    std::vector<double> times;
    for (int k = 0; k < 100; ++k) times.push_back(k / 25.0 + ((k % 3) - 1) * 0.004);
    EXPECT_EQ(keptFrames(times, 25, false).size(), 100u);
}

// --- the chain on decoded pictures ------------------------------------------------------

Picture pictureOf(const AVFrame* f)
{
    Picture p;
    p.width = f->width;
    p.height = f->height;
    auto plane = [&](int i, int w, int h, std::vector<unsigned char>& out) {
        for (int row = 0; row < h; ++row)
            out.insert(out.end(), f->data[i] + static_cast<std::ptrdiff_t>(row) * f->linesize[i],
                       f->data[i] + static_cast<std::ptrdiff_t>(row) * f->linesize[i] + w);
    };
    plane(0, f->width, f->height, p.y);
    plane(1, f->width / 2, f->height / 2, p.u);
    plane(2, f->width / 2, f->height / 2, p.v);
    return p;
}

Format openInput(const std::string& path, std::string& error)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path;
        return nullptr;
    }
    Format format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        error = "cannot read " + path;
        return nullptr;
    }
    return format;
}

struct Filtered {
    PicturePlan plan;
    std::vector<Picture> pictures;
    std::vector<double> times; // seconds from the first picture
    int inputFrames = 0;
    int fieldsFound = -1;
    std::string filters;
    std::string error;
};

// Decodes the first video stream of a file and pushes every picture through
// a chain planned from the stream and its first picture; `adjust` may change
// the plan first.
Filtered filterFile(const std::string& path, void (*adjust)(PicturePlan&) = nullptr)
{
    av_log_set_level(AV_LOG_QUIET);
    Filtered out;
    std::string error;
    Format format = openInput(path, error);
    if (!format) {
        out.error = error;
        return out;
    }
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    CodecContext decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), st->codecpar);
    decoder->pkt_timebase = st->time_base;
    avcodec_open2(decoder.get(), codec, nullptr);
    PictureSource source = describeStream(format.get(), st);
    VideoFilterChain chain;
    bool opened = false;
    double start = NAN;
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    Frame filtered(av_frame_alloc());
    auto pull = [&] {
        while (chain.pull(filtered.get())) {
            const double t = static_cast<double>(filtered->pts) * av_q2d(st->time_base);
            if (std::isnan(start)) start = t;
            out.times.push_back(t - start);
            out.pictures.push_back(pictureOf(filtered.get()));
        }
    };
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            ++out.inputFrames;
            if (!opened) {
                describeFirstFrame(source, *frame);
                out.plan = planPictures(source);
                if (adjust) adjust(out.plan);
                opened = chain.open(out.plan, *frame, st->time_base, out.error);
                if (!opened) return;
            }
            if (!chain.push(frame.get(), out.error)) return;
            pull();
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0 && out.error.empty()) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
            receive();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    if (opened && chain.push(nullptr, out.error)) pull();
    out.fieldsFound = chain.fieldsFound();
    out.filters = chain.filters();
    return out;
}

TEST(VideoFilterChain, TurnedPicturesShowTheMarkerWhereAPlayerShowsIt)
{
    ScratchDir dir;
    // 160 x 96, black with a white marker in its top left corner.
    const std::vector<std::string> marked = test::joined({{"-f", "lavfi", "-i",
                                                           "color=black:size=160x96:rate=25:duration=0.4,"
                                                           "drawbox=x=0:y=0:w=40:h=24:color=white:t=fill"},
                                                          test::kH264});
    struct Case {
        const char* what;
        double degrees;
        bool mirror, flip;
        Corner corner;
        int width, height;
    };
    const Case cases[] = {
        {"stored as shown", 0, false, false, Corner::TopLeft, 160, 96},
        {"turn clockwise", 90, false, false, Corner::TopRight, 96, 160},
        {"turn counter-clockwise", -90, false, false, Corner::BottomLeft, 96, 160},
        {"upside down", 180, false, false, Corner::BottomRight, 160, 96},
        {"mirrored", 0, true, false, Corner::TopRight, 160, 96},
        {"flipped", 0, false, true, Corner::BottomLeft, 160, 96},
        {"turned clockwise and mirrored", 90, true, false, Corner::TopLeft, 96, 160},
        {"turned counter-clockwise and mirrored", -90, true, false, Corner::BottomRight, 96, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = makeInput(dir, "turned.mp4", marked);
        test::setDisplayMatrix(input, Matrix(c.degrees, c.mirror, c.flip).m);
        const Filtered f = filterFile(input);
        ASSERT_EQ(f.error, "");
        ASSERT_EQ(f.pictures.size(), 10u);
        EXPECT_EQ(f.plan.width, c.width);
        EXPECT_EQ(f.plan.height, c.height);
        for (const Picture& p : f.pictures) {
            ASSERT_EQ(p.width, c.width);
            ASSERT_EQ(p.height, c.height);
            ASSERT_EQ(test::cornerName(test::brightCorner(p)), test::cornerName(c.corner));
        }
    }

    // The phone video of the sample media: coded 144 x 176, shown 176 x 144
    // with the test pattern's counter upright.
    const Filtered phone = filterFile("/work/shared/media/thirdparty/tp_rotated_phone.mp4");
    ASSERT_EQ(phone.error, "");
    EXPECT_EQ(phone.plan.width, 176);
    EXPECT_EQ(phone.plan.height, 144);
}

// The same picture in SDR and in HDR: testsrc2's colours with a white box.
struct Light {
    double white, contrast, saturation;
};

Light lightOf(const Picture& p)
{
    return {test::meanLuma(p, 8, 8, 48, 24), test::lumaContrast(p), test::saturation(p)};
}

TEST(VideoFilterChain, HdrIsToneMappedToWhatTheSamePictureShowsInSdr)
{
    ScratchDir dir;
    const std::string picture =
        "testsrc2=size=320x180:rate=25:duration=0.4,drawbox=x=0:y=0:w=64:h=40:color=white:t=fill";
    const std::string sdr =
        makeInput(dir, "sdr.mp4",
                  {"-f", "lavfi", "-i", picture, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const Filtered reference = filterFile(sdr);
    ASSERT_EQ(reference.error, "");
    ASSERT_FALSE(reference.pictures.empty());
    const Light s = lightOf(reference.pictures.front());
    EXPECT_GT(s.white, 230);

    struct Case {
        const char* what;
        const char* transfer; // zimg's and x265's name
        ToneMap toneMap;
    };
    for (const Case& c : {Case{"PQ", "smpte2084", ToneMap::Pq}, Case{"HLG", "arib-std-b67", ToneMap::Hlg}}) {
        SCOPED_TRACE(c.what);
        // SDR white becomes HDR's reference white (203 cd/m2), as a phone's
        // camera records it.
        const std::string hdr =
            makeInput(dir, std::string("hdr_") + c.what + ".mp4",
                      {"-f", "lavfi", "-i", picture, "-vf",
                       "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:p=bt709:m=bt709:npl=203,format=gbrpf32le,"
                       "zscale=t=" +
                           std::string(c.transfer) + ":p=bt2020:m=2020_ncl:r=tv:npl=203,format=yuv420p10le",
                       "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                       "log-level=error:colorprim=bt2020:transfer=" + std::string(c.transfer) + ":colormatrix=bt2020nc",
                       "-color_primaries", "bt2020", "-color_trc", c.transfer, "-colorspace", "bt2020nc"});
        const Filtered mapped = filterFile(hdr);
        ASSERT_EQ(mapped.error, "");
        EXPECT_EQ(mapped.plan.toneMap, c.toneMap);
        ASSERT_FALSE(mapped.pictures.empty());
        const Light h = lightOf(mapped.pictures.front());
        EXPECT_GT(h.white, 215) << mapped.filters;
        EXPECT_LE(h.white, 236);
        EXPECT_GE(h.contrast, 0.7 * s.contrast);
        EXPECT_GE(h.saturation, 0.7 * s.saturation);

        // Shown as it is stored, the same file is flat and grey: the
        // measures above tell the two apart.
        const Filtered flat = filterFile(hdr, [](PicturePlan& p) { p.toneMap = ToneMap::None; });
        ASSERT_FALSE(flat.pictures.empty());
        const Light g = lightOf(flat.pictures.front());
        EXPECT_LT(g.white, 200);
        EXPECT_LT(g.contrast, 0.7 * s.contrast);
    }

    // The sample phone file: PQ, tone mapped.
    const Filtered phone = filterFile("/work/shared/media/thirdparty/tp_hdr_pq.mp4");
    ASSERT_EQ(phone.error, "");
    EXPECT_EQ(phone.plan.toneMap, ToneMap::Pq);
    EXPECT_EQ(phone.pictures.size(), 60u);
}

TEST(VideoFilterChain, WovenFieldsAreDeinterlaced)
{
    ScratchDir dir;
    // Fields of a moving picture taken 1/50 s apart and woven into frames.
    auto woven = [](const std::string& size, const char* order, const char* seconds) {
        return std::vector<std::string>{"-f", "lavfi", "-i",
                                        "testsrc=size=" + size + ":rate=50:duration=" + seconds +
                                            ",format=yuv420p,tinterlace=interleave_" + order};
    };
    using test::joined;
    const std::vector<std::string>& h264 = test::kH264;
    struct Case {
        const char* what;
        std::string input;
        Deinterlace planned;
        int fieldsFound;
        bool interlaced; // the input's pictures hold woven fields
        int width, height;
    };
    const Case cases[] = {
        {"576i TV, MPEG-2 coded as fields",
         makeInput(dir, "tv.ts",
                   joined({woven("720x576", "top", "1.2"),
                           {"-flags", "+ilme+ildct", "-top", "1", "-c:v", "mpeg2video", "-b:v", "4000k"}})),
         Deinterlace::Fields, -1, true, 720, 576},
        {"1080i camcorder, H.264 coded interlaced",
         makeInput(dir, "cam.ts",
                   joined({woven("1920x1080", "top", "0.6"),
                           h264,
                           {"-flags", "+ildct+ilme", "-x264-params", "interlaced=1:tff=1"}})),
         Deinterlace::Fields, -1, true, 720, 404},
        {"576i fields coded as whole frames, bottom first",
         makeInput(dir, "web.mp4", joined({woven("720x576", "bottom", "2.4"), h264})), Deinterlace::Detect, 1, true,
         720, 576},
        {"progressive, moving",
         makeInput(dir, "plain.mp4",
                   joined({{"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2.4"}, h264})),
         Deinterlace::Detect, 0, false, 720, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::FieldCounts in = test::detectFields(c.input);
        if (c.interlaced) {
            ASSERT_GE(in.interlaced(), (in.interlaced() + in.progressive + in.undetermined) * 8 / 10);
        }
        const Filtered f = filterFile(c.input);
        ASSERT_EQ(f.error, "");
        EXPECT_EQ(f.plan.deinterlace, c.planned);
        EXPECT_EQ(f.fieldsFound, c.fieldsFound);
        // Every picture comes out once, in order, whether or not the chain
        // was set up again after looking.
        EXPECT_EQ(static_cast<int>(f.pictures.size()), f.inputFrames) << f.filters;
        for (std::size_t i = 1; i < f.times.size(); ++i) ASSERT_GT(f.times[i], f.times[i - 1]);
        ASSERT_GT(f.pictures.size(), 10u);
        EXPECT_EQ(f.pictures.front().width, c.width);
        EXPECT_EQ(f.pictures.front().height, c.height);
        // idet judges each picture against the two beside it: the first two,
        // with nothing or a copy before them, are left out of its count.
        const std::string raw = dir.file("out.yuv");
        test::writeRawPictures(raw, std::vector<Picture>(f.pictures.begin() + 2, f.pictures.end()));
        const test::FieldCounts out = test::detectFields(raw, c.width, c.height);
        EXPECT_LE(out.interlaced(), static_cast<int>(f.pictures.size()) / 10)
            << "TFF " << out.topFirst << " BFF " << out.bottomFirst << " progressive " << out.progressive;
    }

    const Filtered tv = filterFile("/work/shared/media/thirdparty/tp_interlaced.ts");
    ASSERT_EQ(tv.error, "");
    EXPECT_EQ(tv.plan.deinterlace, Deinterlace::Fields);
    EXPECT_TRUE(tv.plan.topFieldFirst);
}

TEST(VideoFilterChain, PicturesThatChangeSizeKeepTheTitlesSize)
{
    ScratchDir dir;
    // A TV recording whose channel changes its picture size midway: two
    // pieces of a transport stream one after the other.
    std::vector<std::uint8_t> joined;
    for (const char* size : {"320x240", "640x480"}) {
        const std::string piece = makeInput(
            dir, std::string("piece_") + size + ".ts",
            {"-f", "lavfi", "-i", std::string("testsrc=size=") + size + ":rate=25:duration=1", "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-output_ts_offset", size[0] == '3' ? "0" : "1"});
        const std::vector<std::uint8_t> bytes = test::readWholeFile(piece);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    test::writeWholeFile(dir.file("joined.ts"), joined);
    const Filtered f = filterFile(dir.file("joined.ts"));
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.inputFrames, 50);
    ASSERT_EQ(static_cast<int>(f.pictures.size()), f.inputFrames);
    for (const Picture& p : f.pictures) {
        ASSERT_EQ(p.width, 320);
        ASSERT_EQ(p.height, 240);
    }
    for (std::size_t i = 1; i < f.times.size(); ++i) ASSERT_GT(f.times[i], f.times[i - 1]);
}

TEST(VideoFilterChain, HalvedFrameRatesPanEvenly)
{
    ScratchDir dir;
    // A bar moving 3 pixels a frame at 50 frames a second.
    const std::vector<std::string> pan{"-f",
                                       "lavfi",
                                       "-i",
                                       "color=black:size=320x64:rate=50:duration=2",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "color=white:size=4x64:rate=50:duration=2",
                                       "-filter_complex",
                                       "[0][1]overlay=x=3*n:y=0",
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "ultrafast",
                                       "-pix_fmt",
                                       "yuv420p"};
    for (const char* name : {"pan.mkv", "pan.mp4", "pan.ts"}) {
        SCOPED_TRACE(name);
        const Filtered f = filterFile(makeInput(dir, name, pan));
        ASSERT_EQ(f.error, "");
        ASSERT_TRUE(f.plan.halved);
        std::vector<double> columns;
        std::int64_t next = 0;
        for (std::size_t i = 0; i < f.pictures.size(); ++i) {
            const std::int64_t slot = outputSlot(f.times[i], av_q2d(f.plan.frameRate), true);
            if (slot < next) continue;
            next = slot + 1;
            columns.push_back(test::barColumn(f.pictures[i]));
        }
        ASSERT_GE(columns.size(), 45u);
        for (std::size_t i = 1; i < columns.size(); ++i)
            ASSERT_NEAR(columns[i] - columns[i - 1], 6.0, 0.5) << "step " << i;
    }
}

} // namespace
} // namespace kova
