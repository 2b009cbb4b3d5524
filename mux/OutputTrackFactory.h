#pragma once
// What an input track becomes in the output: the kind of output track, its
// stream's description as written, and the timing of its kind. The plan is
// made from the input's headers and options; the track is made from the plan.
#include "mux/AudioTrack.h"
#include "mux/InputFile.h"
#include "mux/OutputTrack.h"

#include <memory>

namespace kova {

struct OutputTrackPlan {
    OutputKind kind = OutputKind::Video;
    VideoStreamInfo video;
    AudioStreamInfo audio;
    SubtitleStreamInfo subtitle;
    // Video: its frame duration; audio: the title's period (one frame of its
    // first video track).
    Duration period;
    AudioTiming timing;         // audio
    double startOffset = 0;     // video: seconds
    bool dropsLateCues = false; // text subtitles: cues after the video's end go
    // Whether the rates allow the track to be timed; a plan that is not
    // usable refuses the title.
    bool usable = true;
};

// The plan of an input track; period: the title's period.
OutputTrackPlan planOutputTrack(const InputFile& in, Duration period);

// The output track of the kind the plan names.
std::unique_ptr<OutputTrack> makeOutputTrack(const OutputTrackPlan& plan, OutputContext& context);
// Audio of either kind, as the timing says.
std::unique_ptr<OutputTrack> makeAudioTrack(const AudioStreamInfo& info, const AudioTiming& timing, Duration period,
                                            OutputContext& context);

// The frame size of a subtitle track: the main header's when asked for,
// else the stream's, else the track's default (640 x 480).
void subtitleFrameSize(const InputFile& t, int& width, int& height);

} // namespace kova
