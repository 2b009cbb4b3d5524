#pragma once
// What the runs of kovamux share: the reports of a failure, the report of a
// run stopped by a signal, the checks of an input before any reader opens
// it, and the runs themselves (title construction in TitleRun.cpp, menu
// construction in MenuRun.cpp, a menu disc in MenuDiscRun.cpp).
#include "cli/CommandLine.h"
#include "core/ResultCodes.h"
#include "mux/MuxSession.h"

#include <string>
#include <string_view>
#include <vector>

namespace kova::cli {

// Exit code of a command line that cannot be run.
inline constexpr int kUsageExit = -1;

inline constexpr char kPathSeparator = '/';

// "\nERROR: <code name><context>\n\n", then the cause of the failure on a
// line of its own when one was noted (core/FailureCause.h).
void reportError(Result code, std::string_view context);

// The report for an input or output that cannot be used.
void reportFileError(Result code, const std::string& path);

// A run stopped by a signal: one line, and the status a shell shows for it.
int reportInterruption(const std::string& output);

// Whether two names lead to the same file: the same path once made absolute
// and normal, or the same device and inode (a link of either kind).
bool sameFile(const std::string& a, const std::string& b);

// The picture file a VobSub index brings with it ("x.idx" -> "x.sub"), or
// empty for any other name.
std::string vobSubPicture(const std::string& path);

// An input that is not a regular file (a pipe, a device, a directory, a
// socket) is refused before any reader opens it: reading it would block or
// never end. A VobSub index brings its picture file. 0, or
// KOVAMUX_OPEN_FAILURE after the report.
Result refuseIfNotAFile(const std::string& path);

// Title construction: the title of the line's inputs into the session's output.
int runTitleConstruction(const CommandLine& line, MuxSession& session);

// Refuses an output that is one of the inputs, before anything is opened for
// writing: writing it would destroy the input. 0, or KOVAMUX_INVALIDFILE
// after the report.
Result refuseOutputThatIsInput(const CommandLine& line, const std::string& output);

// Menu construction: the project reader builds the interactive media file.
// Once the project file has passed the first checks, every failure is
// reported as a text and the run ends with KOVAMUX_FAILURE, so scripts can
// tell a failed build from a good one.
int runMenuConstruction(const CommandLine& line, const std::string& output);

// A menu disc: the films named into titles, menus drawn from them, the
// authoring project written and the disc built from it.
int runMenuDisc(const std::vector<std::string>& args);

} // namespace kova::cli
