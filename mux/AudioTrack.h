#pragma once
// What the two kinds of audio tracks share: the stream's description, the
// rule for when audio is read against the video, and the preload, the first
// chunk written, that holds everything back until it is buffered.
#include "mux/OutputTrack.h"

namespace kova {

// How an audio track is timed in the output.
struct AudioTiming {
    // Frame-based MPEG audio (block align 1152 or 576): one compressed frame
    // per chunk, each lasting frameDuration. Otherwise constant-rate audio
    // of byteRate bytes per second, re-cut into periods.
    bool frameBased = false;
    std::uint64_t byteRate = 0;
    double frameDuration = 0;
    double preloadTime = 0.5; // the first chunk written covers this much
    // Where constant-rate audio may be cut at a join: PCM at whole sample
    // frames of this many bytes; compressed audio only between the chunks
    // it came in (whole frames), the rest of the part filled with zero bytes.
    std::uint32_t sampleBytes = 1;
    bool wholeChunks = false;
    double startOffset = 0; // seconds; positive: leading zero bytes
};

class AudioTrack : public OutputTrack {
public:
    // period: one video frame's duration (the info is written as given).
    AudioTrack(OutputContext& context, const AudioStreamInfo& info, Duration period);

    int addStream(AviWriter& writer) override;
    // Audio that has not started is read before anything else.
    bool readsFirst() const override { return !started_; }
    // About one period is kept; audio is read once the video holds more
    // than that and its read-ahead, or whenever the video has ended or
    // waits at a join. Audio that starts early is read ahead of the video,
    // by no more than its offset.
    bool wantsChunk() const override;
    bool awaitsPreload() const override { return !started_; }

protected:
    AudioStreamInfo info_;
    double preload_ = 0.5; // seconds the first chunk written covers
};

} // namespace kova
