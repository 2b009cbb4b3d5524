#pragma once
// How progress and messages are shown for one run of kovamux: the status
// line on a terminal, PROGRESS lines for programs, or nothing (-q); put back
// when the run ends.
#include "cli/CommandLine.h"
#include "cli/ProgressDisplay.h"

#include <cstdint>
#include <string>

namespace kova::cli {

// Sets up how progress and messages are shown for the run, and puts them
// back when it ends.
class RunDisplay {
public:
    explicit RunDisplay(const CommandLine& line);
    ~RunDisplay();
    RunDisplay(const RunDisplay&) = delete;
    RunDisplay& operator=(const RunDisplay&) = delete;

    // On a terminal, one closing line: the output, its size, its tracks, its
    // duration and the time taken.
    void summarize(const std::string& output, int tracks, std::int64_t milliseconds);

private:
    StatusLineProgress status_;
    ProgressLines lines_;
    SilentProgress silent_;
    ProgressReporter* reporter_ = nullptr;
    bool statusLine_ = false;
};

} // namespace kova::cli
