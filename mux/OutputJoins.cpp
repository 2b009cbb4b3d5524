// Joins: the parts of a title read one after another. Each track waits at the
// boundary between parts until all have reached it; audio is cut back to the
// video's end or padded with silence up to it before the next part begins.
#include "mux/OutputStage.h"
#include "mux/MpegHeader.h"

#include <algorithm>
#include <new>

namespace kova {

void OutputStage::holdAtBoundary(int index)
{
    Track& t = track(index);
    if (t.finished) return;
    t.atBoundary = true;
    if (t.kind == OutputKind::Video && &t == firstVideo()) {
        // The video's end is known: audio taken in past it is cut now, so
        // that what is queued can be written.
        for (Track& a : tracks_)
            if (a.kind == OutputKind::Audio && !a.finished) trimToVideo(a);
        return;
    }
    if (t.kind == OutputKind::Audio && t.frameBased && t.holdEnd > t.holdBegin) {
        // The bytes of an incomplete last frame of the part are kept as a
        // chunk, as at the end of the title; the next part starts afresh.
        try {
            queueFrame(t, t.hold.data() + t.holdBegin, t.holdEnd - t.holdBegin);
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
        t.holdBegin = t.holdEnd = 0;
    }
}

void OutputStage::crossBoundary()
{
    try {
        for (Track& t : tracks_) {
            if (t.kind != OutputKind::Audio || t.finished) continue;
            trimToVideo(t);
            padToVideo(t);
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
    for (Track& t : tracks_) {
        t.atBoundary = false;
        t.partCut = false;
        t.chunkEnds.clear();
        if (t.kind == OutputKind::Audio && !t.frameBased && t.wholeChunks) noteChunkEnd(t);
    }
}

// Silence up to the video taken in so far. AC-3 gets whole silent frames of
// its own format (its decoders take zero bytes for broken frames): while the
// video's part is still coming, as many as fit; once it is complete, as many
// as come nearest to its end, so the next part begins within half a frame of
// its video. Other constant-rate audio gets zero bytes, to the sample.
// Frame-based audio gets silent frames while it lacks one frame or more.
void OutputStage::padToVideo(Track& t)
{
    const Track* video = firstVideo();
    if (!video || t.finished) return;
    if (!t.frameBased) {
        const std::uint64_t end = partEndBytes(t);
        std::uint64_t in = bytesTakenIn(t);
        const std::vector<std::uint8_t> silent = silentAc3FrameOf(t);
        if (!silent.empty()) {
            const std::uint64_t reach = end + (video->atBoundary ? silent.size() / 2 : 0);
            for (; in + silent.size() <= reach; in += silent.size()) {
                pushConstantRate(t, silent.data(), silent.size());
                noteChunkEnd(t);
            }
            return;
        }
        while (in < end) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - in, kPaddingChunk));
            pushConstantRate(t, kPaddingZeros, n);
            in += n;
        }
        return;
    }
    if (!t.haveFrameHeader || t.frameDuration <= 0) return;
    const double end = video->written() + video->buffered();
    if (end - t.cutTime + kTimeSlack < t.frameDuration) return;
    const std::vector<std::uint8_t> silent = silentMpegFrame(t.frameHeader);
    if (silent.empty()) return;
    while (end - t.cutTime + kTimeSlack >= t.frameDuration) queueFrame(t, silent.data(), silent.size());
}

// Audio taken in past the end of the video before the video reached the
// join (audio read ahead) is cut as far as it has not been written.
void OutputStage::trimToVideo(Track& t)
{
    const Track* video = firstVideo();
    if (!video) return;
    if (t.frameBased) {
        const double end = video->written() + video->buffered();
        while (!t.queue.empty() && t.cutTime - end + kTimeSlack >= t.frameDuration) {
            pool_.give(std::move(t.queue.back().buf));
            t.queue.popBack();
            t.cutTime -= t.frameDuration;
        }
        return;
    }
    std::uint64_t end = partEndBytes(t);
    const std::uint64_t in = bytesTakenIn(t);
    if (in <= end) return;
    if (t.wholeChunks) {
        // Back to the end of the last chunk that fits; zero bytes follow.
        const auto after = std::upper_bound(t.chunkEnds.begin(), t.chunkEnds.end(), end);
        end = after == t.chunkEnds.begin() ? t.writtenBytes : std::max(*(after - 1), t.writtenBytes);
    }
    std::uint64_t excess = in - end;
    if (t.pendingOpen) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(excess, t.pending.size));
        t.pending.size -= n;
        excess -= n;
    }
    // The chunk covering the preload stays whole until it is written.
    while (excess > 0 && t.started && !t.queue.empty()) {
        Entry& last = t.queue.back();
        if (last.size <= excess) {
            excess -= last.size;
            t.queuedBytes -= last.size;
            pool_.give(std::move(last.buf));
            t.queue.popBack();
        } else {
            last.size -= static_cast<std::uint32_t>(excess);
            last.duration = static_cast<double>(last.size) / static_cast<double>(t.byteRate);
            t.queuedBytes -= excess;
            excess = 0;
        }
    }
}

// Whether the next period of an audio track ends within the video read so
// far (for frame-based audio: its last frame starts before the video's end).
bool OutputStage::periodWithinVideo(const Track& t) const
{
    const Track* video = firstVideo();
    if (t.kind != OutputKind::Audio || !video || video->finished || t.queue.empty()) return true;
    if (!t.frameBased) return t.writtenBytes + t.queue.front().size <= videoEndBytes(t);
    if (t.frameDuration <= 0) return true;
    double covered = 0;
    while (covered + kTimeSlack < t.target) covered += t.frameDuration;
    return t.written() + covered - t.frameDuration + kTimeSlack < video->written() + video->buffered();
}

// Audio waiting at a join while the video goes on is kept level with it.
void OutputStage::padWaitingAudio()
{
    for (Track& t : tracks_)
        if (t.kind == OutputKind::Audio && t.atBoundary) padToVideo(t);
}

} // namespace kova
