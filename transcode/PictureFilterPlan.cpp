#include "transcode/PictureFilterPlan.h"

#include "transcode/EncoderLimits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

namespace kova {

namespace {

// Frame rates above this are halved.
constexpr double kMaxFrameRate = 30.0;
// HDR without a stated peak: what phones and mastering mostly use, cd/m2.
constexpr double kDefaultPeak = 1000.0;

FieldOrder fieldOrderOf(AVFieldOrder order)
{
    switch (order) {
    case AV_FIELD_PROGRESSIVE: return FieldOrder::Progressive;
    case AV_FIELD_TT:
    case AV_FIELD_TB: return FieldOrder::TopFirst;
    case AV_FIELD_BB:
    case AV_FIELD_BT: return FieldOrder::BottomFirst;
    default: return FieldOrder::Unknown;
    }
}

void takePeak(PictureSource& s, const AVContentLightMetadata* light, const AVMasteringDisplayMetadata* mastering)
{
    if (s.peakLuminance > 0) return;
    if (light && light->MaxCLL > 0)
        s.peakLuminance = light->MaxCLL;
    else if (mastering && mastering->has_luminance && mastering->max_luminance.den > 0)
        s.peakLuminance = av_q2d(mastering->max_luminance);
}

// Woven fields come from television and camcorders: their heights, at
// most 30 frames a second. Other pictures are not looked at, as the field
// detector takes fine horizontal detail in small pictures for fields.
bool mayHoldFields(const PictureSource& s)
{
    const int h = s.height;
    return (h == 480 || h == 486 || h == 576 || h == 1080 || h == 1088) && av_q2d(s.frameRate) <= 30.5;
}

bool isHdr(AVColorTransferCharacteristic t) { return t == AVCOL_TRC_SMPTE2084 || t == AVCOL_TRC_ARIB_STD_B67; }

} // namespace

Orientation orientationOf(const std::int32_t m[9])
{
    // A point (x, y) of the stored picture is shown at (a x + c y, b x + d y).
    const std::int64_t a = m[0], b = m[1], c = m[3], d = m[4];
    Orientation o;
    if (std::llabs(a) >= std::llabs(b) && std::llabs(d) >= std::llabs(c)) {
        if (a == 0 || d == 0) return o; // no matrix
        o.mirror = a < 0;
        o.flip = d < 0;
    } else if (b != 0 && c != 0) {
        // x is shown from c y, y from b x: the rows become columns.
        o.transpose = true;
        o.mirror = c < 0;
        o.flip = b < 0;
    }
    return o;
}

PictureSource describeStream(AVFormatContext* format, AVStream* stream)
{
    PictureSource s;
    const AVCodecParameters* par = stream->codecpar;
    s.width = par->width;
    s.height = par->height;
    AVRational sar = av_guess_sample_aspect_ratio(format, stream, nullptr);
    if (sar.num > 0 && sar.den > 0) s.sampleAspect = sar;
    AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
    s.frameRate = rate;
    std::size_t size = 0;
    if (const std::uint8_t* m = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        m && size >= sizeof s.displayMatrix)
        std::memcpy(s.displayMatrix, m, sizeof s.displayMatrix);
    s.fields = fieldOrderOf(par->field_order);
    s.transfer = par->color_trc;
    s.primaries = par->color_primaries;
    s.matrix = par->color_space;
    s.range = par->color_range;
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size));
    const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size));
    takePeak(s, light, mastering);
    return s;
}

void describeFirstFrame(PictureSource& s, const AVFrame& f)
{
    s.interlacedFrame = f.interlaced_frame != 0;
    if (s.interlacedFrame) s.topFieldFirst = f.top_field_first != 0;
    if (s.transfer == AVCOL_TRC_UNSPECIFIED) s.transfer = f.color_trc;
    if (s.primaries == AVCOL_PRI_UNSPECIFIED) s.primaries = f.color_primaries;
    if (s.matrix == AVCOL_SPC_UNSPECIFIED) s.matrix = f.colorspace;
    if (s.range == AVCOL_RANGE_UNSPECIFIED) s.range = f.color_range;
    const AVFrameSideData* light = av_frame_get_side_data(&f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    const AVFrameSideData* mastering = av_frame_get_side_data(&f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    takePeak(s, light ? reinterpret_cast<const AVContentLightMetadata*>(light->data) : nullptr,
             mastering ? reinterpret_cast<const AVMasteringDisplayMetadata*>(mastering->data) : nullptr);
}

PicturePlan planPictures(const PictureSource& s, const PlayerProfile& profile)
{
    PicturePlan p;
    p.orientation = orientationOf(s.displayMatrix);

    // Fields: as the stream says, or as its first picture says; otherwise
    // they are looked for in pictures of television's sizes, as woven
    // fields are often coded as whole frames.
    if (s.fields == FieldOrder::TopFirst || s.fields == FieldOrder::BottomFirst) {
        p.deinterlace = Deinterlace::Fields;
        p.topFieldFirst = s.fields == FieldOrder::TopFirst;
    } else if (s.interlacedFrame) {
        p.deinterlace = Deinterlace::Fields;
        p.topFieldFirst = s.topFieldFirst;
    } else if (mayHoldFields(s)) {
        p.deinterlace = Deinterlace::Detect;
    }

    if (isHdr(s.transfer)) {
        p.toneMap = s.transfer == AVCOL_TRC_SMPTE2084 ? ToneMap::Pq : ToneMap::Hlg;
        p.peakLuminance = s.peakLuminance > 0 ? s.peakLuminance : kDefaultPeak;
        // HDR is BT.2020 unless it says otherwise.
        if (s.primaries != AVCOL_PRI_UNSPECIFIED && s.primaries != AVCOL_PRI_RESERVED) p.primaries = s.primaries;
        if (s.matrix != AVCOL_SPC_UNSPECIFIED && s.matrix != AVCOL_SPC_RESERVED && s.matrix != AVCOL_SPC_RGB)
            p.matrix = s.matrix;
        if (s.range == AVCOL_RANGE_JPEG) p.range = AVCOL_RANGE_JPEG;
    }

    // The picture as it is shown: turned pictures swap their sides and the
    // shape of their pixels.
    int w = s.width;
    int h = s.height;
    AVRational sar = s.sampleAspect;
    if (p.orientation.transpose) {
        std::swap(w, h);
        sar = AVRational{sar.den, sar.num};
    }
    // Both sides by the same factor: the pixel shape, and so the display
    // aspect ratio, stay.
    fitPictureSize(w, h, profile);
    p.width = std::max(2, w & ~1);
    p.height = std::max(2, h & ~1);
    p.sampleAspect = sar;

    p.frameRate = s.frameRate;
    if (av_q2d(p.frameRate) > kMaxFrameRate) {
        p.frameRate = av_mul_q(p.frameRate, AVRational{1, 2});
        p.halved = true;
    }
    return p;
}

std::int64_t outputSlot(double seconds, double rate, bool halved)
{
    // Without halving every frame has a slot of its own: the nearest.
    const double margin = halved ? 0.25 : 0.5;
    return static_cast<std::int64_t>(std::floor(seconds * rate + margin));
}

} // namespace kova
