#pragma once
// A video track of the output: one chunk per frame, each period one frame.
// Protection chunks go with the frame they follow in the input and count no
// time of their own. The video is read up to half a second ahead of what the
// audio needs, and its end is where the audio is cut or padded.
#include "mux/OutputTrack.h"

namespace kova {

class VideoTrack : public OutputTrack {
public:
    VideoTrack(OutputContext& context, const VideoStreamInfo& info, Duration frameDuration, double startOffset);

    int addStream(AviWriter& writer) override;
    bool wantsChunk() const override;
    Result take(ChunkData& chunk, bool keyFrame, bool protection) override;

    double buffered() const override { return static_cast<double>(queuedFrames_) * periodSeconds_; }
    double written() const override { return static_cast<double>(writtenFrames_) * periodSeconds_; }
    bool holdsPeriod() const override { return queuedFrames_ > 0; }
    // One frame with the protection chunks around it.
    Result writePeriod() override;

    // Frames taken in, written or not.
    std::uint64_t frames() const { return writtenFrames_ + queuedFrames_; }

protected:
    void noteWritten(std::uint32_t size, bool frame, double duration) override;

private:
    VideoStreamInfo info_;
    std::uint64_t queuedFrames_ = 0;
    std::uint64_t writtenFrames_ = 0;
};

} // namespace kova
