#pragma once
// A subtitle track of the output: each chunk carries its display time and is
// written, outside the periods of the interleaving, once the video written
// reaches that time less a lead of half a second. Without a video there is
// nothing to wait for.
#include "mux/OutputTrack.h"

namespace kova {

class SubtitleTrack : public OutputTrack {
public:
    SubtitleTrack(OutputContext& context, const SubtitleStreamInfo& info);

    int addStream(AviWriter& writer) override;
    bool wantsChunk() const override { return queue_.empty(); }
    Result take(ChunkData& chunk, bool keyFrame, bool protection) override;

    double buffered() const override { return queuedDuration_; }
    double written() const override { return 0; }
    bool holdsPeriod() const override { return false; }
    bool interleaved() const override { return false; }
    Result writePeriod() override { return KOVAMUX_SUCCESS; }

    // Writes the cues due by the video's time. With late cues dropped, a cue
    // due by its lead that starts at or after the end the video is expected
    // to have (0: unknown) waits for the end.
    Result writeDue(double videoTime, double expectedEnd);
    // Text cues that start at or after the end of the video are left out.
    void dropLateCues() { dropsLateCues_ = true; }
    // Once everything is read: the queued cues that start at or after the
    // video's end go (text cues come in time order: from the back).
    void dropQueuedLateCues(double videoEnd);
    // The cues left out so far.
    int lateCues() const { return lateCues_; }

protected:
    void noteWritten(std::uint32_t size, bool frame, double duration) override;

private:
    // Whether a queued cue starts at or after the time (its own start, not
    // the lead).
    static bool startsAfter(const Entry& cue, double seconds);

    SubtitleStreamInfo info_;
    double queuedDuration_ = 0;
    bool dropsLateCues_ = false;
    int lateCues_ = 0;
};

} // namespace kova
