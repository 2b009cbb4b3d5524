// The reference of the project format (docs/project-format.md): its tables
// are what the reader's schema says, and its example project builds.
#include <gtest/gtest.h>

#include "project/ProjectSchema.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kova {
namespace {

// Holds the committed format page to the schema in code and to two built programs. One test
// compares the page with the generator's output and then looks up the schema's names in it;
// another runs the generator's write mode on a scratch copy; the last cuts the XML example out of
// the page and builds it beside a copy of the example media. Each works in its own scratch
// directory where it needs files, so the tests can run in any order.
std::string readText(const std::string& path)
{
    // Binary mode keeps line endings untouched, so the comparisons below are byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kReference = std::string(KOVA_SOURCE_DIR) + "/docs/project-format.md";

TEST(ProjectFormatDoc, TablesAreWhatTheSchemaSays)
{
    const std::string committed = readText(kReference);
    // readText gives an empty string for a file it cannot open, so a missing page stops here with
    // its path.
    ASSERT_FALSE(committed.empty()) << kReference;
    const test::ProcessResult run = test::runProgram(KMFPROJECTDOC_BIN, {kReference});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Comparing inside EXPECT_TRUE keeps gtest from printing both whole texts on a mismatch.
    EXPECT_TRUE(run.output == committed)
        << "docs/project-format.md differs from the schema tables of project/ProjectSchema.cpp; run "
           "build/bin/kmfprojectdoc --write docs/project-format.md";
    // Every element and attribute has its row.
    for (const ElementSpec& e : projectElements()) {
        // The newline after the name stops a longer name with the same beginning from matching.
        EXPECT_NE(committed.find(std::string("\n### ") + e.name + "\n"), std::string::npos) << e.name;
        for (const AttrSpec& a : e.attributes) {
            std::string name;
            // Dropping each char16_t to one char is only right for ASCII names.
            for (const char16_t* c = a.name; *c; ++c) name += static_cast<char>(*c);
            EXPECT_NE(committed.find("| `" + name + "` | " + attributeTypeText(a)), std::string::npos) << name;
        }
    }
}

// --write renews a copy in place; a write that cannot be made fails with the
// cause and leaves the file as it was.
TEST(ProjectFormatDoc, WriteRenewsTheFileOrFailsWithTheCause)
{
    test::ScratchDir dir;
    const std::string copy = dir.file("project-format.md");
    std::filesystem::copy_file(kReference, copy);
    const test::ProcessResult renewed = test::runProgram(KMFPROJECTDOC_BIN, {"--write", copy});
    EXPECT_EQ(renewed.exitCode, 0) << renewed.output;
    EXPECT_EQ(readText(copy), readText(kReference));

    // The temporary name the file is written under is taken by a folder.
    std::ofstream(copy, std::ios::binary | std::ios::app) << "changed by hand\n";
    // The appended line makes the copy differ from generated text, so a failed run that still
    // wrote it would show.
    const std::string before = readText(copy);
    std::filesystem::create_directory(dir.file(".project-format.md.kovamux-partial"));
    const test::ProcessResult failed = test::runProgram(KMFPROJECTDOC_BIN, {"--write", copy});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.output.find("kmfprojectdoc: cannot write " + copy + ": "), std::string::npos) << failed.output;
    EXPECT_EQ(readText(copy), before);
}

TEST(ProjectFormatDoc, TheExampleUsesEveryElementAndBuilds)
{
    const std::string reference = readText(kReference);
    const std::size_t start = reference.find("```xml\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = reference.find("```\n", start + 7);
    ASSERT_NE(end, std::string::npos);
    // The 7 skips the opening fence and its newline: with start 100 and end 150, the example is
    // the 43 characters from 107.
    const std::string example = reference.substr(start + 7, end - start - 7);
    for (const ElementSpec& e : projectElements())
        EXPECT_NE(example.find(std::string("<") + e.name), std::string::npos) << e.name;

    test::ScratchDir dir;
    std::filesystem::copy(test::fixture("../../examples/media"), dir.file("media"),
                          std::filesystem::copy_options::recursive);
    std::ofstream(dir.file("example.xml"), std::ios::binary) << example;
    const test::ProcessResult run =
        test::runKovaMux({"-x", "example.xml", "-t", "work", "-o", "example.kova"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("example.kova")));
    // Checked apart from the exit code, which alone would not reveal a printed warning.
    EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << run.output;
}

} // namespace
} // namespace kova
