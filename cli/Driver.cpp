/*
 * Carries one invocation from its arguments to the exit code. A menu disc line goes to its own
 * runner; any other line is parsed, answered at once if it asks for help or the version, and
 * refused with the usage if it is unacceptable. The output name is then completed and checked
 * against the file system before any muxing, because the later steps work with the completed name.
 * A project path selects menu construction; otherwise a MuxSession gets its output first and is
 * then passed to title construction. Only a run that ends with KOVAMUX_SUCCESS is summarized.
 */
#include "cli/Driver.h"

#include "avi/FileUtil.h"
#include "cli/CommandLine.h"
#include "cli/RunDisplay.h"
#include "cli/RunReports.h"
#include "cli/Usage.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "disc/DiscCommandLine.h"
#include "mux/MuxSession.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

using namespace cli;

std::string completeOutputName(const std::string& output)
{
    const std::size_t dot = output.rfind('.');
    // A name without a dot has no extension to compare: film becomes film.kova.
    if (dot == std::string::npos) return output + ".kova";
    // Takes everything from the last dot, even when that dot belongs to a folder: disc.v2/film
    // yields .v2/film, which matches neither extension, so the result is disc.v2/film.kova.
    // Nothing is stripped either: film.mkv becomes film.mkv.kova.
    std::string_view extension = std::string_view(output).substr(dot);
    if (extension != ".kova" && extension != ".avi") return output + ".kova";
    return output;
}

std::string outputFolderProblem(const std::string& output)
{
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    // A bare name such as film.kova has an empty parent path, on which stat would fail, so the
    // current folder is examined instead.
    if (folder.empty()) folder = ".";
    const std::string name = folder.string();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        // Saved at once, since building the message strings below may change errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return "The folder " + name + " of the output " + output +
                   " does not exist: create it, or name an output in a folder that exists";
        return "The folder " + name + " of the output " + output + " cannot be used: " + systemErrorText(error);
    }
    // Tested before access, which would also succeed on a plain file that is writable and
    // executable.
    if (!S_ISDIR(st.st_mode)) return "The output " + output + " cannot be made: " + name + " is not a folder";
    // Making a file in a folder takes both write and search permission on it.
    if (::access(name.c_str(), W_OK | X_OK) != 0)
        return "The folder " + name + " of the output " + output + " cannot be written: " + systemErrorText(errno) +
               "; choose another folder or change its permissions";
    return {};
}

std::string outputIsAFolder(const std::string& given, const std::string& output)
{
    // Looks at the name as given, because completion hides the separator: films/ becomes
    // films/.kova.
    if (!given.empty() && given.back() == kPathSeparator)
        return "The output " + given + " names a folder: give the name of a file in it, for example " + given +
               "title.kova";
    // Looks at the completed name: with an existing folder films, the output films passes and is
    // written beside it as films.kova, unless that name is a folder too.
    if (isDirectory(output))
        return "The output " + output + " is a folder: give the name of a file, for example " + output +
               kPathSeparator + "title.kova";
    return {};
}

int runKovaMux(const std::vector<std::string>& args)
{
    if (isMenuDiscLine(args)) return runMenuDisc(args);
    const CommandLine line = parseCommandLine(args);
    if (line.helpRequested) {
        printHelp();
        return 0;
    }
    if (line.versionRequested) {
        printVersion();
        return 0;
    }
    if (!line.acceptable) {
        // Which rule the line broke, then the usage.
        console().printf("ERROR: %s\n", line.problem.c_str());
        printUsage();
        return kUsageExit;
    }

    RunDisplay display(line);
    for (const std::string& unused : line.unusedArguments) {
        beginWarning();
        console().printf("No option takes the argument '%s', it will be ignored.\n\n", unused.c_str());
    }

    // Has to come before the completion, which would turn an empty name into .kova.
    if (line.outputPath.empty()) {
        reportError(KOVAMUX_INVALIDFILE, "No Output file was specified. User -o option.");
        return KOVAMUX_INVALIDFILE;
    }

    const std::string output = completeOutputName(line.outputPath);
    clearFailureCause();

    // A folder is never an output: refused before any input is read, not
    // found out when the finished file is to be moved over it.
    if (const std::string problem = outputIsAFolder(line.outputPath, output); !problem.empty()) {
        noteFailureCause(problem);
        reportFileError(KOVAMUX_INVALIDFILE, line.outputPath);
        return KOVAMUX_INVALIDFILE;
    }

    // The output's folder must take the output before any input is read.
    if (const std::string problem = outputFolderProblem(output); !problem.empty()) {
        noteFailureCause(problem);
        reportFileError(KOVAMUX_OPEN_FAILURE, output);
        return KOVAMUX_OPEN_FAILURE;
    }

    // A run that wrote its output under another name than the one given
    // says so, whatever it is written to.
    auto noteNameGiven = [&] {
        if (output != line.outputPath)
            console().printf("NOTE: writing %s: an output name that does not end in .kova or .avi gets .kova\n",
                             output.c_str());
    };

    // Menu construction writes its output through the generator.
    if (!line.projectPath.empty()) {
        const int code = runMenuConstruction(line, output);
        if (code == KOVAMUX_SUCCESS) {
            noteNameGiven();
            // There is no MuxSession on this path to ask, so -1 is passed for both the track count
            // and the length.
            display.summarize(output, -1, -1);
        }
        return code;
    }

    if (Result r = refuseOutputThatIsInput(line, output); r != KOVAMUX_SUCCESS) return r;
    MuxSession session;
    if (Result r = session.setOutput(output); r != KOVAMUX_SUCCESS) {
        reportFileError(r, output);
        return r;
    }
    const int code = runTitleConstruction(line, session);
    if (code == KOVAMUX_SUCCESS) noteNameGiven();
    // The engine is asked for its figures only after success; a failing code is returned
    // unchanged, without note or summary.
    if (code == KOVAMUX_SUCCESS)
        display.summarize(output, session.engine()->trackCount(), session.engine()->writtenMilliseconds());
    return code;
}

} // namespace kova
