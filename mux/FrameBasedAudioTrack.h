#pragma once
// Frame-based MPEG audio in the output: one compressed frame per chunk, cut
// along the frame headers where the input's chunks are not single frames,
// written in whole frames per period. With a video track the drift against
// the video decides how many frames a period takes; at joins the audio is
// cut back, or filled with silent frames, to within a frame of the video.
#include "mux/AudioTrack.h"

#include <cstdint>
#include <vector>

namespace kova {

// The silent frames that delay frame-based audio by its positive offset:
// as many as come nearest to it.
std::uint64_t offsetFrameCount(const AudioTiming& timing);

class FrameBasedAudioTrack : public AudioTrack {
public:
    FrameBasedAudioTrack(OutputContext& context, const AudioStreamInfo& info, const AudioTiming& timing,
                         Duration period);

    Result take(ChunkData& chunk, bool keyFrame, bool protection) override;

    void trimToVideo() override;
    void padToVideo() override;

    double buffered() const override { return static_cast<double>(queue_.size()) * frameDuration_; }
    double written() const override { return static_cast<double>(writtenFrames_) * frameDuration_; }
    bool holdsPeriod() const override { return !queue_.empty() && buffered() + kTimeSlack >= periodSeconds_; }
    // Its last frame starts before the video's end.
    bool periodWithinVideo() const override;
    bool preloadReady() const override { return buffered() + kTimeSlack >= preload_; }
    Result writePreload() override;
    Result writePeriod() override;

protected:
    void endInput() override { queueHeldBytes(); }
    void reachBoundary() override;
    void noteWritten(std::uint32_t, bool, double) override { ++writtenFrames_; }

private:
    void cutFrames(std::size_t incoming);
    void queueFrame(const std::uint8_t* data, std::size_t size);
    // The bytes of an incomplete last frame are kept as a chunk.
    void queueHeldBytes();
    bool frameFitsSegment() const;
    void noteFrameHeader(const std::uint8_t* frame);
    void queueOffsetFrames(const std::uint8_t* firstFrame, std::size_t size);

    double frameDuration_ = 0;
    std::uint64_t writtenFrames_ = 0;
    std::vector<std::uint8_t> hold_; // holding buffer for cutting frames
    std::size_t holdBegin_ = 0;
    std::size_t holdEnd_ = 0;
    double cutTime_ = 0;
    double drift_ = 0;
    double target_ = 0;
    std::uint8_t frameHeader_[4] = {}; // header of the last whole frame taken in
    bool haveFrameHeader_ = false;
    std::uint64_t offsetFrames_ = 0; // silent frames of a positive offset, queued before the first frame
};

} // namespace kova
