// The installed layout and the Debian package, as a user or a distribution
// gets them: the install rules run into a staging folder (DESTDIR), the
// installed programs run from there, the manual pages render without
// warnings, the desktop entry validates and the package passes lintian.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kova::test::ProcessResult;
using kova::test::runProgram;
using kova::test::ScratchDir;

namespace {

// A compile definition from the build. It is spliced between single quotes into shell commands, so
// the path may contain spaces but no single quote.
const std::string kBuildDir = KOVA_BUILD_DIR;
const std::string kSourceDir = KOVA_SOURCE_DIR;
// Must start with a slash and contain no spaces: root() cuts off the first character, and the
// install command passes the value unquoted.
const std::string kPrefix = "/usr/local";

// Drives nearly every check here. A name added to this list must also have an installed binary, a
// gzipped manual page with all the expected sections, and an entry in the package.
const std::vector<std::string> kPrograms = {"kovamux", "kmfcheck", "kmfmodel", "kvsb2png", "kmfpreview", "clipmill"};

// Every file `make install` puts under the prefix.
std::vector<std::string> installedFiles()
{
    // Paths are relative, without a leading slash, so the same list serves the staged install
    // (below root()) and the package (below ./usr/). Six programs give 12 entries, to which the
    // icons, desktop entry, help and doc files add 8.
    std::vector<std::string> files;
    for (const auto& program : kPrograms) {
        files.push_back("bin/" + program);
        files.push_back("share/man/man1/" + program + ".1.gz");
    }
    for (const char* size : {"48x48", "128x128", "256x256"})
        files.push_back(std::string("share/icons/hicolor/") + size + "/apps/clipmill.png");
    files.push_back("share/icons/hicolor/scalable/apps/clipmill.svg");
    files.push_back("share/applications/clipmill.desktop");
    files.push_back("share/clipmill/help.html");
    files.push_back("share/doc/kovamux/copyright");
    files.push_back("share/doc/kovamux/changelog.Debian.gz");
    return files;
}

// Runs a shell command line; output holds its standard output and error.
ProcessResult shell(const std::string& command) { return runProgram("sh", {"-c", command}); }

// Installs the build into a fresh staging folder once for the whole program.
class Installed : public ::testing::Test {
protected:
    // Only records the outcome. SetUp() judges it, so each test of the suite reports a failed
    // install together with its log.
    static void SetUpTestSuite()
    {
        stage_ = new ScratchDir();
        // CMake puts DESTDIR in front of the prefix, so kovamux lands in <stage>/usr/local/bin.
        // ProgramsAreStripped depends on the --strip given here.
        const ProcessResult r = shell("DESTDIR='" + stage_->path().string() + "' cmake --install '" + kBuildDir +
                                      "' --strip --prefix " + kPrefix);
        installOutput_ = new std::string(r.output);
        installCode_ = r.exitCode;
    }
    static void TearDownTestSuite()
    {
        delete stage_;
        delete installOutput_;
    }
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test looks into a
    // half-filled staging folder.
    void SetUp() override { ASSERT_EQ(installCode_, 0) << *installOutput_; }

    // The leading slash has to go: joining a path with an absolute one discards the left side, so
    // "/tmp/x" / "/usr/local" would be the real /usr/local instead of the staged one.
    static fs::path root() { return stage_->path() / kPrefix.substr(1); }

    static ScratchDir* stage_;
    static std::string* installOutput_;
    static int installCode_;
};

ScratchDir* Installed::stage_ = nullptr;
std::string* Installed::installOutput_ = nullptr;
// Not zero, so the install cannot pass for successful before it has run.
int Installed::installCode_ = -1;

std::string readText(const fs::path& path)
{
    // A file that cannot be opened yields an empty string, which then fails the caller's text
    // checks.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Width and height from a PNG file's IHDR chunk.
std::pair<std::uint32_t, std::uint32_t> pngSize(const fs::path& path)
{
    const auto bytes = kova::test::readWholeFile(path.string());
    // The 24 bytes are the 8-byte signature, the chunk's length and type (4 each), then width and
    // height (4 each). A file that is too short or not a PNG gives {0, 0}, which equals no
    // expected icon size.
    if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return {0, 0};
    // PNG stores integers with the high byte first: 00 00 01 00 is 256. Widening before the shift
    // keeps a high first byte out of int's sign bit.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               std::uint32_t(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

} // namespace

TEST_F(Installed, EveryFileIsInPlaceAndNothingElse)
{
    std::set<std::string> expected;
    for (const auto& file : installedFiles()) {
        expected.insert(file);
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << "missing: " << file;
    }
    for (const auto& program : kPrograms) {
        const auto perms = fs::status(root() / "bin" / program).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
    }
    // Nothing stray: no build helpers, tests or libraries installed.
    for (const auto& entry : fs::recursive_directory_iterator(stage_->path())) {
        if (!entry.is_regular_file()) continue;
        // The walk starts at the stage, not at root(), to catch files installed outside the prefix
        // too: <stage>/etc/x becomes "../../etc/x", which is never in the expected set.
        const std::string relative = fs::relative(entry.path(), root()).generic_string();
        EXPECT_TRUE(expected.count(relative)) << "not expected: " << relative;
    }
}

TEST_F(Installed, InstalledProgramsRunFromThePrefix)
{
    // Separate from the shared stage, where the written clip would count as a stray file in
    // EveryFileIsInPlaceAndNothingElse.
    ScratchDir work;
    const std::string kovamux = (root() / "bin/kovamux").string();
    const std::string output = work.file("clip.kova");
    const ProcessResult mux = runProgram(kovamux, {"-r", kSourceDir + "/examples/media/sample.avi", "-o", output});
    ASSERT_EQ(mux.exitCode, 0) << mux.output;
    ASSERT_TRUE(fs::is_regular_file(output));
    const ProcessResult check = runProgram((root() / "bin/kmfcheck").string(), {output});
    EXPECT_NE(check.output.find("passed"), std::string::npos) << check.output;
}

// The programs are installed as the package ships them: without their
// symbol tables and debugging sections.
TEST_F(Installed, ProgramsAreStripped)
{
    for (const auto& program : kPrograms) {
        // A stripped program may keep .dynsym, which the dynamic loader needs; that name does not
        // match either search below.
        const ProcessResult sections = runProgram("readelf", {"-S", "-W", (root() / "bin" / program).string()});
        ASSERT_EQ(sections.exitCode, 0) << program << ": " << sections.output;
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << program;
        EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << program;
    }
}

TEST_F(Installed, ManPagesRenderWithoutWarningsAndHaveEverySection)
{
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program);
        const fs::path page = root() / ("share/man/man1/" + program + ".1.gz");
        // Warnings only: the rendered page goes to /dev/null.
        const ProcessResult warnings =
            shell("MANWIDTH=80 man --warnings -E ascii -l '" + page.string() + "' 2>&1 >/dev/null");
        EXPECT_EQ(warnings.exitCode, 0);
        // The order of the redirections above matters: 2>&1 comes first, so warnings go to the
        // captured output before the page itself is sent to /dev/null. The other way round, both
        // would be discarded and this check could not fail.
        EXPECT_EQ(warnings.output, "");
        // col -b removes the backspace overstriking used for bold and underline, so headings can
        // be found as plain text. The exit code is that of col, the last command in the pipe.
        const ProcessResult text = shell("MANWIDTH=80 man -E ascii -l '" + page.string() + "' 2>/dev/null | col -b");
        ASSERT_EQ(text.exitCode, 0);
        // A heading must fill a whole line from the left margin; the same word inside a paragraph
        // does not count.
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "FILES"})
            EXPECT_NE(text.output.find(std::string("\n") + section + "\n"), std::string::npos) << section;
        EXPECT_EQ(text.output.find('@'), std::string::npos) << "a placeholder was left unfilled";
    }
}

// Every option kovamux's usage text names, and those added for scripts and
// conversion, are in its manual page.
TEST_F(Installed, KovamuxPageNamesEveryOption)
{
    const ProcessResult usage = runProgram((root() / "bin/kovamux").string(), {"--help"});
    const ProcessResult page = shell("MANWIDTH=200 man -E ascii -l '" +
                                     (root() / "share/man/man1/kovamux.1.gz").string() + "' 2>/dev/null | col -b");
    ASSERT_EQ(page.exitCode, 0);
    std::set<std::string> fromUsage;
    // Group 2 is the option, group 1 what may precede it: "[-q, --quiet]" yields -q and --quiet,
    // while the hyphen inside --video-quality starts no new match. Names starting with a capital,
    // such as -T, are not matched and so stand in the fixed list below.
    const std::regex option(R"((^|[\s,(\[])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator it(usage.output.begin(), usage.output.end(), option), end; it != end; ++it)
        fromUsage.insert((*it)[2].str());
    // Guards against a usage text that yields few or no names, which would leave little for the
    // loop below to check.
    EXPECT_GE(fromUsage.size(), 16u) << usage.output;
    std::set<std::string> options = {
        "-h",       "--help",        "--version", "-q",           "--quiet",     "--progress-lines", "--outfile",
        "--output", "--remux",       "-remux",    "-T",           "--transcode", "--video-quality",  "--video-bitrate",
        "-b",       "--header-menu", "-c",        "--concatenate"};
    options.insert(fromUsage.begin(), fromUsage.end());
    for (const auto& name : options) {
        // The delimiters on both sides demand the whole name: "--remux" does not satisfy "-remux",
        // nor does a longer option satisfy its own prefix.
        const std::regex named("(^|[\\s,\\[(])" + std::regex_replace(name, std::regex("-"), "\\-") + "([\\s,\\])]|$)");
        EXPECT_TRUE(std::regex_search(page.output, named)) << name << " is not in the manual page";
    }
}

TEST_F(Installed, DesktopEntryValidatesAndNamesInstalledFiles)
{
    const fs::path entry = root() / "share/applications/clipmill.desktop";
    const ProcessResult validate = runProgram("desktop-file-validate", {entry.string()});
    EXPECT_EQ(validate.exitCode, 0) << validate.output;
    // The validator can print warnings and still exit with 0, so silence is required as well.
    EXPECT_EQ(validate.output, "");
    const std::string text = readText(entry);
    // The trailing space requires an argument after the program name.
    EXPECT_NE(text.find("\nExec=clipmill "), std::string::npos);
    // A bare name is looked up in the icon theme, where the clipmill files under hicolor provide
    // it.
    EXPECT_NE(text.find("\nIcon=clipmill\n"), std::string::npos);

    for (std::uint32_t side : {48u, 128u, 256u}) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const auto [w, h] = pngSize(root() / ("share/icons/hicolor/" + size + "/apps/clipmill.png"));
        EXPECT_EQ(w, side) << size;
        EXPECT_EQ(h, side) << size;
    }
    const std::string svg = readText(root() / "share/icons/hicolor/scalable/apps/clipmill.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("viewBox=\"0 0 256 256\""), std::string::npos);
    // The logo's wheel: the same gradient the program paints.
    EXPECT_NE(svg.find("radialGradient"), std::string::npos);
}

// The Debian package: built by CPack into a scratch folder, its dependencies
// found by dpkg-shlibdeps, its files those of the install, and no lintian
// error.
TEST(DebianPackage, BuildsWithLibraryDependenciesAndPassesLintian)
{
    ScratchDir out;
    const ProcessResult cpack =
        shell("cpack -G DEB --config '" + kBuildDir + "/CPackConfig.cmake' -B '" + out.path().string() + "' 2>&1");
    ASSERT_EQ(cpack.exitCode, 0) << cpack.output;
    // Stays empty when no .deb turns up.
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << cpack.output;

    const ProcessResult depends = runProgram("dpkg-deb", {"-f", deb.string(), "Depends"});
    EXPECT_NE(depends.output.find("libc6"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("libqt6widgets6"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("libpng16"), std::string::npos) << depends.output;
    // dpkg-deb prints field names only when asked for more than one field; with Section alone the
    // output would be just "video".
    const ProcessResult section = runProgram("dpkg-deb", {"-f", deb.string(), "Section", "Maintainer"});
    EXPECT_NE(section.output.find("Section: video"), std::string::npos) << section.output;

    const ProcessResult contents = runProgram("dpkg-deb", {"-c", deb.string()});
    for (const auto& file : installedFiles()) {
        // The package installs under /usr, not kPrefix. The newline in the search ties the match
        // to the end of a listing line, so a longer path cannot stand in for the file.
        const std::string underUsr = "./usr/" + file;
        EXPECT_NE(contents.output.find(underUsr + "\n"), std::string::npos) << "not in the package: " << underUsr;
    }

    // --no-cfg ignores lintian configuration files, so the result does not depend on the user's
    // settings.
    const ProcessResult lintian = shell("lintian --no-cfg '" + deb.string() + "' 2>&1");
    std::istringstream lines(lintian.output);
    std::string line;
    std::vector<std::string> errors;
    // rfind with position 0 tests for a prefix. Only "E: " lines count; warnings ("W: ") do not
    // fail the test but appear in the message if an error does.
    while (std::getline(lines, line))
        if (line.rfind("E: ", 0) == 0) errors.push_back(line);
    EXPECT_TRUE(errors.empty()) << lintian.output;
}
