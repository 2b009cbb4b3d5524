#pragma once
// Who shows the progress of a title being written. The read loop reports
// here after every chunk; with no reporter set it draws its spinner, as a
// run always did when its output goes to a pipe or a file.
#include <cstdint>

namespace kova {

struct ProgressState {
    std::int64_t framesDone = 0;    // video frames written so far
    std::int64_t framesTotal = 0;   // video frames of every input and join; 0 when unknown
    std::uint64_t bytesWritten = 0; // media bytes handed to the output
    double secondsWritten = 0;      // of the title's time (by the video frames); 0 when unknown
    bool converting = false;        // some track is converted on the way (--transcode)
    // Work done in parts (a first pass over the video, then the writing):
    // the share of the whole work done before these frames, and the share
    // they are.
    double partBefore = 0;
    double partShare = 1;
};

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    // A title starts being written.
    virtual void start() {}
    // After a chunk; the reporter decides whether to show anything.
    virtual void update(const ProgressState& state) = 0;
    // The read loop has ended (the last update was the whole work).
    virtual void finish(const ProgressState& /*state*/) {}
};

// The reporter the read loops use; null for the spinner. Not owned.
void setProgressReporter(ProgressReporter* reporter);
ProgressReporter* progressReporter();

} // namespace kova
