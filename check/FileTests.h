#pragma once
// The file tests: named checks of a parsed media file against the rules an
// interactive media file must follow, and the runner that executes a list of
// them in order.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check/MediaFileParser.h"

namespace kova {

class FileTest {
public:
    explicit FileTest(std::string name) : name_(std::move(name)) {}
    virtual ~FileTest() = default;

    const std::string& name() const { return name_; }
    // Checks the file and adds the results; ends with "Test Passed" when no
    // error or warning was found.
    void run(const MediaFileParser& file);
    // Adds a result; the overall status becomes the worst seen.
    void addResult(std::string text, int status, int code);
    int overallStatus() const { return overall_; }
    std::vector<ParseMessage>& results() { return results_; }
    const std::vector<ParseMessage>& results() const { return results_; }
    // A fresh result list for the next run.
    void reset();

protected:
    virtual void check(const MediaFileParser& file) = 0;

private:
    std::string name_;
    std::vector<ParseMessage> results_;
    int overall_ = kStatusPassed;
};

// (results of the current test, phase: 0 before it, 1 after it, context);
// a negative return stops the run.
using FileTestCallback = std::function<int(std::vector<ParseMessage>& results, int phase, void* context)>;

class FileTestList {
public:
    void add(std::unique_ptr<FileTest> test) { tests_.push_back(std::move(test)); }
    void setNumbered(bool numbered) { numbered_ = numbered; }
    // Runs the tests in order; 0, or the negative value of the callback that
    // stopped the run, or -2 when a test failed with an exception.
    int run(const MediaFileParser& file, const FileTestCallback& callback, void* context);

    const std::vector<std::unique_ptr<FileTest>>& tests() const { return tests_; }
    const std::vector<ParseMessage>& results() const { return results_; }

private:
    std::vector<std::unique_ptr<FileTest>> tests_;
    bool numbered_ = false;
    std::vector<ParseMessage> results_;
};

// The eighteen tests, in order.
void addStandardFileTests(FileTestList& list);
std::vector<std::unique_ptr<FileTest>> makeStandardFileTests();

} // namespace kova
