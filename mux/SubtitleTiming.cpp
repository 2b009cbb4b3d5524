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
    for (Track& s : tracks_) {
        if (s.kind != OutputKind::Subtitle) continue;
        while (!s.queue.empty() && s.queue.front().start <= videoTime + kTimeSlack)
            if (Result r = writeFront(s); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

} // namespace kova
