#pragma once
// The muxer's command line: the options of title construction (-o, -r, -v,
// -a, -s, -j, -m, -c) and of menu construction (-x, -t, -b), read into one record
// that the run driver works from.
#include <cstdint>
#include <string>
#include <vector>

namespace kova {

// One -v or -a track. Video tracks use only the file and the stream name.
struct TrackSpec {
    std::int32_t track = -1; // from #<n>; -1 when not given
    std::int32_t offset = 0; // from o<ms>; 0 when not given
    std::string file;        // empty when the option named no file
    std::string streamName;  // the (strn data) text, hyphen widened; empty when not given
};

// One -s track.
struct SubtitleSpec {
    std::int32_t track = -1;
    std::string file;
    std::string streamName;
};

struct CommandLine {
    std::int32_t argumentCount = 0;
    std::vector<std::string> arguments; // as received, the program name first
    std::int32_t currentIndex = 0;      // arguments visited by the parser

    std::string outputPath;
    std::string remuxPath;
    std::vector<TrackSpec> video; // at most one
    std::vector<TrackSpec> audio;
    std::vector<SubtitleSpec> subtitles;
    std::vector<std::string> joins;
    std::string projectPath;          // -x, the last one wins
    std::string tempDirectory;        // -t, the last one wins
    std::string headerMenuBackground; // -b, the last one wins: background video of a header menu
    bool concatenate = false;         // -c: kept, not used
    bool menuMode = false;            // -m
    // -T, --transcode: -r, -v, -a and -s take any file FFmpeg's libraries
    // read; what a title cannot hold is converted.
    bool transcode = false;
    std::int32_t videoQuality = 0;      // --video-quality <2..31>: the encoder's quantizer; 0 the default
    std::int32_t videoBitrate = 0;      // --video-bitrate <kbit/s>; 0: the quantizer decides
    std::string playerProfile = "home"; // --player-profile home|portable|none: the player the video is made for
    bool reencodeVideo = false;         // --reencode-video: MPEG-4 Part 2 video is converted too, not copied
    std::int64_t targetSize = 0;        // --target-size <bytes, K, M, G>: the title's size; 0: none
    std::string targetSizeText;         // as given
    bool twoPass = false;               // --two-pass: --video-bitrate reached in two passes

    // What the parser saw, for the acceptability rules.
    bool outputSeen = false;
    bool remuxSeen = false;
    bool xmlSeen = false;
    bool helpRequested = false;
    bool versionRequested = false;
    bool duplicateOption = false; // a second -o, -r or -v

    // How the run reports its progress and what it prints.
    bool quiet = false;         // -q: only warnings and errors
    bool progressLines = false; // --progress-lines: PROGRESS lines for programs that drive this one

    // Arguments that no option takes (not beginning with '-'): warned about,
    // then ignored.
    std::vector<std::string> unusedArguments;

    // Which rule an unacceptable line broke, in one line ("unknown option
    // '--frobnicate'", "no output: name it with -o", ...). Empty when the
    // line is acceptable or asks for help or the version.
    std::string problem;

    // Whether the line can be run; when false the usage is printed.
    bool acceptable = false;
};

// Reads every argument (args[0] is the program name) and decides whether the
// line is acceptable.
CommandLine parseCommandLine(const std::vector<std::string>& args);

} // namespace kova
