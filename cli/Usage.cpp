#include "cli/Usage.h"

#include "core/Console.h"
#include "core/ToolCommandLine.h"
#include "core/Version.h"
#include "mux/InputExtensions.h"

#include <string>
#include <string_view>

namespace kova {

namespace {

// The usage: the options of title and menu construction, each input
// option with the extensions it takes as they are (mux/InputExtensions.h).
std::string usageText()
{
    const auto types = [](InputRole role, std::string_view lastJoin, std::string_view end) {
        return "     Valid types are " + namedExtensions(role, lastJoin) + std::string(end) + "\n";
    };
    return "Usage: kovamux [(options)] -o filename\n"
           "\n"
           "  -o, --outfile <filename>\n"
           "     Specifies the output Kova file.\n"
           "Title Construction\n"
           "  -r, --remux <filename>\n"
           "     Specifies a file to have all tracks included in the title.\n" +
           types(kInputRemux, ", ", ".") +
           "  -v, --video [(strn data)] <filename>\n"
           "     Specifies a file and contained video track to be included in the title.\n" +
           types(kInputVideo, ", ", ".") +
           "  -a, --audio [(strn data)] [#<track>] [o<offset>] <filename>\n"
           "     Specifies a file and contained audio track to be included in the title.\n" +
           types(kInputAudio, " and ", ".") +
           "  -s, --subtitle [(strn data)] [#<track>] <filename>\n"
           "     Specifies a file and contained subtitle track to be included in the title.\n" +
           types(kInputSubtitle, ", ", "") +
           "  -j, --join <filename>\n"
           "     Specifies a file to append to the title specified by the -r/v/a/s options.\n" +
           types(kInputJoin, ", ", "") +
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
    "  --player-profile home|portable|none\n"
    "     With --transcode: the player the video is made for. home (the default):\n"
    "     pictures up to 720x576, at most 8000 kbit/s into a buffer of 1835008\n"
    "     bits; portable: up to 352x288, 768 kbit/s, 655360 bits; none: no limits.\n"
    "     The quantizer is raised where a picture would not fit the buffer, and\n"
    "     copied MPEG-4 Part 2 video that does not fit is warned about.\n"
    "  --reencode-video\n"
    "     With --transcode: converts MPEG-4 Part 2 video too instead of copying it.\n"
    "  --target-size <size>\n"
    "     With --transcode: the size of the whole title, in bytes or with K, M or G\n"
    "     (1024 bytes, 1024 K, 1024 M): 700M for a CD. The video's bit rate is\n"
    "     worked out from the length and the other tracks, in two passes; the title\n"
    "     comes out between 97 % and 100.5 % of the size. A size too small for the\n"
    "     pictures or too large for the player is refused with the sizes that work.\n"
    "  --two-pass\n"
    "     With --transcode and --video-bitrate: the bit rate in two passes, the bits\n"
    "     spent where the pictures need them.\n"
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

} // namespace

void printUsage()
{
    console().printf("KovaMux.exe version %d.%d build %d\n", kVersionMajor, kVersionMinor, kVersionBuild);
    console().write(usageText());
}

void printHelp()
{
    printUsage();
    console().write(kMoreOptions);
}

void printVersion()
{
    console().write(versionLine("kovamux"));
}

} // namespace kova
