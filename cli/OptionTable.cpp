/*
 * Holds the command line's options as one constant table and turns an argument into the option it
 * spells. Each row ties an Option value to its accepted spellings and, for the options that are
 * documented, to the text that describes them. Recognition and description therefore draw on the
 * same rows: matchOption searches the spellings, while optionRows hands out the whole table for
 * reading. Nothing here changes at run time, so there is no set-up and no required order of calls.
 * Values that follow an option are not examined here.
 */
#include "cli/OptionTable.h"

namespace kova {

namespace {

using enum OptionShown;

// A new option gets an Option value, its row here and a case in
// parseCommandLine; an option with a value marks that value as taken there
// (takeValue) so that it is neither an unknown option nor an unused argument.
constexpr OptionRow kOptionRows[] = {
    {.option = Option::Output,
     .names = {"-o", "--outfile"},
     .aliases = {"--output"},
     .shown = Usage,
     .value = "<filename>",
     .help = "Specifies the output Kova file."},

    {.option = Option::Remux,
     .names = {"-r", "--remux"},
     .aliases = {"-remux"},
     .shown = Usage,
     .value = "<filename>",
     .heading = "Title Construction\n",
     .help = "Specifies a file to have all tracks included in the title.",
     .types = kInputRemux,
     .typesEnd = "."},
    {.option = Option::Video,
     .names = {"-v", "--video"},
     .shown = Usage,
     .value = "[(strn data)] <filename>",
     .help = "Specifies a file and contained video track to be included in the title.",
     .types = kInputVideo,
     .typesEnd = "."},
    {.option = Option::Audio,
     .names = {"-a", "--audio"},
     .shown = Usage,
     .value = "[(strn data)] [#<track>] [o<offset>] <filename>",
     .help = "Specifies a file and contained audio track to be included in the title.",
     .types = kInputAudio,
     .typesJoin = " and ",
     .typesEnd = "."},
    {.option = Option::Subtitle,
     .names = {"-s", "--subtitle"},
     .shown = Usage,
     .value = "[(strn data)] [#<track>] <filename>",
     .help = "Specifies a file and contained subtitle track to be included in the title.",
     .types = kInputSubtitle},
    {.option = Option::Join,
     .names = {"-j", "--join"},
     .shown = Usage,
     .value = "<filename>",
     .help = "Specifies a file to append to the title specified by the -r/v/a/s options.",
     .types = kInputJoin,
     .helpAfter = "Subtitle tracks are not supported."},
    {.option = Option::MenuMode,
     .names = {"-m", "--menumode"},
     .shown = Usage,
     .help = "Specifies the output file will be used to hold the tracks for a menu.\n"
             "These files are temporary building blocks for interactive menus,\n"
             "and are referenced by the configuration file (-x).\n"
             "Requires a video track.  Supports optional audio and subtitle track."},
    // Accepted and ignored.
    {.option = Option::Concatenate, .names = {"-c", "--concatenate"}},

    {.option = Option::Xml,
     .names = {"-x", "--xml"},
     .shown = Usage,
     .value = "<filename>",
     .heading = "\nMenu Construction\n",
     .help = "Specifies the configuration file which details the menu structure.\n"
             "The -x option must be accompanied by the -t option"},
    {.option = Option::Temp,
     .names = {"-t", "--temp"},
     .shown = Usage,
     .value = "<directory path>",
     .help = "Specifies a directory to be used for temporary file storage."},
    // The background video of an automatic header menu; the usage has never
    // named it.
    {.option = Option::HeaderMenu, .names = {"-b", "--header-menu"}},

    {.option = Option::Transcode,
     .names = {"-T", "--transcode"},
     .shown = Help,
     .heading = "\nConversion\n",
     .help = "Lets -r, -v, -a and -s take any file that FFmpeg's libraries read.\n"
             "MPEG-4 Part 2 video and MP3, MP2 and AC-3 audio are copied; other video\n"
             "is encoded to MPEG-4 Part 2, audio to MP3 or 5.1 AC-3; text subtitles are\n"
             "drawn as pictures, and DVD sub-pictures kept as they are."},
    {.option = Option::VideoQuality,
     .names = {"--video-quality"},
     .shown = Help,
     .value = "<2-31>",
     .help = "With --transcode: the video encoder's constant quantizer (default 4)."},
    {.option = Option::VideoBitrate,
     .names = {"--video-bitrate"},
     .shown = Help,
     .value = "<kbit/s>",
     .help = "With --transcode: an average video bit rate in place of the quantizer."},
    {.option = Option::PlayerProfile,
     .names = {"--player-profile"},
     .shown = Help,
     .value = "home|portable|none",
     .help = "With --transcode: the player the video is made for. home (the default):\n"
             "pictures up to 720x576, at most 8000 kbit/s into a buffer of 1835008\n"
             "bits; portable: up to 352x288, 768 kbit/s, 655360 bits; none: no limits.\n"
             "The quantizer is raised where a picture would not fit the buffer, and\n"
             "copied MPEG-4 Part 2 video that does not fit is warned about."},
    {.option = Option::ReencodeVideo,
     .names = {"--reencode-video"},
     .shown = Help,
     .help = "With --transcode: converts MPEG-4 Part 2 video too instead of copying it."},
    {.option = Option::TargetSize,
     .names = {"--target-size"},
     .shown = Help,
     .value = "<size>",
     .help = "With --transcode: the size of the whole title, in bytes or with K, M or G\n"
             "(1024 bytes, 1024 K, 1024 M): 700M for a CD. The video's bit rate is\n"
             "worked out from the length and the other tracks, in two passes; the title\n"
             "comes out between 97 % and 100.5 % of the size. A size too small for the\n"
             "pictures or too large for the player is refused with the sizes that work."},
    {.option = Option::TwoPass,
     .names = {"--two-pass"},
     .shown = Help,
     .help = "With --transcode and --video-bitrate: the bit rate in two passes, the bits\n"
             "spent where the pictures need them."},

    // A line with --menu-disc is read by the menu disc's own command line
    // (disc/DiscCommandLine.h); the row gives its help.
    {.option = Option::MenuDisc,
     .names = {"--menu-disc"},
     .shown = Help,
     .value = "-o <disc> [-t <directory>] [--disc-title <text>]\n"
              "              [--menu-language <ll>] [--chapters-every <minutes>] <file>...",
     .heading = "\nMenu disc\n",
     .help = "One interactive media file from the films named, each a title converted\n"
             "as --transcode converts it, with a main menu, chapter menus and audio and\n"
             "subtitle menus drawn from the films; writes its authoring project\n"
             "<disc>.project.xml beside it, with its media in the directory\n"
             "(default <disc>.work/)."},

    {.option = Option::Quiet,
     .names = {"-q", "--quiet"},
     .shown = Help,
     .heading = "\nGeneral\n",
     .help = "Prints only warnings and errors."},
    {.option = Option::ProgressLines,
     .names = {"--progress-lines"},
     .shown = Help,
     .help = "Prints \"PROGRESS <percent> <bytes written> <seconds left>\" lines for\n"
             "programs that drive kovamux, in place of the progress display."},
    {.option = Option::Help, .names = {"-h", "--help"}, .shown = Help, .help = "Prints this text."},
    {.option = Option::Version, .names = {"--version"}, .shown = Help, .help = "Prints the version."},
};

} // namespace

// The span refers to the table itself and copies nothing. It stays valid for the whole run because
// the table has static storage, and its length follows the array, so an added row is included
// without a count to update. Row order matters to code that walks the span: a heading is stored
// only in the first row of its group, as with -r for title construction and -x for menu
// construction, so a row placed ahead of one of these would fall under the preceding group.
std::span<const OptionRow> optionRows() { return kOptionRows; }

// Compares the whole argument, case included, with one spelling after another and returns at the
// first match. Case separates -t, the temporary directory, from -T, transcoding. Beginnings do not
// count: --video and --video-quality are different options, and --video-quality=4 matches neither.
// No spelling occurs in two rows at present, so row order does not affect the result; if a new row
// reused one, the earlier row would win and the later one could not be reached by it. Whether a
// row is shown in the usage or the help plays no part, so -c and -b are recognized like the
// others.
Option matchOption(std::string_view argument)
{
    // An empty argument spells no option. Returning here also keeps it from matching an empty
    // entry, should a row's names or aliases ever hold one.
    if (argument.empty()) return Option::None;
    for (const OptionRow& row : kOptionRows) {
        // For --remux, the three spellings of the output row are compared and fail, then the
        // second name of the next row matches and gives Option::Remux.
        for (std::string_view name : row.names)
            if (argument == name) return row.option;
        // Aliases give the same option as the names, so a caller cannot tell which spelling was
        // used. For example, --output fails against -o and --outfile, matches here and gives
        // Option::Output; -remux, with its single hyphen, reaches Option::Remux in the same way.
        for (std::string_view name : row.aliases)
            if (argument == name) return row.option;
    }
    // Reached by a file name such as film.avi as well as by an unknown option such as
    // --frobnicate. The result does not tell the two apart, so the caller has to look at the
    // argument itself, for instance at its leading hyphen.
    return Option::None;
}

} // namespace kova
