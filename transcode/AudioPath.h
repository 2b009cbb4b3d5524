#pragma once
// The audio of a title: MP3, MP2 and AC-3 are handed over as they are, in
// whole frames; other audio goes decoder -> resampler -> MP3 (mono,
// stereo) or AC-3 (more channels) encoder. Either way an AudioTimeline
// places it against the pictures: silence before audio that starts late
// and in gaps of its times, audio before the start and over what came
// before left out.
#include "avi/StreamInfo.h"
#include "transcode/AudioTimeline.h"
#include "transcode/StreamPath.h"

#include <memory>
#include <optional>
#include <string>

namespace kova {

class AudioPath : public StreamPath {
public:
    // The path for input stream `stream`; null with the reason in `error`.
    // The description of the track is filled in; `ac3` says which kind.
    static std::unique_ptr<AudioPath> create(const PathContext& context, int stream, AudioStreamInfo& info, bool& ac3,
                                             std::string& error);

    void push(const AVPacket& packet, double titleTime) override;
    void finish() override;
    bool copied() const override { return !decoder_; }

private:
    AudioPath(const PathContext& context, int stream) : StreamPath(context), stream_(stream) {}
    bool setUpEncoder(const AVCodecParameters* par, AudioStreamInfo& info, std::string& error);

    // Decoded audio.
    void receiveFrames();
    void decoded(const AVFrame* frame);
    void pushSamples(const std::uint8_t** in, int count);
    void pushSilence(std::int64_t count);
    void encodeWholeFrames();
    void encodeFrame(int samples);
    void encode(const AVFrame* frame);

    // Copied audio.
    void copiedPacket(const AVPacket& p, double titleTime);
    std::vector<std::uint8_t> silentFrameLike(const AVPacket& p) const;
    std::int64_t framesIn(const AVPacket& p) const;
    bool leadWithSilence(const AVPacket& p, std::int64_t frames);

    int stream_;
    bool ac3_ = false;
    int sampleRate_ = 0;
    std::optional<AudioTimeline> timeline_;
    CodecContext decoder_;
    CodecContext encoder_;
    std::unique_ptr<SwrContext, SwrFree> resampler_;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
    Frame frame_{av_frame_alloc()};
    std::int64_t samplesOut_ = 0;
    double frameSeconds_ = 0; // copied audio: the length of one frame
};

} // namespace kova
