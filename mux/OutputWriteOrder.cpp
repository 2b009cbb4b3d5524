// The order of writing: the preload of the first audio track, then period by
// period the track with the fewest periods written, each video frame followed
// by the subtitles due by then; at the end everything queued, constant-rate
// audio padded to the video's end, and the rest of the video.
#include "mux/OutputStage.h"

#include "mux/SubtitleTrack.h"
#include "mux/VideoTrack.h"

#include <new>

namespace kova {

// One video frame with the protection chunks that follow it in the input,
// then the subtitles due by its end.
Result OutputStage::writeVideoPeriod(OutputTrack& video)
{
    if (Result r = video.writePeriod(); r != KOVAMUX_SUCCESS) return r;
    return writeDueSubtitles(video.written());
}

// The track to write next: the one with the fewest periods written.
int OutputStage::selectByPeriods() const
{
    int fewest = -1;
    int last = -1;
    int minPeriods = 0;
    for (int i = 0; i < trackCount(); ++i) {
        const OutputTrack& t = track(i);
        if (!t.interleaved()) continue;
        if (t.finished() && !t.ordersWhenFinished()) continue;
        // A track waiting at a join takes part only with what it still holds.
        if (t.atBoundary() && !t.holdsPeriod()) continue;
        if (partsFollow_ && !t.finished() && !t.periodWithinVideo()) continue;
        if (fewest < 0 || t.periods() < minPeriods) {
            fewest = i;
            minPeriods = t.periods();
        }
        last = i;
    }
    if (last >= 0 && track(last).periods() == minPeriods) return last;
    return fewest;
}

Result OutputStage::writeReady()
{
    if (context_.failed || !context_.writer) return KOVAMUX_DISKSPACE;
    for (;;) {
        try {
            padWaitingAudio();
        } catch (const std::bad_alloc&) {
            context_.failed = true;
            return KOVAMUX_DISKSPACE;
        }
        // The first audio track that has not started holds everything back
        // until its preload is buffered.
        OutputTrack* waiting = nullptr;
        for (auto& t : tracks_) {
            if (t->awaitsPreload()) {
                waiting = t.get();
                break;
            }
        }
        if (waiting) {
            if (!waiting->finished() && !waiting->preloadReady()) return KOVAMUX_SUCCESS;
            if (Result r = waiting->writePreload(); r != KOVAMUX_SUCCESS) return r;
            continue;
        }

        const int selected = selectByPeriods();
        if (selected < 0) return KOVAMUX_SUCCESS;
        OutputTrack& t = track(selected);
        if (t.holdsPeriod()) {
            const Result r = t.kind() == OutputKind::Video ? writeVideoPeriod(t) : t.writePeriod();
            if (r != KOVAMUX_SUCCESS) return r;
            t.countPeriod();
            continue;
        }
        const VideoTrack* video = context_.firstVideo();
        if (t.kind() == OutputKind::Audio && t.finished() && video &&
            video->buffered() > video->periodSeconds() + kReadAhead + kTimeSlack) {
            // A finished audio track that holds less than a period: the rest
            // goes out as one period.
            const bool any = t.hasQueued();
            if (Result r = t.writeQueued(); r != KOVAMUX_SUCCESS) return r;
            t.countPeriod();
            if (any) continue;
            bool others = false;
            for (const auto& o : tracks_)
                if (o->interleaved() && !o->finished()) others = true;
            if (others) continue;
        }
        return KOVAMUX_SUCCESS;
    }
}

Result OutputStage::flush()
{
    if (context_.failed || !context_.writer) return KOVAMUX_DISKSPACE;
    for (int i = 0; i < trackCount(); ++i) finishTrack(i);
    if (context_.failed) return KOVAMUX_DISKSPACE;
    dropLateQueuedCues();

    // Audio that never started begins with its preload chunk.
    for (auto& t : tracks_)
        if (t->awaitsPreload())
            if (Result r = t->writePreload(); r != KOVAMUX_SUCCESS) return r;

    // Everything but the video.
    for (auto& t : tracks_)
        if (t->kind() != OutputKind::Video)
            if (Result r = t->writeQueued(); r != KOVAMUX_SUCCESS) return r;

    // Audio that ends before the video: silence up to its end.
    for (auto& t : tracks_)
        if (Result r = t->padToVideoEnd(); r != KOVAMUX_SUCCESS) return r;

    // The rest of the video, each frame with its protection chunks.
    for (auto& t : tracks_) {
        if (t->kind() != OutputKind::Video) continue;
        while (t->hasQueued())
            if (Result r = writeVideoPeriod(*t); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

} // namespace kova
