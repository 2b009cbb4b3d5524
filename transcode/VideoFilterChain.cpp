#include "transcode/VideoFilterChain.h"

#include "transcode/CodecOpen.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kova {

namespace {

// Light that SDR shows as white: HDR's reference white, cd/m2. Tone mapping
// keeps everything up to it nearly as it is and folds brighter light into
// the top of the range.
constexpr double kReferenceWhite = 203.0;
// The share of reference white kept unchanged by the tone curve.
constexpr const char* kToneKnee = "0.8";

// zimg's names of the colour properties.
const char* primariesName(AVColorPrimaries p)
{
    switch (p) {
    case AVCOL_PRI_BT709: return "bt709";
    case AVCOL_PRI_SMPTE170M: return "170m";
    case AVCOL_PRI_SMPTE240M: return "240m";
    case AVCOL_PRI_SMPTE432: return "smpte432";
    default: return "bt2020";
    }
}

const char* matrixName(AVColorSpace m)
{
    switch (m) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_BT470BG: return "470bg";
    case AVCOL_SPC_SMPTE170M: return "170m";
    case AVCOL_SPC_BT2020_CL: return "2020_cl";
    default: return "2020_ncl";
    }
}

long long metadataCount(const AVFrame* f, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(f->metadata, key, nullptr, 0);
    return e ? std::atoll(e->value) : 0;
}

} // namespace

void VideoFilterChain::GraphFree::operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }

VideoFilterChain::VideoFilterChain() = default;

VideoFilterChain::~VideoFilterChain()
{
    for (AVFrame* f : pending_) av_frame_free(&f);
}

std::string VideoFilterChain::filterText() const
{
    std::string text;
    auto add = [&](const std::string& filter) {
        if (!text.empty()) text += ',';
        text += filter;
    };
    const char* parity = plan_.topFieldFirst ? "tff" : "bff";
    if (detecting_) {
        // While looking: pictures idet takes for woven fields are
        // deinterlaced, the others pass as they are.
        add("idet");
        add("bwdif=mode=send_frame:parity=auto:deint=interlaced");
    } else if (plan_.deinterlace == Deinterlace::Fields || fieldsFound_ == 1) {
        add(std::string("bwdif=mode=send_frame:parity=") + parity + ":deint=all");
    }
    const Orientation& o = plan_.orientation;
    if (o.transpose) {
        // transpose's directions: each is a transposition with or without
        // the mirrors after it.
        const char* dir = o.mirror ? (o.flip ? "clock_flip" : "clock") : (o.flip ? "cclock" : "cclock_flip");
        add(std::string("transpose=dir=") + dir);
    } else {
        if (o.mirror) add("hflip");
        if (o.flip) add("vflip");
    }
    const std::string size = std::to_string(plan_.width) + ":" + std::to_string(plan_.height);
    // Scaled in slices on every core: the same pictures as on one.
    add("scale=" + size + ":flags=bicubic:threads=0");
    if (plan_.toneMap != ToneMap::None) {
        // Scaled first, so that the costly conversions work on the small
        // picture: to linear light, where reference white is 1, BT.709
        // primaries, the tone curve, and back to BT.709's transfer.
        const char* transfer = plan_.toneMap == ToneMap::Pq ? "smpte2084" : "arib-std-b67";
        char peak[32];
        // A peak below reference white (a dim master) leaves the light as it is.
        std::snprintf(peak, sizeof peak, "%.3f", std::max(1.0, plan_.peakLuminance / kReferenceWhite));
        add(std::string("zscale=tin=") + transfer + ":pin=" + primariesName(plan_.primaries) +
            ":min=" + matrixName(plan_.matrix) + ":rin=" + (plan_.range == AVCOL_RANGE_JPEG ? "pc" : "tv") +
            ":t=linear:p=" + primariesName(plan_.primaries) +
            ":npl=" + std::to_string(static_cast<int>(kReferenceWhite)));
        add("format=gbrpf32le");
        add("zscale=p=bt709");
        add(std::string("tonemap=mobius:param=") + kToneKnee + ":desat=0:peak=" + peak);
        add("zscale=t=bt709:m=bt709:r=tv");
    }
    add("format=yuv420p");
    return text;
}

bool VideoFilterChain::open(const PicturePlan& plan, const AVFrame& first, AVRational timeBase, std::string& error)
{
    plan_ = plan;
    timeBase_ = timeBase;
    detecting_ = plan.deinterlace == Deinterlace::Detect;
    return build(first, error);
}

bool VideoFilterChain::build(const AVFrame& like, std::string& error)
{
    graph_.reset(avfilter_graph_alloc());
    source_ = sink_ = nullptr;
    if (!graph_) {
        error = errorText(AVERROR(ENOMEM));
        return false;
    }
    graph_->nb_threads = 0; // as many as there are cores
    width_ = like.width;
    height_ = like.height;
    format_ = like.format;
    const AVRational sar = like.sample_aspect_ratio.num > 0 ? like.sample_aspect_ratio : AVRational{1, 1};
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(like.format));
    if (!format) {
        error = "the decoded pictures have no pixel format";
        return false;
    }
    const std::string args = "video_size=" + std::to_string(like.width) + "x" + std::to_string(like.height) +
                             ":pix_fmt=" + format + ":time_base=" + std::to_string(timeBase_.num) + "/" +
                             std::to_string(timeBase_.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
                             std::to_string(sar.den);
    int r = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         graph_.get());
    if (r >= 0)
        r = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph_.get());
    if (r >= 0) {
        const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
        r = av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    }
    filters_ = filterText();
    if (r >= 0) {
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (!outputs || !inputs) {
            r = AVERROR(ENOMEM);
        } else {
            outputs->name = av_strdup("in");
            outputs->filter_ctx = source_;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = sink_;
            r = avfilter_graph_parse_ptr(graph_.get(), filters_.c_str(), &inputs, &outputs, nullptr);
        }
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
    }
    if (r >= 0) r = avfilter_graph_config(graph_.get(), nullptr);
    if (r < 0) {
        error = "the picture filters (" + filters_ + ") cannot be set up: " + errorText(r);
        graph_.reset();
        return false;
    }
    return true;
}

bool VideoFilterChain::drainInto(std::deque<AVFrame*>& out)
{
    for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f) return false;
        const int r = av_buffersink_get_frame(sink_, f);
        if (r < 0) {
            av_frame_free(&f);
            return true;
        }
        if (detecting_) {
            interlacedSeen_ = metadataCount(f, "lavfi.idet.single.tff") + metadataCount(f, "lavfi.idet.single.bff");
            progressiveSeen_ = metadataCount(f, "lavfi.idet.single.progressive");
            if (metadataCount(f, "lavfi.idet.single.bff") > metadataCount(f, "lavfi.idet.single.tff"))
                plan_.topFieldFirst = false;
            else
                plan_.topFieldFirst = true;
        }
        if (f->pts != AV_NOPTS_VALUE) f->pts = av_rescale_q(f->pts, av_buffersink_get_time_base(sink_), timeBase_);
        out.push_back(f);
    }
}

bool VideoFilterChain::flushInto(std::deque<AVFrame*>& out, std::string& error)
{
    const int r = av_buffersrc_add_frame(source_, nullptr);
    if (r < 0) {
        error = "the picture filters cannot be flushed: " + errorText(r);
        return false;
    }
    if (!drainInto(out)) {
        error = errorText(AVERROR(ENOMEM));
        return false;
    }
    return true;
}

// The pictures looked at so far (the graph flushed into the pictures
// waiting) decide whether the rest is deinterlaced.
void VideoFilterChain::decideFields()
{
    // Woven fields in most of the pictures that show motion between their lines.
    fieldsFound_ = interlacedSeen_ >= 3 && interlacedSeen_ > 2 * progressiveSeen_ ? 1 : 0;
    detecting_ = false;
}

bool VideoFilterChain::push(const AVFrame* frame, std::string& error)
{
    if (!graph_ || ended_) return frame == nullptr;
    if (!frame) {
        ended_ = true;
        if (!flushInto(pending_, error)) return false;
        if (detecting_) decideFields();
        return true;
    }
    if (frame->width != width_ || frame->height != height_ || frame->format != format_) {
        // A new size or format in the middle: what the graph holds comes
        // out, and a new one takes the rest.
        if (!flushInto(pending_, error) || !build(*frame, error)) return false;
    }
    AVFrame* in = av_frame_clone(frame);
    if (!in) {
        error = errorText(AVERROR(ENOMEM));
        return false;
    }
    in->pts = frame->best_effort_timestamp;
    const int r = av_buffersrc_add_frame_flags(source_, in, 0);
    av_frame_free(&in);
    if (r < 0) {
        error = "a picture cannot be filtered: " + errorText(r);
        return false;
    }
    if (detecting_ && ++detectPushed_ >= kDetectFrames) {
        if (!flushInto(pending_, error)) return false;
        decideFields();
        if (!build(*frame, error)) return false;
    }
    return true;
}

bool VideoFilterChain::pull(AVFrame* out)
{
    av_frame_unref(out);
    if (pending_.empty() && graph_) drainInto(pending_);
    if (pending_.empty()) return false;
    AVFrame* f = pending_.front();
    pending_.pop_front();
    av_frame_move_ref(out, f);
    av_frame_free(&f);
    return true;
}

} // namespace kova
