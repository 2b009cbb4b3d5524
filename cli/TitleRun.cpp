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
#include "mux/InputExtensions.h"
#include "mux/RefusalText.h"
#include "transcode/ConvertedInput.h"
#include "transcode/CopiedVideo.h"
#include "transcode/RatePlan.h"
#include "transcode/TwoPass.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kova::cli {

namespace {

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

// An input name needs a '.' after its first character; its extension runs
// from the last '.' and must be one the table takes for the role.
bool hasDotAfterFirst(const std::string& path) { return path.size() > 1 && path.find('.', 1) != std::string::npos; }

// The table's row of an input name taken as it is for the role, or null.
const InputExtension* inputFor(const std::string& path, InputRole role)
{
    if (!hasDotAfterFirst(path)) return nullptr;
    return findInputExtension(path, role);
}

} // namespace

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
        const bool convert = line.transcode &&
                             (reencoded(video.file) || !(aviName && takenAsItIs(video.file, ConvertedRole::Video, -1)));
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
        const Result r =
            convert ? converted(line.remuxPath, ConvertedRole::All, -1, {}, 0) : session.addFile(line.remuxPath, 0, 0);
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
        return what +
               "joins take titles (AVI files with MPEG-4 Part 2 video and MP3, MP2 or AC-3 audio), and --transcode "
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
        if (line.video.empty())
            problem = "No video stream was specified with -menumode flag";
        else if (line.audio.size() > 1)
            problem = "More than one audio stream was specified with -menumode flag";
        else if (line.subtitles.size() > 1)
            problem = "More than one subtitle stream was specified with -menumode flag";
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

} // namespace kova::cli
