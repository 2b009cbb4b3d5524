#include "cli/Driver.h"

#include "avi/FileUtil.h"
#include "cli/CommandLine.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "core/Interrupt.h"
#include "core/KovaException.h"
#include "core/ResultCodes.h"
#include "core/StreamName.h"
#include "core/ToolCommandLine.h"
#include "core/Version.h"
#include "disc/DiscBuilder.h"
#include "disc/DiscCommandLine.h"
#include "cli/ProgressDisplay.h"
#include "mux/MuxSession.h"
#include "mux/RefusalText.h"
#include "project/ProjectApi.h"
#include "transcode/ConvertedInput.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <initializer_list>
#include <string_view>

namespace kova {

namespace {

// Exit code of a command line that cannot be run.
constexpr int kUsageExit = -1;

constexpr char kPathSeparator = '/';

constexpr const char* kUsage =
    "Usage: kovamux [(options)] -o filename\n"
    "\n"
    "  -o, --outfile <filename>\n"
    "     Specifies the output Kova file.\n"
    "Title Construction\n"
    "  -r, --remux <filename>\n"
    "     Specifies a file to have all tracks included in the title.\n"
    "     Valid types are .kova, .avi.\n"
    "  -v, --video [(strn data)] <filename>\n"
    "     Specifies a file and contained video track to be included in the title.\n"
    "     Valid types are .kova, .avi.\n"
    "  -a, --audio [(strn data)] [#<track>] [o<offset>] <filename>\n"
    "     Specifies a file and contained audio track to be included in the title.\n"
    "     Valid types are .kova, .avi, .mp3 and .ac3.\n"
    "  -s, --subtitle [(strn data)] [#<track>] <filename>\n"
    "     Specifies a file and contained subtitle track to be included in the title.\n"
    "     Valid types are .kova, .avi, .srt, .idx., .txt\n"
    "  -j, --join <filename>\n"
    "     Specifies a file to append to the title specified by the -r/v/a/s options.\n"
    "     Valid types are .kova, .avi\n"
    "     Subtitle tracks are not supported.\n"
    "  -m, --menumode\n"
    "     Specifies the output file will be used to hold the tracks for a menu.\n"
    "     These files are temporary building blocks for interactive menus,\n"
    "     and are referenced by the configuration file (-x).\n"
    "     Requires a video track.  Supports optional audio and subtitle track.\n"
    "\n"
    "Menu Construction\n"
    "  -x, --xml <filename>\n"
    "     Specifies the configuration file which details the menu structure.\n"
    "     The -x option must be accompanied by the -t option\n"
    "  -t, --temp <directory path>\n"
    "     Specifies a directory to be used for temporary file storage.\n";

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

void reportFileError(Result code, const std::string& path);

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

// The inputs of a title, with the option that names each.
std::vector<std::pair<std::string, std::string>> titleInputs(const CommandLine& line)
{
    std::vector<std::pair<std::string, std::string>> inputs;
    auto add = [&](const char* option, const std::string& path) {
        if (!path.empty()) inputs.emplace_back(option, path);
    };
    for (const TrackSpec& video : line.video) add("-v", video.file);
    if (line.remuxSeen) add("-r", line.remuxPath);
    for (const TrackSpec& audio : line.audio) add("-a", audio.file);
    for (const SubtitleSpec& subtitle : line.subtitles) {
        add("-s", subtitle.file);
        add("-s", vobSubPicture(subtitle.file));
    }
    for (const std::string& join : line.joins) add("-j", join);
    return inputs;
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

// Refuses an output that is one of the inputs, before anything is opened for
// writing: writing it would destroy the input. 0, or KOVAMUX_INVALIDFILE
// after the report.
Result refuseOutputThatIsInput(const CommandLine& line, const std::string& output)
{
    for (const auto& [option, input] : titleInputs(line)) {
        if (!sameFile(output, input)) continue;
        noteFailureCause("The output " + output + " is the same file as the input " + option + " " + input +
                         ": writing it would destroy the input; choose another output name");
        reportFileError(KOVAMUX_INVALIDFILE, output);
        return KOVAMUX_INVALIDFILE;
    }
    return KOVAMUX_SUCCESS;
}

// The report for an input or output that cannot be used.
void reportFileError(Result code, const std::string& path)
{
    std::string context = "File: ";
    context += path;
    context += ' ';
    reportError(code, context);
}

// An input name needs a '.' after its first character; its extension runs
// from the last '.' and must be one of the allowed ones (case-sensitive).
bool hasDotAfterFirst(const std::string& path)
{
    return path.size() > 1 && path.find('.', 1) != std::string::npos;
}

bool hasAllowedExtension(const std::string& path, std::initializer_list<std::string_view> allowed)
{
    if (!hasDotAfterFirst(path)) return false;
    std::string_view extension = std::string_view(path).substr(path.rfind('.'));
    for (std::string_view candidate : allowed) {
        if (extension == candidate) return true;
    }
    return false;
}

// Menu construction: the project reader builds the interactive media file.
// Once the project file has passed the first checks, every failure is
// reported as a text and the run ends with KOVAMUX_FAILURE, so scripts can
// tell a failed build from a good one.
int runMenuConstruction(const CommandLine& line, const std::string& output)
{
    Console& out = console();
    const std::string& project = line.projectPath;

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

    const bool trackOptions = !line.video.empty() || line.remuxSeen || !line.audio.empty() ||
                              !line.subtitles.empty() || !line.joins.empty();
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

// Title construction: every input is checked and handed to the session in a
// fixed order, then the session writes the title.
int runTitleConstruction(const CommandLine& line, MuxSession& session)
{
    Console& out = console();

    // A header menu is built only in menu construction.
    if (!line.headerMenuBackground.empty()) {
        beginWarning();
        out.printf("The header menu background is used only with -x, it will be ignored: %s \n",
                   line.headerMenuBackground.c_str());
    }

    TranscodeOptions transcode;
    if (line.videoQuality > 0) transcode.videoQuality = line.videoQuality;
    transcode.videoBitrate = line.videoBitrate;
    // With --transcode, an input the muxer's readers do not take as it is
    // goes through the conversion.
    auto converted = [&](const std::string& path, ConvertedRole role, int track, const std::string& streamName,
                         int offset) -> Result {
        return addConvertedInput(*session.engine(), path, role, track, streamName, offset, transcode);
    };

    // Video.
    if (!line.video.empty()) {
        const TrackSpec& video = line.video.front();
        const bool aviName = hasAllowedExtension(video.file, {".avi", ".kova", ".tmp"});
        const bool convert = line.transcode && !(aviName && takenAsItIs(video.file, ConvertedRole::Video, -1));
        if (!aviName && !convert) {
            reportFileError(KOVAMUX_INVALIDFILE, video.file);
            return KOVAMUX_INVALIDFILE;
        }
        if (!video.streamName.empty() && !isValidStreamName(video.streamName)) {
            reportFileError(KOVAMUX_STRNINVALID, video.streamName);
            return KOVAMUX_STRNINVALID;
        }
        if (Result r = refuseIfNotAFile(video.file); r != KOVAMUX_SUCCESS) return r;
        const Result r = convert ? converted(video.file, ConvertedRole::Video, -1, video.streamName, 0)
                                 : session.addVideo(video.file, video.streamName);
        if (r != KOVAMUX_SUCCESS) {
            reportFileError(r, video.file);
            return r;
        }
    }

    // Remux input: read as an AVI container whatever its extension.
    if (line.remuxSeen) {
        const bool convert = line.transcode && !takenAsItIs(line.remuxPath, ConvertedRole::All, -1);
        if (!convert && !hasDotAfterFirst(line.remuxPath)) {
            reportFileError(KOVAMUX_INVALIDFILE, line.remuxPath);
            return KOVAMUX_INVALIDFILE;
        }
        if (Result r = refuseIfNotAFile(line.remuxPath); r != KOVAMUX_SUCCESS) return r;
        const Result r = convert ? converted(line.remuxPath, ConvertedRole::All, -1, {}, 0)
                                 : session.addFile(line.remuxPath, 0, 0);
        if (r != KOVAMUX_SUCCESS) {
            reportFileError(r, line.remuxPath);
            return r;
        }
    }

    // Audio.
    for (const TrackSpec& audio : line.audio) {
        int offset = audio.offset;
        if (offset > 1000 || offset < -1000) {
            out.write("\n");
            out.write("WARNING: Only offset times between -1000 and 1000 are allowed (option ignored).\n");
            out.write("\n");
            offset = 0;
        }
        const bool asItIs = hasAllowedExtension(audio.file, {".mp3", ".ac3", ".mp2"}) ||
                            (hasAllowedExtension(audio.file, {".avi", ".kova", ".tmp"}) &&
                             (!line.transcode || takenAsItIs(audio.file, ConvertedRole::Audio, audio.track)));
        if (!asItIs && !line.transcode) {
            reportFileError(KOVAMUX_INVALIDFILE, audio.file);
            return KOVAMUX_INVALIDFILE;
        }
        if (!audio.streamName.empty() && !isValidStreamName(audio.streamName)) {
            reportFileError(KOVAMUX_STRNINVALID, audio.streamName);
            return KOVAMUX_STRNINVALID;
        }
        if (Result r = refuseIfNotAFile(audio.file); r != KOVAMUX_SUCCESS) return r;
        const Result r = asItIs ? session.addAudio(audio.file, audio.streamName, audio.track, offset)
                                : converted(audio.file, ConvertedRole::Audio, audio.track, audio.streamName, offset);
        if (r != KOVAMUX_SUCCESS) {
            reportFileError(r, audio.file);
            return r;
        }
    }

    // Subtitles (several of them only over a video track: see the command line).
    for (const SubtitleSpec& subtitle : line.subtitles) {
        // ".sub": a frame-numbered text file (the session refuses one that is not text).
        const bool asItIs =
            hasAllowedExtension(subtitle.file, {".avi", ".kova", ".ksub", ".tmp", ".txt", ".idx", ".srt", ".sub"});
        if (!asItIs && !line.transcode) {
            reportFileError(KOVAMUX_INVALIDFILE, subtitle.file);
            return KOVAMUX_INVALIDFILE;
        }
        if (!subtitle.streamName.empty() && !isValidStreamName(subtitle.streamName)) {
            reportError(KOVAMUX_STRNINVALID, "strn: " + subtitle.streamName + " ");
            return KOVAMUX_STRNINVALID;
        }
        if (Result r = refuseIfNotAFile(subtitle.file); r != KOVAMUX_SUCCESS) return r;
        Result r = asItIs ? session.addSubtitle(subtitle.file, subtitle.streamName, subtitle.track, line.menuMode, 0)
                          : converted(subtitle.file, ConvertedRole::Subtitle, subtitle.track, subtitle.streamName, 0);
        if (r != KOVAMUX_SUCCESS) {
            reportFileError(r, subtitle.file);
            return r;
        }
    }

    // Files joined to the end of the title. --transcode converts the title's
    // own inputs, not its joins: a join that is no title says so.
    auto joinsTakeTitles = [](const std::string& join, const std::string& what) {
        const std::size_t dot = join.rfind('.');
        const std::string title = (dot == std::string::npos || dot == 0 ? join : join.substr(0, dot)) + "-title.avi";
        return what + "joins take titles (AVI files with MPEG-4 Part 2 video and MP3, MP2 or AC-3 audio), and --transcode "
               "converts the title's own inputs, not its joins. Convert the file first: kovamux --transcode -r \"" +
               join + "\" -o \"" + title + "\", then join that";
    };
    for (const std::string& join : line.joins) {
        if (!hasAllowedExtension(join, {".avi", ".kova", ".tmp"})) {
            if (line.transcode) noteFailureCause(joinsTakeTitles(join, "File: " + join + ": "));
            reportFileError(KOVAMUX_INVALIDFILE, join);
            return KOVAMUX_INVALIDFILE;
        }
        if (Result r = refuseIfNotAFile(join); r != KOVAMUX_SUCCESS) return r;
        if (Result r = session.addJoin(join); r != KOVAMUX_SUCCESS) {
            if (line.transcode && r == KOVAMUX_INVALIDFORMAT) {
                // What the file holds, from the reader's cause, without its
                // advice to use --transcode.
                std::string holds = failureCause();
                if (const std::size_t cut = holds.find("; a title holds"); cut != std::string::npos)
                    holds = holds.substr(0, cut) + "; ";
                else
                    holds = "File: " + join + ": ";
                replaceFailureCause(joinsTakeTitles(join, holds));
            }
            reportFileError(r, join);
            return r;
        }
    }

    // Menu mode: the background video of a menu, with at most one audio and
    // one subtitle track.
    if (line.menuMode) {
        const char* problem = nullptr;
        if (line.video.empty()) problem = "No video stream was specified with -menumode flag";
        else if (line.audio.size() > 1) problem = "More than one audio stream was specified with -menumode flag";
        else if (line.subtitles.size() > 1) problem = "More than one subtitle stream was specified with -menumode flag";
        if (problem) {
            reportError(KOVAMUX_INVALIDFILE, problem);
            return KOVAMUX_INVALIDFILE;
        }
        if (Result r = session.setMenuMode(true); r != KOVAMUX_SUCCESS) {
            reportError(r, "Menu Mode");
            return r;
        }
        if (Result r = session.setPreloadSubtitles(true); r != KOVAMUX_SUCCESS) {
            reportError(r, "Preload Subtitles");
            return r;
        }
    }

    session.setFileTestWarnings(true);
    if (Result r = session.mux(); r != KOVAMUX_SUCCESS) {
        if (interrupted()) return reportInterruption(session.engine()->outputPath());
        out.write("\n");
        reportError(r, "while muxing ");
        return r;
    }
    return 0;
}

} // namespace

std::string completeOutputName(const std::string& output)
{
    const std::size_t dot = output.rfind('.');
    if (dot == std::string::npos) return output + ".kova";
    std::string_view extension = std::string_view(output).substr(dot);
    if (extension != ".kova" && extension != ".avi") return output + ".kova";
    return output;
}

void printUsage()
{
    console().printf("KovaMux.exe version %d.%d build %d\n", kVersionMajor, kVersionMinor, kVersionBuild);
    console().write(kUsage);
}

// What --help adds after the usage: the options beyond it, for conversion
// and for scripts.
constexpr const char* kMoreOptions =
    "\n"
    "Conversion\n"
    "  -T, --transcode\n"
    "     Lets -r, -v, -a and -s take any file that FFmpeg's libraries read.\n"
    "     MPEG-4 Part 2 video and MP3, MP2 and AC-3 audio are copied; other video\n"
    "     is encoded to MPEG-4 Part 2, audio to MP3 or 5.1 AC-3; text subtitles are\n"
    "     drawn as pictures, and DVD sub-pictures kept as they are.\n"
    "  --video-quality <2-31>\n"
    "     With --transcode: the video encoder's constant quantizer (default 4).\n"
    "  --video-bitrate <kbit/s>\n"
    "     With --transcode: an average video bit rate in place of the quantizer.\n"
    "\n"
    "Menu disc\n"
    "  --menu-disc -o <disc> [-t <directory>] [--disc-title <text>]\n"
    "              [--menu-language <ll>] [--chapters-every <minutes>] <file>...\n"
    "     One interactive media file from the films named, each a title converted\n"
    "     as --transcode converts it, with a main menu, chapter menus and audio and\n"
    "     subtitle menus drawn from the films; writes its authoring project\n"
    "     <disc>.project.xml beside it, with its media in the directory\n"
    "     (default <disc>.work/).\n"
    "\n"
    "General\n"
    "  -q, --quiet\n"
    "     Prints only warnings and errors.\n"
    "  --progress-lines\n"
    "     Prints \"PROGRESS <percent> <bytes written> <seconds left>\" lines for\n"
    "     programs that drive kovamux, in place of the progress display.\n"
    "  -h, --help\n"
    "     Prints this text.\n"
    "  --version\n"
    "     Prints the version.\n";

void printHelp()
{
    printUsage();
    console().write(kMoreOptions);
}

void printVersion()
{
    console().write(versionLine("kovamux"));
}

std::string outputFolderProblem(const std::string& output)
{
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = folder.string();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return "The folder " + name + " of the output " + output +
                   " does not exist: create it, or name an output in a folder that exists";
        return "The folder " + name + " of the output " + output + " cannot be used: " + systemErrorText(error);
    }
    if (!S_ISDIR(st.st_mode))
        return "The output " + output + " cannot be made: " + name + " is not a folder";
    if (::access(name.c_str(), W_OK | X_OK) != 0)
        return "The folder " + name + " of the output " + output + " cannot be written: " +
               systemErrorText(errno) + "; choose another folder or change its permissions";
    return {};
}

namespace {

// Sets up how progress and messages are shown for the run, and puts them
// back when it ends.
class RunDisplay {
public:
    explicit RunDisplay(const CommandLine& line)
    {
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
    ~RunDisplay()
    {
        setProgressReporter(nullptr);
        console().flush();
        console().setQuiet(false);
    }
    RunDisplay(const RunDisplay&) = delete;
    RunDisplay& operator=(const RunDisplay&) = delete;

    // On a terminal, one closing line: the output, its size, its tracks, its
    // duration and the time taken.
    void summarize(const std::string& output, int tracks, std::int64_t milliseconds)
    {
        if (!statusLine_) return;
        std::int64_t size = fileSize64(output);
        std::string line = "Wrote " + output + ": " + formatSize(size > 0 ? static_cast<std::uint64_t>(size) : 0);
        if (tracks >= 0) line += ", " + std::to_string(tracks) + (tracks == 1 ? " track" : " tracks");
        if (milliseconds >= 0) line += ", " + formatDuration(static_cast<double>(milliseconds) / 1000.0) + " long";
        const double taken = status_.elapsedSeconds();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", taken);
        line += ", in " + (taken < 60 ? std::string(seconds) : formatDuration(taken)) + "\n";
        console().write(line);
    }

private:
    StatusLineProgress status_;
    ProgressLines lines_;
    SilentProgress silent_;
    ProgressReporter* reporter_ = nullptr;
    bool statusLine_ = false;
};

} // namespace

namespace {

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
        if (sameFile(file, output)) {
            noteFailureCause("File: " + file + ": it is the output as well; name another output with -o");
            reportFileError(KOVAMUX_INVALIDFILE, file);
            return KOVAMUX_INVALIDFILE;
        }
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
    if (line.videoQuality > 0) job.transcode.videoQuality = line.videoQuality;
    job.transcode.videoBitrate = line.videoBitrate;
    try {
        const MenuDiscResult result = buildMenuDisc(job);
        out.printf("Wrote %s: %d title%s, %d menu%s\n", output.c_str(), result.titles, result.titles == 1 ? "" : "s",
                   result.menus, result.menus == 1 ? "" : "s");
    } catch (const KovaException& e) {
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

} // namespace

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

    if (line.outputPath.empty()) {
        reportError(KOVAMUX_INVALIDFILE, "No Output file was specified. User -o option.");
        return KOVAMUX_INVALIDFILE;
    }

    const std::string output = completeOutputName(line.outputPath);
    clearFailureCause();

    // The output's folder must take the output before any input is read.
    if (const std::string problem = outputFolderProblem(output); !problem.empty()) {
        noteFailureCause(problem);
        reportFileError(KOVAMUX_OPEN_FAILURE, output);
        return KOVAMUX_OPEN_FAILURE;
    }

    // Menu construction writes its output through the generator.
    if (!line.projectPath.empty()) {
        const int code = runMenuConstruction(line, output);
        if (code == KOVAMUX_SUCCESS) display.summarize(output, -1, -1);
        return code;
    }

    if (Result r = refuseOutputThatIsInput(line, output); r != KOVAMUX_SUCCESS) return r;
    MuxSession session;
    if (Result r = session.setOutput(output); r != KOVAMUX_SUCCESS) {
        reportFileError(r, output);
        return r;
    }
    const int code = runTitleConstruction(line, session);
    if (code == KOVAMUX_SUCCESS)
        display.summarize(output, session.engine()->trackCount(), session.engine()->writtenMilliseconds());
    return code;
}

} // namespace kova
