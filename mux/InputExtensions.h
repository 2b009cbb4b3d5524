#pragma once
// The input files the title path reads as they are, by extension: which
// reader takes each one, for which options, and which of them the usage
// names. The command line, the session and the usage text all read this one
// table. Extensions run from the last '.' and are compared case-sensitively.
#include <string>
#include <string_view>

namespace kova {

// The reader a file goes to.
enum class InputFormat {
    Avi,               // an AVI container: its tracks
    MpegAudio,         // an MPEG audio file, its single track
    Ac3,               // an AC-3 file, its single track
    SubRip,            // SubRip text, rendered into pictures
    FrameNumberedText, // frame-numbered text (must be text), likewise
    BitmapList,        // a list of bitmap subtitles
    VobSub,            // a VobSub index with its picture file
};

// What an input is given for on the command line.
enum InputRole : unsigned {
    kInputRemux = 1,    // -r (which takes any name as an AVI container)
    kInputVideo = 2,    // -v
    kInputAudio = 4,    // -a
    kInputSubtitle = 8, // -s
    kInputJoin = 16,    // -j
};

struct InputExtension {
    std::string_view extension;
    InputFormat format;
    unsigned roles;              // the roles it is taken for
    unsigned named = 0;          // the roles whose usage names it
    std::string_view shown = {}; // how the usage writes it, when not as the extension
};

// The extension of the path, from its last '.'; empty without one.
std::string_view extensionOf(std::string_view path);
// The table's row of the path's extension, or null.
const InputExtension* findInputExtension(std::string_view path);
// The row of the path's extension when it is taken for the role, else null.
const InputExtension* findInputExtension(std::string_view path, InputRole role);
// The extensions the usage names for the role, in its order and spelling:
// "a, b, c" or, with lastJoin " and ", "a, b and c".
std::string namedExtensions(InputRole role, std::string_view lastJoin = ", ");

} // namespace kova
