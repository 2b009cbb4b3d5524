#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/Logger.h"
#include "tests/support/TestSupport.h"

using namespace kova;

namespace {

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "time=<digits>\t" is the only part that varies: strip it.
std::string withoutTime(const std::string& line)
{
    if (line.rfind("time=", 0) != 0) return "<no time> " + line;
    const auto tab = line.find('\t');
    for (std::size_t i = 5; i < tab; ++i)
        if (line[i] < '0' || line[i] > '9') return "<bad time> " + line;
    return line.substr(tab + 1);
}

} // namespace

TEST(Logger, MessagesInOrderWithTheirFields)
{
    test::ScratchDir dir;
    const std::string path = dir.file("run.log");
    {
        Logger logger;
        logger.setFileName(path);
        logger.logMessage("first", kGeneralEntry);
        logger.logMessage("second\twith\ttabs", kGeneralEntry);
        logger.logMessage("an event", kEventEntry);
        logger.logMessage("state", kStateContextEntry);
        logger.logMessage("thrown", kExceptionEntry);
        // This message and the next leave no line in the file, although their kinds differ: eight
        // calls give the six lines asserted below.
        logger.logMessage("text Node", kGeneralEntry);
        logger.logMessage("#comment Node", kEventEntry);
        logger.logError("E_FAIL", "Generator.cpp", 42);
    }
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(withoutTime(lines[0]), "entryType=GENERAL_ENTRY_TYPE\tmessage=first");
    EXPECT_EQ(withoutTime(lines[1]), "entryType=GENERAL_ENTRY_TYPE\tmessage=second\twith\ttabs");
    // Only the general kind puts "message=" before its text; the event, state and exception kinds
    // write the text directly after the tab.
    EXPECT_EQ(withoutTime(lines[2]), "entryType=EVENT_ENTRY_TYPE\tan event");
    EXPECT_EQ(withoutTime(lines[3]), "entryType=STATE_CONTEXT_ENTRY_TYPE\tstate");
    EXPECT_EQ(withoutTime(lines[4]), "entryType=EXCEPTION_ENTRY_TYPE\tthrown");
    EXPECT_EQ(lines[5], "The error E_FAIL occurred in the file Generator.cpp at line 42");
}

TEST(Logger, ManyMessagesFromSeveralThreadsAllArriveInPerThreadOrder)
{
    test::ScratchDir dir;
    const std::string path = dir.file("busy.log");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    {
        Logger logger;
        logger.setFileName(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    logger.logMessage(std::to_string(t) + ":" + std::to_string(i), kGeneralEntry);
                    if (i % 97 == 0) logger.flush();
                }
            });
        for (auto& th : threads) th.join();
    }
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        const std::string text = withoutTime(line);
        const std::string prefix = "entryType=GENERAL_ENTRY_TYPE\tmessage=";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << line;
        const std::string body = text.substr(prefix.size());
        const int t = std::stoi(body.substr(0, body.find(':')));
        const int i = std::stoi(body.substr(body.find(':') + 1));
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST(Logger, SettingTheFileNameReplacesAnOldFileAndReopenKeepsTheLines)
{
    test::ScratchDir dir;
    const std::string path = dir.file("old.log");
    test::writeWholeFile(path, {'o', 'l', 'd', '\n'});
    {
        Logger logger;
        logger.setFileName(path);
        logger.logMessage("one", kGeneralEntry);
        // The name was set over a file holding "old", which must vanish, whereas reopening the
        // same file must keep "one".
        logger.reopen();
        logger.logMessage("two", kGeneralEntry);
        logger.flush();
        EXPECT_EQ(logger.fileName(), path);
    }
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(withoutTime(lines[0]), "entryType=GENERAL_ENTRY_TYPE\tmessage=one");
    EXPECT_EQ(withoutTime(lines[1]), "entryType=GENERAL_ENTRY_TYPE\tmessage=two");
}

TEST(Logger, WithoutAFileTheLinesAreDroppedQuietly)
{
    Logger logger;
    logger.logMessage("nowhere", kGeneralEntry);
    logger.flush();
    test::ScratchDir dir;
    // The directory does not exist, so the file cannot be created; the test passes if no call
    // throws or crashes.
    logger.setFileName(dir.file("missing-dir/x.log"));
    logger.logMessage("still nowhere", kGeneralEntry);
    logger.flush();
    SUCCEED();
}

TEST(Logger, UnknownKindIsWrittenByNumber)
{
    Logger logger;
    EXPECT_EQ(logger.kindName(2), "GENERAL_ENTRY_TYPE");
    EXPECT_EQ(logger.kindName(9), "9");
}

TEST(LogManager, NullLoggerWritesNothingAndToggleKeepsTheFileName)
{
    test::ScratchDir dir;
    const std::string path = dir.file("manager.log");
    LogManager manager;
    EXPECT_TRUE(manager.isNull());
    EXPECT_EQ(manager.current().name(), "Null Logger");
    manager.setFileName(path);
    manager.logMessage("discarded", kGeneralEntry);
    manager.flush();
    EXPECT_FALSE(std::filesystem::exists(path));

    manager.toggle();
    EXPECT_FALSE(manager.isNull());
    EXPECT_EQ(manager.current().name(), "Logger");
    EXPECT_EQ(manager.current().fileName(), path);
    manager.logMessage("kept", kGeneralEntry);
    manager.toggle(); // the Logger goes: its lines are written, its thread joined
    EXPECT_TRUE(manager.isNull());
    EXPECT_EQ(manager.current().name(), "Null Logger");
    EXPECT_EQ(manager.fileName(), path);
    EXPECT_EQ(manager.current().fileName(), path);

    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(withoutTime(lines[0]), "entryType=GENERAL_ENTRY_TYPE\tmessage=kept");

    manager.toggle();
    manager.logError("boom", "a.cpp", 7);
    manager.destroy();
    EXPECT_TRUE(manager.isNull());
    const auto again = readLines(path);
    ASSERT_EQ(again.size(), 1u); // the new Logger replaced the file
    EXPECT_EQ(again[0], "The error boom occurred in the file a.cpp at line 7");
}

TEST(LogManager, TheProcessWideManagerStartsNull)
{
    // Holds only while no earlier test in the same process has toggled this shared instance; the
    // tests above use managers of their own.
    EXPECT_TRUE(LogManager::instance().isNull());
    EXPECT_EQ(&LogManager::instance(), &LogManager::instance());
}

TEST(CallThread, ErrorsOfRunGoToTheTargetAndRestartWaitsForTheEarlierThread)
{
    struct Target : ThreadTarget {
        int runs = 0;
        int errors = 0;
        void run(void* argument) override
        {
            ++runs;
            if (argument != nullptr) throw std::runtime_error("failed");
        }
        void error(std::exception_ptr) override { ++errors; }
    } target;
    int flag = 1;
    CallThread thread;
    thread.start(&target, &flag);
    thread.start(&target, nullptr); // waits for the first run before starting
    thread.join();
    EXPECT_EQ(target.runs, 2);
    EXPECT_EQ(target.errors, 1);
}
