// The layer guard (scripts/check-layers.sh) run over small trees: it passes a
// tree whose folders include downwards only, and fails, naming file and line,
// on an include of a higher layer or a peer, and on a folder it does not place.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using kova::test::ScratchDir;

namespace {

struct LayerCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // path, text
    int exitCode;
    std::vector<std::string> messages; // each must appear
};

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

} // namespace

TEST(CheckLayers, PassesDownwardIncludesAndNamesEachWrongOne)
{
    // What every case shares: a base, a middle layer including it, a top one.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"core/Base.h", "#pragma once\n"},
        {"avi/Riff.h", "#pragma once\n#include \"core/Base.h\"\n"},
        {"avi/Riff.cpp", "#include \"avi/Riff.h\"\n\n#include <vector>\n#include \"gtest/gtest.h\"\n"},
        {"cli/Driver.cpp", "#include \"avi/Riff.h\"\n#include \"core/Base.h\"\n"},
        // Build trees are not sources of the project.
        {"build/gen/moc.cpp", "#include \"cli/Driver.h\"\n"},
    };
    const std::vector<LayerCase> cases = {
        {"downward includes only", {}, 0, {}},
        {"a lower layer includes a higher one",
         {{"avi/Writer.cpp", "#include \"avi/Riff.h\"\n\n#include \"cli/Console.h\"\n"}},
         1,
         {"avi/Writer.cpp:3: includes \"cli/Console.h\", but cli/ is a higher layer than avi/",
          "the layer order, lowest first: core < "}},
        {"a header, with spaces in the directive",
         {{"core/Names.h", "#pragma once\n  #  include \"avi/Riff.h\"\n"}},
         1,
         {"core/Names.h:2: includes \"avi/Riff.h\", but avi/ is a higher layer than core/"}},
        {"peers on one line",
         {{"bench/Run.cpp", "#include \"tests/support/TestSupport.h\"\n"}},
         1,
         {"bench/Run.cpp:1: includes \"tests/support/TestSupport.h\", but tests/ and bench/ are peers"}},
        {"a folder with sources outside the order",
         {{"newlib/Thing.cpp", "int thing;\n"}},
         1,
         {"newlib/: a folder with sources that is not in the layer order"}},
    };
    const std::string script = std::string(KOVA_SOURCE_DIR) + "/scripts/check-layers.sh";
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto files = base;
        files.insert(files.end(), c.files.begin(), c.files.end());
        for (const auto& [path, text] : files) {
            std::filesystem::create_directories((dir.path() / path).parent_path());
            kova::test::writeWholeFile(dir.file(path), bytesOf(text));
        }
        const auto run = kova::test::runProgram("bash", {script, dir.path().string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const std::string& message : c.messages)
            EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.output, "");
        }
    }
}

TEST(CheckLayers, RefusesARootThatIsNotADirectory)
{
    const auto run = kova::test::runProgram(
        "bash", {std::string(KOVA_SOURCE_DIR) + "/scripts/check-layers.sh", "/nonexistent/tree"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("no such directory: /nonexistent/tree"), std::string::npos) << run.output;
}
