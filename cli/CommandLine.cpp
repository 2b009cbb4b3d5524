#include "cli/CommandLine.h"
#include "check/PlayerProfile.h"
#include "cli/OptionTable.h"
#include "transcode/TitleSize.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace kova {

namespace {

// A decimal number filling the whole text, with an optional sign when
// allowed. Values beyond the 32-bit range are held at its ends.
std::optional<std::int32_t> decimalValue(std::string_view text, bool signAllowed)
{
    bool negative = false;
    if (signAllowed && !text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    constexpr std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value < cap) value = value * 10 + (c - '0');
    }
    if (value > cap) value = cap;
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value < cap ? value : cap - 1);
}

// Stream-name data as typed: the parentheses go and the first hyphen (unless
// it opens the text) is widened to " - ", so "(Audio-en-US;02)" reads
// "Audio - en-US;02".
std::string finishStreamName(std::string text)
{
    if (std::size_t open = text.find('('); open != std::string::npos) text.erase(open, 1);
    if (std::size_t close = text.find(')'); close != std::string::npos) text.erase(close, 1);
    std::size_t dash = text.find('-');
    if (dash != std::string::npos && dash > 0) text.replace(dash, 1, " - ");
    return text;
}

enum class ArgumentKind { Video, Audio, Subtitle };

// Reads the arguments of one -v, -a or -s, from index `first` up to the next
// argument that begins with '-' (outside stream-name data) or the end.
// Returns the index of the first argument not taken.
std::size_t readTrackArguments(const std::vector<std::string>& args, std::size_t first, ArgumentKind kind,
                               TrackSpec& spec)
{
    std::size_t i = first;
    std::string pending; // stream-name data still waiting for its ')'
    bool collecting = false;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (collecting) {
            pending += arg;
            if (arg.find(')') != std::string::npos) {
                spec.streamName = finishStreamName(std::move(pending));
                pending.clear();
                collecting = false;
            }
            continue;
        }
        if (!arg.empty() && arg[0] == '-') break;
        if (!arg.empty() && arg[0] == '(') {
            if (arg.find(')') != std::string::npos) {
                spec.streamName = finishStreamName(arg);
            } else {
                pending = arg;
                collecting = true;
            }
            continue;
        }
        // '#' and 'o' introduce a track number and an offset only when a
        // number follows; "orchestra.mp3" or "#1.avi" are file names.
        std::string_view rest = arg.empty() ? std::string_view{} : std::string_view(arg).substr(1);
        if (kind != ArgumentKind::Video && !arg.empty() && arg[0] == '#') {
            if (auto track = decimalValue(rest, false)) {
                spec.track = *track;
                continue;
            }
        }
        if (kind == ArgumentKind::Audio && !arg.empty() && arg[0] == 'o') {
            if (auto offset = decimalValue(rest, true)) {
                spec.offset = *offset;
                continue;
            }
        }
        spec.file = arg;
    }
    // Stream-name data left open at the end of the line is dropped.
    return i;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    line.arguments = args;
    line.argumentCount = static_cast<std::int32_t>(args.size());

    // Arguments read by an option as its value or its track data. The value
    // of -o, -r, -x, -t, -b and -j is the next argument, whatever it looks like.
    std::vector<bool> taken(args.size(), false);
    if (!taken.empty()) taken[0] = true; // the program name
    auto takeValue = [&](std::size_t i) -> const std::string* {
        if (i + 1 >= args.size()) return nullptr;
        taken[i + 1] = true;
        return &args[i + 1];
    };
    auto takeTrack = [&](std::size_t i, ArgumentKind kind, TrackSpec& spec) {
        const std::size_t next = readTrackArguments(args, i + 1, kind, spec);
        for (std::size_t k = i + 1; k < next; ++k) taken[k] = true;
        return next;
    };
    std::string unknown;
    std::string duplicate;
    std::string badValue;
    auto noteDuplicate = [&](const std::string& name) {
        line.duplicateOption = true;
        if (duplicate.empty()) duplicate = name;
    };

    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const Option option = matchOption(args[i]);
        switch (option) {
        case Option::None:
            // The value of -o, -r, -x, -t, -b and -j is visited again and,
            // matching no option, passes through.
            if (taken[i]) break;
            if (!args[i].empty() && args[i][0] == '-') {
                if (unknown.empty()) unknown = args[i];
            } else {
                line.unusedArguments.push_back(args[i]);
            }
            break;
        case Option::Output:
            if (line.outputSeen) noteDuplicate(args[i]);
            line.outputSeen = true;
            if (const std::string* value = takeValue(i)) line.outputPath = *value;
            break;
        case Option::Remux:
            if (line.remuxSeen) noteDuplicate(args[i]);
            line.remuxSeen = true;
            if (const std::string* value = takeValue(i)) line.remuxPath = *value;
            break;
        case Option::Video: {
            TrackSpec spec;
            const std::size_t next = takeTrack(i, ArgumentKind::Video, spec);
            if (line.video.empty())
                line.video.push_back(std::move(spec));
            else
                noteDuplicate(args[i]);
            i = next - 1;
            break;
        }
        case Option::Audio: {
            TrackSpec spec;
            const std::size_t next = takeTrack(i, ArgumentKind::Audio, spec);
            line.audio.push_back(std::move(spec));
            i = next - 1;
            break;
        }
        case Option::Subtitle: {
            TrackSpec spec;
            const std::size_t next = takeTrack(i, ArgumentKind::Subtitle, spec);
            line.subtitles.push_back(SubtitleSpec{spec.track, std::move(spec.file), std::move(spec.streamName)});
            i = next - 1;
            break;
        }
        case Option::Join:
            if (const std::string* value = takeValue(i)) line.joins.push_back(*value);
            break;
        case Option::Xml:
            line.xmlSeen = true;
            if (const std::string* value = takeValue(i)) line.projectPath = *value;
            break;
        case Option::Temp:
            if (const std::string* value = takeValue(i)) line.tempDirectory = *value;
            break;
        case Option::HeaderMenu:
            if (const std::string* value = takeValue(i)) line.headerMenuBackground = *value;
            break;
        case Option::Concatenate: line.concatenate = true; break;
        case Option::MenuMode: line.menuMode = true; break;
        case Option::Transcode: line.transcode = true; break;
        case Option::VideoQuality:
        case Option::VideoBitrate: {
            const std::string* value = takeValue(i);
            const std::optional<std::int32_t> number = value ? decimalValue(*value, false) : std::nullopt;
            // A missing or unreadable value, or one out of range, makes the
            // line unusable rather than silently taking the default.
            const bool quality = option == Option::VideoQuality;
            if (!number || (quality ? (*number < 2 || *number > 31) : (*number < 100 || *number > 20000))) {
                if (badValue.empty())
                    badValue = quality ? "--video-quality takes a quantizer from 2 to 31"
                                       : "--video-bitrate takes kbit/s from 100 to 20000";
            } else if (quality)
                line.videoQuality = *number;
            else
                line.videoBitrate = *number;
            break;
        }
        case Option::PlayerProfile: {
            const std::string* value = takeValue(i);
            if (value && findPlayerProfile(*value))
                line.playerProfile = *value;
            else if (badValue.empty())
                badValue = "--player-profile takes " + playerProfileNames();
            break;
        }
        case Option::ReencodeVideo: line.reencodeVideo = true; break;
        case Option::MenuDisc:
            // Read by the menu disc's own command line before this one.
            break;
        case Option::TargetSize: {
            const std::string* value = takeValue(i);
            std::int64_t bytes = 0;
            if (value && readSize(*value, bytes)) {
                line.targetSize = bytes;
                line.targetSizeText = *value;
            } else if (badValue.empty()) {
                badValue = "--target-size takes a size in bytes, or with K, M or G (1024 bytes, 1024 K, 1024 M): "
                           "700M, 4.37G";
            }
            break;
        }
        case Option::TwoPass: line.twoPass = true; break;
        case Option::Help: line.helpRequested = true; break;
        case Option::Version: line.versionRequested = true; break;
        case Option::Quiet: line.quiet = true; break;
        case Option::ProgressLines: line.progressLines = true; break;
        }
        if (line.helpRequested || line.versionRequested) {
            ++i;
            break;
        }
    }
    line.currentIndex = static_cast<std::int32_t>(i);

    const bool tracks = !line.video.empty() || !line.audio.empty() || !line.subtitles.empty();
    if (line.helpRequested || line.versionRequested) {
        line.acceptable = false;
        line.unusedArguments.clear();
        return line;
    }
    // The first rule broken, in the order a reader checks a line.
    if (!unknown.empty()) {
        line.problem = "unknown option '" + unknown + "'";
    } else if (line.duplicateOption) {
        line.problem = "a second " + duplicate + ": name it once";
    } else if (!badValue.empty()) {
        line.problem = badValue;
    } else if (line.targetSize > 0 && line.videoBitrate > 0) {
        line.problem = "--target-size works out the video's bit rate itself: give it or --video-bitrate, not both";
    } else if (line.twoPass && line.targetSize <= 0 && line.videoBitrate <= 0) {
        line.problem = "--two-pass goes with --video-bitrate (a --target-size always takes two passes)";
    } else if (line.xmlSeen) {
        // Menu construction: what it needs is checked when it starts.
    } else if (!line.remuxSeen && !tracks) {
        line.problem = "nothing to mux: name an input with -r, -v, -a or -s";
    } else if (line.remuxSeen && tracks) {
        line.problem = "-r takes all tracks of its file and cannot be used together with -v, -a or -s";
    } else if (!line.outputSeen) {
        line.problem = "no output: name it with -o";
    } else if (line.subtitles.size() > 1 && line.video.empty()) {
        line.problem = "more than one -s needs a video track: add -v";
    }
    line.acceptable = line.problem.empty();
    return line;
}

} // namespace kova
