// A run that fails, is stopped or is given the wrong files never costs the
// user a file: titles are published only when complete, a signal stops the
// run and removes what it wrote, an output that is an input is refused, two
// runs never write one output, and inputs that are not files are refused
// without waiting. The kovamux program runs as a child process; signals are
// sent once its temporary output has passed a given size.
#include "avi/PendingOutput.h"
#include "cli/ProgressDisplay.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// --- running kovamux in the background -------------------------------------------------------

struct Child {
    pid_t pid = -1;
    std::string log; // its standard output and error
};

// Starts kovamux with its output going to `log`. fileSizeLimit > 0 caps the
// size of any file it writes (a full disk, as far as it can tell); ignored, a
// signal it starts with ignored (as nohup does with SIGHUP).
Child startKovaMux(const std::vector<std::string>& args, const std::string& log, rlim_t fileSizeLimit = 0,
                   int ignored = 0)
{
    Child c;
    c.log = log;
    std::vector<std::string> words{KOVAMUX_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    c.pid = ::fork();
    if (c.pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (ignored != 0) ::signal(ignored, SIG_IGN);
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return c;
}

// Waits until the condition holds, polling; false after a minute or when the
// child has ended without it.
bool waitFor(const std::function<bool()>& condition, pid_t child = -1)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        if (child > 0 && ::waitpid(child, nullptr, WNOHANG | WNOWAIT) == child) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The child's wait status; a child that does not end within a minute is
// killed and the test fails.
int waitChild(pid_t pid)
{
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
        ADD_FAILURE() << "kovamux did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return status;
}

std::string textOf(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = test::readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The last characters of a log, for failure messages.
std::string tailOf(const std::string& log, std::size_t characters = 600)
{
    return log.substr(log.size() > characters ? log.size() - characters : 0);
}

struct Ended {
    int status = 0;
    std::string log;
};

// Runs kovamux to its end (see startKovaMux).
Ended runToEnd(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
{
    ScratchDir logs;
    const Child child = startKovaMux(args, logs.file("log.txt"), fileSizeLimit);
    Ended ended;
    ended.status = waitChild(child.pid);
    ended.log = textOf(child.log);
    return ended;
}

std::int64_t sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::vector<std::string> entriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The largest file of a folder whose name passes the test.
std::int64_t largestIn(const std::string& dir, const std::function<bool(const std::string&)>& take)
{
    std::int64_t largest = -1;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (take(name)) largest = std::max(largest, sizeOf(e.path().string()));
    }
    return largest;
}

const std::vector<std::uint8_t> kOldOutput{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// The folder of an output, with old files of the names given (or none): after
// a run that did not succeed, it holds what it held before, unchanged.
class OutputFolder {
public:
    explicit OutputFolder(std::vector<std::string> oldFiles) : oldFiles_(std::move(oldFiles))
    {
        for (const std::string& name : oldFiles_) test::writeWholeFile(file(name), kOldOutput);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string path() const { return dir_.path().string(); }
    // What the folder holds now is what it must hold after the run.
    void remember() { before_ = entriesOf(path()); }
    void expectAsBefore() const
    {
        EXPECT_EQ(entriesOf(path()), before_);
        for (const std::string& name : oldFiles_) EXPECT_EQ(test::readWholeFile(file(name)), kOldOutput) << name;
    }

private:
    ScratchDir dir_;
    std::vector<std::string> oldFiles_;
    std::vector<std::string> before_;
};

std::vector<std::string> oldFilesIf(bool existing, std::vector<std::string> names)
{
    return existing ? names : std::vector<std::string>{};
}

// A remux input large enough to stop a run half-way: about 160 MiB made by
// the benchmark's input maker, once for all tests.
class SafeOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        inputs_ = new ScratchDir;
        const test::ProcessResult r = test::runProgram(MAKE_REMUX_INPUT_BIN, {bigInput(), "160"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    static void TearDownTestSuite()
    {
        delete inputs_;
        inputs_ = nullptr;
    }
    static std::string bigInput() { return inputs_->file("big.avi"); }

    static ScratchDir* inputs_;
};
ScratchDir* SafeOutput::inputs_ = nullptr;

constexpr std::int64_t kSignalAt = 16 << 20; // bytes of temporary output before the signal

// --- remux: interruption and failure ----------------------------------------------------------

TEST_F(SafeOutput, SignalsStopARemuxAndLeaveNothingBehind)
{
    struct Case {
        int signal;
        const char* name;
        bool existingOutput;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT", false}, {SIGTERM, "SIGTERM", false}, {SIGHUP, "SIGHUP", false},
        {SIGINT, "SIGINT", true},  {SIGTERM, "SIGTERM", true},  {SIGHUP, "SIGHUP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.existingOutput ? " over an existing output" : ""));
        OutputFolder folder(oldFilesIf(c.existingOutput, {"out.avi"}));
        folder.remember();
        const std::string out = folder.file("out.avi");

        ScratchDir logs;
        Child child = startKovaMux({"-r", bigInput(), "-o", out}, logs.file("log.txt"));
        const std::string partial = pendingOutputName(out);
        ASSERT_TRUE(waitFor([&] { return sizeOf(partial) > kSignalAt; }, child.pid)) << textOf(child.log);
        ::kill(child.pid, c.signal);
        const int status = waitChild(child.pid);

        // The shell sees 128 + the signal number: the run ended by that signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << textOf(child.log);
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_NE(textOf(child.log).find(std::string("Interrupted by ") + c.name +
                                         ": the run was stopped and nothing was written to " + out + "\n"),
                  std::string::npos)
            << textOf(child.log).substr(0, 400);
        folder.expectAsBefore();
    }
}

// A conversion stopped by a signal says only that: an input that was not
// read to its end is no file cut short.
TEST_F(SafeOutput, SignalStopsAConversionWithoutCallingTheInputCut)
{
    ScratchDir inputs;
    const std::string input = inputs.file("film.mp4");
    const test::ProcessResult made = test::runProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=60", "-f", "lavfi",
                   "-i", "sine=d=60", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", input});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    OutputFolder folder(oldFilesIf(false, {"out.avi"}));
    folder.remember();
    const std::string out = folder.file("out.avi");
    ScratchDir logs;
    Child child = startKovaMux({"-q", "--transcode", "-r", input, "-o", out}, logs.file("log.txt"));
    ASSERT_TRUE(waitFor([&] { return sizeOf(pendingOutputName(out)) > (256 << 10); }, child.pid)) << textOf(child.log);
    // Held while the signal is sent, so that the run cannot end first.
    ::kill(child.pid, SIGSTOP);
    ::kill(child.pid, SIGTERM);
    ::kill(child.pid, SIGCONT);
    const int status = waitChild(child.pid);
    const std::string log = textOf(child.log);
    ASSERT_TRUE(WIFSIGNALED(status)) << log;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_NE(log.find("Interrupted by SIGTERM: the run was stopped and nothing was written to " + out),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("ended early"), std::string::npos) << log;
    folder.expectAsBefore();
}

// Started under nohup, a run goes on through a hangup and writes its title.
TEST_F(SafeOutput, SignalIgnoredByTheCallerStaysIgnored)
{
    OutputFolder folder({"out.avi"});
    const std::string out = folder.file("out.avi");
    ScratchDir logs;
    Child child = startKovaMux({"-r", bigInput(), "-o", out}, logs.file("log.txt"), 0, SIGHUP);
    ASSERT_TRUE(waitFor([&] { return sizeOf(pendingOutputName(out)) > kSignalAt; }, child.pid));
    ::kill(child.pid, SIGHUP);
    const int status = waitChild(child.pid);
    ASSERT_TRUE(WIFEXITED(status)) << textOf(child.log).substr(0, 400);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(sizeOf(out), sizeOf(bigInput()) * 9 / 10);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"out.avi"});
}

TEST_F(SafeOutput, FailedRemuxKeepsTheOldOutputAndLeavesNoTemporaryFile)
{
    ScratchDir inputs;
    // An input damaged half-way: a chunk there claims more than the file
    // holds, so the reader fails once it reaches it (a file merely cut short
    // is salvaged).
    const std::string cut = inputs.file("cut.avi");
    {
        std::vector<std::uint8_t> bytes = test::readWholeFile(test::mediaFixture("av_kova_mp3.avi"));
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::size_t p = text.find("movi");
        ASSERT_NE(p, std::string_view::npos);
        p += 4;
        while (p < bytes.size() / 2) {
            const std::uint32_t n =
                bytes[p + 4] | bytes[p + 5] << 8 | bytes[p + 6] << 16 | std::uint32_t(bytes[p + 7]) << 24;
            p += 8 + n + (n & 1);
        }
        ASSERT_LT(p + 8, bytes.size());
        for (int i = 0; i < 4; ++i) bytes[p + 4 + i] = std::uint8_t(0x7FFFFFF0u >> (8 * i));
        test::writeWholeFile(cut, bytes);
    }
    struct Case {
        const char* what;
        std::string input;
        rlim_t fileSizeLimit;
        int exitCode;
        std::string cause; // the line after the report
        bool existingOutput;
    };
    const Case cases[] = {
        {"an input damaged half-way", cut, 0, 6, "Reading " + cut + " failed: the file cannot be read", false},
        {"an input damaged half-way", cut, 0, 6, "Reading " + cut + " failed: the file cannot be read", true},
        {"a write that fails (file size limit)", bigInput(), 8 << 20, 8, "Cannot write <out>: File too large", false},
        {"a write that fails (file size limit)", bigInput(), 8 << 20, 8, "Cannot write <out>: File too large", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.existingOutput ? " over an existing output" : ""));
        OutputFolder folder(oldFilesIf(c.existingOutput, {"out.avi"}));
        folder.remember();
        const std::string out = folder.file("out.avi");

        const auto [status, log] = runToEnd({"-r", c.input, "-o", out}, c.fileSizeLimit);
        ASSERT_TRUE(WIFEXITED(status)) << log;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << tailOf(log);
        std::string cause = c.cause;
        if (const std::size_t at = cause.find("<out>"); at != std::string::npos) cause.replace(at, 5, out);
        EXPECT_NE(log.find("while muxing \n\n" + cause + "\n"), std::string::npos) << tailOf(log, 300);
        // Each line of the writer's report of a short write ends (they once
        // ran together into one).
        const std::string shortWrite = "file_write error requested : ";
        for (std::size_t at = log.find(shortWrite); at != std::string::npos; at = log.find(shortWrite, at + 1)) {
            const std::size_t end = log.find_first_not_of("0123456789 wrote:", at + shortWrite.size());
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(log[end], '\n') << log.substr(at, 120);
        }
        folder.expectAsBefore();
    }
}

// --- menu builds: interruption and failure, the -t folder included --------------------------

// The example project, with the video of its second title replaced by the
// large input, so that each stage of the build runs long enough to stop.
std::string copyExampleProject(const std::string& dir, const std::string& bigVideo)
{
    const std::string examples = test::fixture("../../examples");
    fs::copy(examples + "/project.xml", dir + "/project.xml");
    fs::create_directory(dir + "/media");
    for (const auto& e : fs::directory_iterator(examples + "/media"))
        fs::copy(e.path(), dir + "/media/" + e.path().filename().string());
    fs::remove(dir + "/media/video_only.avi");
    fs::create_symlink(bigVideo, dir + "/media/video_only.avi");
    return dir + "/project.xml";
}

TEST_F(SafeOutput, SignalsStopAMenuBuildAndRemoveItsTemporaries)
{
    struct Case {
        int signal;
        const char* name;
        const char* stage; // where the signal is sent
        bool existingOutput;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT", "temporary media", false}, {SIGTERM, "SIGTERM", "temporary media", true},
        {SIGHUP, "SIGHUP", "temporary media", false}, {SIGINT, "SIGINT", "output", true},
        {SIGTERM, "SIGTERM", "output", false},        {SIGHUP, "SIGHUP", "output", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " while writing the " + c.stage +
                     (c.existingOutput ? ", over an existing output" : ""));
        OutputFolder folder(oldFilesIf(c.existingOutput, {"sample.kova", "sample.v1.xml"}));
        const std::string project = copyExampleProject(folder.path(), bigInput());
        const std::string temp = folder.file("work");
        fs::create_directory(temp);
        folder.remember();
        const std::string out = folder.file("sample.kova");

        ScratchDir logs;
        Child child = startKovaMux({"-x", project, "-t", temp, "-o", out}, logs.file("log.txt"));
        const bool outputStage = std::string(c.stage) == "output";
        ASSERT_TRUE(waitFor(
            [&] {
                if (outputStage) return sizeOf(pendingOutputName(out)) > kSignalAt;
                return largestIn(temp, [](const std::string& n) { return n.rfind(".KMT", 0) == 0; }) > kSignalAt;
            },
            child.pid))
            << textOf(child.log).substr(0, 2000);
        ::kill(child.pid, c.signal);
        const int status = waitChild(child.pid);

        ASSERT_TRUE(WIFSIGNALED(status)) << textOf(child.log).substr(0, 2000);
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::string log = textOf(child.log);
        EXPECT_NE(log.find(std::string("Interrupted by ") + c.name), std::string::npos);
        // The interruption line alone: no failure of the step it stopped.
        EXPECT_EQ(log.find("Error while muxing"), std::string::npos) << tailOf(log);
        EXPECT_EQ(log.find(" failed: "), std::string::npos) << tailOf(log);
        // Nothing new beside the output, the old files as they were, and
        // nothing left in the -t folder: no temporary media ("KMT", "aud",
        // "sub"), no model files written for diagnosis.
        folder.expectAsBefore();
        EXPECT_EQ(entriesOf(temp), std::vector<std::string>{});
    }
}

TEST_F(SafeOutput, FailedMenuBuildKeepsTheOldOutput)
{
    for (const bool existingOutput : {false, true}) {
        SCOPED_TRACE(existingOutput ? "over an existing output" : "without an output");
        OutputFolder folder(oldFilesIf(existingOutput, {"sample.kova", "sample.v1.xml"}));
        const std::string project = copyExampleProject(folder.path(), bigInput());
        const std::string temp = folder.file("work");
        fs::create_directory(temp);
        folder.remember();
        const std::string out = folder.file("sample.kova");
        // Writes fail once a file reaches 8 MiB: the large title's temporary media.
        const auto [status, log] = runToEnd({"-x", project, "-t", temp, "-o", out}, 8 << 20);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0) << tailOf(log);
        EXPECT_NE(log.find("File too large\n"), std::string::npos) << tailOf(log);
        folder.expectAsBefore();
        for (const std::string& name : entriesOf(temp))
            EXPECT_TRUE(name.find("KMT") == std::string::npos && name.find("aud") == std::string::npos &&
                        name.find("sub") == std::string::npos)
                << name;
    }
}

// --- special files and folders, in both run modes -----------------------------------------------

// The last line of a log that is not empty.
std::string lastLineOf(const std::string& log)
{
    std::size_t end = log.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const std::size_t start = log.rfind('\n', end);
    return log.substr(start == std::string::npos ? 0 : start + 1,
                      end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The example project with the video of its second title named `video`
// (relative to the project, or absolute).
std::string exampleProjectWithVideo(const std::string& dir, const std::string& name, const std::string& video)
{
    std::ifstream in(test::fixture("../../examples/project.xml"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    const std::string original = "media/video_only.avi";
    const std::size_t at = xml.find(original);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) xml.replace(at, original.size(), video);
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << xml;
    return path;
}

TEST_F(SafeOutput, PipesDevicesAndFoldersAreRefusedAtOnceInBothRunModes)
{
    ScratchDir inputs;
    const std::string in = inputs.path().string();
    fs::copy(test::fixture("../../examples/media"), in + "/media");
    const std::string pipe = inputs.file("pipe.avi");
    const std::string pipeProject = inputs.file("pipe.xml");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(pipeProject.c_str(), 0644), 0);
    fs::create_directory(inputs.file("folder.avi"));
    fs::create_directory(inputs.file("folder.xml"));
    fs::create_directory(inputs.file("folder"));
    const std::string example = exampleProjectWithVideo(in, "example.xml", "media/video_only.avi");
    const std::string withPipe = exampleProjectWithVideo(in, "with_pipe.xml", "pipe.avi");
    const std::string withDevice = exampleProjectWithVideo(in, "with_device.xml", "/dev/zero");
    const std::string withFolder = exampleProjectWithVideo(in, "with_folder.xml", "folder.avi");
    const std::string avi = test::mediaFixture("av_kova_mp3.avi");
    auto notAFile = [](const std::string& path, const char* kind) {
        return "Cannot read " + path + ": it is " + kind + ", not a regular file; give a file";
    };

    struct Case {
        const char* what;
        std::vector<std::string> args; // "<out>", "<work>", "<folder>": in the output folder
        int exitCode;
        std::string lastLine; // "...": the line ends so
    };
    const std::string fifo = "a named pipe (FIFO)";
    const Case cases[] = {
        // title construction
        {"-r a device without an extension", {"-r", "/dev/zero", "-o", "<out>"}, 5, notAFile("/dev/zero", "a device")},
        {"-v a device", {"-v", "/dev/zero", "-o", "<out>"}, 5, notAFile("/dev/zero", "a device")},
        {"-a a pipe", {"-v", avi, "-a", pipe, "-o", "<out>"}, 5, notAFile(pipe, fifo.c_str())},
        {"-j a folder without an extension",
         {"-v", avi, "-j", inputs.file("folder"), "-o", "<out>"},
         5,
         notAFile(inputs.file("folder"), "a directory")},
        {"-o a folder",
         {"-r", avi, "-o", "<folder>/isdir.avi"},
         4,
         "The output <folder>/isdir.avi is a folder: give the name of a file, for example "
         "<folder>/isdir.avi/title.kova"},
        {"-o a name ending in /",
         {"-r", avi, "-o", "<folder>/sub/"},
         4,
         "The output <folder>/sub/ names a folder: give the name of a file in it, for example "
         "<folder>/sub/title.kova"},
        // menu construction
        {"-x a pipe", {"-x", pipeProject, "-t", "<work>", "-o", "<out>"}, 5, notAFile(pipeProject, fifo.c_str())},
        {"-x a device", {"-x", "/dev/zero", "-t", "<work>", "-o", "<out>"}, 5, notAFile("/dev/zero", "a device")},
        {"-x a folder",
         {"-x", inputs.file("folder.xml"), "-t", "<work>", "-o", "<out>"},
         5,
         notAFile(inputs.file("folder.xml"), "a directory")},
        {"project media a pipe",
         {"-x", withPipe, "-t", "<work>", "-o", "<out>"},
         1,
         "..." + notAFile(in + "/pipe.avi", fifo.c_str())},
        {"project media a device",
         {"-x", withDevice, "-t", "<work>", "-o", "<out>"},
         1,
         "..." + notAFile("/dev/zero", "a device")},
        {"project media a folder",
         {"-x", withFolder, "-t", "<work>", "-o", "<out>"},
         1,
         "..." + notAFile(in + "/folder.avi", "a directory")},
        {"-x, -o a folder",
         {"-x", example, "-t", "<work>", "-o", "<folder>/isdir.kova"},
         4,
         "The output <folder>/isdir.kova is a folder: give the name of a file, for example "
         "<folder>/isdir.kova/title.kova"},
        {"-x, -o a name ending in /",
         {"-x", example, "-t", "<work>", "-o", "<folder>/sub/"},
         4,
         "The output <folder>/sub/ names a folder: give the name of a file in it, for example "
         "<folder>/sub/title.kova"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputFolder folder({});
        fs::create_directory(folder.file("work"));
        fs::create_directory(folder.file("isdir.avi"));
        fs::create_directory(folder.file("isdir.kova"));
        fs::create_directory(folder.file("sub"));
        folder.remember();
        auto place = [&](std::string text) {
            for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<out>", folder.file("out.kova")},
                                              {"<work>", folder.file("work")},
                                              {"<folder>", folder.path()}})
                for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(place(a));

        const auto [status, log] = runToEnd(args); // fails the test when the run waits
        ASSERT_TRUE(WIFEXITED(status)) << log;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << tailOf(log);
        const std::string expected = place(c.lastLine);
        if (expected.rfind("...", 0) == 0) {
            const std::string tail = expected.substr(3);
            const std::string last = lastLineOf(log);
            EXPECT_TRUE(last.size() >= tail.size() && last.compare(last.size() - tail.size(), tail.size(), tail) == 0)
                << last;
        } else {
            EXPECT_EQ(lastLineOf(log), expected);
        }
        // Nothing written, nothing left in the output's folder or the work folder.
        folder.expectAsBefore();
        EXPECT_EQ(entriesOf(folder.file("work")), std::vector<std::string>{});
        EXPECT_EQ(entriesOf(folder.file("isdir.avi")), std::vector<std::string>{});
        EXPECT_EQ(entriesOf(folder.file("sub")), std::vector<std::string>{});
    }
}

// --- the work folder of menu builds ---------------------------------------------------------------

constexpr const char* kWorkLock = ".kovamux-work.kovamux-partial";

bool isTemporaryMedia(const std::string& name) { return name.rfind(".KMT", 0) == 0; }

// A menu build killed outright removes nothing; the next run with that work
// folder removes what it left and says how much.
TEST_F(SafeOutput, NextRunRemovesWhatAKilledMenuBuildLeftInTheWorkFolder)
{
    OutputFolder folder({});
    const std::string project = copyExampleProject(folder.path(), bigInput());
    const std::string temp = folder.file("work");
    fs::create_directory(temp);
    const std::string out = folder.file("sample.kova");
    // A file of a name the build uses, there before it began (the folder may
    // be shared): never the build's, never removed.
    const std::string older = temp + "/audUSER01.tmp";
    test::writeWholeFile(older, kOldOutput);
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), anHourAgo, 0), 0);

    ScratchDir logs;
    Child killed = startKovaMux({"-x", project, "-t", temp, "-o", out}, logs.file("killed.txt"));
    ASSERT_TRUE(waitFor([&] { return largestIn(temp, isTemporaryMedia) > kSignalAt; }, killed.pid))
        << textOf(killed.log).substr(0, 2000);
    ::kill(killed.pid, SIGKILL);
    const int status = waitChild(killed.pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(out));

    // What it left: temporary media, muxed subtitles and audio, and the
    // lock of the folder (taken over, not counted).
    int count = 0;
    std::uint64_t bytes = 0;
    for (const std::string& name : entriesOf(temp)) {
        if (name == kWorkLock || name == "audUSER01.tmp") continue;
        ++count;
        bytes += static_cast<std::uint64_t>(sizeOf(temp + "/" + name));
    }
    ASSERT_GE(count, 3);
    ASSERT_GT(bytes, static_cast<std::uint64_t>(kSignalAt));

    const auto [second, log] = runToEnd({"-x", project, "-t", temp, "-o", out});
    ASSERT_TRUE(WIFEXITED(second)) << tailOf(log);
    EXPECT_EQ(WEXITSTATUS(second), 0) << tailOf(log);
    EXPECT_NE(log.find("NOTE: removed " + std::to_string(count) + " files (" + formatSize(bytes) +
                       ") that a run which ended early left in the work folder " + temp + "/\n"),
              std::string::npos)
        << log.substr(0, 600);
    // The work folder keeps only the generator's model files, the output's
    // folder the output and its model.
    for (const std::string& name : entriesOf(temp)) {
        if (name == "audUSER01.tmp") continue;
        EXPECT_EQ(name.substr(name.size() - 4), ".xml") << name;
    }
    EXPECT_EQ(test::readWholeFile(older), kOldOutput);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::exists(folder.file("sample.v1.xml")));
    for (const std::string& name : entriesOf(folder.path())) EXPECT_EQ(name.find("kovamux-partial"), std::string::npos);

    // A clean folder: no note.
    const auto [third, again] = runToEnd({"-x", project, "-t", temp, "-o", out});
    EXPECT_EQ(WEXITSTATUS(third), 0);
    EXPECT_EQ(again.find("NOTE: removed"), std::string::npos);
    EXPECT_EQ(test::readWholeFile(older), kOldOutput);
}

// While a run uses a work folder, a second run with it is refused at once
// and touches nothing of the first.
TEST_F(SafeOutput, WorkFolderInUseIsRefused)
{
    OutputFolder folder({});
    const std::string project = copyExampleProject(folder.path(), bigInput());
    const std::string temp = folder.file("work");
    fs::create_directory(temp);

    ScratchDir logs;
    Child first = startKovaMux({"-x", project, "-t", temp, "-o", folder.file("first.kova")}, logs.file("first.txt"));
    ASSERT_TRUE(waitFor([&] { return largestIn(temp, isTemporaryMedia) > kSignalAt; }, first.pid));
    ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
    const std::vector<std::string> held = entriesOf(temp);

    const auto [status, log] = runToEnd({"-x", project, "-t", temp, "-o", folder.file("second.kova")});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5) << tailOf(log);
    EXPECT_EQ(lastLineOf(log), "Another run is using the work folder " + temp +
                                   "/ at this moment; wait for it to end or give another folder with -t");
    EXPECT_EQ(entriesOf(temp), held);
    EXPECT_FALSE(fs::exists(folder.file("second.kova")));

    ASSERT_EQ(::kill(first.pid, SIGCONT), 0);
    const int firstStatus = waitChild(first.pid);
    ASSERT_TRUE(WIFEXITED(firstStatus));
    EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << tailOf(textOf(first.log));
    EXPECT_TRUE(fs::exists(folder.file("first.kova")));
}

// --- the reader of the output goes away -----------------------------------------------------------

// kovamux with its output going into a pipe; the read end, non-blocking, in
// readEnd.
Child startKovaMuxIntoPipe(const std::vector<std::string>& args, int& readEnd)
{
    int ends[2];
    Child c;
    if (::pipe(ends) != 0) return c;
    std::vector<std::string> words{KOVAMUX_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(ends[1], 1);
        ::dup2(ends[1], 2);
        ::close(ends[0]);
        ::close(ends[1]);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    readEnd = ends[0];
    return c;
}

// `kovamux ... | head`, or a front-end killed while it reads: the run stops
// as on SIGTERM, ends by SIGPIPE (141 in a shell) and leaves nothing.
TEST_F(SafeOutput, ReaderThatGoesAwayStopsTheRunAndLeavesNothing)
{
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "menu build" : "remux");
        OutputFolder folder({"out.kova"});
        const std::string project = copyExampleProject(folder.path(), bigInput());
        const std::string temp = folder.file("work");
        fs::create_directory(temp);
        folder.remember();
        const std::string out = folder.file("out.kova");
        const std::vector<std::string> args = menu ? std::vector<std::string>{"-x", project, "-t", temp, "-o", out}
                                                   : std::vector<std::string>{"-r", bigInput(), "-o", out};
        int readEnd = -1;
        Child child = startKovaMuxIntoPipe(args, readEnd);
        ASSERT_GT(child.pid, 0);
        ASSERT_GE(readEnd, 0);
        std::string seen;
        ASSERT_TRUE(waitFor(
            [&] {
                char buffer[4096];
                for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) seen.append(buffer, std::size_t(n));
                return menu ? largestIn(temp, isTemporaryMedia) > kSignalAt
                            : sizeOf(pendingOutputName(out)) > kSignalAt;
            },
            child.pid))
            << seen.substr(0, 600);
        ::close(readEnd);
        const int status = waitChild(child.pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        folder.expectAsBefore();
        EXPECT_EQ(entriesOf(temp), std::vector<std::string>{});
    }
}

// --- the output is never an input ---------------------------------------------------------------

TEST_F(SafeOutput, OutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    ScratchDir dir;
    const std::string avi = dir.file("a.avi");
    const std::string mp3 = dir.file("b.mp3");
    const std::string srt = dir.file("c.srt");
    fs::copy(test::mediaFixture("av_kova_mp3.avi"), avi);
    fs::copy(test::mediaFixture("av_kova_mp3.avi"), dir.file("v.avi"));
    fs::copy(test::mediaFixture("mp3_cbr128_44k_stereo.mp3"), mp3);
    test::writeWholeFile(srt,
                         {'1', '\n', '0', '0', ':', '0', '0', ':', '0', '0', ',', '0', '0', '0',  ' ', '-', '-', '>',
                          ' ', '0',  '0', ':', '0', '0', ':', '0', '1', ',', '0', '0', '0', '\n', 'H', 'i', '\n'});
    fs::create_symlink("a.avi", dir.file("link.avi"));
    fs::create_hard_link(avi, dir.file("hard.avi"));
    fs::create_symlink("b.mp3", dir.file("link_to_mp3.avi"));
    fs::create_hard_link(srt, dir.file("hard_srt.avi"));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string output;
        std::string input;
    };
    const Case cases[] = {
        {"-r, same path", {"-r", "a.avi", "-o", "a.avi"}, "a.avi", "a.avi"},
        {"-r, same file by another path", {"-r", "a.avi", "-o", "./sub/../a.avi"}, "./sub/../a.avi", "a.avi"},
        {"-r, output a symbolic link to it", {"-r", "a.avi", "-o", "link.avi"}, "link.avi", "a.avi"},
        {"-r, output a hard link to it", {"-r", "a.avi", "-o", "hard.avi"}, "hard.avi", "a.avi"},
        {"-v", {"-v", "a.avi", "-o", "a.avi"}, "a.avi", "a.avi"},
        {"-a, output a symbolic link to it",
         {"-v", "a.avi", "-a", "b.mp3", "-o", "link_to_mp3.avi"},
         "link_to_mp3.avi",
         "b.mp3"},
        {"-s, output a hard link to it", {"-v", "a.avi", "-s", "c.srt", "-o", "hard_srt.avi"}, "hard_srt.avi", "c.srt"},
        {"-j", {"-v", "v.avi", "-j", "a.avi", "-o", "a.avi"}, "a.avi", "a.avi"},
    };
    fs::create_directory(dir.file("sub"));
    const std::vector<std::uint8_t> aviBytes = test::readWholeFile(avi);
    const std::vector<std::uint8_t> mp3Bytes = test::readWholeFile(mp3);
    const std::vector<std::uint8_t> srtBytes = test::readWholeFile(srt);
    const std::vector<std::string> before = entriesOf(dir.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ProcessResult r = test::runKovaMux(c.args, dir.path().string());
        EXPECT_EQ(r.exitCode, 4);
        // The report names the output, the line after it both files.
        EXPECT_NE(r.output.find("\nERROR: KOVAMUX_INVALIDFILEFile: " + c.output + " \n\n"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("The output " + c.output + " is the same file as the input"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(" " + c.input + ": writing it would destroy the input"), std::string::npos) << r.output;
        EXPECT_EQ(test::readWholeFile(avi), aviBytes);
        EXPECT_EQ(test::readWholeFile(mp3), mp3Bytes);
        EXPECT_EQ(test::readWholeFile(srt), srtBytes);
        EXPECT_EQ(entriesOf(dir.path().string()), before);
    }
}

// --- one writer per output ------------------------------------------------------------------------

TEST_F(SafeOutput, SecondRunIntoTheSameOutputIsRefusedOthersGoOn)
{
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    ScratchDir logs;
    Child first = startKovaMux({"-r", bigInput(), "-o", out}, logs.file("first.txt"));
    ASSERT_TRUE(waitFor([&] { return sizeOf(pendingOutputName(out)) > kSignalAt; }, first.pid));
    // Held where it is (its lock with it), so that it cannot end before the
    // others have run, however the machine is loaded.
    ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);

    // The same output: refused at once, naming it; the first run goes on.
    const test::ProcessResult second = test::runKovaMux({"-r", test::mediaFixture("av_kova_mp3.avi"), "-o", out});
    EXPECT_EQ(second.exitCode, 5);
    EXPECT_NE(second.output.find("\nERROR: KOVAMUX_OPEN_FAILUREwhile muxing \n\nAnother run is writing " + out +
                                 " at this moment"),
              std::string::npos)
        << second.output;
    // Another output in the same folder is not held up.
    const test::ProcessResult other =
        test::runKovaMux({"-r", test::mediaFixture("av_kova_mp3.avi"), "-o", dir.file("other.avi")});
    EXPECT_EQ(other.exitCode, 0) << other.output;
    EXPECT_GT(sizeOf(dir.file("other.avi")), 0);

    ASSERT_EQ(::kill(first.pid, SIGCONT), 0);
    const int status = waitChild(first.pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first run's title, whole.
    EXPECT_GT(sizeOf(out), sizeOf(bigInput()) * 9 / 10);
    EXPECT_EQ(entriesOf(dir.path().string()), (std::vector<std::string>{"other.avi", "out.avi"}));
}

TEST_F(SafeOutput, TemporaryFilesOfRunsThatDiedAreTakenOverOrRemoved)
{
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    // Left by runs that were killed: one for this output, one for another.
    test::writeWholeFile(pendingOutputName(out), kOldOutput);
    test::writeWholeFile(pendingOutputName(dir.file("gone.avi")), kOldOutput);
    const test::ProcessResult r = test::runKovaMux({"-r", test::mediaFixture("av_kova_mp3.avi"), "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(entriesOf(dir.path().string()), std::vector<std::string>{"out.avi"});
}

// --- inputs that are not files ------------------------------------------------------------------

TEST_F(SafeOutput, PipesDevicesAndFoldersAreRefusedWithoutWaiting)
{
    ScratchDir dir;
    const std::string avi = test::mediaFixture("av_kova_mp3.avi");
    ASSERT_EQ(::mkfifo(dir.file("pipe.avi").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.ac3").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.srt").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.idx").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.mkv").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir.file("zero.ac3"));
    fs::create_symlink("/dev/zero", dir.file("zero.mp3"));
    fs::create_symlink("/dev/zero", dir.file("zero.idx"));
    fs::create_directory(dir.file("folder.avi"));
    // A VobSub index whose picture file is a pipe.
    fs::copy(test::fixture("subtitles/vobsub.idx"), dir.file("pic.idx"));
    ASSERT_EQ(::mkfifo(dir.file("pic.sub").c_str(), 0644), 0);

    struct Case {
        std::vector<std::string> args;
        std::string refused;
        const char* kind;
    };
    auto at = [&](const char* name) { return dir.file(name); };
    const Case cases[] = {
        {{"-r", at("pipe.avi")}, at("pipe.avi"), "a named pipe (FIFO)"},
        {{"-v", avi, "-a", at("pipe.ac3")}, at("pipe.ac3"), "a named pipe (FIFO)"},
        {{"-v", avi, "-s", at("pipe.srt")}, at("pipe.srt"), "a named pipe (FIFO)"},
        {{"-v", avi, "-s", at("pipe.idx")}, at("pipe.idx"), "a named pipe (FIFO)"},
        {{"-v", avi, "-s", at("pic.idx")}, at("pic.sub"), "a named pipe (FIFO)"},
        {{"-v", avi, "-a", at("zero.ac3")}, at("zero.ac3"), "a device"},
        {{"-v", avi, "-a", at("zero.mp3")}, at("zero.mp3"), "a device"},
        {{"-v", avi, "-s", at("zero.idx")}, at("zero.idx"), "a device"},
        // Whether its video is to be converted again is not asked of a pipe.
        {{"--transcode", "--reencode-video", "-v", at("pipe.mkv")}, at("pipe.mkv"), "a named pipe (FIFO)"},
        {{"-r", at("folder.avi")}, at("folder.avi"), "a directory"},
        {{"-v", avi, "-j", at("folder.avi")}, at("folder.avi"), "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir.file("out.avi")});
        const auto [status, log] = runToEnd(args); // fails the test when it blocks
        ASSERT_TRUE(WIFEXITED(status)) << log;
        EXPECT_EQ(WEXITSTATUS(status), 5) << log;
        EXPECT_NE(log.find("Cannot read " + c.refused + ": it is " + c.kind + ", not a regular file; give a file\n"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(fs::exists(dir.file("out.avi")));
    }
}

} // namespace
} // namespace kova
