// kmfcheck FILE...: parses each media file, prints its structure log and the
// results of the file tests. Exit code 0 when no test reports an error (and
// every file could be parsed), 1 otherwise.
#include <cstdio>
#include <string>

#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "core/Console.h"

using namespace kova;

namespace {

const char* statusLabel(int status)
{
    switch (status) {
    case kStatusError: return "ERROR  ";
    case kStatusWarning: return "warning";
    case kStatusPassed: return "passed ";
    default: return "info   ";
    }
}

void printTree(const ChunkNode& node, int depth)
{
    for (const ParseMessage& m : node.messages())
        console().printf("  %s %*s%s\n", statusLabel(m.status), depth * 2, "", m.text.c_str());
    for (const auto& c : node.children())
        printTree(*c, depth + 1);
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
        const std::string number = head.text.size() > 15 ? head.text.substr(15) : std::string();
        bool error = false;
        for (const ParseMessage& m : results)
            error = error || m.status == kStatusError;
        if (error)
            ++failedTests;
        console().printf("  %s %s\n", number.c_str(), head.source.c_str());
        for (std::size_t i = 1; i < results.size(); ++i) {
            const ParseMessage& m = results[i];
            if (m.value != 0)
                console().printf("      %s [%d] %s\n", statusLabel(m.status), m.value, m.text.c_str());
            else
                console().printf("      %s %s\n", statusLabel(m.status), m.text.c_str());
        }
        return 0;
    }, nullptr);
    const int total = static_cast<int>(list.tests().size());
    if (failedTests == 0 && parsed >= 0)
        console().printf("Result: all %d tests passed.\n\n", total);
    else
        console().printf("Result: %d of %d tests report errors%s.\n\n", failedTests, total,
                         parsed < 0 ? "; the file could not be parsed to its end" : "");
    return failedTests == 0 && parsed >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        console().write("Usage: kmfcheck FILE...\n"
                        "Prints the chunk structure of each media file and the results of the file tests.\n"
                        "Exit code 0 when no test reports an error, 1 otherwise.\n");
        console().flush();
        return 1;
    }
    bool allGood = true;
    for (int i = 1; i < argc; ++i)
        allGood = checkFile(argv[i]) && allGood;
    console().flush();
    return allGood ? 0 : 1;
}
