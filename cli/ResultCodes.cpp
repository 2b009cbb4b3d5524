/*
 * Maps result codes to their printed names through a table indexed by the code itself, so the
 * entries must stay in the numeric order of the codes.
 */
#include "cli/ResultCodes.h"

#include "cli/Console.h"

namespace kova {

const char* resultName(Result code)
{
    static const char* const names[] = {
        "KOVAMUX_SUCCESS",       "KOVAMUX_FAILURE",      "KOVAMUX_NOTIMPL",
        "KOVAMUX_ENDFILE",       "KOVAMUX_INVALIDFILE",  "KOVAMUX_OPEN_FAILURE",
        "KOVAMUX_READ_FAILURE",  "KOVAMUX_PARSE_FAILURE", "KOVAMUX_DISKSPACE",
        "KOVAMUX_INVALIDFORMAT", "KOVAMUX_MAXSTREAMS",   "KOVAMUX_STRNINVALID",
        "KOVAMUX_WARNING",       "KOVAMUX_NO_TRACK",
        "", // KOVAMUX_SUBTITLE_SIZE_MISMATCH has a name but is never printed
        "KOVAMUX_INVALID_BMP_PATH",
    };
    // Codes outside the table give an empty string, so printing one writes nothing.
    if (code < 0 || code > KOVAMUX_INVALID_BMP_PATH) return "";
    return names[code];
}

void printResultName(Result code)
{
    console().write(resultName(code));
}

} // namespace kova
