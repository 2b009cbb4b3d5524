#include "cli/Driver.h"

#include "avi/FileUtil.h"
#include "avi/WorkFolder.h"
#include "cli/CommandLine.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "core/Interrupt.h"
#include "core/KovaException.h"
#include "core/ResultCodes.h"
#include "core/StreamName.h"
#include "disc/DiscBuilder.h"
#include "disc/DiscCommandLine.h"
#include "cli/ProgressDisplay.h"
#include "cli/Usage.h"
#include "mux/InputExtensions.h"
#include "mux/MuxSession.h"
#include "mux/RefusalText.h"
#include "project/ProjectApi.h"
#include "transcode/ConvertedInput.h"
#include "transcode/CopiedVideo.h"
#include "transcode/RatePlan.h"
#include "transcode/TwoPass.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>

namespace kova {

namespace {

// Exit code of a command line that cannot be run.
constexpr int kUsageExit = -1;

constexpr char kPathSeparator = '/';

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
// from the last '.' and must be one the table takes for the role.
bool hasDotAfterFirst(const std::string& path)
{
    return path.size() > 1 && path.find('.', 1) != std::string::npos;
}

// The table's row of an input name taken as it is for the role, or null.
const InputExtension* inputFor(const std::string& path, InputRole role)
{
    if (!hasDotAfterFirst(path)) return nullptr;
    return findInputExtension(path, role);
}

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
        if (checkProjectFile(project, errorText) < 0) handle = -1;
        else handle = loadProject(project, errorText);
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
    if (const PlayerProfile* profile = findPlayerProfile(line.playerProfile)) transcode.playerProfile = *profile;
    transcode.reencodeVideo = line.reencodeVideo;
    // A target size, or a bit rate in two passes: the video's encoder
    // follows a plan that a first pass makes before the title is written.
    const bool twoPasses = line.targetSize > 0 || (line.twoPass && line.transcode);
    if (twoPasses) transcode.ratePlan = std::make_shared<RatePlan>();
    if (line.transcode && transcode.playerProfile.limitsRate() &&
        static_cast<std::int64_t>(line.videoBitrate) * 1000 > transcode.playerProfile.maxBitRate) {
        beginWarning();
        out.printf("--video-bitrate %d is more than a %s player takes; the video is encoded at %lld kbit/s\n",
                   line.videoBitrate, transcode.playerProfile.name,
                   static_cast<long long>(transcode.playerProfile.maxBitRate / 1000));
    }
    // MPEG-4 Part 2 video is copied under --transcode unless --reencode-video
    // asks for it to be converted; copied, its bit rate is checked against
    // the player's limits.
    // (A pipe or a device is not opened here: it is refused below.)
    auto reencoded = [&](const std::string& path) {
        return line.reencodeVideo && !notARegularFile(path) && hasMpeg4Video(path);
    };
    auto checkCopied = [&](const std::string& path) {
        if (line.transcode && !line.reencodeVideo) checkCopiedVideo(path, transcode.playerProfile);
    };
    // With --transcode, an input the muxer's readers do not take as it is
    // goes through the conversion.
    auto converted = [&](const std::string& path, ConvertedRole role, int track, const std::string& streamName,
                         int offset) -> Result {
        return addConvertedInput(*session.engine(), path, role, track, streamName, offset, transcode);
    };

    // Video.
    if (!line.video.empty()) {
        const TrackSpec& video = line.video.front();
        if (Result r = refuseIfNotAFile(video.file); r != KOVAMUX_SUCCESS) return r;
        const bool aviName = inputFor(video.file, kInputVideo) != nullptr;
        const bool convert = line.transcode && (reencoded(video.file) ||
                                                !(aviName && takenAsItIs(video.file, ConvertedRole::Video, -1)));
        if (!aviName && !convert) {
            reportFileError(KOVAMUX_INVALIDFILE, video.file);
            return KOVAMUX_INVALIDFILE;
        }
        if (!video.streamName.empty() && !isValidStreamName(video.streamName)) {
            reportFileError(KOVAMUX_STRNINVALID, video.streamName);
            return KOVAMUX_STRNINVALID;
        }
        if (!convert) checkCopied(video.file);
        const Result r = convert ? converted(video.file, ConvertedRole::Video, -1, video.streamName, 0)
                                 : session.addVideo(video.file, video.streamName);
        if (r != KOVAMUX_SUCCESS) {
            reportFileError(r, video.file);
            return r;
        }
    }

    // Remux input: read as an AVI container whatever its extension.
    if (line.remuxSeen) {
        if (Result r = refuseIfNotAFile(line.remuxPath); r != KOVAMUX_SUCCESS) return r;
        const bool convert =
            line.transcode && (reencoded(line.remuxPath) || !takenAsItIs(line.remuxPath, ConvertedRole::All, -1));
        if (!convert && !hasDotAfterFirst(line.remuxPath)) {
            reportFileError(KOVAMUX_INVALIDFILE, line.remuxPath);
            return KOVAMUX_INVALIDFILE;
        }
        if (!convert) checkCopied(line.remuxPath);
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
        if (Result r = refuseIfNotAFile(audio.file); r != KOVAMUX_SUCCESS) return r;
        // An audio file is taken as it is; an AVI container when its track is.
        const InputExtension* kind = inputFor(audio.file, kInputAudio);
        const bool asItIs = kind && (kind->format != InputFormat::Avi || !line.transcode ||
                                     takenAsItIs(audio.file, ConvertedRole::Audio, audio.track));
        if (!asItIs && !line.transcode) {
            reportFileError(KOVAMUX_INVALIDFILE, audio.file);
            return KOVAMUX_INVALIDFILE;
        }
        if (!audio.streamName.empty() && !isValidStreamName(audio.streamName)) {
            reportFileError(KOVAMUX_STRNINVALID, audio.streamName);
            return KOVAMUX_STRNINVALID;
        }
        const Result r = asItIs ? session.addAudio(audio.file, audio.streamName, audio.track, offset)
                                : converted(audio.file, ConvertedRole::Audio, audio.track, audio.streamName, offset);
        if (r != KOVAMUX_SUCCESS) {
            reportFileError(r, audio.file);
            return r;
        }
    }

    // Subtitles (several of them only over a video track: see the command line).
    for (const SubtitleSpec& subtitle : line.subtitles) {
        if (Result r = refuseIfNotAFile(subtitle.file); r != KOVAMUX_SUCCESS) return r;
        // ".sub": a frame-numbered text file (the session refuses one that is not text).
        const bool asItIs = inputFor(subtitle.file, kInputSubtitle) != nullptr;
        if (!asItIs && !line.transcode) {
            reportFileError(KOVAMUX_INVALIDFILE, subtitle.file);
            return KOVAMUX_INVALIDFILE;
        }
        if (!subtitle.streamName.empty() && !isValidStreamName(subtitle.streamName)) {
            reportError(KOVAMUX_STRNINVALID, "strn: " + subtitle.streamName + " ");
            return KOVAMUX_STRNINVALID;
        }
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
        if (Result r = refuseIfNotAFile(join); r != KOVAMUX_SUCCESS) return r;
        if (!inputFor(join, kInputJoin)) {
            if (line.transcode) noteFailureCause(joinsTakeTitles(join, "File: " + join + ": "));
            reportFileError(KOVAMUX_INVALIDFILE, join);
            return KOVAMUX_INVALIDFILE;
        }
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

    TwoPassRequest sizing{line.targetSize, line.targetSizeText, line.twoPass ? line.videoBitrate : 0, 0};
    for (const std::string& join : line.joins) sizing.joinedBytes += std::max<std::int64_t>(0, fileSize64(join));
    if (twoPasses) {
        std::string input;
        if (Result r = prepareSecondPass(*session.engine(), transcode, sizing, input); r != KOVAMUX_SUCCESS) {
            if (interrupted()) return reportInterruption(session.engine()->outputPath());
            reportFileError(r, input);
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
    if (line.targetSize > 0) reportTargetSize(session.engine()->outputPath(), sizing);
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

std::string outputIsAFolder(const std::string& given, const std::string& output)
{
    if (!given.empty() && given.back() == kPathSeparator)
        return "The output " + given + " names a folder: give the name of a file in it, for example " + given +
               "title.kova";
    if (isDirectory(output))
        return "The output " + output + " is a folder: give the name of a file, for example " + output +
               kPathSeparator + "title.kova";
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
    job.targetSize = line.targetSize;
    job.targetSizeText = line.targetSizeText;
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
    if (code == KOVAMUX_SUCCESS)
        display.summarize(output, session.engine()->trackCount(), session.engine()->writtenMilliseconds());
    return code;
}

} // namespace kova
