/*
 * Turns result codes into names and descriptions by using the code as an array index, so the order
 * of both tables must follow the enum values. Printing goes through resultName(), which blanks one
 * code and leaves the rest to resultCodeName().
 */
#include "core/ResultCodes.h"

#include "core/Console.h"

namespace kova {

const char* resultCodeName(Result code)
{
    static const char* const names[] = {
        "KOVAMUX_SUCCESS",          "KOVAMUX_FAILURE",       "KOVAMUX_NOTIMPL",
        "KOVAMUX_ENDFILE",          "KOVAMUX_INVALIDFILE",   "KOVAMUX_OPEN_FAILURE",
        "KOVAMUX_READ_FAILURE",     "KOVAMUX_PARSE_FAILURE", "KOVAMUX_DISKSPACE",
        "KOVAMUX_INVALIDFORMAT",    "KOVAMUX_MAXSTREAMS",    "KOVAMUX_STRNINVALID",
        "KOVAMUX_WARNING",          "KOVAMUX_NO_TRACK",      "KOVAMUX_SUBTITLE_SIZE_MISMATCH",
        "KOVAMUX_INVALID_BMP_PATH",
    };
    // Result is signed, so both ends need checking before indexing. The answer outside the range
    // is an empty string and not null, so it can go straight to the console's string_view.
    if (code < 0 || code > KOVAMUX_INVALID_BMP_PATH) return "";
    return names[code];
}

const char* resultName(Result code)
{
    // KOVAMUX_SUBTITLE_SIZE_MISMATCH has a name but is never printed here.
    if (code == KOVAMUX_SUBTITLE_SIZE_MISMATCH) return "";
    return resultCodeName(code);
}

const char* resultDescription(Result code)
{
    static const char* const texts[] = {
        "",
        "the multiplexer failed",
        "the input is of a kind that is not handled",
        "the input ended early",
        "the file is not of a kind this track takes",
        "the file cannot be opened",
        "the file cannot be read",
        "the file does not parse",
        "the output cannot be written (disk full?)",
        "the track's format is not allowed here",
        "too many streams",
        "the stream name is not valid",
        "",
        "there is no track to mux",
        "the subtitle frame size differs from the video's",
        "a picture the description names cannot be found",
    };
    // The upper bound names the last code; a code added after it needs this bound moved and a text
    // appended.
    if (code < 1 || code > KOVAMUX_INVALID_BMP_PATH) return "";
    return texts[code];
}

void printResultName(Result code) { console().write(resultName(code)); }

void beginWarning()
{
    // The leading newline puts "WARNING:" at the start of a line.
    console().write("\nWARNING: ");
    printResultName(KOVAMUX_WARNING);
}

} // namespace kova
