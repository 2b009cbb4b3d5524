#pragma once
// How kovamux shows the progress of a title: a status line redrawn in place
// on a terminal, "PROGRESS" lines for programs that drive it, or nothing in
// quiet runs. Piped runs keep the read loop's spinner (no reporter).
#include "core/Progress.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace kova {

// Shared measure: the percentage of the work done (by frames) and the
// seconds left, estimated from the time taken so far.
struct ProgressMeasure {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // When the part of the work the frames count began.
    std::chrono::steady_clock::time_point partStarted = started;

    // 0..100 of the whole work, or -1 when the inputs give no frame count.
    static int percent(const ProgressState& state);
    double elapsedSeconds() const;
    // -1 when it cannot be estimated yet.
    std::int64_t secondsLeft(const ProgressState& state) const;
};

// "12.3 MB", "812 KB", "999 B".
std::string formatSize(std::uint64_t bytes);
// "1:02:03" or "2:03".
std::string formatDuration(double seconds);
// A conversion's speed as a multiple of real time ("12.4x"): the title's
// time written against the time taken; empty when nothing is converted or
// it cannot be told yet.
std::string formatSpeed(const ProgressState& state, double elapsedSeconds);

// One line on a terminal, redrawn with '\r' at most ten times a second:
// percentage, size written, speed and time left, and for a conversion its
// speed against real time.
class StatusLineProgress : public ProgressReporter {
public:
    void start() override;
    void update(const ProgressState& state) override;
    void finish(const ProgressState& state) override;
    // The time since the first title started, for the summary line.
    double elapsedSeconds() const { return measure_.elapsedSeconds(); }

private:
    void draw(const ProgressState& state);

    ProgressMeasure measure_;
    bool begun_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
    std::size_t lastWidth_ = 0;
};

// "PROGRESS <percent> <bytes written> <seconds left>" on a line of its own,
// each time the whole percentage grows, for programs that read kovamux's
// output.
class ProgressLines : public ProgressReporter {
public:
    void start() override;
    void update(const ProgressState& state) override;
    void finish(const ProgressState& state) override;

private:
    void emit(int percent, const ProgressState& state);

    ProgressMeasure measure_;
    int lastPercent_ = -1;
};

// Shows nothing: quiet runs.
class SilentProgress : public ProgressReporter {
public:
    void update(const ProgressState&) override {}
};

} // namespace kova
