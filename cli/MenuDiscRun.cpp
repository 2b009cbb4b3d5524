/*
 * Checks a menu disc request, hands it to buildMenuDisc as one job, and turns the outcome into
 * messages and an exit code. The output name is completed and its folder checked, then the films
 * are checked one after another, and only when all have passed is the job filled and built. A
 * failed build arrives here as a KovaException, not as a return value.
 */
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
#include "cli/Driver.h"
#include "disc/DiscBuilder.h"
#include "disc/DiscCommandLine.h"
#include "project/ProjectApi.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kova::cli {

// A menu disc: the films named into titles, menus drawn from them, the
// authoring project written and the disc built from it.
int runMenuDisc(const std::vector<std::string>& args)
{
    const MenuDiscLine line = parseMenuDiscLine(args);
    Console& out = console();
    if (!line.problem.empty()) {
        out.printf("ERROR: %s\n", line.problem.c_str());
        printUsage();
        return kUsageExit;
    }
    // RunDisplay is constructed from a CommandLine, so an otherwise default one carries over the
    // two display settings of this line.
    CommandLine display;
    display.quiet = line.quiet;
    display.progressLines = line.progressLines;
    RunDisplay shown(display);
    const std::string output = completeOutputName(line.output);
    clearFailureCause();
    if (const std::string problem = outputFolderProblem(output); !problem.empty()) {
        noteFailureCause(problem);
        reportFileError(KOVAMUX_OPEN_FAILURE, output);
        return KOVAMUX_OPEN_FAILURE;
    }
    for (const std::string& file : line.request.files) {
        // Refused before the build starts, since writing the output would destroy the film it is
        // read from.
        if (sameFile(file, output)) {
            noteFailureCause("File: " + file + ": it is the output as well; name another output with -o");
            reportFileError(KOVAMUX_INVALIDFILE, file);
            return KOVAMUX_INVALIDFILE;
        }
        // The error_code form of exists does not throw; a lookup that fails returns false and ends
        // in the same refusal as a missing film.
        std::error_code missing;
        if (!std::filesystem::exists(file, missing)) {
            noteFailureCause("File: " + file + ": no such file; name a film that exists");
            reportFileError(KOVAMUX_OPEN_FAILURE, file);
            return KOVAMUX_OPEN_FAILURE;
        }
        if (Result r = refuseIfNotAFile(file); r != KOVAMUX_SUCCESS) return r;
    }
    MenuDiscJob job;
    job.request = line.request;
    job.output = output;
    job.workDirectory = line.workDirectory;
    // Only a positive quality replaces the default already in the job; the bit rate is passed on
    // even when it is 0.
    if (line.videoQuality > 0) job.transcode.videoQuality = line.videoQuality;
    job.transcode.videoBitrate = line.videoBitrate;
    job.targetSize = line.targetSize;
    job.targetSizeText = line.targetSizeText;
    try {
        const MenuDiscResult result = buildMenuDisc(job);
        out.printf("Wrote %s: %d title%s, %d menu%s\n", output.c_str(), result.titles, result.titles == 1 ? "" : "s",
                   result.menus, result.menus == 1 ? "" : "s");
    } catch (const KovaException& e) {
        // Asked first, so that a stopped run is reported as an interruption and not as a build
        // error with notes.
        if (interrupted()) return reportInterruption(output);
        out.passEverything();
        out.printf("\nERROR: %s\n", e.message().c_str());
        for (const std::string& note : takeProjectFailureNotes()) out.printf("%s\n", note.c_str());
        printFailureCause();
        return KOVAMUX_FAILURE;
    }
    clearFailureCause();
    return KOVAMUX_SUCCESS;
}

} // namespace kova::cli
