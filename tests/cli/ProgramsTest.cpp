// The programs as a user meets them on the command line: help, version,
// unknown options and misuse, the output's folder checked before any work,
// the progress shown on a terminal and to programs that drive kovamux, quiet
// runs, and kmfcheck's JSON.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace kova;

namespace {

struct Program {
    std::string name;
    std::string path;
    std::string usageStart;                 // how its usage begins
    int usageExit;                          // exit code of a refused command line
    std::vector<std::string> otherwiseGood; // arguments it would accept, for the unknown option
};

std::vector<Program> programs()
{
    std::vector<Program> list = {
        {"kovamux",
         KOVAMUX_BIN,
         "KovaMux.exe version 6.1 build 36\nUsage: kovamux ",
         255,
         {"-r", "a.avi", "-o", "out"}},
        {"kmfcheck", KMFCHECK_BIN, "Usage: kmfcheck ", 1, {"file.kova"}},
        {"kmfmodel", KMFMODEL_BIN, "Usage: kmfmodel ", 2, {"file.kova"}},
        {"kvsb2png", KVSB2PNG_BIN, "usage: kvsb2png ", 2, {"file.avi"}},
        {"kmfpreview", KMFPREVIEW_BIN, "Usage: kmfpreview ", 2, {"file.kova", "-o", "preview"}},
    };
#ifdef CLIPMILL_BIN
    list.push_back({"clipmill", CLIPMILL_BIN, "Usage: clipmill ", 2, {}});
#endif
    return list;
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

TEST(Programs, HelpVersionAndUnknownOptions)
{
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        for (const char* help : {"-h", "--help"}) {
            const test::ProcessResult r = test::runProgram(p.path, {help});
            EXPECT_EQ(r.exitCode, 0) << help;
            EXPECT_TRUE(startsWith(r.output, p.usageStart)) << r.output;
        }
        const test::ProcessResult version = test::runProgram(p.path, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.output, p.name + " version 6.1 build 36\n");

        std::vector<std::string> args = p.otherwiseGood;
        args.push_back("--frobnicate");
        const test::ProcessResult unknown = test::runProgram(p.path, args);
        EXPECT_EQ(unknown.exitCode, p.usageExit);
        EXPECT_TRUE(startsWith(unknown.output, "ERROR: unknown option '--frobnicate'\n" + p.usageStart))
            << unknown.output;
    }
}

// Misuse of the small programs: the rule first, then the usage.
TEST(Programs, MisuseSaysWhichRuleItBroke)
{
    const struct {
        std::string path;
        std::vector<std::string> args;
        int exitCode;
        std::string start;
    } cases[] = {
        {KOVAMUX_BIN,
         {"-r", "a.avi", "-v", "v.avi", "-o", "out"},
         255,
         "ERROR: -r takes all tracks of its file and cannot be used together with -v, -a or -s\n"},
        {KOVAMUX_BIN, {"-r", "a.avi"}, 255, "ERROR: no output: name it with -o\n"},
        {KOVAMUX_BIN, {"-r", "a.avi", "-o", "a", "-o", "b"}, 255, "ERROR: a second -o: name it once\n"},
        {KOVAMUX_BIN, {"-v", "v.avi", "--joins", "b.avi", "-o", "out"}, 255, "ERROR: unknown option '--joins'\n"},
        {KMFCHECK_BIN, {"--json"}, 1, "ERROR: name a file to check\nUsage: kmfcheck "},
        {KMFMODEL_BIN, {"a.xml", "b.xml"}, 2, "ERROR: name one file only\nUsage: kmfmodel "},
        {KVSB2PNG_BIN, {"a.avi", "folder", "third"}, 2, "ERROR: too many names: 'third' is a third\nusage: kvsb2png "},
        {KVSB2PNG_BIN, {"-d"}, 2, "ERROR: name an input file\nusage: kvsb2png "},
        {KMFPREVIEW_BIN, {"a.kova"}, 2, "ERROR: name the folder to write into with -o\nUsage: kmfpreview "},
        {KMFPREVIEW_BIN, {"-o", "dir"}, 2, "ERROR: name the interactive media file to preview\nUsage: kmfpreview "},
        {KMFPREVIEW_BIN,
         {"a.kova", "b.kova", "-o", "dir"},
         2,
         "ERROR: name one file only: 'b.kova' is a second\nUsage: kmfpreview "},
        {KMFPREVIEW_BIN, {"a.kova", "-o"}, 2, "ERROR: -o needs a folder after it\nUsage: kmfpreview "},
        {KMFPREVIEW_BIN, {"a.kova", "-o", "x", "--output", "y"}, 2, "ERROR: give -o once\nUsage: kmfpreview "},
    };
    for (const auto& c : cases) {
        const test::ProcessResult r = test::runProgram(c.path, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.start;
        EXPECT_TRUE(startsWith(r.output, c.start)) << r.output;
    }
}

// Runs kovamux as another user when the tests run as root, so that folder
// permissions apply; that user runs a copy in `dir`, since the build folder
// may be closed to it.
test::ProcessResult runUnprivileged(const test::ScratchDir& dir, const std::vector<std::string>& args)
{
    if (::geteuid() != 0) return test::runProgram(KOVAMUX_BIN, args);
    const std::string copy = dir.file("kovamux");
    if (!std::filesystem::exists(copy)) {
        std::filesystem::copy_file(KOVAMUX_BIN, copy);
        ::chmod(copy.c_str(), 0755);
    }
    std::vector<std::string> line = {"--reuid=65534", "--regid=65534", "--clear-groups", copy};
    line.insert(line.end(), args.begin(), args.end());
    return test::runProgram("setpriv", line);
}

// The output's folder is checked before any input is read: a missing,
// read-only or not-a-folder one is refused at once, with the cause, for
// titles and menu builds alike; no temporary file is left and the menu
// build's work folder stays untouched.
TEST(Programs, OutputFolderCheckedBeforeAnyWork)
{
    test::ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string input = dir.file("in.avi");
    std::filesystem::copy_file(test::mediaFixture("av_xvid_mp3.avi"), input);
    ::chmod(input.c_str(), 0644);
    std::filesystem::create_directory(dir.file("readonly"));
    ::chmod(dir.file("readonly").c_str(), 0555);
    test::writeWholeFile(dir.file("afile"), {'x'});
    const std::string project = test::fixture("../../examples/project.xml");

    const struct {
        std::string output;
        std::string cause;
    } outputs[] = {
        {dir.file("missing/out.kova"), "The folder " + dir.file("missing") + " of the output " +
                                           dir.file("missing/out.kova") +
                                           " does not exist: create it, or name an output in a folder that exists\n"},
        {dir.file("readonly/out.kova"),
         "The folder " + dir.file("readonly") + " of the output " + dir.file("readonly/out.kova") +
             " cannot be written: Permission denied; choose another folder or change its permissions\n"},
        {dir.file("afile/out.kova"),
         "The output " + dir.file("afile/out.kova") + " cannot be made: " + dir.file("afile") + " is not a folder\n"},
    };
    for (const auto& o : outputs) {
        const std::string work = dir.file("work");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-r", input, "-o", o.output}, {"-x", project, "-t", work, "-o", o.output}}) {
            SCOPED_TRACE(args[0] + " " + o.output);
            const test::ProcessResult r = runUnprivileged(dir, args);
            EXPECT_EQ(r.exitCode, 5);
            EXPECT_EQ(r.output, "\nERROR: KOVAMUX_OPEN_FAILUREFile: " + o.output + " \n\n" + o.cause);
            EXPECT_FALSE(std::filesystem::exists(work)) << "the menu build started its work";
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("readonly")));
}

// Runs kovamux on a pseudo-terminal in `workDir` and returns all it wrote.
std::string runOnTerminal(const std::vector<std::string>& args, const std::string& workDir, int& exitCode)
{
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (::chdir(workDir.c_str()) != 0) ::_exit(127);
        std::vector<std::string> copy = args;
        std::string program = KOVAMUX_BIN;
        std::vector<char*> argv{program.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed the terminal
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return output;
}

TEST(Progress, StatusLineOnATerminalRisesTo100AndEndsWithASummary)
{
    test::ScratchDir dir;
    std::filesystem::copy_file(test::mediaFixture("av_xvid_mp3.avi"), dir.file("in.avi"));
    int code = -1;
    const std::string output =
        runOnTerminal({"-v", "in.avi", "-a", "in.avi", "-j", "in.avi", "-o", "out.kova"}, dir.path().string(), code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output.find("Muxing"), std::string::npos) << "the spinner is not drawn on a terminal";

    // Every redraw starts with '\r' and gives the percentage first.
    const std::regex status(R"(\r\s*(\d+)% +[0-9.]+ [KMG]?B written)");
    std::vector<int> percents;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), status); it != std::sregex_iterator(); ++it)
        percents.push_back(std::stoi((*it)[1].str()));
    ASSERT_FALSE(percents.empty()) << output;
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
    EXPECT_EQ(percents.back(), 100);

    const std::regex summary(R"(\nWrote out\.kova: [0-9.]+ [KMG]?B, 2 tracks, 0:1[12] long, in [0-9.]+ s\r?\n$)");
    EXPECT_TRUE(std::regex_search(output, summary)) << output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.kova")));
}

// A conversion's status line says how fast it goes against real time, as
// "12.4x" after the time left; a title read as it is says nothing of it.
TEST(Progress, AConversionShowsItsSpeedAgainstRealTime)
{
    test::ScratchDir dir;
    const test::ProcessResult made = test::runProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=20",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", dir.file("in.mp4")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::regex speed(R"(\r\s*\d+% +[0-9.]+ [KMG]?B written.*  ([0-9]+\.[0-9])x)");
    int code = -1;
    const std::string converted =
        runOnTerminal({"--transcode", "-r", "in.mp4", "-o", "out.kova"}, dir.path().string(), code);
    ASSERT_EQ(code, 0) << converted;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(converted, m, speed)) << converted;
    EXPECT_GT(std::stod(m[1].str()), 0.0);

    std::filesystem::copy_file(test::mediaFixture("av_xvid_mp3.avi"), dir.file("copy.avi"));
    const std::string copied = runOnTerminal({"-r", "copy.avi", "-o", "copy.kova"}, dir.path().string(), code);
    ASSERT_EQ(code, 0) << copied;
    EXPECT_FALSE(std::regex_search(copied, std::regex(R"([0-9]\.[0-9]x)"))) << copied;
}

// Through a pipe the console output is what it always was, spinner
// included (pinned).
TEST(Progress, PipedOutputIsUnchanged)
{
    test::ScratchDir dir;
    std::filesystem::copy_file(test::mediaFixture("av_xvid_mp3.avi"), dir.file("in.avi"));
    const test::ProcessResult r = test::runKovaMux({"-r", "in.avi", "-o", "out.kova"}, dir.path().string());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(test::sha256Hex(std::vector<std::uint8_t>(r.output.begin(), r.output.end())),
              "5cd54918225e3663518775b9e600df97508532cd86357b398d3cc13d1e0434f2")
        << r.output;
}

// --progress-lines: each whole percent once, in order, over the input and
// its join, the last with the bytes written and no time left.
TEST(Progress, ProgressLinesCountAcrossJoins)
{
    test::ScratchDir dir;
    std::filesystem::copy_file(test::mediaFixture("av_xvid_mp3.avi"), dir.file("in.avi"));
    const test::ProcessResult r = test::runKovaMux(
        {"--progress-lines", "-v", "in.avi", "-a", "in.avi", "-j", "in.avi", "-o", "out.kova"}, dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Muxing"), std::string::npos);

    std::vector<int> percents;
    std::vector<unsigned long long> bytes;
    std::istringstream lines(r.output);
    std::string line;
    const std::regex form(R"(PROGRESS (\d+) (\d+) (\d+))");
    while (std::getline(lines, line)) {
        if (!startsWith(line, "PROGRESS")) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        percents.push_back(std::stoi(m[1].str()));
        bytes.push_back(std::stoull(m[2].str()));
    }
    ASSERT_EQ(percents.size(), 101u) << r.output;
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(percents[static_cast<std::size_t>(i)], i);
    for (std::size_t i = 1; i < bytes.size(); ++i) EXPECT_LE(bytes[i - 1], bytes[i]);
    // Half the frames, about half the bytes: the join is counted from the start.
    EXPECT_GT(bytes[50] * 10, bytes[100] * 4);
    EXPECT_LT(bytes[50] * 10, bytes[100] * 6);
    EXPECT_NE(r.output.find("\nPROGRESS 100 " + std::to_string(bytes[100]) + " 0\n"), std::string::npos);
}

// -q: nothing on a good run; warnings and errors still say their piece.
TEST(Progress, QuietPrintsOnlyWarningsAndErrors)
{
    test::ScratchDir dir;
    std::filesystem::copy_file(test::mediaFixture("av_xvid_mp3.avi"), dir.file("in.avi"));
    const test::ProcessResult good = test::runKovaMux({"-q", "-r", "in.avi", "-o", "out.kova"}, dir.path().string());
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.output, "");

    const test::ProcessResult warned =
        test::runKovaMux({"--quiet", "-r", "in.avi", "-o", "out2.kova", "stray.avi"}, dir.path().string());
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.output,
              "WARNING: KOVAMUX_WARNINGNo option takes the argument 'stray.avi', it will be ignored.\n\n");

    const test::ProcessResult failed =
        test::runKovaMux({"-q", "-r", "missing.avi", "-o", "out3.kova"}, dir.path().string());
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(startsWith(failed.output, "ERROR: ")) << failed.output;
    EXPECT_NE(failed.output.find("missing.avi"), std::string::npos) << failed.output;
}

// kmfcheck --json: the eighteen tests of each file, read back as JSON, and
// the exit code of the text form.
TEST(KmfcheckJson, ResultsParseBackWithTheSameExitCode)
{
    test::ScratchDir dir;
    std::filesystem::copy_file(test::mediaFixture("av_xvid_mp3.avi"), dir.file("in.avi"));
    ASSERT_EQ(test::runKovaMux({"-r", "in.avi", "-o", "out.kova"}, dir.path().string()).exitCode, 0);

    for (const std::string& file : {dir.file("out.kova"), dir.file("in.avi"), dir.file("missing.kova")}) {
        SCOPED_TRACE(file);
        const test::ProcessResult text = test::runProgram(KMFCHECK_BIN, {file});
        const test::ProcessResult json = test::runProgram(KMFCHECK_BIN, {"--json", file});
        EXPECT_EQ(json.exitCode, text.exitCode);
        const nlohmann::json result = nlohmann::json::parse(json.output);
        EXPECT_EQ(result.at("file"), file);
        EXPECT_EQ(result.at("passed").get<bool>(), text.exitCode == 0);
        const nlohmann::json& tests = result.at("tests");
        if (!result.at("opened").get<bool>()) {
            EXPECT_TRUE(tests.empty());
            continue;
        }
        ASSERT_EQ(tests.size(), 18u);
        int failed = 0;
        for (const nlohmann::json& t : tests) {
            EXPECT_FALSE(t.at("name").get<std::string>().empty());
            bool error = false;
            for (const nlohmann::json& m : t.at("messages")) {
                EXPECT_TRUE(m.at("code").is_number_integer());
                EXPECT_TRUE(m.at("offset").is_null() || m.at("offset").is_number_unsigned());
                error = error || m.at("status") == "error";
                // Each test prints as "[code] text" in the text form.
                if (m.at("code").get<int>() != 0) {
                    EXPECT_NE(text.output.find("[" + std::to_string(m.at("code").get<int>()) + "] " +
                                               m.at("text").get<std::string>()),
                              std::string::npos);
                }
            }
            EXPECT_EQ(t.at("passed").get<bool>(), !error);
            if (error) ++failed;
        }
        EXPECT_EQ(result.at("failedTests").get<int>(), failed);
    }
}

} // namespace
