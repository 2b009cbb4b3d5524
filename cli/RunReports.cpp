#include "cli/RunReports.h"

#include "avi/FileUtil.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "core/Interrupt.h"

#include <filesystem>
#include <sys/stat.h>

namespace kova::cli {

// "\nERROR: <code name><context>\n\n", then the cause of the failure on a
// line of its own when one was noted (core/FailureCause.h).
void reportError(Result code, std::string_view context)
{
    Console& out = console();
    out.write("\nERROR: ");
    printResultName(code);
    out.write(context);
    out.write("\n\n");
    printFailureCause();
}

// The report for an input or output that cannot be used.
void reportFileError(Result code, const std::string& path)
{
    std::string context = "File: ";
    context += path;
    context += ' ';
    reportError(code, context);
}

// A run stopped by a signal: one line, and the status a shell shows for it.
int reportInterruption(const std::string& output)
{
    const int signal = interruptSignal();
    clearFailureCause();
    console().passEverything();
    console().printf("\nInterrupted by %s: the run was stopped and nothing was written to %s\n", signalName(signal),
                     output.c_str());
    return 128 + signal;
}

// Whether two names lead to the same file: the same path once made absolute
// and normal, or the same device and inode (a link of either kind).
bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    const std::filesystem::path pa = std::filesystem::absolute(a, ec).lexically_normal();
    const std::filesystem::path pb = std::filesystem::absolute(b, ec).lexically_normal();
    if (!ec && pa == pb) return true;
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The picture file a VobSub index brings with it ("x.idx" -> "x.sub"), or
// empty for any other name.
std::string vobSubPicture(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.compare(dot, std::string::npos, ".idx") != 0) return {};
    return path.substr(0, dot) + ".sub";
}

// An input that is not a regular file (a pipe, a device, a directory, a
// socket) is refused before any reader opens it: reading it would block or
// never end. A VobSub index brings its picture file. 0, or
// KOVAMUX_OPEN_FAILURE after the report.
Result refuseIfNotAFile(const std::string& path)
{
    const std::string picture = vobSubPicture(path);
    if (!notARegularFile(path) && (picture.empty() || !notARegularFile(picture))) return KOVAMUX_SUCCESS;
    reportFileError(KOVAMUX_OPEN_FAILURE, path);
    return KOVAMUX_OPEN_FAILURE;
}

} // namespace kova::cli
