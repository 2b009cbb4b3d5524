#pragma once
// printf-style formatting into a std::string, for the texts of the media
// checks (structure log lines, test messages).
#include <string>

namespace kova {

std::string formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace kova
