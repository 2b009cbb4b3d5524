// Subtitles in the output: each chunk carries its display time, and is
// written once the video written reaches that time.
#include "mux/OutputStage.h"

#include "subtitles/SubtitlePacket.h"

#include <algorithm>
#include <string_view>

namespace kova {

namespace {

// Display times of subtitles are brought forward by this much.
constexpr double kSubtitleLead = 0.5;

} // namespace

// A subtitle chunk is queued by its display time, brought forward by the
// lead; without a video there is nothing to wait for.
Result OutputStage::pushSubtitle(Track& t, ChunkData& chunk, bool keyFrame)
{
    Entry e;
    pool_.adopt(chunk, e);
    e.key = keyFrame;
    double start = 0;
    double end = 0;
    const std::size_t textLength = std::min<std::size_t>(e.size, kSubtitleTimeTextLength);
    parseSubtitleTimestamp(std::string_view(reinterpret_cast<const char*>(e.bytes()), textLength), start, end);
    e.start = std::max(0.0, start - kSubtitleLead);
    e.duration = std::max(0.0, end - start);
    t.queuedDuration += e.duration;
    queueEntry(t, e);
    if (!hasVideo_) {
        while (!t.queue.empty())
            if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

Result OutputStage::writeDueSubtitles(double videoTime)
{
    const double expectedEnd = videoSeconds(expectedVideoFrames_);
    for (Track& s : tracks_) {
        if (s.kind != OutputKind::Subtitle) continue;
        while (!s.queue.empty() && s.queue.front().start <= videoTime + kTimeSlack) {
            // A cue due by its lead that the video may never reach waits
            // for the end, where it is written or left out.
            if (s.dropsLateCues && expectedEnd > 0 && startsAfter(s.queue.front(), expectedEnd)) break;
            if (Result r = writeFront(s); r != KOVAMUX_SUCCESS) return r;
        }
    }
    return KOVAMUX_SUCCESS;
}

// Whether a queued cue starts at or after the time (its own start, not the
// lead).
bool OutputStage::startsAfter(const Entry& cue, double seconds) const
{
    const double start = cue.start > 0 ? cue.start + kSubtitleLead : 0;
    return start + kTimeSlack >= seconds;
}

double OutputStage::videoSeconds(std::uint64_t frames) const
{
    const Track* video = firstVideo();
    return video ? static_cast<double>(frames) * video->periodSeconds : 0;
}

// Once everything is read: the cues queued that start at or after the end of
// the video there is go (text cues come in time order: from the back).
void OutputStage::dropLateQueuedCues()
{
    const Track* video = firstVideo();
    if (!video) return;
    const double end = videoSeconds(video->queuedFrames + video->writtenFrames);
    for (Track& s : tracks_) {
        if (s.kind != OutputKind::Subtitle || !s.dropsLateCues) continue;
        while (!s.queue.empty() && startsAfter(s.queue.back(), end)) {
            ++s.lateCues;
            s.queuedDuration = s.queue.size() == 1 ? 0 : std::max(0.0, s.queuedDuration - s.queue.back().duration);
            pool_.give(std::move(s.queue.back().buf));
            s.queue.popBack();
        }
    }
}

} // namespace kova
