#pragma once
// A title at a target size, or a video bit rate reached in two passes.
// Before any picture is coded: the target is checked against what the
// pictures need and what the player takes, the first pass measures every
// picture of the video (the first share of the progress), and the video's
// bits are shared out over them. The second pass is the writing of the
// title, whose video encoder follows that plan.
#include "core/ResultCodes.h"
#include "mux/MuxEngine.h"
#include "transcode/SourceStream.h"

#include <cstdint>
#include <string>

namespace kova {

struct TwoPassRequest {
    std::int64_t targetBytes = 0; // --target-size; 0: none
    std::string targetText;       // as it was given
    int videoBitrate = 0;         // --video-bitrate with --two-pass, kbit/s; 0: none
    std::int64_t joinedBytes = 0; // the files joined to the end of the title (-j), taken as they are
};

// The share of the progress the first pass takes.
constexpr double kFirstPassShare = 0.3;

// Runs the first pass for the title the engine is set up to write, with
// the plan its converted video follows (options.ratePlan). 0, or a code
// with the cause noted (core/FailureCause.h); `input` names the file the
// refusal is about.
Result prepareSecondPass(MuxEngine& engine, const TranscodeOptions& options, const TwoPassRequest& request,
                         std::string& input);

// After the title is written: a WARNING when it missed the target size
// (pictures that take fewer bits even at the finest quantizer, say).
void reportTargetSize(const std::string& output, const TwoPassRequest& request);

} // namespace kova
