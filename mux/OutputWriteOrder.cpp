// The order of writing: the preload of the first audio track, then period by
// period the track with the fewest periods written, each video frame followed
// by the subtitles due by then; at the end everything queued, constant-rate
// audio padded to the video's end, and the rest of the video.
#include "mux/OutputStage.h"

#include "mux/MpegHeader.h"

#include <algorithm>
#include <new>

namespace kova {

Result OutputStage::writeEntry(Track& t, Entry& e)
{
    unsigned flags = 0;
    if (e.key) flags |= kWriteKeyFrame;
    if (e.protection) flags |= kWriteProtection;
    const int r = writer_->writeChunk(t.stream, flags, e.bytes(), e.size, e.shared.owner);
    pool_.give(std::move(e.buf));
    if (r != 0) {
        failed_ = true;
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
}

// Writes the front entry of a queue and keeps the counters.
Result OutputStage::writeFront(Track& t)
{
    Entry& e = t.queue.front();
    const std::uint32_t size = e.size;
    const bool frame = !e.protection;
    const double duration = e.duration;
    Result r = writeEntry(t, e);
    t.queue.popFront();
    switch (t.kind) {
    case OutputKind::Video:
        if (frame) {
            --t.queuedFrames;
            ++t.writtenFrames;
        }
        break;
    case OutputKind::Audio:
        if (t.frameBased) {
            ++t.writtenFrames;
        } else {
            t.queuedBytes -= size;
            t.writtenBytes += size;
        }
        break;
    case OutputKind::Subtitle:
        t.queuedDuration = t.queue.empty() ? 0 : std::max(0.0, t.queuedDuration - duration);
        break;
    }
    return r;
}

void OutputStage::dropQueue(Track& t)
{
    while (!t.queue.empty()) {
        pool_.give(std::move(t.queue.front().buf));
        t.queue.popFront();
    }
    t.queuedBytes = 0;
    t.queuedDuration = 0;
    if (t.pendingOpen) {
        pool_.give(std::move(t.pending.buf));
        t.pendingOpen = false;
    }
    t.holdBegin = t.holdEnd = 0;
}

Result OutputStage::writeFirstPeriod(Track& t)
{
    t.started = true;
    t.periods = 1;
    if (t.frameBased) {
        double covered = 0;
        while (!t.queue.empty() && covered + kTimeSlack < t.preload) {
            covered += t.queue.front().duration;
            if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
        }
        return KOVAMUX_SUCCESS;
    }
    // The zero bytes of an offset, then the chunk covering the preload time.
    const int count = t.zeroChunkQueued ? 2 : 1;
    t.zeroChunkQueued = false;
    for (int i = 0; i < count && !t.queue.empty(); ++i)
        if (Result r = writeConstantRateChunk(t); r != KOVAMUX_SUCCESS) return r;
    return KOVAMUX_SUCCESS;
}

// One video frame with the protection chunks that follow it in the input.
Result OutputStage::writeVideoPeriod(Track& t)
{
    while (!t.queue.empty() && t.queue.front().protection)
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    if (!t.queue.empty())
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    while (!t.queue.empty() && t.queue.front().protection)
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    return writeDueSubtitles(t.written());
}

Result OutputStage::writePeriod(Track& t)
{
    if (t.kind == OutputKind::Video) return writeVideoPeriod(t);
    if (!t.frameBased) return writeConstantRateChunk(t);
    return writeFramePeriod(t);
}

// The track to write next: the one with the fewest periods written.
int OutputStage::selectByPeriods() const
{
    int fewest = -1;
    int last = -1;
    int minPeriods = 0;
    for (int i = 0; i < trackCount(); ++i) {
        const Track& t = track(i);
        if (t.kind == OutputKind::Subtitle) continue;
        if (t.finished && !(t.kind == OutputKind::Audio && !t.frameBased)) continue;
        // A track waiting at a join takes part only with what it still holds.
        if (t.atBoundary && !t.holdsPeriod()) continue;
        if (partsFollow_ && !t.finished && !periodWithinVideo(t)) continue;
        if (fewest < 0 || t.periods < minPeriods) {
            fewest = i;
            minPeriods = t.periods;
        }
        last = i;
    }
    if (last >= 0 && track(last).periods == minPeriods) return last;
    return fewest;
}

Result OutputStage::writeReady()
{
    if (failed_ || !writer_) return KOVAMUX_DISKSPACE;
    for (;;) {
        try {
            padWaitingAudio();
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return KOVAMUX_DISKSPACE;
        }
        // The first audio track that has not started holds everything back
        // until its preload is buffered.
        Track* waiting = nullptr;
        for (Track& t : tracks_) {
            if (t.kind == OutputKind::Audio && !t.started) {
                waiting = &t;
                break;
            }
        }
        if (waiting) {
            const bool ready = waiting->finished || (waiting->frameBased
                                                         ? waiting->buffered() + kTimeSlack >= waiting->preload
                                                         : waiting->firstQueued);
            if (!ready) return KOVAMUX_SUCCESS;
            if (Result r = writeFirstPeriod(*waiting); r != KOVAMUX_SUCCESS) return r;
            continue;
        }

        const int selected = selectByPeriods();
        if (selected < 0) return KOVAMUX_SUCCESS;
        Track& t = track(selected);
        if (t.holdsPeriod()) {
            if (Result r = writePeriod(t); r != KOVAMUX_SUCCESS) return r;
            ++t.periods;
            continue;
        }
        const Track* video = firstVideo();
        if (t.kind == OutputKind::Audio && t.finished && video &&
            video->buffered() > video->periodSeconds + kReadAhead + kTimeSlack) {
            // A finished audio track that holds less than a period: the rest
            // goes out as one period.
            const bool any = !t.queue.empty();
            while (!t.queue.empty())
                if (Result r = writeConstantRateChunk(t); r != KOVAMUX_SUCCESS) return r;
            ++t.periods;
            if (any) continue;
            bool others = false;
            for (const Track& o : tracks_)
                if (o.kind != OutputKind::Subtitle && !o.finished) others = true;
            if (others) continue;
        }
        return KOVAMUX_SUCCESS;
    }
}

Result OutputStage::flush()
{
    if (failed_ || !writer_) return KOVAMUX_DISKSPACE;
    for (int i = 0; i < trackCount(); ++i) finishTrack(i);
    if (failed_) return KOVAMUX_DISKSPACE;
    dropLateQueuedCues();

    // Audio that never started begins with its preload chunk.
    for (Track& t : tracks_)
        if (t.kind == OutputKind::Audio && !t.started)
            if (Result r = writeFirstPeriod(t); r != KOVAMUX_SUCCESS) return r;

    // Everything but the video.
    for (Track& t : tracks_) {
        if (t.kind == OutputKind::Video) continue;
        while (!t.queue.empty()) {
            if (t.kind == OutputKind::Audio && !t.frameBased) {
                if (Result r = writeConstantRateChunk(t); r != KOVAMUX_SUCCESS) return r;
            } else if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) {
                return r;
            }
        }
    }

    if (Result r = padAudioToVideoEnd(); r != KOVAMUX_SUCCESS) return r;

    // The rest of the video, each frame with its protection chunks.
    for (Track& t : tracks_) {
        if (t.kind != OutputKind::Video) continue;
        while (!t.queue.empty())
            if (Result r = writeVideoPeriod(t); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

// Constant-rate audio that ends before the video: silence up to its end.
// MPEG audio, and AC-3 where a source of silent frames is installed, get
// silent frames of their own format while a whole one fits;
// other audio zero bytes (PCM in whole sample frames).
Result OutputStage::padAudioToVideoEnd()
{
    for (Track& t : tracks_) {
        if (t.kind != OutputKind::Audio || t.frameBased) continue;
        const std::uint64_t end = partEndBytes(t);
        // Silent frames of the track's own format while a whole one fits:
        // MPEG audio builds them, AC-3 takes them from the installed source
        // (without one it is padded with zero bytes).
        const bool mpeg = t.haveFrameHeader && t.wholeChunks;
        const std::vector<std::uint8_t> silent = mpeg ? silentMpegFrame(t.frameHeader) : silentAc3FrameOf(t);
        if (mpeg || !silent.empty()) {
            while (!silent.empty() && t.writtenBytes + silent.size() <= end) {
                if (writer_->writeChunk(t.stream, kWriteKeyFrame, silent.data(), static_cast<std::uint32_t>(silent.size())) != 0) {
                    failed_ = true;
                    return KOVAMUX_DISKSPACE;
                }
                t.writtenBytes += silent.size();
            }
            continue;
        }
        while (t.writtenBytes < end) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - t.writtenBytes, kPaddingChunk));
            if (writer_->writeChunk(t.stream, kWriteKeyFrame, kPaddingZeros, n) != 0) {
                failed_ = true;
                return KOVAMUX_DISKSPACE;
            }
            t.writtenBytes += n;
        }
    }
    return KOVAMUX_SUCCESS;
}

} // namespace kova
