// The command-line parser: option matching, the track option arguments and
// the acceptability rules.
#include "cli/CommandLine.h"
#include "cli/OptionTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <set>
#include <string_view>

using namespace kova;

namespace {

// Puts the program name in front, because the parser takes a whole argv. Indexes and counts in its
// result therefore include that first word: parse({"-r", "a.avi"}) hands over three arguments,
// with -r at index 1.
CommandLine parse(std::initializer_list<const char*> words)
{
    std::vector<std::string> args{"kovamux"};
    for (const char* w : words) args.emplace_back(w);
    return parseCommandLine(args);
}

// The words leave out the program name. They are held in a vector, which parse() does not take, so
// the test builds the argument list itself.
struct AcceptCase {
    std::vector<const char*> words;
    bool acceptable;
};

// A project file is enough by itself, even without -o; otherwise a line needs an output and a
// title input (-r, -v, -a or -s). Repeating -o, -r or -v is refused, even where two different
// spellings are used. Several -s need a -v, though a single one can stand alone. An acceptable
// line is not necessarily a complete one: the last row passes with no output path, so the user of
// the result still has to check that.
TEST(CommandLineParse, Acceptability)
{
    const AcceptCase cases[] = {
        {{}, false},
        {{"-o", "out"}, false},   // nothing to mux
        {{"-r", "a.avi"}, false}, // no output
        {{"-r", "a.avi", "-o", "out"}, true},
        {{"-remux", "a.avi", "--output", "out"}, true},
        {{"--remux", "a.avi", "-o", "out"}, true}, // both long forms, as the usage shows
        {{"-R", "a.avi", "-o", "out"}, false},     // case-sensitive
        {{"-r", "a.avi", "--outfile", "out"}, true},
        {{"-r", "a.avi", "-o", "out", "--frobnicate"}, false},        // an unknown option
        {{"-r", "a.avi", "-o", "-out.kova"}, true},                   // an option's value may begin with '-'
        {{"-r", "a.avi", "-o", "out", "stray.avi"}, true},            // warned about, not refused
        {{"-a", "(Audio", "-en-US;02)", "a.mp3", "-o", "out"}, true}, // stream-name data is not an option
        {{"-r", "movie.gvi", "-o", "temp.avi"}, true},
        {{"-v", "v.avi", "-o", "out"}, true},
        {{"--audio", "a.mp3", "-o", "out"}, true},
        {{"--subtitle", "s.srt", "-o", "out"}, true},
        {{"-j", "a.avi", "-o", "out"}, false},                // a join alone makes no title
        {{"-r", "a.avi", "-a", "b.mp3", "-o", "out"}, false}, // remux with a track option
        {{"-r", "a.avi", "-v", "v.avi", "-o", "out"}, false},
        {{"-r", "a.avi", "-s", "s.srt", "-o", "out"}, false},
        {{"-r", "a.avi", "-o", "x", "-o", "x"}, false}, // two outputs, even identical
        {{"-r", "a.avi", "-o", "x", "--output", "x"}, false},
        {{"-r", "a.avi", "-r", "a.avi", "-o", "x"}, false},
        {{"-v", "a.avi", "--video", "b.avi", "-o", "x"}, false},
        {{"-a", "a.mp3", "-a", "b.mp3", "-s", "1.srt", "-s", "2.srt", "-o", "x"}, false}, // several -s need a -v
        {{"-v", "v.avi", "-s", "1.srt", "-s", "2.srt", "-o", "x"}, true},
        {{"-x", "p.xml"}, true},                               // menu construction needs no track
        {{"-x", "p.xml", "-r", "a.avi", "-v", "v.avi"}, true}, // ignored later, not refused
        {{"-r", "a.avi", "-o", "out", "-h"}, false},
        {{"--help", "-r", "a.avi", "-o", "out"}, false},
        {{"-x", "p.xml", "-h"}, false},
        {{"-r", "a.avi", "-o"}, true}, // -o seen; its missing value is found later
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"kovamux"};
        std::string joined;
        for (const char* w : c.words) {
            args.emplace_back(w);
            joined += std::string(w) + " ";
        }
        // The joined words tell which row failed, and EXPECT lets the remaining rows run.
        EXPECT_EQ(parseCommandLine(args).acceptable, c.acceptable) << joined;
    }
}

// Mixes short and long spellings in one line and gives some options twice, to show which of them
// collect their values and which keep the last.
TEST(CommandLineParse, EveryOptionLandsInItsField)
{
    CommandLine line = parse({"-v",     "(Video)", "v.avi",      "-a",     "(Audio-en-US;02)", "#2",
                              "o-250",  "a.avi",   "-a",         "b.mp3",  "--subtitle",       "#1",
                              "s.idx",  "-j",      "j1.avi",     "--join", "j2.kova",          "-t",
                              "t1",     "--temp",  "t2",         "-x",     "p1.xml",           "--xml",
                              "p2.xml", "-c",      "--menumode", "-o",     "out.avi"});
    EXPECT_TRUE(line.acceptable);
    // The 29 words above and the program name.
    EXPECT_EQ(line.argumentCount, 30);
    // Equal to the argument count when the parser has walked the whole line; a help option leaves
    // it short of that.
    EXPECT_EQ(line.currentIndex, 30);
    EXPECT_EQ(line.outputPath, "out.avi");
    ASSERT_EQ(line.video.size(), 1u);
    EXPECT_EQ(line.video[0].file, "v.avi");
    EXPECT_EQ(line.video[0].streamName, "Video");
    ASSERT_EQ(line.audio.size(), 2u);
    EXPECT_EQ(line.audio[0].file, "a.avi");
    // The first hyphen gets a space on each side, the one inside en-US stays as typed.
    EXPECT_EQ(line.audio[0].streamName, "Audio - en-US;02");
    EXPECT_EQ(line.audio[0].track, 2);
    EXPECT_EQ(line.audio[0].offset, -250);
    EXPECT_EQ(line.audio[1].file, "b.mp3");
    EXPECT_EQ(line.audio[1].streamName, "");
    // -1 means that no track number was given, while an offset that was not given is 0. The values
    // of the first -a do not carry over to the second.
    EXPECT_EQ(line.audio[1].track, -1);
    EXPECT_EQ(line.audio[1].offset, 0);
    ASSERT_EQ(line.subtitles.size(), 1u);
    EXPECT_EQ(line.subtitles[0].file, "s.idx");
    EXPECT_EQ(line.subtitles[0].track, 1);
    // Joins add up in the order given, under either spelling. The temporary directory and the
    // project path below hold one value each, so t2 replaces t1 and p2.xml replaces p1.xml.
    EXPECT_EQ(line.joins, (std::vector<std::string>{"j1.avi", "j2.kova"}));
    EXPECT_EQ(line.tempDirectory, "t2");
    EXPECT_EQ(line.projectPath, "p2.xml");
    EXPECT_TRUE(line.concatenate);
    EXPECT_TRUE(line.menuMode);
}

// One argument after -a / -s / -v and where it ends up.
struct TrackArgCase {
    const char* option;
    const char* argument;
    // Stays -1 unless the argument was read as a track number.
    std::int32_t track;
    std::int32_t offset;
    // Empty when the argument was used up as a track number or an offset; otherwise the argument
    // itself, unchanged.
    const char* file;
};

// An argument counts as an offset or a track number if the whole of it has that form: o, an
// optional sign and digits, or # and digits. Anything left over makes it a file name, so o12 would
// be an offset but o12.mp3 is a file. An offset too large for 32 bits is held at the limit instead
// of wrapping: o99999999999 gives 2147483647.
TEST(CommandLineParse, TrackNumbersOffsetsAndFileNames)
{
    const TrackArgCase cases[] = {
        {"-a", "o250", -1, 250, ""},
        {"-a", "o-250", -1, -250, ""},
        {"-a", "o+7", -1, 7, ""},
        {"-a", "o5000", -1, 5000, ""},           // range is the driver's business
        {"-a", "o99999999999", -1, INT_MAX, ""}, // held at the end of the range
        {"-a", "o-99999999999", -1, INT_MIN, ""},
        {"-a", "orchestra.mp3", -1, 0, "orchestra.mp3"}, // a file, not an offset
        {"-a", "o12.mp3", -1, 0, "o12.mp3"},
        {"-a", "o", -1, 0, "o"},
        {"-a", "#2", 2, 0, ""},
        {"-a", "#02", 2, 0, ""},
        {"-a", "#1.mp3", -1, 0, "#1.mp3"},
        {"-a", "#-1", -1, 0, "#-1"}, // track numbers take no sign
        {"-a", "#", -1, 0, "#"},
        {"-s", "#3", 3, 0, ""},
        {"-s", "#3.srt", -1, 0, "#3.srt"},
        {"-s", "o250", -1, 0, "o250"}, // subtitles have no offset
        {"-v", "#2", -1, 0, "#2"},     // nor a video track number
    };
    for (const auto& c : cases) {
        // The -o after the argument ends the track option, and the check of the output path below
        // shows that it was not swallowed.
        CommandLine line = parse({c.option, c.argument, "-o", "out"});
        std::string what = std::string(c.option) + " " + c.argument;
        // Subtitle rows are judged by track and file: o250 after -s has to come out as a file
        // name, which shows that it was not read as an offset.
        if (std::string(c.option) == "-s") {
            ASSERT_EQ(line.subtitles.size(), 1u) << what;
            EXPECT_EQ(line.subtitles[0].track, c.track) << what;
            EXPECT_EQ(line.subtitles[0].file, c.file) << what;
        } else {
            const auto& list = std::string(c.option) == "-a" ? line.audio : line.video;
            // ASSERT and not EXPECT, since list[0] on an empty list would be undefined behaviour.
            ASSERT_EQ(list.size(), 1u) << what;
            EXPECT_EQ(list[0].track, c.track) << what;
            EXPECT_EQ(list[0].offset, c.offset) << what;
            EXPECT_EQ(list[0].file, c.file) << what;
        }
        EXPECT_EQ(line.outputPath, "out") << what;
    }
}

// One track option may take several arguments, each sorted by its form. orchestra.mp3 comes after
// a real offset and also begins with o, but is still the file. Each -a opens an entry of its own.
TEST(CommandLineParse, OffsetTrackAndFileTogether)
{
    CommandLine line = parse({"-a", "o250", "orchestra.mp3", "-a", "#2", "b.avi", "-o", "out"});
    ASSERT_EQ(line.audio.size(), 2u);
    EXPECT_EQ(line.audio[0].offset, 250);
    EXPECT_EQ(line.audio[0].file, "orchestra.mp3");
    EXPECT_EQ(line.audio[1].track, 2);
    EXPECT_EQ(line.audio[1].file, "b.avi");
}

// Two files after one -a make one entry that holds the second file, not two entries. An -a with
// nothing but an offset still makes an entry, with an empty file name, so code that walks the list
// has to be ready for an entry without a file.
TEST(CommandLineParse, LaterFileReplacesEarlierAndSpecWithoutFileIsKept)
{
    CommandLine line = parse({"-a", "a.mp3", "b.mp3", "-a", "o100", "-o", "out"});
    ASSERT_EQ(line.audio.size(), 2u);
    EXPECT_EQ(line.audio[0].file, "b.mp3");
    EXPECT_EQ(line.audio[1].file, "");
    EXPECT_EQ(line.audio[1].offset, 100);
}

struct StreamNameArgCase {
    std::vector<const char*> words; // the arguments after -a, before -o
    // The name without its parentheses, or empty if the closing one never came.
    const char* streamName;
    const char* file;
};

// A name split over several arguments is put together without spaces up to the closing
// parenthesis: (Audio, -en-US and ;02) give Audio-en-US;02, and widening the first hyphen gives
// Audio - en-US;02. The widening adds its spaces whatever is there already, so a name typed with
// one space on each side ends up with two. A name that is never closed takes in the words after
// it: in the row with (Audio and x.avi the file is lost as well, while a file given before the
// parenthesis is kept.
TEST(CommandLineParse, StreamNameDataIsJoinedAndWidened)
{
    const StreamNameArgCase cases[] = {
        {{"(Audio-en-US;02)", "x.avi"}, "Audio - en-US;02", "x.avi"},
        {{"(Audio", "-en-US;02)", "x.avi"}, "Audio - en-US;02", "x.avi"}, // split at the hyphen
        {{"(Audio-en", "-US;02)", "x.avi"}, "Audio - en-US;02", "x.avi"},
        {{"(Audio", "-en-US", ";02)", "x.avi"}, "Audio - en-US;02", "x.avi"},
        {{"(Audio - en;02)", "x.avi"}, "Audio  -  en;02", "x.avi"}, // typed with spaces
        {{"(Video)", "x.avi"}, "Video", "x.avi"},
        {{"(-Audio)", "x.avi"}, "-Audio", "x.avi"}, // a leading hyphen stays
        {{"x.avi", "(Audio-en"}, "", "x.avi"},      // never closed: dropped
        {{"(Audio", "x.avi"}, "", ""},
        {{"(A)", "(Audio-fr;01)", "x.avi"}, "Audio - fr;01", "x.avi"}, // the last one counts
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"kovamux", "-a"};
        std::string joined;
        for (const char* w : c.words) {
            args.emplace_back(w);
            joined += std::string(w) + " ";
        }
        args.emplace_back("-o");
        args.emplace_back("out");
        CommandLine line = parseCommandLine(args);
        // The option makes its entry even if the name is dropped and no file is left.
        ASSERT_EQ(line.audio.size(), 1u) << joined;
        EXPECT_EQ(line.audio[0].streamName, c.streamName) << joined;
        EXPECT_EQ(line.audio[0].file, c.file) << joined;
    }
}

// Each track option collects arguments until the next option begins, and its entry goes to the
// list of its own kind, so the order of -v, -s and -a on the line does not mix them up.
TEST(CommandLineParse, TrackOptionStopsAtNextOption)
{
    CommandLine line = parse({"-v", "v.avi", "-s", "(Subtitle-en;02)", "#1", "s.srt", "-a", "a.mp3", "-o", "out"});
    ASSERT_EQ(line.video.size(), 1u);
    EXPECT_EQ(line.video[0].file, "v.avi");
    ASSERT_EQ(line.subtitles.size(), 1u);
    EXPECT_EQ(line.subtitles[0].streamName, "Subtitle - en;02");
    EXPECT_EQ(line.subtitles[0].file, "s.srt");
    ASSERT_EQ(line.audio.size(), 1u);
    EXPECT_EQ(line.audio[0].file, "a.mp3");
    EXPECT_EQ(line.outputPath, "out");
}

// An option at the very end has no value to take. For -j nothing is added to the joins, and the
// values read before it stay. For -o the parser records that it was seen but leaves the path
// empty, so outputSeen alone does not prove that there is a path to write to.
TEST(CommandLineParse, ValueOptionsAtTheEndStoreNothing)
{
    CommandLine line = parse({"-r", "a.avi", "-x", "p.xml", "-t", "tmp", "-j"});
    EXPECT_EQ(line.projectPath, "p.xml");
    EXPECT_TRUE(line.joins.empty());
    line = parse({"-r", "a.avi", "-o"});
    EXPECT_TRUE(line.outputSeen);
    EXPECT_EQ(line.outputPath, "");
}

TEST(CommandLineParse, HeaderMenuBackgroundGoesWithTheProject)
{
    for (const char* option : {"-b", "--header-menu"}) {
        SCOPED_TRACE(option);
        // The option stands once before -o and once after it, so the test also shows that its
        // value does not disturb the options around it.
        CommandLine line = parse({"-x", "p.xml", "-t", "tmp", option, "first.avi", "-o", "out", option, "bg.avi"});
        EXPECT_TRUE(line.acceptable);
        EXPECT_EQ(line.headerMenuBackground, "bg.avi"); // the last one wins
        EXPECT_EQ(line.projectPath, "p.xml");
        EXPECT_EQ(line.outputPath, "out");
    }
    // It is not an input of a title: it neither makes a line acceptable nor
    // joins the arguments of a track option.
    EXPECT_FALSE(parse({"-b", "bg.avi", "-o", "out"}).acceptable);
    CommandLine line = parse({"-v", "v.avi", "-b", "bg.avi", "-o", "out"});
    EXPECT_TRUE(line.acceptable);
    ASSERT_EQ(line.video.size(), 1u);
    EXPECT_EQ(line.video[0].file, "v.avi");
    EXPECT_EQ(line.headerMenuBackground, "bg.avi");
    // Without a value the background stays empty, as with the other options that end a line.
    EXPECT_EQ(parse({"-x", "p.xml", "-b"}).headerMenuBackground, "");
}

// The parser gives up at -h and leaves the rest unread, so the output path stays empty although -o
// follows. The words are kovamux at 0, -r at 1, a.avi at 2 and -h at 3; the index of 4 is the one
// just past -h.
TEST(CommandLineParse, HelpStopsAtOnce)
{
    CommandLine line = parse({"-r", "a.avi", "-h", "-o", "out"});
    EXPECT_FALSE(line.acceptable);
    EXPECT_TRUE(line.helpRequested);
    EXPECT_EQ(line.currentIndex, 4);
    EXPECT_EQ(line.outputPath, "");
}

} // namespace

// A value that is out of range, not a number or replaced by the next option leaves the setting at
// 0 and puts a message in problem. The transcode flag stays set all the same, so it does not tell
// whether the line can be used.
TEST(CommandLineParse, TranscodeAndItsVideoSettings)
{
    struct Case {
        std::vector<std::string> args;
        bool transcode;
        // 0 stands for not given, which the accepted range from 2 to 31 leaves free. The bit rate
        // uses 0 the same way, below its minimum of 100.
        int quality;
        int bitrate;
        std::string problem;
    };
    const Case cases[] = {
        {{"-T", "-r", "in.mp4", "-o", "out"}, true, 0, 0, ""},
        {{"--transcode", "--video-quality", "6", "-r", "in.mkv", "-o", "out"}, true, 6, 0, ""},
        {{"--transcode", "--video-bitrate", "1500", "-v", "in.mkv", "-o", "out"}, true, 0, 1500, ""},
        {{"-r", "in.avi", "-o", "out"}, false, 0, 0, ""},
        {{"-T", "--video-quality", "40", "-r", "in.mp4", "-o", "out"},
         true,
         0,
         0,
         "--video-quality takes a quantizer from 2 to 31"},
        {{"-T", "--video-quality", "-r", "in.mp4", "-o", "out"},
         true,
         0,
         0,
         "--video-quality takes a quantizer from 2 to 31"},
        {{"-T", "--video-bitrate", "fast", "-r", "in.mp4", "-o", "out"},
         true,
         0,
         0,
         "--video-bitrate takes kbit/s from 100 to 20000"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"kovamux"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLine line = parseCommandLine(args);
        // Takes the second word as the label, so a row needs at least two.
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(line.transcode, c.transcode);
        EXPECT_EQ(line.videoQuality, c.quality);
        EXPECT_EQ(line.videoBitrate, c.bitrate);
        EXPECT_EQ(line.problem, c.problem);
        EXPECT_EQ(line.acceptable, c.problem.empty());
    }
}

// The profile is home until a known name replaces it, and a refused name leaves it so. Names are
// case-sensitive: Home is refused. Unlike -o, a --player-profile at the end of the line without
// its value is a problem at once.
TEST(CommandLineParse, PlayerProfileAndReencoding)
{
    struct Case {
        std::vector<std::string> args;
        std::string profile;
        bool reencode;
        std::string problem;
    };
    const Case cases[] = {
        {{"-T", "-r", "in.mp4", "-o", "out"}, "home", false, ""},
        {{"-T", "--player-profile", "portable", "-r", "in.mp4", "-o", "out"}, "portable", false, ""},
        {{"-T", "--player-profile", "none", "--reencode-video", "-r", "in.avi", "-o", "out"}, "none", true, ""},
        {{"-T", "--player-profile", "Home", "-r", "in.mp4", "-o", "out"},
         "home",
         false,
         "--player-profile takes home, portable or none"},
        {{"-T", "-r", "in.mp4", "-o", "out", "--player-profile"},
         "home",
         false,
         "--player-profile takes home, portable or none"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"kovamux"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLine line = parseCommandLine(args);
        // Every row needs three words or more for this label.
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        EXPECT_EQ(line.playerProfile, c.profile);
        EXPECT_EQ(line.reencodeVideo, c.reencode);
        EXPECT_EQ(line.problem, c.problem);
        EXPECT_EQ(line.acceptable, c.problem.empty());
    }
}

// The option table: each option has one row, each name leads to its own
// row (a name given twice would leave the later row unreachable), and every
// option that the usage or --help shows has its help there.
TEST(OptionTable, EveryNameReachesItsOwnRow)
{
    std::set<std::string_view> names;
    // The size check after the loop relies on None being 0 and on the values after it having no
    // gaps, so that the number of the last one equals the count of the others: with None at 0 and
    // three options, the last is 3. An option added behind ProgressLines has to take its place in
    // that check.
    std::set<Option> options;
    for (const OptionRow& row : optionRows()) {
        SCOPED_TRACE(row.names[0]);
        EXPECT_TRUE(options.insert(row.option).second);
        // The first name is required; the other name slots of a row may be empty and are skipped
        // below.
        EXPECT_FALSE(row.names[0].empty());
        std::vector<std::string_view> all(row.names.begin(), row.names.end());
        all.insert(all.end(), row.aliases.begin(), row.aliases.end());
        for (std::string_view name : all) {
            if (name.empty()) continue;
            // The set spans all rows, so a name used as an alias in one row and as a main name in
            // another is caught too.
            EXPECT_TRUE(names.insert(name).second) << name;
            EXPECT_EQ(matchOption(name), row.option) << name;
        }
        if (row.shown != OptionShown::Hidden) {
            EXPECT_FALSE(row.help.empty());
        }
    }
    // Every value but None, the last being ProgressLines.
    EXPECT_EQ(options.size(), static_cast<std::size_t>(Option::ProgressLines));
    // Near misses that must not match. The empty string matters because rows have empty name slots
    // that a plain comparison would find. The others show that case counts, that a longer word
    // does not match by its beginning, and that a value cannot be tied on with an equals sign.
    for (const char* none : {"", "-", "--", "-O", "--Help", "-remuxx", "--outfile="})
        EXPECT_EQ(matchOption(none), Option::None) << none;
}

// Sizes are counted in steps of 1024, and the suffix may be in lower case: 1.5k is 1.5 * 1024 =
// 1536. A result with a fraction is rounded, so 4.37 * 1073741824 = 4692251770.88 gives
// 4692251771. Without a suffix a fraction is refused, as are a sign, a missing leading digit and a
// second suffix letter.
TEST(CommandLineParse, TargetSizeAndTwoPasses)
{
    const std::string sizeProblem =
        "--target-size takes a size in bytes, or with K, M or G (1024 bytes, 1024 K, 1024 M): 700M, 4.37G";
    struct Case {
        std::vector<std::string> args;
        // 64 bits wide, as 4.37G is already past the 32-bit range. A size of 0 is refused as
        // input, which leaves 0 to mean that none was given.
        std::int64_t bytes;
        bool twoPass;
        std::string problem;
    };
    const Case cases[] = {
        {{"--target-size", "700M"}, 700ll << 20, false, ""},
        {{"--target-size", "4.37G"}, 4692251771ll, false, ""},
        {{"--target-size", "1.5k"}, 1536, false, ""},
        {{"--target-size", "123456"}, 123456, false, ""},
        {{"--target-size", "700MB"}, 0, false, sizeProblem},
        {{"--target-size", "1.5"}, 0, false, sizeProblem}, // a fraction of a byte
        {{"--target-size", "-5M"}, 0, false, sizeProblem},
        {{"--target-size", ".5G"}, 0, false, sizeProblem},
        {{"--target-size", "0"}, 0, false, sizeProblem},
        {{"--target-size", "5M", "--two-pass"}, 5ll << 20, true, ""},
        {{"--two-pass", "--video-bitrate", "900"}, 0, true, ""},
        {{"--two-pass"}, 0, true, "--two-pass goes with --video-bitrate (a --target-size always takes two passes)"},
        {{"--target-size", "5M", "--video-bitrate", "900"},
         5ll << 20,
         false,
         "--target-size works out the video's bit rate itself: give it or --video-bitrate, not both"},
    };
    for (const Case& c : cases) {
        // This beginning is acceptable by itself, so the words a row adds decide the outcome.
        std::vector<std::string> args{"kovamux", "-T", "-r", "in.mp4", "-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLine line = parseCommandLine(args);
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(line.targetSize, c.bytes);
        // Records whether --two-pass was given, not how many passes will run. A target size alone
        // leaves it false although the message above says that it always takes two, so code that
        // chooses the passes has to look at targetSize as well.
        EXPECT_EQ(line.twoPass, c.twoPass);
        EXPECT_EQ(line.problem, c.problem);
        // Conflicting options keep the values read from them, so this flag or the problem text has
        // to be checked before the fields are used.
        EXPECT_EQ(line.acceptable, c.problem.empty());
    }
}
