/*
 * Funnels output through one shared object that sends it to standard output or to a capture
 * string. In quiet mode text is first gathered into whole lines, because a line can be judged only
 * by its beginning and may arrive in several writes. What passes the filter goes on to the same
 * emit step, so capture sees exactly what would have been shown.
 */
#include "core/Console.h"

#include <cstdio>
#include <vector>

namespace kova {

Console& console()
{
    static Console instance;
    return instance;
}

void Console::write(std::string_view text)
{
    if (quiet_ && !passAll_) {
        filterQuiet(text);
        return;
    }
    emit(text);
}

void Console::setQuiet(bool quiet)
{
    quiet_ = quiet;
    passAll_ = false;
    inWarning_ = false;
    pendingLine_.clear();
}

void Console::filterQuiet(std::string_view text)
{
    pendingLine_.append(text);
    std::size_t end;
    // An error line ends the loop early, leaving the text after it in the buffer for the block
    // below to emit unfiltered.
    while (!passAll_ && (end = pendingLine_.find('\n')) != std::string::npos) {
        const std::string line = pendingLine_.substr(0, end + 1);
        pendingLine_.erase(0, end + 1);
        if (line.starts_with("ERROR:")) {
            passAll_ = true;
            emit(line);
        } else if (line.starts_with("WARNING:")) {
            inWarning_ = true;
            emit(line);
        } else if (inWarning_) {
            emit(line);
            if (line == "\n") inWarning_ = false;
        }
    }
    if (passAll_) {
        emit(pendingLine_);
        pendingLine_.clear();
    }
}

void Console::emit(std::string_view text)
{
    if (capturing_) {
        captured_.append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void Console::vprintf(const char* format, va_list args)
{
    va_list copy;
    // Formatting consumes a va_list, and a long text needs a second pass, so the first pass works
    // on a copy.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        write(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    // One extra byte for the terminating null, which is not written out.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    write(std::string_view(big.data(), static_cast<size_t>(n)));
}

void Console::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void Console::flush()
{
    if (!capturing_) std::fflush(stdout);
}

void Console::beginCapture()
{
    capturing_ = true;
    captured_.clear();
}

std::string Console::endCapture()
{
    capturing_ = false;
    std::string out;
    out.swap(captured_);
    return out;
}

} // namespace kova
