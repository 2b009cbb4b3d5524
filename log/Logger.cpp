#include "log/Logger.h"

#include <chrono>
#include <mutex>

namespace kova {

namespace {

// Millisecond timer of the system, read under a lock of its own.
std::uint32_t millisecondTimer()
{
    static std::mutex timerLock;
    std::lock_guard<std::mutex> hold(timerLock);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the value returns to 0 after 4294967296 ms, about 49.7
    // days. It counts from the steady clock's own start and is not a time of day.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

Logger::Logger()
    : kindNames_{{kEventEntry, "EVENT_ENTRY_TYPE"},
                 {kExceptionEntry, "EXCEPTION_ENTRY_TYPE"},
                 {kGeneralEntry, "GENERAL_ENTRY_TYPE"},
                 {kStateContextEntry, "STATE_CONTEXT_ENTRY_TYPE"}}
{
    thread_.setTarget(this, nullptr);
}

Logger::~Logger()
{
    flush();
    // The writer finds the queue empty and ends; wait for it before the
    // file and the queue go away.
    thread_.join();
    Win32Semaphore::Guard hold(writeLock_);
    closeFile();
}

std::string Logger::kindName(int kind) const
{
    const auto it = kindNames_.find(kind);
    return it != kindNames_.end() ? it->second : std::to_string(kind);
}

void Logger::logMessage(const std::string& text, int kind)
{
    const std::uint32_t t = millisecondTimer();
    Entry entry;
    entry.line = "time=" + std::to_string(t) + "\tentryType=" + kindName(kind) + "\t";
    if (kind == kGeneralEntry) entry.line += "message=";
    entry.line += text;
    entry.dropped = text == "text Node" || text == "#comment Node";
    queue(std::move(entry));
}

void Logger::logError(const std::string& error, const std::string& sourceFile, int line)
{
    Entry entry;
    entry.line = "The error " + error + " occurred in the file " + sourceFile + " at line " + std::to_string(line);
    queue(std::move(entry));
}

void Logger::queue(Entry entry)
{
    Win32Semaphore::Guard hold(lock_);
    queue_.push_back(std::move(entry));
    ++count_;
    if (!writerActive_) {
        writerActive_ = true;
        // An earlier writer has already cleared its mark under this lock and
        // only has to return, so waiting for it here cannot block for long.
        thread_.start();
    }
}

bool Logger::takeEntry(Entry& out)
{
    Win32Semaphore::Guard hold(lock_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    --count_;
    return true;
}

void Logger::run(void*)
{
    for (;;) {
        // Held from before the entry leaves the queue until it is written; otherwise a flush on
        // another thread could write a later entry first. It is freed after each entry, so a flush
        // can cut in between two lines.
        Win32Semaphore::Guard write(writeLock_);
        Entry entry;
        {
            Win32Semaphore::Guard hold(lock_);
            if (queue_.empty()) {
                // Cleared under the same lock that found the queue empty, so a
                // line queued from now on starts a new writer.
                writerActive_ = false;
                return;
            }
            entry = std::move(queue_.front());
            queue_.pop_front();
            --count_;
        }
        writeEntry(entry);
    }
}

void Logger::error(std::exception_ptr)
{
    // Nothing sensible can be reported from the writer: the lines are lost.
    Win32Semaphore::Guard hold(lock_);
    writerActive_ = false;
}

void Logger::flush()
{
    Win32Semaphore::Guard write(writeLock_);
    Entry entry;
    while (takeEntry(entry)) writeEntry(entry);
}

void Logger::reopen()
{
    Win32Semaphore::Guard write(writeLock_);
    Entry entry;
    while (takeEntry(entry)) writeEntry(entry);
    closeFile();
    openFile("a");
}

std::string Logger::fileName() const
{
    Win32Semaphore::Guard hold(const_cast<Win32Semaphore&>(writeLock_));
    return fileName_;
}

void Logger::setFileName(const std::string& fileName)
{
    Win32Semaphore::Guard write(writeLock_);
    closeFile();
    fileName_ = fileName;
    // Cleared before openFile: if the open fails, the next writeEntry tries "w" again, not "a".
    // Entries still queued are not drained first and go to the new file.
    fileStarted_ = false;
    openFile("w");
}

void Logger::writeEntry(const Entry& entry)
{
    if (entry.dropped) return;
    if (file_ == nullptr) openFile(fileStarted_ ? "a" : "w");
    if (file_ == nullptr) return; // no log file: the line is lost
    std::fwrite(entry.line.data(), 1, entry.line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void Logger::openFile(const char* mode)
{
    if (file_ != nullptr || fileName_.empty()) return;
    file_ = std::fopen(fileName_.c_str(), mode);
    if (file_ != nullptr) fileStarted_ = true;
}

void Logger::closeFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

LogManager& LogManager::instance()
{
    static LogManager manager;
    return manager;
}

LogManager::LogManager() : logger_(std::make_unique<NullLogger>()) {}

void LogManager::toggle()
{
    if (logger_->name() == "Null Logger") {
        logger_.reset();
        auto logger = std::make_unique<Logger>();
        // Opens with "w", so switching the log on replaces an earlier file of that name. With an
        // empty name no file opens, and lines are lost until one is set.
        logger->setFileName(fileName_);
        logger_ = std::move(logger);
        isNull_ = false;
    } else {
        logger_.reset();
        logger_ = std::make_unique<NullLogger>(fileName_);
        isNull_ = true;
    }
}

void LogManager::flush() { logger_->flush(); }
void LogManager::reopen() { logger_->reopen(); }
void LogManager::logMessage(const std::string& text, int kind) { logger_->logMessage(std::string(text), kind); }
void LogManager::logError(const std::string& error, const std::string& sourceFile, int line)
{
    logger_->logError(error, sourceFile, line);
}

void LogManager::setFileName(const std::string& fileName)
{
    fileName_ = fileName;
    logger_->setFileName(fileName);
}

void LogManager::destroy()
{
    logger_.reset();
    logger_ = std::make_unique<NullLogger>(fileName_);
    isNull_ = true;
}

} // namespace kova
