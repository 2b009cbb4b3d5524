#pragma once
// The one writer on standard output. Narrow texts and file names (UTF-8) go
// through the same buffer so their order is kept. Tests can capture it.
#include <cstdarg>
#include <string>
#include <string_view>

namespace kova {

class Console {
public:
    void write(std::string_view text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list args);
    void flush();

    // Quiet: only warnings and errors pass. A "WARNING:" line passes with
    // the lines that follow it up to a blank line; from an "ERROR:" line on
    // (or once passEverything() is called, for reports of their own form)
    // everything passes, since what follows an error is its report.
    void setQuiet(bool quiet);
    void passEverything() { passAll_ = true; }

    // Capture: while active, everything written is appended to a string
    // instead of standard output. Used by the tests.
    void beginCapture();
    std::string endCapture();
    bool capturing() const { return capturing_; }

private:
    void emit(std::string_view text);
    void filterQuiet(std::string_view text);

    bool capturing_ = false;
    std::string captured_;
    bool quiet_ = false;
    bool passAll_ = false;
    bool inWarning_ = false;
    std::string pendingLine_; // quiet: the line being written
};

Console& console();

} // namespace kova
