/*
 * Adds an audio track to the AVI writer and decides, from its own buffer level and that of the
 * first video track, when more audio should be read.
 */
#include "mux/AudioTrack.h"

#include "mux/VideoTrack.h"

namespace kova {

AudioTrack::AudioTrack(OutputContext& context, const AudioStreamInfo& info, Duration period)
    : OutputTrack(OutputKind::Audio, context, period), info_(info)
{}

int AudioTrack::addStream(AviWriter& writer) { return writer.addAudioStream(info_, stream_); }

bool AudioTrack::wantsChunk() const
{
    const bool roomForPeriod = buffered() <= periodSeconds_ + kTimeSlack;
    const VideoTrack* video = firstVideo();
    if (!video) return roomForPeriod;
    if (roomForPeriod && video->buffered() > periodSeconds_ + kReadAhead + kTimeSlack) return true;
    if (video->finished() || video->atBoundary()) return roomForPeriod;
    // startOffset_ is negative here, so subtracting it raises the limit: a period of 0.04 and an
    // offset of -0.2 allow 0.24 seconds.
    return startOffset_ < 0 && buffered() <= periodSeconds_ - startOffset_ + kTimeSlack;
}

} // namespace kova
