#pragma once
// The log of the media-file generator. A LogManager, one for each run of the
// generator, holds either a NullLogger, which discards everything, or a
// Logger, which formats each entry into a line, queues it and lets a
// short-lived writer thread append the queued lines to the log file.
//
// Line format: "time=" <ms> TAB "entryType=" <kind name> TAB ["message="] text
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "log/Threads.h"

namespace kova {

enum LogEntryType : int {
    kEventEntry = 0,        // "EVENT_ENTRY_TYPE"
    kExceptionEntry = 1,    // "EXCEPTION_ENTRY_TYPE"
    kGeneralEntry = 2,      // "GENERAL_ENTRY_TYPE"
    kStateContextEntry = 3, // "STATE_CONTEXT_ENTRY_TYPE"
};

// The operations both loggers offer. Destroying a logger is its destructor.
class BasicLogger {
public:
    virtual ~BasicLogger() = default;
    virtual std::string name() const = 0;
    virtual void logError(const std::string& error, const std::string& sourceFile, int line) = 0;
    virtual void logMessage(const std::string& text, int kind) = 0;
    virtual void flush() = 0;
    virtual void reopen() = 0;
    virtual std::string fileName() const = 0;
    virtual void setFileName(const std::string& fileName) = 0;
};

class NullLogger : public BasicLogger {
public:
    explicit NullLogger(std::string fileName = {}) : fileName_(std::move(fileName)) {}
    std::string name() const override { return "Null Logger"; }
    void logError(const std::string&, const std::string&, int) override {}
    void logMessage(const std::string&, int) override {}
    void flush() override {}
    void reopen() override {}
    std::string fileName() const override { return fileName_; }
    void setFileName(const std::string& fileName) override { fileName_ = fileName; }

private:
    std::string fileName_;
};

class Logger : public BasicLogger, private ThreadTarget {
public:
    Logger();
    // Flushes the queue, waits for the writer thread and closes the file.
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    std::string name() const override { return "Logger"; }
    void logError(const std::string& error, const std::string& sourceFile, int line) override;
    void logMessage(const std::string& text, int kind) override;
    // Writes every queued line now, on the caller's thread.
    void flush() override;
    // Flushes, closes the file and opens it again (appending).
    void reopen() override;
    std::string fileName() const override;
    // Closes the file, keeps the name and opens a new file of that name
    // (an existing file is replaced).
    void setFileName(const std::string& fileName) override;

    // Name of an entry kind; the number itself for a kind outside the table.
    std::string kindName(int kind) const;

private:
    struct Entry {
        std::string line;
        bool dropped = false; // DOM node names that are not worth a line
    };

    void run(void* argument) override;
    void error(std::exception_ptr failure) override;
    void queue(Entry entry);
    // Takes the oldest entry; false when the queue is empty.
    bool takeEntry(Entry& out);
    void writeEntry(const Entry& entry); // caller holds writeLock_
    void openFile(const char* mode);     // caller holds writeLock_
    void closeFile();                    // caller holds writeLock_

    mutable Win32Semaphore lock_; // queue, count, writerActive_
    Win32Semaphore writeLock_;    // file handle, file name; keeps lines in order
    std::deque<Entry> queue_;
    std::size_t count_ = 0;
    bool writerActive_ = false;
    std::string fileName_;
    std::FILE* file_ = nullptr;
    bool fileStarted_ = false; // the file of this name has been created once
    std::map<int, std::string> kindNames_;
    CallThread thread_;
};

// A log manager; starts with a NullLogger.
class LogManager {
public:
    // A manager for the whole process. The generator keeps one of its own
    // for each run; nothing of the programs writes to this one.
    static LogManager& instance();

    // Replaces a NullLogger by a Logger with the manager's file name, or any
    // other logger by a NullLogger.
    void toggle();
    void flush();
    void reopen();
    void logMessage(const std::string& text, int kind);
    void logError(const std::string& error, const std::string& sourceFile, int line);
    void setFileName(const std::string& fileName);
    std::string fileName() const { return fileName_; }
    bool isNull() const { return isNull_; }
    // Ends the current logger (its lines are written, its thread joined) and
    // continues with a NullLogger.
    void destroy();

    BasicLogger& current() { return *logger_; }

    LogManager();
    ~LogManager() = default;
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

private:
    std::unique_ptr<BasicLogger> logger_;
    std::string fileName_;
    bool isNull_ = true;
};

} // namespace kova
