/*
 * Chooses one progress reporter for the run, registers it for the object's lifetime and writes the
 * closing summary. The summary takes its time from the status line's clock, so it is written only
 * when that reporter was chosen.
 */
#include "cli/RunDisplay.h"

#include "avi/FileUtil.h"
#include "core/Console.h"
#include "core/Progress.h"

#include <cstdio>
#include <unistd.h>

namespace kova::cli {

RunDisplay::RunDisplay(const CommandLine& line)
{
    // Quiet wins over progress lines; with neither, captured or piped output leaves the reporter
    // null.
    if (line.quiet) {
        reporter_ = &silent_;
        console().setQuiet(true);
    } else if (line.progressLines) {
        reporter_ = &lines_;
    } else if (!console().capturing() && ::isatty(STDOUT_FILENO)) {
        reporter_ = &status_;
        statusLine_ = true;
    }
    setProgressReporter(reporter_);
}

RunDisplay::~RunDisplay()
{
    // The reporter is a member of this object, so it must be unregistered before the members are
    // destroyed.
    setProgressReporter(nullptr);
    console().flush();
    console().setQuiet(false);
}

void RunDisplay::summarize(const std::string& output, int tracks, std::int64_t milliseconds)
{
    if (!statusLine_) return;
    std::int64_t size = fileSize64(output);
    std::string line = "Wrote " + output + ": " + formatSize(size > 0 ? static_cast<std::uint64_t>(size) : 0);
    // A negative track count or duration leaves its part out.
    if (tracks >= 0) line += ", " + std::to_string(tracks) + (tracks == 1 ? " track" : " tracks");
    if (milliseconds >= 0) line += ", " + formatDuration(static_cast<double>(milliseconds) / 1000.0) + " long";
    const double taken = status_.elapsedSeconds();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", taken);
    line += ", in " + (taken < 60 ? std::string(seconds) : formatDuration(taken)) + "\n";
    console().write(line);
}

} // namespace kova::cli
