/*
 * Queues incoming video chunks and writes them one frame per period, with take() raising the count
 * of queued frames and noteWritten() moving each to the written count, from which the header's
 * times are worked out.
 */
#include "mux/VideoTrack.h"

namespace kova {

VideoTrack::VideoTrack(OutputContext& context, const VideoStreamInfo& info, Duration frameDuration, double startOffset)
    : OutputTrack(OutputKind::Video, context, frameDuration), info_(info)
{
    startOffset_ = startOffset;
    // The video counts its first period as written: the audio's preload
    // chunk comes first.
    periods_ = 1;
    started_ = true;
}

int VideoTrack::addStream(AviWriter& writer) { return writer.addVideoStream(info_, stream_); }

bool VideoTrack::wantsChunk() const { return buffered() <= periodSeconds_ + kReadAhead + kTimeSlack; }

Result VideoTrack::take(ChunkData& chunk, bool keyFrame, bool protection)
{
    Entry e;
    context_.pool.adopt(chunk, e);
    e.key = keyFrame;
    e.protection = protection;
    // Only frames take up time: a frame followed by two protection chunks adds one period, not
    // three.
    e.duration = protection ? 0 : periodSeconds_;
    queueEntry(e);
    if (!protection) ++queuedFrames_;
    return KOVAMUX_SUCCESS;
}

Result VideoTrack::writePeriod()
{
    while (!queue_.empty() && queue_.front().protection)
        if (Result r = writeFront(); r != KOVAMUX_SUCCESS) return r;
    if (!queue_.empty())
        if (Result r = writeFront(); r != KOVAMUX_SUCCESS) return r;
    // Protection queued behind the frame leaves in the same period.
    while (!queue_.empty() && queue_.front().protection)
        if (Result r = writeFront(); r != KOVAMUX_SUCCESS) return r;
    return KOVAMUX_SUCCESS;
}

void VideoTrack::noteWritten(std::uint32_t, bool frame, double)
{
    if (frame) {
        --queuedFrames_;
        ++writtenFrames_;
    }
}

} // namespace kova
