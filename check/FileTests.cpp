/*
 * Runs the tests of a list one after another and gathers their messages. For each test,
 * FileTestList::run clears the old results, announces it, calls the callback, runs the test and
 * calls the callback again. FileTest::run leaves the findings to the derived check and closes with
 * a pass if none was an error or warning. An exception becomes an error result and ends the run
 * after the second callback.
 */
#include "check/FileTests.h"
#include "check/FileTestGroups.h"
#include "check/FormatText.h"

#include <exception>

namespace kova {

void FileTest::reset()
{
    results_.clear();
    overall_ = kStatusPassed;
}

void FileTest::addResult(std::string text, int status, int code)
{
    results_.push_back(ParseMessage{name_, status, std::move(text), code});
    // A lower status is a worse one, so the overall status can only fall until reset.
    if (status < overall_) overall_ = status;
}

void FileTest::run(const MediaFileParser& file)
{
    check(file);
    if (overall_ != kStatusError && overall_ != kStatusWarning) addResult("Test Passed", kStatusPassed, 0);
}

int FileTestList::run(const MediaFileParser& file, const FileTestCallback& callback, void* context)
{
    const int n = static_cast<int>(tests_.size());
    for (int i = 0; i < n; ++i) {
        FileTest& test = *tests_[static_cast<std::size_t>(i)];
        test.reset();
        // Pushed directly rather than through addResult, so the announcement leaves the overall
        // status alone.
        test.results().push_back(ParseMessage{
            test.name(), kStatusInformation,
            numbered_ ? formatText("Test executing [%02d/%02d]", i + 1, n) : std::string("Test executing"), 0});
        if (callback) {
            const int rc = callback(test.results(), 0, context);
            if (rc < 0) return rc;
        }
        bool stop = false;
        try {
            test.run(file);
        } catch (const std::exception&) {
            stop = true;
        } catch (...) {
            stop = true;
        }
        if (stop)
            test.addResult(formatText("Critical error: Test %d crashed (%.120s)", i + 1, test.name().c_str()),
                           kStatusError, -2);
        if (callback) {
            const int rc = callback(test.results(), 1, context);
            if (rc < 0) return rc;
        }
        // Copied after the callback, which gets the list by reference, so its edits are kept.
        results_.insert(results_.end(), test.results().begin(), test.results().end());
        if (stop) return -2;
    }
    return 0;
}

std::vector<std::unique_ptr<FileTest>> makeStandardFileTests()
{
    std::vector<std::unique_ptr<FileTest>> t;
    // The order fixes the number each test is announced with: in a numbered list of just these,
    // videoFourccTest shows as [08/18].
    for (auto make : {oneVideoTrackTest, audioTrackLimitTest, subtitleTrackLimitTest, formatCountTest, indexTracksTest,
                      streamNameFormatTest, moviAgainstIndexTest, videoFourccTest, subtitleFourccTest,
                      audioFormatTagTest, audioExtraSizeTest, streamCountTest, videoLengthTest, audioLengthTest,
                      audioRateTest, indexValuesTest, junkChunksTest, mainHeaderFramesTest})
        t.push_back(make());
    return t;
}

void addStandardFileTests(FileTestList& list)
{
    for (auto& t : makeStandardFileTests()) list.add(std::move(t));
}

} // namespace kova
