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

    // Capture: while active, everything written is appended to a string
    // instead of standard output. Used by the tests.
    void beginCapture();
    std::string endCapture();
    bool capturing() const { return capturing_; }

private:
    bool capturing_ = false;
    std::string captured_;
};

Console& console();

} // namespace kova
