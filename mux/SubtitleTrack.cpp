/*
 * Holds subtitle packets in a queue until the video written reaches their display time, less the
 * lead. take() reads the times from the packet's own text, writeDue() writes from the front, and
 * dropQueuedLateCues() removes from the back what starts too late, which relies on time order.
 */
#include "mux/SubtitleTrack.h"

#include "subtitles/SubtitlePacket.h"

#include <algorithm>
#include <string_view>

namespace kova {

namespace {

// Display times of subtitles are brought forward by this much.
constexpr double kSubtitleLead = 0.5;

} // namespace

SubtitleTrack::SubtitleTrack(OutputContext& context, const SubtitleStreamInfo& info)
    : OutputTrack(OutputKind::Subtitle, context, Duration{}), info_(info)
{}

int SubtitleTrack::addStream(AviWriter& writer) { return writer.addSubtitleStream(info_, stream_); }

// A subtitle chunk is queued by its display time, brought forward by the
// lead.
Result SubtitleTrack::take(ChunkData& chunk, bool keyFrame, bool)
{
    Entry e;
    context_.pool.adopt(chunk, e);
    e.key = keyFrame;
    double start = 0;
    double end = 0;
    const std::size_t textLength = std::min<std::size_t>(e.size, kSubtitleTimeTextLength);
    parseSubtitleTimestamp(std::string_view(reinterpret_cast<const char*>(e.bytes()), textLength), start, end);
    // A start of 10.0 is queued as 9.5; one of 0.3 becomes 0.
    e.start = std::max(0.0, start - kSubtitleLead);
    e.duration = std::max(0.0, end - start);
    queuedDuration_ += e.duration;
    queueEntry(e);
    if (!context_.hasVideo) return writeQueued();
    return KOVAMUX_SUCCESS;
}

Result SubtitleTrack::writeDue(double videoTime, double expectedEnd)
{
    while (!queue_.empty() && queue_.front().start <= videoTime + kTimeSlack) {
        // Held back, as the video may end before this cue starts.
        if (dropsLateCues_ && expectedEnd > 0 && startsAfter(queue_.front(), expectedEnd)) break;
        if (Result r = writeFront(); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

bool SubtitleTrack::startsAfter(const Entry& cue, double seconds)
{
    // Undoes the lead; a start clamped to 0 cannot be restored and counts as 0.
    const double start = cue.start > 0 ? cue.start + kSubtitleLead : 0;
    return start + kTimeSlack >= seconds;
}

void SubtitleTrack::dropQueuedLateCues(double videoEnd)
{
    if (!dropsLateCues_) return;
    while (!queue_.empty() && startsAfter(queue_.back(), videoEnd)) {
        ++lateCues_;
        // Removing the last entry sets exactly 0, so no rounding error stays behind.
        queuedDuration_ = queue_.size() == 1 ? 0 : std::max(0.0, queuedDuration_ - queue_.back().duration);
        context_.pool.give(std::move(queue_.back().buf));
        queue_.popBack();
    }
}

void SubtitleTrack::noteWritten(std::uint32_t, bool, double duration)
{
    // An empty queue likewise resets the sum.
    queuedDuration_ = queue_.empty() ? 0 : std::max(0.0, queuedDuration_ - duration);
}

} // namespace kova
