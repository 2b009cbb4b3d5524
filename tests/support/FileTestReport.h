#pragma once
// The file tests that kmfcheck reports errors for, read from its report
// ("  [nn/18] name" heads each test, "ERROR" marks its errors).
#include "tests/support/TestSupport.h"

#include <set>
#include <string>

namespace kova::test {

// Runs kmfcheck (at `kmfcheck`) on the file; the names of the failing tests,
// with the whole report in `report`. A kmfcheck that fails without naming a
// test gives "(kmfcheck exit N)".
inline std::set<std::string> failingFileTests(const std::string& kmfcheck, const std::string& path, std::string& report)
{
    const ProcessResult r = runProgram(kmfcheck, {path});
    report = r.output;
    std::set<std::string> failing;
    std::string current;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        if (line.rfind("  [", 0) == 0 && line.find("/18] ") != std::string::npos)
            current = line.substr(line.find("] ") + 2);
        else if (!current.empty() && line.find("ERROR") != std::string::npos)
            failing.insert(current);
        start = end + 1;
    }
    if (r.exitCode != 0 && failing.empty()) failing.insert("(kmfcheck exit " + std::to_string(r.exitCode) + ")");
    return failing;
}

} // namespace kova::test
