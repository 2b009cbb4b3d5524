#include "mux/OutputTrackFactory.h"

#include "mux/ConstantRateAudioTrack.h"
#include "mux/FrameBasedAudioTrack.h"
#include "mux/SubtitleTrack.h"
#include "mux/VideoTrack.h"

#include <algorithm>
#include <cmath>

namespace kova {

namespace {

// Constant-rate audio beyond this many bytes per second is refused: no audio
// format comes near it, and the output stage sizes chunks by it.
constexpr std::uint64_t kMaxByteRate = 50000000;

// Bytes per second of constant-rate audio. The stream header's rate / scale
// counts bytes only for streams declared as byte streams; audio stored frame
// by frame (AC-3 with scale 4 and rate 125, for one) counts frames there, so
// the wave format's average bytes per second decides whenever the two
// disagree.
std::uint64_t constantByteRate(const AudioStreamInfo& a)
{
    const std::uint64_t avg = a.format.avgBytesPerSec;
    if (a.scale != 0 && a.rate != 0 && (avg == 0 || a.rate == avg * a.scale)) return a.rate / a.scale;
    return avg;
}

void planVideo(const InputFile& t, OutputTrackPlan& plan)
{
    VideoStreamInfo& info = plan.video;
    info = t.video;
    info.name = t.name();
    plan.period = Duration{info.scale ? info.scale : 1, info.rate ? info.rate : 25};
    plan.startOffset = t.offsetMs() / 1000.0;
    plan.usable = info.rate != 0 && info.scale != 0;
}

// Frame-based MPEG audio (block align 1152 or 576) keeps its frames; other
// audio is constant-rate, stored as a byte stream (AC-3 keeps its frame
// rates when they agree with its byte rate).
void planAudio(const InputFile& t, Duration period, OutputTrackPlan& plan)
{
    AudioStreamInfo& info = plan.audio;
    info = t.audio;
    info.name = t.name();
    plan.period = period;
    AudioTiming& timing = plan.timing;
    timing.preloadTime = t.preloadTime();
    timing.startOffset = t.offsetMs() / 1000.0;
    const unsigned blockAlign = info.format.blockAlign;
    timing.frameBased = blockAlign == 1152 || blockAlign == 576;
    bool usable = true;
    if (timing.frameBased) {
        usable = info.rate != 0 && info.scale != 0;
        timing.frameDuration = usable ? static_cast<double>(info.scale) / info.rate : 0.0;
    } else {
        timing.byteRate = constantByteRate(info);
        // Joins cut PCM at whole sample frames and compressed audio between
        // its frames.
        if (info.format.formatTag == 1)
            timing.sampleBytes = std::max<std::uint32_t>(1, info.format.blockAlign);
        else
            timing.wholeChunks = true;
        const bool disagrees = info.scale == 0 || info.rate != timing.byteRate * info.scale;
        if (t.kind() != TrackKind::Ac3) {
            // Stored as a byte stream.
            info.scale = 1;
            info.rate = static_cast<std::uint32_t>(timing.byteRate);
            info.sampleSize = 1;
            info.format.blockAlign = 1;
        } else if (disagrees) {
            info.scale = 1;
            info.rate = static_cast<std::uint32_t>(timing.byteRate);
            info.sampleSize = 1;
        }
        const unsigned __int128 perPeriod = static_cast<unsigned __int128>(timing.byteRate) * period.num;
        usable = timing.byteRate != 0 && timing.byteRate <= kMaxByteRate && perPeriod >= period.den;
    }
    if (info.format.formatTag == 1) info.format.extraSize = 0;
    plan.usable = usable && std::isfinite(timing.startOffset);
}

void planSubtitle(const InputFile& t, OutputTrackPlan& plan)
{
    SubtitleStreamInfo& info = plan.subtitle;
    info = t.subtitle;
    info.name = t.name();
    subtitleFrameSize(t, info.width, info.height);
    if (info.handler[0] == 0) std::copy(t.subtitleHandler, t.subtitleHandler + 5, info.handler);
    if (info.compression[0] == 0) std::copy(t.subtitleCompression, t.subtitleCompression + 5, info.compression);
    plan.dropsLateCues = t.kind() == TrackKind::Srt;
}

} // namespace

void subtitleFrameSize(const InputFile& t, int& width, int& height)
{
    if (!t.subtitleSizeFromMainHeader && t.subtitle.width > 0 && t.subtitle.height > 0) {
        width = t.subtitle.width;
        height = t.subtitle.height;
    } else {
        width = t.subtitleWidth;
        height = t.subtitleHeight;
    }
    if (width <= 0 || height <= 0) {
        width = 640;
        height = 480;
    }
}

OutputTrackPlan planOutputTrack(const InputFile& in, Duration period)
{
    OutputTrackPlan plan;
    if (in.isVideo()) {
        plan.kind = OutputKind::Video;
        planVideo(in, plan);
    } else if (in.isAudio()) {
        plan.kind = OutputKind::Audio;
        planAudio(in, period, plan);
    } else {
        plan.kind = OutputKind::Subtitle;
        planSubtitle(in, plan);
    }
    return plan;
}

std::unique_ptr<OutputTrack> makeAudioTrack(const AudioStreamInfo& info, const AudioTiming& timing, Duration period,
                                            OutputContext& context)
{
    if (timing.frameBased) return std::make_unique<FrameBasedAudioTrack>(context, info, timing, period);
    return std::make_unique<ConstantRateAudioTrack>(context, info, timing, period);
}

std::unique_ptr<OutputTrack> makeOutputTrack(const OutputTrackPlan& plan, OutputContext& context)
{
    switch (plan.kind) {
    case OutputKind::Video: return std::make_unique<VideoTrack>(context, plan.video, plan.period, plan.startOffset);
    case OutputKind::Audio: return makeAudioTrack(plan.audio, plan.timing, plan.period, context);
    case OutputKind::Subtitle: {
        auto track = std::make_unique<SubtitleTrack>(context, plan.subtitle);
        if (plan.dropsLateCues) track->dropLateCues();
        return track;
    }
    }
    return nullptr;
}

} // namespace kova
