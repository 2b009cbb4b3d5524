// Frame-based MPEG audio: one compressed frame per chunk, cut along the frame
// headers where the input's chunks are not single frames, written in whole
// frames per period.
#include "mux/OutputStage.h"

#include "mux/MpegHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kova {

namespace {

// Holding buffer for cutting frame-based audio into frames.
constexpr std::size_t kHoldCapacity = 50000;

} // namespace

std::uint64_t offsetFrameCount(const AudioTiming& timing)
{
    if (!timing.frameBased || !(timing.startOffset > 0) || !(timing.frameDuration > 0)) return 0;
    return static_cast<std::uint64_t>(std::llround(timing.startOffset / timing.frameDuration));
}

// Before the first frame: the silent frames of a positive offset, in that
// frame's format (none when it gives no format to make them from).
void OutputStage::queueOffsetFrames(Track& t, const std::uint8_t* firstFrame, std::size_t size)
{
    const std::uint64_t frames = t.offsetFrames;
    t.offsetFrames = 0;
    MpegFrameHeader h;
    if (!parseMpegHeader(firstFrame, size, h)) return;
    const std::vector<std::uint8_t> silent = silentMpegFrame(firstFrame);
    if (silent.empty()) return;
    for (std::uint64_t i = 0; i < frames; ++i) queueFrame(t, silent.data(), silent.size());
}

void OutputStage::queueFrame(Track& t, const std::uint8_t* data, std::size_t size)
{
    if (!frameFitsSegment(t)) return;
    if (t.offsetFrames > 0) queueOffsetFrames(t, data, size);
    Entry e;
    pool_.copyInto(data, size, e);
    e.start = t.cutTime;
    e.duration = t.frameDuration;
    t.cutTime += t.frameDuration;
    queueEntry(t, e);
}

// Frame-based MPEG audio: one frame per chunk. With a video track, chunks
// that are not exactly one frame are gathered in the holding buffer and cut
// along the frame headers.
void OutputStage::pushFrameBased(Track& t, ChunkData& chunk, bool)
{
    const std::size_t size = chunk.size;
    bool whole = !hasVideo_;
    if (!whole && t.holdBegin == t.holdEnd) {
        MpegFrameHeader h;
        whole = parseMpegHeader(chunk.bytes(), size, h) && static_cast<std::size_t>(h.frameLength) == size;
    }
    if (whole) {
        if (!frameFitsSegment(t)) return;
        if (t.offsetFrames > 0) queueOffsetFrames(t, chunk.bytes(), size);
        if (hasVideo_) noteFrameHeader(t, chunk.bytes());
        Entry e;
        pool_.adopt(chunk, e);
        e.start = t.cutTime;
        e.duration = t.frameDuration;
        t.cutTime += t.frameDuration;
        queueEntry(t, e);
        return;
    }
    if (t.hold.size() < kHoldCapacity) t.hold.resize(kHoldCapacity);
    // A chunk larger than the room left is taken in pieces, so no byte is
    // lost; each piece counts as an incoming chunk of its own.
    std::size_t pos = 0;
    while (pos < size) {
        if (t.holdBegin > 0) {
            const std::size_t held = t.holdEnd - t.holdBegin;
            std::memmove(t.hold.data(), t.hold.data() + t.holdBegin, held);
            t.holdBegin = 0;
            t.holdEnd = held;
        }
        const std::size_t n = std::min(size - pos, kHoldCapacity - t.holdEnd);
        std::memcpy(t.hold.data() + t.holdEnd, chunk.bytes() + pos, n);
        t.holdEnd += n;
        pos += n;
        cutFrames(t, n);
    }
}

void OutputStage::cutFrames(Track& t, std::size_t incoming)
{
    while (t.holdEnd > t.holdBegin) {
        const std::size_t held = t.holdEnd - t.holdBegin;
        const std::uint8_t* front = t.hold.data() + t.holdBegin;
        MpegFrameHeader h;
        if (parseMpegHeader(front, held, h) && h.frameLength >= 4) {
            const auto length = static_cast<std::size_t>(h.frameLength);
            if (length > held) break;   // wait for the rest of the frame
            noteFrameHeader(t, front);
            queueFrame(t, front, length);
            t.holdBegin += length;
            continue;
        }
        // No frame starts here: pass on as many bytes as came in.
        const std::size_t n = std::min(incoming, held);
        if (n == 0) break;
        queueFrame(t, front, n);
        t.holdBegin += n;
        break;
    }
    if (t.holdBegin == t.holdEnd) t.holdBegin = t.holdEnd = 0;
}

// Whether a frame of frame-based audio taken in now still starts before the
// end of the video's part. Once the video has reached a join, the frames that
// would leave the audio one frame or more past it are cut.
bool OutputStage::frameFitsSegment(const Track& t) const
{
    const Track* video = firstVideo();
    if (!video || !video->atBoundary) return true;
    return t.cutTime + kTimeSlack < video->written() + video->buffered();
}

void OutputStage::noteFrameHeader(Track& t, const std::uint8_t* frame)
{
    std::memcpy(t.frameHeader, frame, sizeof t.frameHeader);
    t.haveFrameHeader = true;
}

// One period of frame-based audio: whole frames until they last at least the
// period (with a video track: this period's target). With a video track the
// drift against the period decides the next target: once the audio has run
// more than a video frame ahead, the next period aims half a video frame short.
Result OutputStage::writeFramePeriod(Track& t)
{
    const Track* video = firstVideo();
    const double target = video ? t.target : t.periodSeconds;
    double covered = 0;
    while (!t.queue.empty() && covered + kTimeSlack < target) {
        covered += t.queue.front().duration;
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    }
    if (video) {
        const double frame = video->periodSeconds;
        t.drift += covered - t.periodSeconds;
        t.target = t.drift > frame ? t.periodSeconds - frame / 2 : t.periodSeconds;
    }
    return KOVAMUX_SUCCESS;
}

} // namespace kova
