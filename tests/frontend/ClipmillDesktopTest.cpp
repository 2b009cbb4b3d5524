// Drives the real Clipmill window on a real X server (the test runs under
// xvfb-run): four files given on the command line, the batch started with the
// Enter key, its end awaited through the window's state file, the outputs
// checked with kmfcheck and the rows and the log read back. A screenshot of
// the finished window is kept in the build folder.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kova::test::ProcessResult;
using kova::test::runProgram;
using kova::test::ScratchDir;
using nlohmann::json;

// Clipmill running in the background, stopped (SIGTERM) when the test ends.
class Clipmill {
public:
    Clipmill(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment)
    {
        std::vector<std::string> argStrings = {CLIPMILL_BIN};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // The real X server of xvfb-run, not the offscreen platform.
            if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0) envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> argv, envp;
        for (std::string& a : argStrings) argv.push_back(a.data());
        for (std::string& e : envStrings) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, CLIPMILL_BIN, nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Clipmill() { stop(); }
    pid_t pid() const { return pid_; }
    // The exit code once it is stopped.
    int stop()
    {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

json readState(const std::string& path)
{
    std::ifstream in(path);
    if (!in) return json();
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
}

// Waits until the window's state satisfies the condition; the last state read.
json waitForState(const std::string& path, const std::function<bool(const json&)>& condition,
                  std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    json state;
    while (std::chrono::steady_clock::now() < end) {
        state = readState(path);
        if (state.is_object() && condition(state)) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the window did not reach the state awaited; last state:\n" << state.dump(2);
    return state;
}

void copyFile(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace

TEST(ClipmillDesktop, FourFilesFromTheCommandLineStartedWithTheKeyboard)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ScratchDir dir;
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
    fs::create_directories(dir.path() / "config");
    const std::string in = (dir.path() / "in").string();
    const std::string out = (dir.path() / "out").string();
    const std::string xvid = in + "/holiday xvid.avi";
    const std::string fmp4 = in + "/web download.gvi";
    const std::string phone = in + "/phone.mp4";
    const std::string text = in + "/notes.gvi";
    copyFile(kova::test::mediaFixture("av_xvid_mp3.avi"), xvid);
    copyFile(kova::test::fixture("thirdparty/tp_web_download.gvi"), fmp4);
    // What phones and the web give people: H.264 and AAC in MP4.
    const ProcessResult made =
        runProgram("ffmpeg", {"-nostdin",  "-v",      "error",    "-y",
                              "-f",        "lavfi",   "-i",       "testsrc=size=320x240:rate=25:duration=2",
                              "-f",        "lavfi",   "-i",       "sine=frequency=440:sample_rate=44100:duration=2",
                              "-c:v",      "libx264", "-pix_fmt", "yuv420p",
                              "-c:a",      "aac",     "-b:a",     "96k",
                              "-shortest", phone});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    kova::test::writeWholeFile(text, {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});

    const std::string stateFile = dir.file("state.json");
    Clipmill clipmill({"--output-dir", out, xvid, fmp4, phone, text},
                      {"CLIPMILL_STATE_FILE=" + stateFile, "XDG_CONFIG_HOME=" + dir.file("config")});
    ASSERT_GT(clipmill.pid(), 0);
    json state = waitForState(
        stateFile, [](const json& s) { return s.value("visible", false); }, std::chrono::seconds(60));
    ASSERT_EQ(state["rows"].size(), 4u) << state.dump(2);

    // The keyboard goes to the window, as a person's would after a click.
    const ProcessResult window = runProgram("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                                        std::to_string(clipmill.pid()), "--name", "Clipmill"});
    ASSERT_EQ(window.exitCode, 0) << window.output;
    const std::string id = window.output.substr(0, window.output.find('\n'));
    ASSERT_EQ(runProgram("xdotool", {"windowfocus", "--sync", id}).exitCode, 0);
    waitForState(
        stateFile, [](const json& s) { return s.value("active", false); }, std::chrono::seconds(30));

    ASSERT_EQ(runProgram("xdotool", {"key", "Return"}).exitCode, 0);
    state = waitForState(
        stateFile, [](const json& s) { return s.value("batchesFinished", 0) == 1 && s.value("summaryShown", false); },
        std::chrono::seconds(180));
    EXPECT_EQ(state.value("summary", ""), "Conversion finished. 3 converted, 1 failed.");
    // Escape closes the summary, once the summary has the keyboard; the
    // finished window is kept as a picture.
    waitForState(
        stateFile, [](const json& s) { return s.value("activeWindow", "") == "summaryBox"; }, std::chrono::seconds(30));
    ASSERT_EQ(runProgram("xdotool", {"key", "Escape"}).exitCode, 0);
    state = waitForState(
        stateFile, [](const json& s) { return !s.value("summaryShown", true); }, std::chrono::seconds(30));
    const std::string shot = std::string(KOVA_BUILD_DIR) + "/clipmill-desktop-finished.png";
    fs::remove(shot);
    const ProcessResult grab = runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "x11grab", "-i",
                                                     std::getenv("DISPLAY"), "-frames:v", "1", shot});
    EXPECT_EQ(grab.exitCode, 0) << grab.output;
    EXPECT_TRUE(fs::is_regular_file(shot) && fs::file_size(shot) > 1000) << shot;

    // The rows: three converted (the MP4's streams converted, the others
    // copied), the text file failed in plain words.
    ASSERT_EQ(state["rows"].size(), 4u) << state.dump(2);
    const std::vector<std::string> statuses = {state["rows"][0]["status"], state["rows"][1]["status"],
                                               state["rows"][2]["status"], state["rows"][3]["status"]};
    EXPECT_EQ(statuses[0], "Converted");
    EXPECT_EQ(statuses[1], "Converted");
    EXPECT_EQ(statuses[2], "Converted: video codec H.264 converted to MPEG-4 Part 2; audio codec AAC converted to MP3");
    EXPECT_EQ(statuses[3], "Failed: not a video file");

    // The three outputs and nothing else (no temporary file left), each
    // passing every file test but the stream-name test (a remuxed title
    // keeps its inputs' unnamed streams).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"holiday xvid.AVI", "phone.AVI", "web download.AVI"}));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ProcessResult check = runProgram(KMFCHECK_BIN, {"--json", out + "/" + name});
        const json report = json::parse(check.output.substr(0, check.output.find('\n')), nullptr, false);
        ASSERT_TRUE(report.is_object()) << check.output;
        EXPECT_TRUE(report.value("parsed", false));
        for (const json& test : report["tests"]) {
            if (test["name"] == "Check strn format") continue;
            EXPECT_TRUE(test["passed"].get<bool>()) << test.dump();
        }
    }

    // The log holds all four, with kovamux's own lines.
    const std::string log = state.value("log", "");
    for (const std::string& source : {xvid, fmp4, phone, text})
        EXPECT_NE(log.find("=== " + source + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("File: " + phone + " stream 0 (h264): video converted to MPEG-4 Part 2"), std::string::npos);
    EXPECT_NE(log.find("ERROR: KOVAMUX_OPEN_FAILUREFile: " + text), std::string::npos) << log;

    // Stopped by SIGTERM, it ends as it says.
    EXPECT_EQ(clipmill.stop(), 143);
}
