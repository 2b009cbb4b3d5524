#pragma once
// Helpers of the subtitle conversion tests: a writer of Blu-ray subtitle
// streams (".sup": FFmpeg has no encoder for them), the picture subtitle
// inputs the tests share, subtitle pictures as FFmpeg draws them over the
// video, packets drawn on their plane, and the two compared.
#include "subtitles/FourColourReduction.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"
#include "tests/support/TestSupport.h"
#include "tests/transcode/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kova::test {

// One picture of a Blu-ray subtitle stream, shown from startMs to endMs at
// (x, y) of the stream's plane; indices top row first, into a palette of
// Y, Cr, Cb, alpha entries.
struct PgsPicture {
    int startMs = 0;
    int endMs = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::array<std::uint8_t, 4>> palette;
};

namespace pgs {

inline void be16(std::vector<std::uint8_t>& out, int v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void segment(std::vector<std::uint8_t>& out, int ms, std::uint8_t type, const std::vector<std::uint8_t>& data)
{
    const std::uint32_t pts = static_cast<std::uint32_t>(ms) * 90;
    out.insert(out.end(), {'P', 'G'});
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(pts >> shift));
    for (int i = 0; i < 4; ++i) out.push_back(0); // decoding time
    out.push_back(type);
    be16(out, static_cast<int>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Run-length coded lines: runs of one colour, each line ended by 0 0.
inline std::vector<std::uint8_t> runLengths(const PgsPicture& p)
{
    std::vector<std::uint8_t> out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width;) {
            const std::uint8_t c = p.indices[static_cast<std::size_t>(y * p.width + x)];
            int n = 1;
            while (x + n < p.width && n < 16383 && p.indices[static_cast<std::size_t>(y * p.width + x + n)] == c) ++n;
            if (c != 0 && n < 3) {
                for (int i = 0; i < n; ++i) out.push_back(c);
            } else {
                out.push_back(0);
                const int flags = (c != 0 ? 0x80 : 0) | (n >= 64 ? 0x40 : 0);
                if (n >= 64) {
                    out.push_back(static_cast<std::uint8_t>(flags | n >> 8));
                    out.push_back(static_cast<std::uint8_t>(n));
                } else {
                    out.push_back(static_cast<std::uint8_t>(flags | n));
                }
                if (c != 0) out.push_back(c);
            }
            x += n;
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

inline void composition(std::vector<std::uint8_t>& out, int ms, int w, int h, int number, const PgsPicture* shown)
{
    std::vector<std::uint8_t> pcs;
    be16(pcs, w);
    be16(pcs, h);
    pcs.push_back(0x10); // frame rate
    be16(pcs, number);
    pcs.push_back(shown ? 0x80 : 0x00); // epoch start, or a normal case that clears
    pcs.push_back(0);                   // no palette-only update
    pcs.push_back(0);                   // palette 0
    pcs.push_back(shown ? 1 : 0);
    if (shown) {
        be16(pcs, 0);     // object 0
        pcs.push_back(0); // window 0
        pcs.push_back(0); // not cropped
        be16(pcs, shown->x);
        be16(pcs, shown->y);
    }
    segment(out, ms, 0x16, pcs);
}

} // namespace pgs

// The stream of the pictures on a w x h plane: each shown with its
// palette and object, and cleared at its end.
inline std::vector<std::uint8_t> pgsStream(int w, int h, const std::vector<PgsPicture>& pictures)
{
    using namespace pgs;
    std::vector<std::uint8_t> out;
    int number = 0;
    for (const PgsPicture& p : pictures) {
        composition(out, p.startMs, w, h, number++, &p);
        std::vector<std::uint8_t> wds{1, 0};
        be16(wds, p.x);
        be16(wds, p.y);
        be16(wds, p.width);
        be16(wds, p.height);
        segment(out, p.startMs, 0x17, wds);
        std::vector<std::uint8_t> pds{0, 0};
        for (std::size_t i = 0; i < p.palette.size(); ++i) {
            pds.push_back(static_cast<std::uint8_t>(i));
            pds.insert(pds.end(), p.palette[i].begin(), p.palette[i].end());
        }
        segment(out, p.startMs, 0x14, pds);
        const std::vector<std::uint8_t> rle = runLengths(p);
        const std::size_t length = rle.size() + 4;
        std::vector<std::uint8_t> ods{0,
                                      0,
                                      0,
                                      0xC0,
                                      static_cast<std::uint8_t>(length >> 16),
                                      static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length)};
        be16(ods, p.width);
        be16(ods, p.height);
        ods.insert(ods.end(), rle.begin(), rle.end());
        segment(out, p.startMs, 0x15, ods);
        segment(out, p.startMs, 0x80, {});

        composition(out, p.endMs, w, h, number++, nullptr);
        segment(out, p.endMs, 0x17, wds);
        segment(out, p.endMs, 0x80, {});
    }
    return out;
}

// A picture of a white block in a black frame with a red bar beside it,
// on transparent: three colours of the Blu-ray palette (Y, Cr, Cb, alpha).
inline PgsPicture framedBlock(int startMs, int endMs, int x, int y, int width, int height)
{
    PgsPicture p{startMs, endMs, x, y, width, height, {}, {}};
    p.palette = {{16, 128, 128, 0}, {235, 128, 128, 255}, {16, 128, 128, 255}, {81, 240, 90, 255}};
    p.indices.assign(static_cast<std::size_t>(width * height), 0);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            std::uint8_t v = 0;
            if (col >= 4 && col < width * 2 / 3 && row >= 4 && row < height - 4)
                v = (col < 8 || col >= width * 2 / 3 - 4 || row < 8 || row >= height - 8) ? 2 : 1;
            else if (col >= width * 2 / 3 + 4 && col < width - 4 && row >= height / 3 && row < height * 2 / 3)
                v = 3;
            p.indices[static_cast<std::size_t>(row * width + col)] = v;
        }
    return p;
}

// Inputs with picture subtitles: Blu-ray pictures in Matroska, and
// television subtitles made from DVD sub-pictures in a TS recording; each
// with its plane and the times its pictures are shown.
struct BitmapSubtitleInput {
    const char* file;
    int width, height;
    std::vector<std::string> times;
};

inline const BitmapSubtitleInput kBitmapSubtitleInputs[] = {
    {"pgs.mkv", 640, 360, {"[00:00:00.500-00:00:01.500]", "[00:00:02.000-00:00:03.000]"}},
    // Sub-pictures of the fixture at 0.5, 2.5, 5 and 6.5 s (the one at
    // 4 s lasts no time in the recording).
    {"dvb.ts",
     720,
     480,
     {"[00:00:00.500-00:00:01.524]", "[00:00:02.500-00:00:03.524]", "[00:00:05.000-00:00:05.512]",
      "[00:00:06.500-00:00:08.036]"}},
};

// Makes the inputs of kBitmapSubtitleInputs in the set. The Blu-ray
// pictures keep their times as written (ffmpeg would otherwise start the
// stream at its first picture).
inline void makeBitmapSubtitleInputs(InputSet& inputs)
{
    auto video = [](const std::string& size, const std::string& seconds) {
        return std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + seconds};
    };
    writeWholeFile(
        inputs.file("pictures.sup"),
        pgsStream(640, 360, {framedBlock(500, 1500, 100, 250, 120, 60), framedBlock(2000, 3000, 400, 20, 90, 40)}));
    inputs.make(
        "pgs.mkv",
        joined({video("640x360", "4"), {"-copyts", "-i", inputs.file("pictures.sup")}, kH264, {"-c:s", "copy"}}));
    inputs.make("dvb.ts", joined({video("720x480", "8"),
                                  {"-i", fixture("subtitles/vobsub.idx"), "-map", "0", "-map", "1"},
                                  kH264,
                                  {"-c:s", "dvbsub"}}));
}

// A picture as seen on a w x h plane: each pixel's colour (0xRRGGBB), or -1
// where nothing is drawn.
struct PlanePicture {
    int width = 0;
    int height = 0;
    std::vector<int> colours;
    int at(int x, int y) const { return colours[static_cast<std::size_t>(y * width + x)]; }
    // The box of the drawn pixels: left, top, right, bottom (exclusive); all
    // -1 when nothing is drawn.
    std::array<int, 4> box() const
    {
        std::array<int, 4> b{-1, -1, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) >= 0) {
                    if (b[0] < 0) b = {x, y, x + 1, y + 1};
                    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
                }
        return b;
    }
};

// A stored packet drawn on its plane.
inline PlanePicture packetOnPlane(const std::vector<std::uint8_t>& bytes, int w, int h)
{
    PlanePicture out{w, h, std::vector<int>(static_cast<std::size_t>(w * h), -1)};
    const auto packet = parseSubtitlePacket(bytes);
    if (!packet) {
        ADD_FAILURE() << "a packet that does not parse";
        return out;
    }
    const auto bitmap = decodeSubtitlePacket(*packet);
    if (!bitmap) {
        ADD_FAILURE() << "a packet that does not decode";
        return out;
    }
    for (int row = 0; row < bitmap->height(); ++row)
        for (int x = 0; x < bitmap->width(); ++x) {
            const int v = bitmap->pixel(x, row);
            const int px = packet->left + x, py = packet->top + bitmap->height() - 1 - row;
            if (v == 0 || px >= w || py >= h) continue;
            const std::uint8_t* c = packet->palette + 3 * v;
            out.colours[static_cast<std::size_t>(py * w + px)] = c[0] << 16 | c[1] << 8 | c[2];
        }
    return out;
}

// What FFmpeg draws of the first subtitle stream over the picture number
// `frame` of the first video stream (of w x h pixels), reduced to four
// colours as a packet holds them: the picture is filled with magenta first,
// so that what stays magenta is not drawn.
inline PlanePicture drawnByFfmpeg(const std::string& input, int frame, int w, int h, const ScratchDir& dir)
{
    const std::string out = dir.file("drawn.rgb");
    const ProcessResult r = runProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", input, "-filter_complex",
                   "[0:v:0]format=rgb24,lutrgb=r=255:g=0:b=255[bg];[bg][0:s:0]overlay=format=rgb,format=rgb24,"
                   "select='eq(n\\," +
                       std::to_string(frame) + ")'",
                   "-frames:v", "1", "-f", "rawvideo", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::uint8_t> d = readWholeFile(out);
    RgbaPicture rgba(w, h);
    if (d.size() != static_cast<std::size_t>(w * h * 3)) {
        ADD_FAILURE() << "ffmpeg drew " << d.size() << " bytes, not a " << w << "x" << h << " picture";
        return PlanePicture{w, h, std::vector<int>(static_cast<std::size_t>(w * h), -1)};
    }
    for (int i = 0; i < w * h; ++i) {
        const std::uint8_t* p = d.data() + 3 * i;
        std::uint8_t* q = rgba.pixels.data() + 4 * i;
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
        q[3] = (p[0] == 255 && p[1] == 0 && p[2] == 255) ? 0 : 255;
    }
    const FourColourPicture reduced = reduceToFourColours(rgba);
    PlanePicture plane{w, h, std::vector<int>(static_cast<std::size_t>(w * h), -1)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = reduced.bitmap.pixel(x, h - 1 - y);
            if (v == 0) continue;
            const std::uint8_t* c = reduced.palette + 3 * v;
            plane.colours[static_cast<std::size_t>(y * w + x)] = c[0] << 16 | c[1] << 8 | c[2];
        }
    return plane;
}

// Pixels drawn in one picture and not in the other, and drawn in both with
// colours further apart than `tolerance` in a channel.
inline int differingPixels(const PlanePicture& a, const PlanePicture& b, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const int p = a.at(x, y), q = b.at(x, y);
            if ((p < 0) != (q < 0)) {
                ++n;
            } else if (p >= 0) {
                for (int shift : {16, 8, 0})
                    if (std::abs((p >> shift & 0xFF) - (q >> shift & 0xFF)) > tolerance) {
                        ++n;
                        break;
                    }
            }
        }
    return n;
}

inline int drawnPixels(const PlanePicture& a)
{
    int n = 0;
    for (int c : a.colours) n += c >= 0;
    return n;
}

// A packet drawn on its w x h plane against what FFmpeg draws of the input
// at picture number `frame`: the same box, and hardly a pixel apart.
inline void expectDrawnAsFfmpegDraws(const std::vector<std::uint8_t>& packet, const std::string& input, int frame,
                                     int w, int h, const ScratchDir& dir)
{
    const PlanePicture got = packetOnPlane(packet, w, h);
    const PlanePicture want = drawnByFfmpeg(input, frame, w, h, dir);
    ASSERT_GT(drawnPixels(want), 100);
    EXPECT_EQ(got.box(), want.box());
    EXPECT_LE(differingPixels(got, want), drawnPixels(want) / 200);
}

} // namespace kova::test
