// kmfcheck FILE...: parses each media file, prints its structure log and the
// results of the file tests. Exit code 0 when no test reports an error (and
// every file could be parsed), 1 otherwise. With --json, the results are one
// JSON object per file, each on a line of its own.
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "core/Console.h"
#include "core/ToolCommandLine.h"

using namespace kova;

namespace {

// Labels are padded to seven characters so that the texts after them line up.
const char* statusLabel(int status)
{
    switch (status) {
    case kStatusError: return "ERROR  ";
    case kStatusWarning: return "warning";
    case kStatusPassed: return "passed ";
    default: return "info   ";
    }
}

// Walks depth first, a node's own messages before its children's. The `%*s` with an empty string
// prints only the indentation, so depth 3 gives six spaces.
void printTree(const ChunkNode& node, int depth)
{
    for (const ParseMessage& m : node.messages())
        console().printf("  %s %*s%s\n", statusLabel(m.status), depth * 2, "", m.text.c_str());
    for (const auto& c : node.children())
        printTree(*c, depth + 1);
}

// Unpadded words for the JSON output, where column alignment has no use.
const char* statusName(int status)
{
    switch (status) {
    case kStatusError: return "error";
    case kStatusWarning: return "warning";
    case kStatusPassed: return "passed";
    default: return "info";
    }
}

// The file offset a test message names ("... Offset(0x1A2B)"), when it names one.
std::optional<unsigned long long> messageOffset(const std::string& text)
{
    // Static, so the pattern is compiled once and not for each message. The group captures only
    // the digits: "Offset(0x1A2B)" yields 1A2B, returned as 6699. When a text names several
    // offsets, the first is taken.
    static const std::regex offset(R"([Oo]ffset\(0x([0-9A-Fa-f]+)\))");
    std::smatch match;
    if (!std::regex_search(text, match, offset)) return std::nullopt;
    return std::stoull(match[1].str(), nullptr, 16);
}

// The results of one file as JSON: whether it could be opened and parsed,
// and each test with its messages. True when the file passed every test.
bool checkFileJson(const std::string& path)
{
    // The library's default object type sorts its keys, so the printed order is alphabetical and
    // doesn't follow the assignments below.
    nlohmann::json result;
    result["file"] = path;
    auto file = MediaFileParser::create(path);
    if (!file) {
        // An unopened file still gets the opened, parsed, passed and tests keys, so a reader can
        // query them without a special case. The error key appears only here, and failedTests only
        // for opened files.
        result["opened"] = false;
        result["parsed"] = false;
        result["passed"] = false;
        result["error"] = "Unable to open the file (missing, unreadable or empty)";
        result["tests"] = nlohmann::json::array();
        console().write(result.dump() + "\n");
        return false;
    }
    // A negative result marks a failed parse. The tests run regardless, on whatever was parsed,
    // and the result counts against the file at the end.
    const int parsed = file->parse();
    FileTestList list;
    list.setNumbered(true);
    addStandardFileTests(list);
    nlohmann::json tests = nlohmann::json::array();
    int failedTests = 0;
    int number = 0;
    // Calls with phase 0 carry no results to report and are skipped before `number` grows, so
    // numbering starts at 1. In the other calls the first entry is a heading whose source is the
    // test's name, and the messages begin at index 1.
    list.run(*file, [&](std::vector<ParseMessage>& results, int phase, void*) {
        if (phase == 0) return 0;
        nlohmann::json test;
        test["number"] = ++number;
        test["name"] = results.front().source;
        bool error = false;
        nlohmann::json messages = nlohmann::json::array();
        for (std::size_t i = 1; i < results.size(); ++i) {
            const ParseMessage& m = results[i];
            // Only an error fails a test; warnings are listed but leave it passed.
            error = error || m.status == kStatusError;
            nlohmann::json message;
            message["status"] = statusName(m.status);
            message["code"] = m.value;
            // The key is written even without an offset, as null, so each message has the same
            // shape.
            if (const auto offset = messageOffset(m.text)) message["offset"] = *offset;
            else message["offset"] = nullptr;
            message["text"] = m.text;
            messages.push_back(std::move(message));
        }
        if (error) ++failedTests;
        test["passed"] = !error;
        test["messages"] = std::move(messages);
        tests.push_back(std::move(test));
        return 0;
    }, nullptr);
    const bool passed = failedTests == 0 && parsed >= 0;
    result["opened"] = true;
    result["parsed"] = parsed >= 0;
    result["passed"] = passed;
    result["failedTests"] = failedTests;
    result["tests"] = std::move(tests);
    // Names and texts of damaged files need not be UTF-8.
    console().write(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return passed;
}

// True when the file passed every test.
bool checkFile(const std::string& path)
{
    console().printf("== %s\n", path.c_str());
    auto file = MediaFileParser::create(path);
    if (!file) {
        console().printf("  ERROR   Unable to open the file (missing, unreadable or empty): %s\n\n", path.c_str());
        return false;
    }
    const int parsed = file->parse();
    console().write("Structure:\n");
    // Must follow `parse`, which fills the tree; after a failed parse it shows what was collected
    // up to that point.
    printTree(*file, 0);
    if (parsed < 0)
        console().write("  ERROR   Unable to parse the file: it ends inside a chunk.\n");

    console().write("Tests:\n");
    FileTestList list;
    list.setNumbered(true);
    addStandardFileTests(list);
    int failedTests = 0;
    list.run(*file, [&](std::vector<ParseMessage>& results, int phase, void*) {
        if (phase == 0)
            return 0;
        const ParseMessage& head = results.front();   // "Test executing [nn/18]"
        // "Test executing " is 15 characters long, so "Test executing [03/18]" leaves "[03/18]".
        // The length test keeps a shorter heading from making `substr` throw; it gives an empty
        // number instead.
        const std::string number = head.text.size() > 15 ? head.text.substr(15) : std::string();
        bool error = false;
        for (const ParseMessage& m : results)
            error = error || m.status == kStatusError;
        if (error)
            ++failedTests;
        console().printf("  %s %s\n", number.c_str(), head.source.c_str());
        for (std::size_t i = 1; i < results.size(); ++i) {
            const ParseMessage& m = results[i];
            // A code of 0 is left out of the printed line, while the JSON form writes it.
            if (m.value != 0)
                console().printf("      %s [%d] %s\n", statusLabel(m.status), m.value, m.text.c_str());
            else
                console().printf("      %s %s\n", statusLabel(m.status), m.text.c_str());
        }
        return 0;
    }, nullptr);
    const int total = static_cast<int>(list.tests().size());
    // Both conditions count. With 18 tests, no errors and a failed parse, the line reads "0 of 18
    // tests report errors" followed by the parse remark, and the file still fails.
    if (failedTests == 0 && parsed >= 0)
        console().printf("Result: all %d tests passed.\n\n", total);
    else
        console().printf("Result: %d of %d tests report errors%s.\n\n", failedTests, total,
                         parsed < 0 ? "; the file could not be parsed to its end" : "");
    return failedTests == 0 && parsed >= 0;
}

} // namespace

constexpr const char* kUsage =
    "Usage: kmfcheck [--json] FILE...\n"
    "Prints the chunk structure of each media file and the results of the file tests.\n"
    "\n"
    "  --json         print the results of the tests as JSON instead: one object per\n"
    "                 file, on a line of its own, with each test's name, whether it\n"
    "                 passed, and its messages with their code and file offset\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit code 0 when no test reports an error, 1 otherwise.\n";

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const ToolDescription tool{"kmfcheck", kUsage, {{"--json", false}}, 1};
    // A filled result means a standard option has been dealt with and holds the exit code, so no
    // file is looked at.
    if (const auto answered =
            answerStandardOptions(args, tool, [](std::string_view text) { console().write(text); })) {
        console().flush();
        return *answered;
    }
    bool json = false;
    std::vector<std::string> files;
    // Set by "--", after which everything is a file name: `-- --json` checks a file called
    // "--json". Before it, --json may stand anywhere and applies to all files, including those
    // named earlier.
    bool namesOnly = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!namesOnly && args[i] == "--json") json = true;
        else if (!namesOnly && args[i] == "--") namesOnly = true;
        else files.push_back(args[i]);
    }
    if (files.empty()) {
        // The error line appears only when arguments were given but none was a file, as with
        // --json alone. A bare call prints just the usage; both exit with 1.
        if (args.size() > 1) console().write("ERROR: name a file to check\n");
        console().write(kUsage);
        console().flush();
        return 1;
    }
    bool allGood = true;
    // The check stands left of `&&` so that it runs for every file; with `allGood` first, one
    // failure would skip all files after it.
    for (const std::string& path : files)
        allGood = (json ? checkFileJson(path) : checkFile(path)) && allGood;
    console().flush();
    return allGood ? 0 : 1;
}
