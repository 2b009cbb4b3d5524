// The run driver: what the console shows and the exit code, for title and
// menu construction. Most cases run in-process with the console captured; a
// few run the program itself to see the exit code the shell gets.
#include "avi/AviWriter.h"
#include "core/Console.h"
#include "cli/Driver.h"
#include "project/ProjectApi.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace kova;
using kova::test::mediaFixture;
using kova::test::ScratchDir;

namespace {

// The exact text shown for a refused command line, and the start of what --help prints. Both are
// compared byte for byte, so any change of wording or spacing in the program has to be made here
// too. The version line names KovaMux.exe, while --version answers with a different name, checked
// on its own below.
const char* const kVersionAndUsage = "KovaMux.exe version 6.1 build 36\n"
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

// What one in-process run leaves behind. The code is the plain return value, so a refused command
// line is -1 here, where the shell sees 255.
struct Outcome {
    int code;
    std::string output;
};

Outcome run(std::vector<std::string> words)
{
    // The driver expects the program name as its first word, as argv has it, so the tests can list
    // just the arguments. The vector was passed by value, so the caller's table row stays as it
    // was.
    words.insert(words.begin(), "kovamux");
    console().beginCapture();
    // The code has to be kept before the capture ends: everything the driver prints up to its
    // return belongs to the outcome.
    int code = runKovaMux(words);
    return {code, console().endCapture()};
}

// Builds a report as the console shows it. Name and context are joined with nothing between them:
// KOVAMUX_INVALIDFILE and "File: x.mkv " give "ERROR: KOVAMUX_INVALIDFILEFile: x.mkv ", with an
// empty line before and after. The space that ends many contexts is part of the expected text.
std::string error(const std::string& name, const std::string& context) { return "\nERROR: " + name + context + "\n\n"; }

// A small AVI with a video stream and one bitmap subtitle stream of the
// given frame size.
void writeSubtitleAvi(const std::string& path, int width, int height)
{
    // ASSERT_ macros leave the function they stand in, which is why this helper returns void. A
    // failure here marks the test as failed but does not stop the caller, which goes on with
    // whatever file there is.
    auto w = AviWriter::create(path, false);
    ASSERT_TRUE(w);
    VideoStreamInfo v;
    v.rate = 25;
    v.scale = 1;
    v.width = width;
    v.height = height;
    // Five bytes are four letters and the terminating zero.
    std::memcpy(v.handler, "xvid", 5);
    std::memcpy(v.compression, "XVID", 5);
    // The subtitle stream starts as a copy of the video's description, so it has the same frame
    // size and rate; just its two codes are replaced. The frame size is what the menu tests vary.
    SubtitleStreamInfo s = v;
    std::memcpy(s.handler, "kova", 5);
    std::memcpy(s.compression, "KVSB", 5);
    int vs = 0;
    int ss = 0;
    ASSERT_EQ(w->addVideoStream(v, vs), 0);
    ASSERT_EQ(w->addSubtitleStream(s, ss), 0);
    // A subtitle packet is a 27-character time span in brackets followed by binary data, here 30
    // zero bytes, 57 in all. The zeros come from the count constructor, and the length is passed
    // on as packet.size(), since a C string would end at the first zero.
    const std::string packet = "[00:00:00.500-00:00:01.000]" + std::string(30, '\0');
    // The bytes are no real picture. That is enough for tests which look at stream descriptions
    // and not at decoded frames.
    std::vector<std::uint8_t> frame(100, 1);
    ASSERT_EQ(w->writeChunk(vs, kWriteKeyFrame, frame.data(), 100), 0);
    ASSERT_EQ(w->writeChunk(ss, kWriteKeyFrame, packet.data(), static_cast<std::uint32_t>(packet.size())), 0);
    ASSERT_EQ(w->close(), 0);
}

TEST(Driver, UnacceptableLinesSayWhichRuleTheyBrokeThenPrintVersionAndUsage)
{
    // Each row breaks one rule. The reason quotes the option as it was typed, so a repeated output
    // is "a second -o" or "a second --outfile" depending on the spelling that came second.
    // "--joins" shows that a longer word is not taken for --join.
    const struct {
        std::vector<std::string> words;
        std::string reason;
    } lines[] = {
        {{}, "nothing to mux: name an input with -r, -v, -a or -s"},
        {{"-o", "out"}, "nothing to mux: name an input with -r, -v, -a or -s"},
        {{"-r", "a.avi"}, "no output: name it with -o"},
        {{"-r", "a.avi", "-a", "b.mp3", "-o", "out"},
         "-r takes all tracks of its file and cannot be used together with -v, -a or -s"},
        {{"-r", "a.avi", "-o", "x", "-o", "x"}, "a second -o: name it once"},
        {{"-r", "a.avi", "-o", "x", "--outfile", "y"}, "a second --outfile: name it once"},
        {{"-v", "a.avi", "-v", "b.avi", "-o", "x"}, "a second -v: name it once"},
        {{"-r", "a.avi", "-o", "out", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-r", "a.avi", "--joins", "b.avi", "-o", "out"}, "unknown option '--joins'"},
        {{"-s", "a.srt", "-s", "b.srt", "-o", "out"}, "more than one -s needs a video track: add -v"},
    };
    for (const auto& line : lines) {
        Outcome r = run(line.words);
        EXPECT_EQ(r.code, -1) << line.reason;
        // This report is laid out differently from the ones error() builds: no empty line before
        // it, and the usage follows directly on the next line.
        EXPECT_EQ(r.output, "ERROR: " + line.reason + "\n" + kVersionAndUsage);
    }
}

// --help: the version line and the usage as they stand, then the options
// beyond the usage, each with a line of its own.
void expectHelp(const std::string& output)
{
    const std::string usage = kVersionAndUsage;
    // A comparison from position 0 also fails cleanly when the output is shorter than the usage.
    // It must be an ASSERT, because the substr below would throw if the output ended before
    // usage.size().
    ASSERT_EQ(output.compare(0, usage.size(), usage), 0) << output;
    const std::string more = output.substr(usage.size());
    // The options are looked for behind the usage only, so a mention inside the usage cannot
    // satisfy the check. Where the searched text ends in a newline, the option must stand alone on
    // its line; --menu-disc ends in a space because its arguments follow.
    for (const char* option : {"  -T, --transcode\n", "  --video-quality <2-31>\n", "  --video-bitrate <kbit/s>\n",
                               "  --player-profile home|portable|none\n", "  --reencode-video\n",
                               "  --target-size <size>\n", "  --two-pass\n", "  --menu-disc ", "  -q, --quiet\n",
                               "  --progress-lines\n", "  -h, --help\n", "  --version\n"})
        EXPECT_NE(more.find(option), std::string::npos) << option;
}

TEST(Driver, HelpAndVersionEndWell)
{
    // Help wins over the rest of the line: over a complete remux command, and over an unknown
    // option that would otherwise be refused with -1.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-h"}, {"--help"}, {"-r", "a.avi", "-o", "out", "-h"}, {"--help", "--frobnicate"}}) {
        Outcome r = run(words);
        EXPECT_EQ(r.code, 0);
        expectHelp(r.output);
    }
    Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    // The version line is the whole output, and it uses the command's name and not the KovaMux.exe
    // of the usage.
    EXPECT_EQ(version.output, "kovamux version 6.1 build 36\n");
}

// --help after the usage: every option beyond it, under its group's heading,
// with its help, byte for byte.
TEST(Driver, HelpWritesTheOptionsBeyondTheUsageWithTheirHelp)
{
    // The part of the help that follows the usage. It opens with an empty line, since the usage
    // ends with a single newline. A new or reworded option needs its text here, and its option
    // line in expectHelp if the process test is to look for it as well.
    const std::string more = "\n"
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
    Outcome r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, kVersionAndUsage + more);
}

TEST(Driver, UnsupportedAudioFile)
{
    // The expected text is written out in full and not built with error(), so this case also pins
    // the layout which that helper assumes.
    Outcome r = run({"-a", "x.wav", "-o", "z"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.output, "\nERROR: KOVAMUX_INVALIDFILEFile: x.wav \n\n");
}

// One command line with its return code and the complete console text. The error tables for inputs
// and for menu mode share it.
struct ErrorCase {
    std::vector<std::string> words;
    int code;
    std::string output;
};

TEST(Driver, InputErrors)
{
    // A file that really exists, so that in the join row the -r input passes and the refusal is
    // about the -j file.
    const std::string good = mediaFixture("v_xvid.avi");
    // Code 4 goes with a refused file name, 5 with a file that cannot be opened and 11 with a
    // refused stream name. An -o with nothing after it gives 4, while a line with no -o at all is
    // refused with the usage. Stream names are reported with " - " in place of their first hyphen:
    // "Audio-en-US;Main" becomes "Audio - en-US;Main", and "Audio - en;02" keeps its own spaces
    // and becomes "Audio  -  en;02". The subtitle report begins with "strn:" where the others have
    // "File:".
    const ErrorCase cases[] = {
        {{"-r", "a.avi", "-o"}, 4, error("KOVAMUX_INVALIDFILE", "No Output file was specified. User -o option.")},
        {{"-v", "x.mkv", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File: x.mkv ")},
        {{"-v", "x.AVI", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File: x.AVI ")}, // case-sensitive
        {{"-v", "(Video)", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File:  ")},    // no file at all
        {{"-r", "noext", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File: noext ")},
        {{"-r", ".avi", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File: .avi ")},
        {{"-a", "o250", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File:  ")},
        {{"-a", "orchestra.wav", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File: orchestra.wav ")},
        // Frame-numbered text; the line after the report says why.
        {{"-s", "x.sub", "-o", "out"},
         5,
         error("KOVAMUX_OPEN_FAILURE", "File: x.sub ") + "Cannot open x.sub: No such file or directory\n"},
        {{"-s", "x.ssa", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File: x.ssa ")},
        {{"-r", good, "-j", "x.mp3", "-o", "out"}, 4, error("KOVAMUX_INVALIDFILE", "File: x.mp3 ")},
        {{"-v", "(Video-en)", "x.avi", "-o", "out"}, 11, error("KOVAMUX_STRNINVALID", "File: Video - en ")},
        {{"-a", "(Audio-en-US;Main)", "x.avi", "-o", "out"},
         11,
         error("KOVAMUX_STRNINVALID", "File: Audio - en-US;Main ")},
        {{"-a", "(Audio-en-UK;02)", "x.avi", "-o", "out"}, 11, error("KOVAMUX_STRNINVALID", "File: Audio - en-UK;02 ")},
        {{"-a", "(Audio - en;02)", "x.avi", "-o", "out"}, 11, error("KOVAMUX_STRNINVALID", "File: Audio  -  en;02 ")},
        {{"-s", "(Subtitle-en;99)", "s.srt", "-o", "out"}, 11, error("KOVAMUX_STRNINVALID", "strn: Subtitle - en;99 ")},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.words);
        // The rows have no names, so their first two words identify a failure. Every row must
        // therefore have at least two words.
        EXPECT_EQ(r.code, c.code) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(r.output, c.output) << c.words[0] << " " << c.words[1];
    }
}

TEST(Driver, AcceptedStreamNamesPassTheChecks)
{
    // In the last row the parenthesised name arrives as two words, as the shell splits it at a
    // space, and must be put together again up to the closing parenthesis. The result of the run
    // is left open, because x.avi is not made here; the test asks only that neither check refuses
    // the line.
    for (std::vector<std::string> words : {
             std::vector<std::string>{"-v", "(Video)", "x.avi", "-o", "out"},
             std::vector<std::string>{"-a", "(Audio-en-US;02)", "x.avi", "-o", "out"},
             std::vector<std::string>{"-a", "(Audio", "-en-US;02)", "x.avi", "-o", "out"},
         }) {
        Outcome r = run(words);
        EXPECT_EQ(r.output.find("KOVAMUX_STRNINVALID"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("KOVAMUX_INVALIDFILE"), std::string::npos) << r.output;
    }
}

TEST(Driver, OutputNaming)
{
    // A name is kept when it ends in lower-case .avi or .kova; otherwise .kova is added and
    // nothing is taken away. Just the end counts: "out.kova.bak" still gets the ending, and the
    // dot in "dir.d/out" belongs to the folder.
    const std::pair<const char*, const char*> cases[] = {
        {"out", "out.kova"},
        {"out.mkv", "out.mkv.kova"},
        {"out.AVI", "out.AVI.kova"},
        {"out.avi", "out.avi"},
        {"out.kova", "out.kova"},
        {"dir.d/out", "dir.d/out.kova"},
        {"out.kova.bak", "out.kova.bak.kova"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(completeOutputName(given), expected) << given;
}

// The name rule stays, and every run that writes under another name than
// the one given says so, whatever its output goes to (it once did only on a
// terminal).
TEST(Driver, OutputWrittenUnderAnotherNameIsNoted)
{
    struct Case {
        const char* given;
        const char* written; // null: the name given, and no note
        bool menu;
    };
    // Titles and menu builds are both covered, since the note must appear for either kind of run.
    const Case cases[] = {
        {"MOVIE.AVI", "MOVIE.AVI.kova", false}, {"clip.mp4", "clip.mp4.kova", false}, {"title", "title.kova", false},
        {"title.avi", nullptr, false},          {"title.kova", nullptr, false},       {"menus", "menus.kova", true},
        {"menus.kova", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // A new directory for each row keeps the existence check honest: "title" and "title.kova"
        // both end up as title.kova, so a file left by one row could pass for the output of
        // another.
        ScratchDir dir;
        const std::string given = dir.file(c.given);
        const std::string written = c.written ? dir.file(c.written) : given;
        // A menu build needs a project and a temporary directory, a title just an input. Both runs
        // do their full work, because the test also asks for the written file.
        Outcome r = c.menu
                        ? run({"-x", test::fixture("../../examples/project.xml"), "-t", dir.file("work"), "-o", given})
                        : run({"-r", mediaFixture("av_xvid_mp3.avi"), "-o", given});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_TRUE(std::filesystem::exists(written));
        const std::string note =
            "NOTE: writing " + written + ": an output name that does not end in .kova or .avi gets .kova\n";
        // When the name is kept, the search is for the start of the note alone, so a note about
        // any other name fails the test too.
        if (c.written)
            EXPECT_NE(r.output.find(note), std::string::npos) << r.output.substr(r.output.size() - 300);
        else
            EXPECT_EQ(r.output.find("NOTE: writing"), std::string::npos);
    }
}

TEST(Driver, RemuxWritesTheTitle)
{
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    Outcome r = run({"-r", mediaFixture("av_xvid_mp3.avi"), "-o", out});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("Output File Streams:"), std::string::npos);
    // The 21 characters are the 17 of "Creating Index..." and two newlines on each side. The count
    // has to change with the text.
    EXPECT_EQ(r.output.substr(r.output.size() - 21), "\n\nCreating Index...\n\n");
    EXPECT_TRUE(std::filesystem::exists(out));

    // An input that cannot be opened is reported with its name.
    r = run({"-r", dir.file("missing.avi"), "-o", dir.file("none.avi")});
    EXPECT_EQ(r.code, 5);
    // The report with the file name comes first and the system's reason on the line after it. The
    // text is searched for and not compared whole, so other output around it is allowed.
    EXPECT_NE(r.output.find("\nERROR: KOVAMUX_OPEN_FAILUREFile: " + dir.file("missing.avi") + " \n\nCannot open " +
                            dir.file("missing.avi") + ": No such file or directory\n"),
              std::string::npos);
    // A run that fails on its input must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.avi")));
}

TEST(Driver, FailureWhileMuxing)
{
    // A menu whose subtitles are larger than its video: the code has no
    // printed name.
    ScratchDir dir;
    const std::string subs = dir.file("subs.avi");
    // 640x480 is the size that makes the subtitles larger than the video; the menu mode test uses
    // 320x240 for the same helper.
    writeSubtitleAvi(subs, 640, 480);
    Outcome r = run({"-m", "-v", mediaFixture("v_xvid.avi"), "-s", subs, "-o", dir.file("menu.avi")});
    EXPECT_EQ(r.code, 14);
    // The empty name leaves "ERROR: while muxing ". The extra newline in front is there because
    // this failure comes after muxing has begun, unlike the refusals of the command line.
    EXPECT_EQ(r.output, "\n" + error("", "while muxing "));
    // The unfinished output has to be gone after a failure in the middle of the work.
    EXPECT_FALSE(std::filesystem::exists(dir.file("menu.avi")));
}

TEST(Driver, OffsetOutOfRangeWarnsAndGoesOn)
{
    const std::string warning = "\nWARNING: Only offset times between -1000 and 1000 are allowed (option ignored).\n\n";
    // One step beyond the limit on either side, 1001 and -1001, already draws the warning.
    for (const char* offset : {"o5000", "o1001", "o-1001"}) {
        Outcome r = run({"-a", offset, "b.mp3", "-o", "out"});
        // Just the beginning is compared, since what follows depends on b.mp3, which this test
        // does not make. The search after it shows that the track itself was still accepted and
        // only its offset dropped.
        EXPECT_EQ(r.output.substr(0, warning.size()), warning) << offset;
        EXPECT_EQ(r.output.find("KOVAMUX_INVALIDFILE"), std::string::npos) << offset;
    }
    // The limits themselves are allowed, so 1000 and -1000 pass without a warning.
    for (const char* offset : {"o1000", "o-1000", "o250"}) {
        Outcome r = run({"-a", offset, "b.mp3", "-o", "out"});
        EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << offset;
    }
    // The warning comes before the file check of the same track.
    Outcome r = run({"-a", "o5000", "b.wav", "-o", "out"});
    EXPECT_EQ(r.code, 4);
    // The complete text is compared here, which fixes the order: the offset's warning, then the
    // refusal of the .wav file.
    EXPECT_EQ(r.output, warning + error("KOVAMUX_INVALIDFILE", "File: b.wav "));
}

TEST(Driver, SeveralSubtitlesOverAVideoTrackAreAccepted)
{
    const std::string video = mediaFixture("v_xvid.avi");
    // The counterpart of the refused line with two -s and no video. The subtitle files are not
    // made here, so the run may fail later; it must just not end in the usage or in -1, the code
    // of a refused line.
    Outcome r = run({"-v", video, "-s", "a.srt", "-s", "b.srt", "-o", "out"});
    EXPECT_EQ(r.output.find("Usage:"), std::string::npos);
    EXPECT_NE(r.code, -1);
}

TEST(Driver, MenuModeRules)
{
    ScratchDir dir;
    const std::string video = mediaFixture("v_xvid.avi");
    const std::string audio = mediaFixture("av_xvid_mp3.avi");
    const std::string subs = dir.file("subs.avi");
    writeSubtitleAvi(subs, 320, 240);
    // The checks count streams named by their own options: -r does not stand for a video track, so
    // -m with -r gets the same refusal as -m with audio alone. With one -v given, a second -a or a
    // second -s is one too many.
    const ErrorCase cases[] = {
        {{"-m", "-a", audio, "-o", "out"},
         4,
         error("KOVAMUX_INVALIDFILE", "No video stream was specified with -menumode flag")},
        {{"-m", "-r", audio, "-o", "out"},
         4,
         error("KOVAMUX_INVALIDFILE", "No video stream was specified with -menumode flag")},
        {{"-m", "-v", video, "-a", audio, "-a", audio, "-o", "out"},
         4,
         error("KOVAMUX_INVALIDFILE", "More than one audio stream was specified with -menumode flag")},
        {{"--menumode", "-v", video, "-s", subs, "-s", subs, "-o", "out"},
         4,
         error("KOVAMUX_INVALIDFILE", "More than one subtitle stream was specified with -menumode flag")},
        // Audio is tested before subtitles.
        {{"-m", "-v", video, "-a", audio, "-a", audio, "-s", subs, "-s", subs, "-o", "out"},
         4,
         error("KOVAMUX_INVALIDFILE", "More than one audio stream was specified with -menumode flag")},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.words);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(Driver, ProjectWithoutTemporaryDirectory)
{
    Outcome r = run({"-x", "project.xml", "-o", "out"});
    EXPECT_EQ(r.code, 4);
    // The two spaces before "but" are intended: the file name is followed by a space and the next
    // part of the sentence starts with one.
    EXPECT_EQ(r.output, error("KOVAMUX_INVALIDFILE", "There is an xml configuration file: project.xml "
                                                     " but no temporary directory. use the -t or --temp option"));
}

TEST(Driver, ProjectExtension)
{
    ScratchDir dir;
    const std::string temp = dir.file("t");
    // "project.XML" shows that case matters. In "ab.c" the last dot is at position 2, the first
    // that is examined. In "dir.d/project" the last dot is found in the folder's name, so what
    // follows it, "d/project", is taken for the extension and refused.
    for (const char* bad : {"project.txt", "project.XML", "ab.c", "dir.d/project"}) {
        Outcome r = run({"-x", bad, "-t", temp, "-o", "out"});
        EXPECT_EQ(r.code, 4) << bad;
        EXPECT_EQ(r.output, error("KOVAMUX_INVALIDFILE", std::string("File: ") + bad + " ")) << bad;
    }
    // A last '.' at position 0 or 1, or none at all, is not examined here;
    // the project side then refuses what it cannot read, with its own text.
    for (const char* unchecked : {"project.xml", "project.tmp", "a.b", ".project", "project"}) {
        Outcome r = run({"-x", unchecked, "-t", temp, "-o", "out"});
        // Code 1 comes from the project side and tells these cases apart from the driver's own
        // refusal, which is 4.
        EXPECT_EQ(r.code, 1) << unchecked;
        // project.xml gets as far as being opened and fails because there is no such file. The
        // other names are turned down by their type first.
        EXPECT_EQ(r.output, std::string(unchecked) == "project.xml" ? "Unable to open the file : project.xml\n"
                                                                    : "Unrecognised file type\n");
    }
}

TEST(Driver, ProjectCreatesTheTemporaryDirectoryAndFailsWithoutAProject)
{
    ScratchDir dir;
    const std::string temp = dir.file("work");
    // Besides --outfile, which the usage lists, --output is accepted as a long form of -o.
    Outcome r = run({"-x", "project.xml", "--temp", temp, "--output", "menu.kmf"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "Unable to open the file : project.xml\n");
    // The directory is made before the project is opened, so it exists even though the run fails.
    EXPECT_TRUE(std::filesystem::is_directory(temp));
    // The setting is shared by the whole process and outlives the run, so it can be read
    // afterwards. It is kept with a separator at its end.
    EXPECT_EQ(tempDirectory(), temp + "/");

    // A trailing separator is not doubled.
    r = run({"-x", "project.xml", "-t", temp + "/", "-o", "menu.kmf"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(tempDirectory(), temp + "/");
}

TEST(Driver, ProjectIgnoresTrackOptions)
{
    ScratchDir dir;
    // With -x the track options are not checked, only listed: r.gvi has an extension that -r does
    // not take, and -r next to -v would otherwise be refused with the usage.
    Outcome r = run({"-x", "p.xml", "-t", dir.path().string(), "-o", "out", "-v", "v.avi", "-r", "r.gvi", "-a", "a.mp3",
                     "-a", "b.ac3", "-s", "s.srt", "-j", "j.avi"});
    // The code is that of the missing p.xml; the ignored options are just a warning.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "\nWARNING: KOVAMUX_WARNINGUsing the XML, these options will be ignored:\n"
                        "-v v.avi -r r.gvi -a a.mp3 -a b.ac3 -s s.srt -j j.avi \n"
                        "Unable to open the file : p.xml\n");

    r = run({"-x", "p.xml", "-t", dir.path().string(), "-o", "out", "-a", "a.mp3"});
    // With audio alone the list starts with a space. The comparison is exact, so the spacing of
    // the list is pinned in both forms.
    EXPECT_EQ(r.output, "\nWARNING: KOVAMUX_WARNINGUsing the XML, these options will be ignored:\n"
                        " -a a.mp3 \n"
                        "Unable to open the file : p.xml\n");
}

TEST(Driver, UnusableTemporaryDirectory)
{
    ScratchDir dir;
    // A file where the directory should be.
    const std::string file = dir.file("plain");
    // The stream is a temporary and is closed at the end of this statement, so the file is on disk
    // before the driver runs.
    std::ofstream(file) << "x";
    // A path longer than the project side accepts; its parent exists, so the
    // last level itself can be made.
    const std::filesystem::path parent = dir.path() / std::string(250, 'p');
    std::filesystem::create_directory(parent);
    // Length is split over two names of 250 letters because file systems commonly limit a single
    // name to 255 bytes. Together with their separators they make 502 characters, and the scratch
    // directory's path has to supply the rest.
    const std::string tooLong = (parent / std::string(250, 'q')).string();
    // The added 1 is the separator that is put at the end. This guard stops the test where the
    // scratch path is too short for the case to mean anything.
    ASSERT_GT(tooLong.size() + 1, kMaxTempDirectoryLength);

    for (const std::string& temp : {file, tooLong}) {
        Outcome r = run({"-x", "p.xml", "-t", temp, "-o", "out"});
        EXPECT_EQ(r.code, 4);
        // The path is reported with its closing separator, even where it names a plain file.
        EXPECT_EQ(r.output,
                  "\nERROR: KOVAMUX_INVALIDFILE\nThe specified temporary directory is invalid: " + temp + "/\n\n\n");
    }
}

TEST(TempDirectory, LengthLimits)
{
    EXPECT_LT(setTempDirectory(""), 0);
    // 518 characters are the most that is accepted, 519 with the separator added; the next check
    // shows that one more is refused.
    EXPECT_EQ(setTempDirectory(std::string(518, 'a')), 0);
    EXPECT_EQ(tempDirectory(), std::string(518, 'a') + "/");
    EXPECT_LT(setTempDirectory(std::string(519, 'a')), 0);
    EXPECT_EQ(tempDirectory(), std::string(518, 'a') + "/"); // a refused text leaves the old one
    // Counted in characters: 517 letters and one two-byte character.
    EXPECT_EQ(setTempDirectory(std::string(517, 'a') + "\xC3\xA9"), 0);
    // The root alone is valid, though it is nothing but a separator. This also replaces the very
    // long text in the shared setting.
    EXPECT_EQ(setTempDirectory("/"), 0);
}

TEST(DriverProcess, ExitCodesAsTheShellSeesThem)
{
    // The qualified function starts the built program as a process of its own, unlike the call of
    // the same name inside run().
    auto usage = kova::test::runKovaMux({});
    // The driver's -1 arrives as 255, because a process hands on just the low eight bits of its
    // exit code.
    EXPECT_EQ(usage.exitCode, 255);
    EXPECT_EQ(usage.output,
              std::string("ERROR: nothing to mux: name an input with -r, -v, -a or -s\n") + kVersionAndUsage);

    auto help = kova::test::runKovaMux({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    expectHelp(help.output);

    auto invalid = kova::test::runKovaMux({"-a", "x.wav", "-o", "z"});
    EXPECT_EQ(invalid.exitCode, 4);
    // The same text as in the in-process case for x.wav, so the program adds nothing to what the
    // driver prints.
    EXPECT_EQ(invalid.output, "\nERROR: KOVAMUX_INVALIDFILEFile: x.wav \n\n");
}

} // namespace
