/*
 * Decodes bitmap subtitle packets into four-colour pictures placed on the title's plane. A
 * picture's end is mostly known only when the next display set arrives, so the newest one stays
 * open: feed() closes it at the new set's start, then show() draws and appends the next. The
 * shared state is open_, which marks the last entry of pictures_ as unfinished, and statedEnd_,
 * the end its own packet gave, 0 for none. finish() closes what is still open and hands the list
 * over, so it comes after the last packet.
 */
#include "transcode/BitmapSubtitleDecoder.h"

#include "subtitles/FourColourReduction.h"
#include "transcode/CodecOpen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kova {

namespace {

// The largest plane of a stream taken as it says; larger ones are cut.
constexpr int kLargestPlane = 4096;

// Display times beyond this are taken as "until cleared".
constexpr std::uint32_t kLongestStatedMs = 60 * 60 * 1000;

// The plane the stream's rectangles are placed on: what the decoder learnt
// from the stream, else what the container says, else the size of
// standard-definition television (DVB's default) or of a Blu-ray picture.
void sourcePlane(const AVCodecContext& c, int& width, int& height)
{
    width = std::min(c.width, kLargestPlane);
    height = std::min(c.height, kLargestPlane);
    // Both sizes have to be known: if either is missing, the pair is replaced, so that width and
    // height never come from different sources.
    if (width > 0 && height > 0) return;
    if (c.codec_id == AV_CODEC_ID_HDMV_PGS_SUBTITLE) {
        width = 1920;
        height = 1080;
    } else {
        width = 720;
        height = 576;
    }
}

} // namespace

std::unique_ptr<BitmapSubtitleDecoder> BitmapSubtitleDecoder::create(const AVStream* stream, int planeWidth,
                                                                     int planeHeight, std::string& error)
{
    CodecContext decoder = openDecoder(stream, error);
    if (!decoder) return nullptr;
    return std::unique_ptr<BitmapSubtitleDecoder>(
        new BitmapSubtitleDecoder(std::move(decoder), planeWidth, planeHeight));
}

BitmapSubtitleDecoder::BitmapSubtitleDecoder(CodecContext decoder, int planeWidth, int planeHeight)
    : decoder_(std::move(decoder)), planeWidth_(planeWidth), planeHeight_(planeHeight)
{}

void BitmapSubtitleDecoder::feed(const AVPacket& packet, double titleSeconds)
{
    AVSubtitle sub{};
    int got = 0;
    AVPacket* p = const_cast<AVPacket*>(&packet);
    if (avcodec_decode_subtitle2(decoder_.get(), &sub, &got, p) < 0) {
        ++undecodable_;
        return;
    }
    if (!got) return;
    const std::int64_t startMs = std::llround(titleSeconds * 1000) + sub.start_display_time;
    // This comes before the check for rectangles because a display set with nothing to show still
    // ends the picture on screen.
    close(startMs);
    bool shown = false;
    for (unsigned i = 0; i < sub.num_rects; ++i)
        if (sub.rects[i]->type == SUBTITLE_BITMAP && sub.rects[i]->w > 0 && sub.rects[i]->h > 0) shown = true;
    if (shown) {
        try {
            show(sub, startMs);
        } catch (const std::bad_alloc&) {
            ++undecodable_;
        }
        // Set only after show(), which resets statedEnd_ to 0. Display times of 0 to 5000 ms put
        // the end at startMs + 5000; an hour or more leaves it at 0, so the next display set
        // decides.
        if (sub.end_display_time > sub.start_display_time && sub.end_display_time < kLongestStatedMs)
            statedEnd_ = startMs + (sub.end_display_time - sub.start_display_time);
    }
    avsubtitle_free(&sub);
}

// The rectangles of one display set on one canvas, scaled from the stream's
// plane to the title's.
void BitmapSubtitleDecoder::show(const AVSubtitle& sub, std::int64_t startMs)
{
    int sourceWidth = 0, sourceHeight = 0;
    sourcePlane(*decoder_, sourceWidth, sourceHeight);
    // Only what lies on the plane is shown (and a damaged stream cannot ask
    // for a canvas larger than the plane).
    auto onPlane = [&](const AVSubtitleRect& r, int& rx0, int& ry0, int& rx1, int& ry1) {
        if (r.type != SUBTITLE_BITMAP || r.w <= 0 || r.h <= 0 || !r.data[0] || !r.data[1]) return false;
        rx0 = std::max(0, r.x);
        ry0 = std::max(0, r.y);
        // The sum is made in 64 bits, since position plus width from the stream could overflow an
        // int before it is cut to the plane.
        rx1 = static_cast<int>(std::min<std::int64_t>(sourceWidth, static_cast<std::int64_t>(r.x) + r.w));
        ry1 = static_cast<int>(std::min<std::int64_t>(sourceHeight, static_cast<std::int64_t>(r.y) + r.h));
        return rx1 > rx0 && ry1 > ry0;
    };
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        int rx0, ry0, rx1, ry1;
        if (!onPlane(*sub.rects[i], rx0, ry0, rx1, ry1)) continue;
        x0 = any ? std::min(x0, rx0) : rx0;
        y0 = any ? std::min(y0, ry0) : ry0;
        x1 = any ? std::max(x1, rx1) : rx1;
        y1 = any ? std::max(y1, ry1) : ry1;
        any = true;
    }
    if (!any) return;
    // The canvas covers just the box around all visible rectangles, so its pixel 0,0 is x0,y0 on
    // the source plane.
    RgbaPicture canvas(x1 - x0, y1 - y0);
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect& r = *sub.rects[i];
        int rx0, ry0, rx1, ry1;
        if (!onPlane(r, rx0, ry0, rx1, ry1)) continue;
        const auto* palette = reinterpret_cast<const std::uint32_t*>(r.data[1]);
        for (int y = ry0; y < ry1; ++y)
            for (int x = rx0; x < rx1; ++x) {
                // Counted from the rectangle's own corner, not the clipped one: with r.x at -10,
                // plane column 0 reads bitmap column 10. Rows are linesize apart, which may be
                // more than the width.
                const std::uint8_t index = r.data[0][(y - r.y) * r.linesize[0] + (x - r.x)];
                if (index >= r.nb_colors) continue;
                // Palette entries are 32-bit values with alpha in the top byte, then red, green
                // and blue; the canvas takes them as R, G, B, A.
                const std::uint32_t argb = palette[index];
                std::uint8_t* p = canvas.at(x - x0, y - y0);
                p[0] = static_cast<std::uint8_t>(argb >> 16);
                p[1] = static_cast<std::uint8_t>(argb >> 8);
                p[2] = static_cast<std::uint8_t>(argb);
                p[3] = static_cast<std::uint8_t>(argb >> 24);
            }
    }
    const double sx = static_cast<double>(planeWidth_) / sourceWidth;
    const double sy = static_cast<double>(planeHeight_) / sourceHeight;
    // Rounded outwards so that no edge is lost: from a 1920 plane to 720, columns 100 to 201
    // become 37.5 to 75.375, hence 37 to 76, a width of 39.
    const int left = static_cast<int>(std::floor(x0 * sx)), top = static_cast<int>(std::floor(y0 * sy));
    const int right = static_cast<int>(std::ceil(x1 * sx)), bottom = static_cast<int>(std::ceil(y1 * sy));
    const RgbaPicture scaled = scaleRgbaPicture(canvas, std::max(1, right - left), std::max(1, bottom - top));
    FourColourPicture reduced = reduceToFourColours(scaled);
    SubtitlePicture picture;
    picture.left = left;
    picture.top = top;
    cropToDrawn(reduced, picture.left, picture.top);
    picture.startMs = startMs;
    // A placeholder until close() sets the real end.
    picture.endMs = startMs;
    picture.bitmap = std::move(reduced.bitmap);
    std::memcpy(picture.palette, reduced.palette, sizeof picture.palette);
    pictures_.push_back(std::move(picture));
    open_ = true;
    statedEnd_ = 0;
    ++decoded_;
}

void BitmapSubtitleDecoder::close(std::int64_t atMs)
{
    if (!open_) return;
    SubtitlePicture& last = pictures_.back();
    // A stated end of 5000 is cut to 3000 if the next set starts there, but stays 5000 if that set
    // comes at 8000, leaving the screen empty between them.
    last.endMs = statedEnd_ > 0 ? std::min(statedEnd_, atMs) : atMs;
    open_ = false;
}

std::vector<SubtitlePicture> BitmapSubtitleDecoder::finish()
{
    // No later set can end the last picture, so without a stated end it is shown for kOpenEndMs.
    if (open_) close(statedEnd_ > 0 ? statedEnd_ : pictures_.back().startMs + kOpenEndMs);
    return std::move(pictures_);
}

} // namespace kova
