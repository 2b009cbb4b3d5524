#include "cli/RunReports.h"

#include "avi/FileUtil.h"
#include "avi/WorkFolder.h"
#include "cli/RunDisplay.h"
#include "cli/RunReports.h"
#include "cli/Usage.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "core/Interrupt.h"
#include "core/KovaException.h"
#include "core/StreamName.h"
#include "project/ProjectApi.h"

#include <string>

namespace kova::cli {

// Menu construction: the project reader builds the interactive media file.
// Once the project file has passed the first checks, every failure is
// reported as a text and the run ends with KOVAMUX_FAILURE, so scripts can
// tell a failed build from a good one.
int runMenuConstruction(const CommandLine& line, const std::string& output)
{
    Console& out = console();
    const std::string& project = line.projectPath;

    // A pipe, a device or a folder named as the project is refused before
    // anything waits on it.
    if (Result r = refuseIfNotAFile(project); r != KOVAMUX_SUCCESS) return r;

    const std::size_t dot = project.rfind('.');
    if (dot != std::string::npos && dot >= 2) {
        std::string_view extension = std::string_view(project).substr(dot);
        if (extension != ".xml" && extension != ".tmp") {
            reportFileError(KOVAMUX_INVALIDFILE, project);
            return KOVAMUX_INVALIDFILE;
        }
    }

    if (line.tempDirectory.empty()) {
        std::string context = "There is an xml configuration file: " + project + " ";
        context += " but no temporary directory. use the -t or --temp option";
        reportError(KOVAMUX_INVALIDFILE, context);
        return KOVAMUX_INVALIDFILE;
    }

    std::string temp = line.tempDirectory;
    if (temp.back() != kPathSeparator) temp += kPathSeparator;

    const bool trackOptions =
        !line.video.empty() || line.remuxSeen || !line.audio.empty() || !line.subtitles.empty() || !line.joins.empty();
    if (trackOptions) {
        std::string ignored;
        if (!line.video.empty()) ignored += "-v " + line.video.front().file;
        if (line.remuxSeen) ignored += " -r " + line.remuxPath;
        for (const TrackSpec& audio : line.audio) ignored += " -a " + audio.file;
        for (const SubtitleSpec& subtitle : line.subtitles) ignored += " -s " + subtitle.file;
        for (const std::string& join : line.joins) ignored += " -j " + join;
        beginWarning();
        out.printf("Using the XML, these options will be ignored:\n%s \n", ignored.c_str());
    }

    // The directory is created when missing (one level); a directory that
    // cannot be made is as unusable as one the project side refuses.
    bool usable = isDirectory(temp) || createDirectory(temp);
    if (usable) usable = setTempDirectory(temp) >= 0;
    if (!usable) {
        out.write("\nERROR: ");
        printResultName(KOVAMUX_INVALIDFILE);
        out.printf("\nThe specified temporary directory is invalid: %s\n", temp.c_str());
        out.write("\n\n");
        return KOVAMUX_INVALIDFILE;
    }

    // One run at a time in a work folder; the first one in removes what runs
    // that died there left.
    WorkFolder work;
    switch (work.begin(temp, isTemporaryWorkFile)) {
    case WorkFolder::Start::Ready: break;
    case WorkFolder::Start::Busy:
    case WorkFolder::Start::Failed: reportFileError(KOVAMUX_OPEN_FAILURE, temp); return KOVAMUX_OPEN_FAILURE;
    }
    if (const RemovedFiles& removed = work.removed(); removed.count > 0)
        out.printf("NOTE: removed %d file%s (%s) that a run which ended early left in the work folder %s\n",
                   removed.count, removed.count == 1 ? "" : "s", formatSize(removed.bytes).c_str(), temp.c_str());

    // What the project side noted on the way follows the summary line, one
    // line per failure, so that the last line printed says why.
    takeProjectFailureNotes();
    auto reportNotes = [&] {
        for (const std::string& note : takeProjectFailureNotes()) {
            out.write(note);
            out.write("\n");
        }
    };
    // A stopped run says so in one line, at the end.
    auto reportProjectFailure = [&](const std::string& errorText) {
        if (interrupted()) return;
        out.passEverything();
        if (!errorText.empty()) {
            out.write(errorText);
            out.write("\n");
        } else {
            out.printf("There was an error processing the xml configuration file: %s \n", project.c_str());
        }
        reportNotes();
        printFailureCause();
    };
    auto reportException = [&](const std::string& message) {
        if (interrupted()) return;
        out.passEverything();
        out.write(message);
        out.write("\n");
        reportNotes();
        printFailureCause();
    };

    int handle = -1;
    bool failed = true;
    try {
        std::string errorText;
        // What the project file alone can tell is checked before any of its
        // media is muxed.
        if (checkProjectFile(project, errorText) < 0)
            handle = -1;
        else
            handle = loadProject(project, errorText);
        if (handle < 0) {
            reportProjectFailure(errorText);
        } else {
            errorText.clear();
            setHeaderMenuBackground(line.headerMenuBackground);
            if (generateMediaFile(handle, output, errorText) < 0)
                reportProjectFailure(errorText);
            else
                failed = false;
        }
    } catch (const KovaException& e) {
        reportException(e.message());
    } catch (const std::exception& e) {
        reportException(e.what());
    }
    if (handle >= 0) releaseProject(handle);
    setHeaderMenuBackground({});
    if (failed && interrupted()) {
        takeProjectFailureNotes();
        return reportInterruption(output);
    }
    clearFailureCause();
    return failed ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS;
}

} // namespace kova::cli
