#pragma once
// Constant-rate audio in the output: the bytes are re-cut into one chunk
// covering the preload time, then chunks of one period each. A period is
// rarely a whole number of bytes: each chunk has the whole bytes of a period,
// and the fractions carried from chunk to chunk add a byte whenever they make
// one. PCM chunks hold whole sample frames; compressed audio (whole chunks)
// is cut only where one of its input chunks ended. The audio ends with the
// video: it is cut there, and audio that ends sooner is padded with silence.
#include "mux/AudioTrack.h"

#include <cstdint>
#include <vector>

namespace kova {

class ConstantRateAudioTrack : public AudioTrack {
public:
    ConstantRateAudioTrack(OutputContext& context, const AudioStreamInfo& info, const AudioTiming& timing,
                           Duration period);

    Result open() override;
    Result take(ChunkData& chunk, bool keyFrame, bool protection) override;

    void trimToVideo() override;
    void padToVideo() override;
    void beginNextPart() override;

    double buffered() const override;
    double written() const override;
    bool holdsPeriod() const override { return !queue_.empty(); } // every queued chunk is one period
    bool ordersWhenFinished() const override { return true; }
    bool periodWithinVideo() const override;
    bool preloadReady() const override { return firstQueued_; }
    Result writePreload() override;
    Result writePeriod() override { return writeChunk(); }
    Result writeQueued() override;
    Result padToVideoEnd() override;

protected:
    void endInput() override;
    void noteWritten(std::uint32_t size, bool frame, double duration) override;

private:
    // silence (ConstantRateAudioTrack.cpp)
    void queuePendingOffsetSilence();
    void queueSilenceChunk(std::uint64_t bytes, const std::vector<std::uint8_t>& frame);
    std::vector<std::uint8_t> silentAc3Frame() const;

    // cutting
    void append(const std::uint8_t* data, std::size_t size);
    std::uint32_t nextPeriodBytes();
    std::uint64_t wholeSampleFrames(std::uint64_t bytes);
    void closePending();
    std::uint64_t bytesTakenIn() const;
    void noteChunkEnd();
    std::uint64_t wholeFrameEndAfter(std::uint64_t position) const;

    // the video's end
    std::uint64_t partEndBytes() const;
    std::uint64_t videoEndBytes() const;
    bool chunkPassesVideoEnd(std::uint32_t size) const;

    // writing
    Result writeChunk();
    void dropQueue();

    std::uint64_t byteRate_ = 0;
    std::uint64_t periodBase_ = 0; // whole bytes per period
    std::uint64_t periodRem_ = 0;  // fractional part, in 1/period.den
    std::uint64_t accumulated_ = 0;
    Entry pending_; // the chunk being filled
    bool pendingOpen_ = false;
    std::uint32_t pendingTarget_ = 0;
    bool firstCut_ = false;             // the preload chunk has been begun
    bool firstQueued_ = false;          // ... and is complete in the queue
    bool zeroChunkQueued_ = false;      // the silence of a positive offset leads the queue
    bool offsetSilencePending_ = false; // ... and waits for the first frame to give its format
    std::uint64_t queuedBytes_ = 0;
    std::uint64_t writtenBytes_ = 0;
    std::uint32_t sampleBytes_ = 1;
    std::uint64_t sampleCarry_ = 0; // bytes held over so chunks keep whole sample frames
    bool wholeChunks_ = false;
    bool partCut_ = false;                 // the rest of the part is cut
    std::vector<std::uint64_t> chunkEnds_; // ends of the chunks taken in, in bytes
    std::uint8_t frameHeader_[4] = {};     // MPEG audio stored as a byte stream: the header
    bool haveFrameHeader_ = false;         // of a chunk that began with a frame
    std::uint8_t ac3Header_[8] = {};       // start of the last AC-3 frame taken in
    bool haveAc3Header_ = false;
};

} // namespace kova
