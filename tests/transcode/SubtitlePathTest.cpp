// The subtitle stage of a conversion on files ffmpeg makes in the test:
// text of every container drawn at its times, Blu-ray and television
// pictures decoded where and when they were shown, compared with what
// FFmpeg itself draws over the video.
#include "transcode/SubtitlePath.h"

#include "tests/support/TestSupport.h"
#include "tests/transcode/SubtitleTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::PlanePicture;
using test::ProcessResult;
using test::runProgram;
using test::ScratchDir;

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
        std::ofstream(dir_.file("cues.srt")) << "1\n00:00:00,500 --> 00:00:01,200\n<i>Erste</i> Zeile\n\n"
                                                "2\n00:00:01,400 --> 00:00:01,900\nZweite Zeile\nmit zwei\n\n";
        auto video = [](const std::string& size, const std::string& seconds) {
            return std::vector<std::string>{"-f", "lavfi", "-i",
                                            "testsrc=size=" + size + ":rate=25:duration=" + seconds};
        };
        using test::joined;
        const std::vector<std::string>& h264 = test::kH264;
        const std::string srt = dir_.file("cues.srt");
        make("srt.mkv", joined({video("320x240", "3"), {"-i", srt}, h264, {"-c:s", "srt"}}));
        make("ass.mkv", joined({video("320x240", "3"), {"-i", srt}, h264, {"-c:s", "ass"}}));
        make("webvtt.webm",
             joined({video("320x240", "3"), {"-i", srt, "-c:v", "libvpx", "-deadline", "realtime", "-c:s", "webvtt"}}));
        make("mov_text.mp4", joined({video("320x240", "3"), {"-i", srt}, h264, {"-c:s", "mov_text"}}));

        // Blu-ray pictures on a plane the size of the video (pgs.mkv, with
        // the television subtitles of dvb.ts), and on a 1920 x 1080 plane.
        test::makeBitmapSubtitleInputs(*this);
        // A picture that hangs over the right edge of its plane.
        test::writeWholeFile(dir_.file("edge.sup"),
                             test::pgsStream(640, 360, {test::framedBlock(500, 1500, 580, 100, 120, 60)}));
        make("pgs_edge.mkv",
             joined({video("640x360", "2"), {"-copyts", "-i", dir_.file("edge.sup")}, h264, {"-c:s", "copy"}}));
        test::writeWholeFile(dir_.file("hd.sup"),
                             test::pgsStream(1920, 1080, {test::framedBlock(1000, 2000, 600, 840, 480, 160)}));
        make("pgs_hd.mkv",
             joined({video("640x360", "3"), {"-copyts", "-i", dir_.file("hd.sup")}, h264, {"-c:s", "copy"}}));
    }
};

struct InputClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// A stored packet and its picture.
struct Delivered {
    std::vector<std::uint8_t> bytes;
    SubtitlePacket header;
};

struct PathRun {
    std::vector<Delivered> packets;
    int undecodable = 0;
    InputFile* track = nullptr;
    std::unique_ptr<InputFile> owner;
};

// The first subtitle stream of the file through a path drawing on a w x h
// plane, fed in one pass with times from the first picture; `garbage`
// packets of noise are fed first.
PathRun runPath(const std::string& file, int w, int h, int garbage = 0)
{
    PathRun run;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << file;
        return run;
    }
    std::unique_ptr<AVFormatContext, InputClose> f(raw);
    avformat_find_stream_info(f.get(), nullptr);
    const int sub = av_find_best_stream(f.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    const int video = av_find_best_stream(f.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (sub < 0 || video < 0) {
        ADD_FAILURE() << "no subtitle or video stream in " << file;
        return run;
    }
    const AVStream* vs = f->streams[video];
    const double zero = vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time * av_q2d(vs->time_base);
    std::string error;
    auto path = SubtitlePath::create(f->streams[sub], w, h, 1.0, file, error);
    if (!path) {
        ADD_FAILURE() << error;
        return run;
    }
    Packet noise(av_packet_alloc());
    for (int i = 0; i < garbage; ++i) {
        av_new_packet(noise.get(), 64);
        for (int k = 0; k < 64; ++k) noise->data[k] = static_cast<std::uint8_t>(k * 37 + i);
        noise->data[0] = 0x20; // a DVB data identifier and stream, then nonsense
        noise->data[1] = 0x00;
        noise->data[2] = 0x0F;
        noise->pts = 0;
        path->feed(*noise, 0.0);
        av_packet_unref(noise.get());
    }
    Packet p(av_packet_alloc());
    while (av_read_frame(f.get(), p.get()) >= 0) {
        if (p->stream_index == sub && p->pts != AV_NOPTS_VALUE)
            path->feed(*p, p->pts * av_q2d(f->streams[sub]->time_base) - zero);
        av_packet_unref(p.get());
    }
    run.undecodable = path->undecodable();
    run.owner = path->finish();
    run.track = run.owner.get();
    EXPECT_EQ(run.track->parse(), KOVAMUX_SUCCESS);
    EXPECT_EQ(run.track->subtitleWidth, w);
    EXPECT_EQ(run.track->subtitleHeight, h);
    ChunkData chunk;
    while (run.track->getNextChunk(chunk) == KOVAMUX_SUCCESS) {
        Delivered d;
        d.bytes.assign(chunk.bytes(), chunk.bytes() + chunk.size);
        const auto header = parseSubtitlePacket(d.bytes);
        if (!header) {
            ADD_FAILURE() << "a packet that does not parse";
            break;
        }
        d.header = *header;
        run.packets.push_back(std::move(d));
    }
    return run;
}

std::string timeText(const Delivered& d) { return std::string(d.header.timeTextView()); }

// The middle of a packet's interval, as a picture number at 25 per second.
int middleFrame(const Delivered& d)
{
    double start = 0, end = 0;
    parseSubtitleTimestamp(d.header.timeTextView(), start, end);
    return static_cast<int>((start + end) / 2 * 25);
}

// The text of every container is drawn, one picture per cue at its time,
// at the bottom centre of the plane.
TEST(SubtitlePath, TextOfEveryContainerIsDrawnAtItsTimes)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    for (const char* file : {"srt.mkv", "ass.mkv", "webvtt.webm", "mov_text.mp4"}) {
        SCOPED_TRACE(file);
        const PathRun run = runPath(in.file(file), 320, 240);
        EXPECT_EQ(run.undecodable, 0);
        ASSERT_EQ(run.packets.size(), 2u);
        EXPECT_EQ(timeText(run.packets[0]), "[00:00:00.500-00:00:01.200]");
        EXPECT_EQ(timeText(run.packets[1]), "[00:00:01.400-00:00:01.900]");
        for (const Delivered& d : run.packets) {
            const PlanePicture p = test::packetOnPlane(d.bytes, 320, 240);
            const auto box = p.box();
            EXPECT_NEAR((box[0] + box[2]) / 2.0, 160, 6);
            EXPECT_GT(box[1], 240 / 2);
            EXPECT_LE(box[3], 240);
        }
        // Two lines stand taller than one.
        EXPECT_GT(run.packets[1].header.height, run.packets[0].header.height * 3 / 2);
    }
}

// Blu-ray and television pictures are where and when FFmpeg shows them
// over the video, in its colours after reduction to four.
TEST(SubtitlePath, BitmapPicturesMatchWhatFfmpegDraws)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    for (const test::BitmapSubtitleInput& c : test::kBitmapSubtitleInputs) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        const PathRun run = runPath(in.file(c.file), c.width, c.height);
        EXPECT_EQ(run.undecodable, 0);
        ASSERT_EQ(run.packets.size(), c.times.size());
        for (std::size_t i = 0; i < run.packets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(timeText(run.packets[i]), c.times[i]);
            ASSERT_NO_FATAL_FAILURE(test::expectDrawnAsFfmpegDraws(
                run.packets[i].bytes, in.file(c.file), middleFrame(run.packets[i]), c.width, c.height, dir));
        }
    }
}

// Pictures made for a larger plane are scaled to the title's with it: the
// 1920 x 1080 picture lands at 3/8 of its place and size on 720 x 404, the
// white block stays white and the red bar red.
TEST(SubtitlePath, BitmapPicturesAreScaledToTheTitlesPlane)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    const PathRun run = runPath(in.file("pgs_hd.mkv"), 720, 404);
    ASSERT_EQ(run.packets.size(), 1u);
    EXPECT_EQ(timeText(run.packets[0]), "[00:00:01.000-00:00:02.000]");
    const PlanePicture p = test::packetOnPlane(run.packets[0].bytes, 720, 404);
    // The drawn part of the picture: columns 4..476 and rows 4..156 of 480 x 160 at (600, 840).
    const auto box = p.box();
    const double sx = 720.0 / 1920, sy = 404.0 / 1080;
    EXPECT_NEAR(box[0], (600 + 4) * sx, 2);
    EXPECT_NEAR(box[1], (840 + 4) * sy, 2);
    EXPECT_NEAR(box[2], (600 + 476) * sx, 2);
    EXPECT_NEAR(box[3], (840 + 156) * sy, 2);
    auto channels = [&](double x, double y) {
        const int c = p.at(static_cast<int>(x * sx), static_cast<int>(y * sy));
        return std::array<int, 3>{c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF};
    };
    const auto white = channels(600 + 160, 840 + 80);
    for (int v : white) EXPECT_GT(v, 225);
    const auto frame = channels(600 + 5, 840 + 80);
    for (int v : frame) EXPECT_LT(v, 40);
    const auto red = channels(600 + 400, 840 + 80);
    EXPECT_GT(red[0], 180);
    EXPECT_LT(red[1], 80);
}

// A picture that hangs over the edge of its plane is shown as far as the
// plane reaches.
TEST(SubtitlePath, BitmapPicturesAreCutAtTheEdgeOfThePlane)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    const PathRun run = runPath(in.file("pgs_edge.mkv"), 640, 360);
    ASSERT_EQ(run.packets.size(), 1u);
    const auto box = test::packetOnPlane(run.packets[0].bytes, 640, 360).box();
    EXPECT_EQ(box, (std::array<int, 4>{584, 104, 640, 156}));
}

// Packets the decoder refuses are counted for the WARNING; the pictures
// after them are kept.
TEST(SubtitlePath, PacketsThatCannotBeDecodedAreCounted)
{
    Inputs& in = Inputs::get();
    ASSERT_TRUE(in.failure().empty()) << in.failure();
    const PathRun run = runPath(in.file("dvb.ts"), 720, 480, 3);
    EXPECT_EQ(run.undecodable, 3);
    EXPECT_EQ(run.packets.size(), 4u);
}

} // namespace
} // namespace kova
