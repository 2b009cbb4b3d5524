#pragma once
// Result codes of the title path. Every operation of the command line, the
// AVI layer, the track sources, the multiplexer and the writer returns one,
// and the innermost failure travels unchanged to the process exit code.
#include <cstdint>

namespace kova {

using Result = std::int32_t;

enum : Result {
    KOVAMUX_SUCCESS = 0,
    KOVAMUX_FAILURE = 1,
    KOVAMUX_NOTIMPL = 2,
    KOVAMUX_ENDFILE = 3,
    KOVAMUX_INVALIDFILE = 4,
    KOVAMUX_OPEN_FAILURE = 5,
    KOVAMUX_READ_FAILURE = 6,
    KOVAMUX_PARSE_FAILURE = 7,
    KOVAMUX_DISKSPACE = 8,
    KOVAMUX_INVALIDFORMAT = 9,
    KOVAMUX_MAXSTREAMS = 10,
    KOVAMUX_STRNINVALID = 11,
    KOVAMUX_WARNING = 12,
    KOVAMUX_NO_TRACK = 13,
    KOVAMUX_SUBTITLE_SIZE_MISMATCH = 14,
    KOVAMUX_INVALID_BMP_PATH = 15,
};

// The printed name of a code; empty for 14 (named but never printed) and for
// any value outside 0..15.
const char* resultName(Result code);

// The name of every code 0..15, 14 included (KOVAMUX_SUBTITLE_SIZE_MISMATCH);
// empty outside that range. For reports that name the code in full.
const char* resultCodeName(Result code);

// A short description of what a code says went wrong, for reports that have
// no more particular message ("the file cannot be opened"); empty outside
// 1..15.
const char* resultDescription(Result code);

// Writes resultName(code) to the console, with no separator or newline.
void printResultName(Result code);

// Begins a warning on the console: a blank line, "WARNING: " and the name of
// the warning code; the caller writes the rest of it.
void beginWarning();

} // namespace kova
