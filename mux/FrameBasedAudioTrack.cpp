#include "mux/FrameBasedAudioTrack.h"

#include "mux/MpegHeader.h"
#include "mux/VideoTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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

FrameBasedAudioTrack::FrameBasedAudioTrack(OutputContext& context, const AudioStreamInfo& info,
                                           const AudioTiming& timing, Duration period)
    : AudioTrack(context, info, period)
{
    frameDuration_ = timing.frameDuration;
    // Silence for joins is made in the stream's format; the frames taken in
    // give the header once there are any.
    const int layer = info.format.formatTag == 0x0055 ? 3 : info.format.formatTag == 0x0050 ? 2 : 0;
    haveFrameHeader_ =
        makeMpegHeader(layer, static_cast<int>(info.format.samplesPerSec),
                       static_cast<int>(info.format.avgBytesPerSec / 125), info.format.channels, frameHeader_);
    // A negative offset counts as none; a positive one is the whole silent
    // frames nearest to it. The preload is at least a frame.
    startOffset_ = std::max(0.0, timing.startOffset);
    offsetFrames_ = offsetFrameCount(timing);
    preload_ = std::max(timing.preloadTime, timing.frameDuration);
    target_ = periodSeconds_;
}

// --- cutting -------------------------------------------------------------------------

// Before the first frame: the silent frames of a positive offset, in that
// frame's format (none when it gives no format to make them from).
void FrameBasedAudioTrack::queueOffsetFrames(const std::uint8_t* firstFrame, std::size_t size)
{
    const std::uint64_t frames = offsetFrames_;
    offsetFrames_ = 0;
    MpegFrameHeader h;
    if (!parseMpegHeader(firstFrame, size, h)) return;
    const std::vector<std::uint8_t> silent = silentMpegFrame(firstFrame);
    if (silent.empty()) return;
    for (std::uint64_t i = 0; i < frames; ++i) queueFrame(silent.data(), silent.size());
}

void FrameBasedAudioTrack::queueFrame(const std::uint8_t* data, std::size_t size)
{
    if (!frameFitsSegment()) return;
    if (offsetFrames_ > 0) queueOffsetFrames(data, size);
    Entry e;
    context_.pool.copyInto(data, size, e);
    e.start = cutTime_;
    e.duration = frameDuration_;
    cutTime_ += frameDuration_;
    queueEntry(e);
}

// One frame per chunk. With a video track, chunks that are not exactly one
// frame are gathered in the holding buffer and cut along the frame headers.
Result FrameBasedAudioTrack::take(ChunkData& chunk, bool, bool)
{
    const std::size_t size = chunk.size;
    const bool hasVideo = context_.hasVideo;
    bool whole = !hasVideo;
    if (!whole && holdBegin_ == holdEnd_) {
        MpegFrameHeader h;
        whole = parseMpegHeader(chunk.bytes(), size, h) && static_cast<std::size_t>(h.frameLength) == size;
    }
    if (whole) {
        if (!frameFitsSegment()) return KOVAMUX_SUCCESS;
        if (offsetFrames_ > 0) queueOffsetFrames(chunk.bytes(), size);
        if (hasVideo) noteFrameHeader(chunk.bytes());
        Entry e;
        context_.pool.adopt(chunk, e);
        e.start = cutTime_;
        e.duration = frameDuration_;
        cutTime_ += frameDuration_;
        queueEntry(e);
        return KOVAMUX_SUCCESS;
    }
    if (hold_.size() < kHoldCapacity) hold_.resize(kHoldCapacity);
    // A chunk larger than the room left is taken in pieces, so no byte is
    // lost; each piece counts as an incoming chunk of its own.
    std::size_t pos = 0;
    while (pos < size) {
        if (holdBegin_ > 0) {
            const std::size_t held = holdEnd_ - holdBegin_;
            std::memmove(hold_.data(), hold_.data() + holdBegin_, held);
            holdBegin_ = 0;
            holdEnd_ = held;
        }
        const std::size_t n = std::min(size - pos, kHoldCapacity - holdEnd_);
        std::memcpy(hold_.data() + holdEnd_, chunk.bytes() + pos, n);
        holdEnd_ += n;
        pos += n;
        cutFrames(n);
    }
    return KOVAMUX_SUCCESS;
}

void FrameBasedAudioTrack::cutFrames(std::size_t incoming)
{
    while (holdEnd_ > holdBegin_) {
        const std::size_t held = holdEnd_ - holdBegin_;
        const std::uint8_t* front = hold_.data() + holdBegin_;
        MpegFrameHeader h;
        if (parseMpegHeader(front, held, h) && h.frameLength >= 4) {
            const auto length = static_cast<std::size_t>(h.frameLength);
            if (length > held) break; // wait for the rest of the frame
            noteFrameHeader(front);
            queueFrame(front, length);
            holdBegin_ += length;
            continue;
        }
        // No frame starts here: pass on as many bytes as came in.
        const std::size_t n = std::min(incoming, held);
        if (n == 0) break;
        queueFrame(front, n);
        holdBegin_ += n;
        break;
    }
    if (holdBegin_ == holdEnd_) holdBegin_ = holdEnd_ = 0;
}

void FrameBasedAudioTrack::queueHeldBytes()
{
    if (holdEnd_ <= holdBegin_) return;
    queueFrame(hold_.data() + holdBegin_, holdEnd_ - holdBegin_);
    holdBegin_ = holdEnd_ = 0;
}

// Whether a frame taken in now still starts before the end of the video's
// part. Once the video has reached a join, the frames that would leave the
// audio one frame or more past it are cut.
bool FrameBasedAudioTrack::frameFitsSegment() const
{
    const VideoTrack* video = firstVideo();
    if (!video || !video->atBoundary()) return true;
    return cutTime_ + kTimeSlack < video->written() + video->buffered();
}

void FrameBasedAudioTrack::noteFrameHeader(const std::uint8_t* frame)
{
    std::memcpy(frameHeader_, frame, sizeof frameHeader_);
    haveFrameHeader_ = true;
}

// --- writing -------------------------------------------------------------------------

Result FrameBasedAudioTrack::writePreload()
{
    started_ = true;
    periods_ = 1;
    double covered = 0;
    while (!queue_.empty() && covered + kTimeSlack < preload_) {
        covered += queue_.front().duration;
        if (Result r = writeFront(); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

// One period: whole frames until they last at least the period (with a video
// track: this period's target). With a video track the drift against the
// period decides the next target: once the audio has run more than a video
// frame ahead, the next period aims half a video frame short.
Result FrameBasedAudioTrack::writePeriod()
{
    const VideoTrack* video = firstVideo();
    const double target = video ? target_ : periodSeconds_;
    double covered = 0;
    while (!queue_.empty() && covered + kTimeSlack < target) {
        covered += queue_.front().duration;
        if (Result r = writeFront(); r != KOVAMUX_SUCCESS) return r;
    }
    if (video) {
        const double frame = video->periodSeconds();
        drift_ += covered - periodSeconds_;
        target_ = drift_ > frame ? periodSeconds_ - frame / 2 : periodSeconds_;
    }
    return KOVAMUX_SUCCESS;
}

bool FrameBasedAudioTrack::periodWithinVideo() const
{
    const VideoTrack* video = firstVideo();
    if (!video || video->finished() || queue_.empty()) return true;
    if (frameDuration_ <= 0) return true;
    double covered = 0;
    while (covered + kTimeSlack < target_) covered += frameDuration_;
    return written() + covered - frameDuration_ + kTimeSlack < video->written() + video->buffered();
}

// --- joins ---------------------------------------------------------------------------

// The bytes of an incomplete last frame of the part are kept as a chunk, as
// at the end of the title; the next part starts afresh.
void FrameBasedAudioTrack::reachBoundary()
{
    if (holdEnd_ <= holdBegin_) return;
    try {
        queueFrame(hold_.data() + holdBegin_, holdEnd_ - holdBegin_);
    } catch (const std::bad_alloc&) {
        context_.failed = true;
    }
    holdBegin_ = holdEnd_ = 0;
}

// Frames taken in past the end of the video before the video reached the
// join (audio read ahead) are cut as far as they have not been written.
void FrameBasedAudioTrack::trimToVideo()
{
    const VideoTrack* video = firstVideo();
    if (!video) return;
    const double end = video->written() + video->buffered();
    while (!queue_.empty() && cutTime_ - end + kTimeSlack >= frameDuration_) {
        context_.pool.give(std::move(queue_.back().buf));
        queue_.popBack();
        cutTime_ -= frameDuration_;
    }
}

// Silent frames up to the video taken in so far, while one frame or more is
// missing.
void FrameBasedAudioTrack::padToVideo()
{
    const VideoTrack* video = firstVideo();
    if (!video || finished_) return;
    if (!haveFrameHeader_ || frameDuration_ <= 0) return;
    const double end = video->written() + video->buffered();
    if (end - cutTime_ + kTimeSlack < frameDuration_) return;
    const std::vector<std::uint8_t> silent = silentMpegFrame(frameHeader_);
    if (silent.empty()) return;
    while (end - cutTime_ + kTimeSlack >= frameDuration_) queueFrame(silent.data(), silent.size());
}

} // namespace kova
