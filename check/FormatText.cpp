/*
 * Formats into a 512-byte stack buffer and repeats the work in an exactly sized heap buffer only
 * when the text does not fit; a formatting error gives an empty string.
 */
#include "check/FormatText.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kova {

std::string formatText(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The first pass uses up its list, so args stays untouched for a second.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, args);
        out.assign(big.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

} // namespace kova
