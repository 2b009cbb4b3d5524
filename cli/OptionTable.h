#pragma once
// The options of kovamux, each written once with its help: the names the
// parser matches (cli/CommandLine.cpp) and the lines the usage and --help
// write (cli/Usage.cpp), in the order they are written.
#include "mux/InputExtensions.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kova {

enum class Option {
    None,
    Output,
    Remux,
    Video,
    Audio,
    Subtitle,
    Join,
    Xml,
    Temp,
    HeaderMenu,
    Concatenate,
    MenuMode,
    Transcode,
    VideoQuality,
    VideoBitrate,
    PlayerProfile,
    ReencodeVideo,
    TargetSize,
    TwoPass,
    MenuDisc,
    Help,
    Version,
    Quiet,
    ProgressLines,
};

// Which text shows an option.
enum class OptionShown {
    Usage,  // the usage, written with every refusal and by --help
    Help,   // --help only, after the usage
    Hidden, // neither
};

struct OptionRow {
    Option option;
    // Matched exactly and case-sensitively. The help shows `names` (empty
    // ones unused), joined by ", "; `aliases` are matched as well, not shown.
    std::array<std::string_view, 2> names;
    std::array<std::string_view, 1> aliases = {};
    OptionShown shown = OptionShown::Hidden;
    // Written after the names: "<filename>", "[#<track>] <filename>", ...
    std::string_view value = {};
    // Lines written before the option, as they are: a group's heading.
    std::string_view heading = {};
    // The help, one or more lines separated by '\n', each written indented.
    std::string_view help = {};
    // An input option: after the help, the line "Valid types are ..." with
    // the extensions named for the role (mux/InputExtensions.h), the last
    // two joined by typesJoin and typesEnd after them.
    std::optional<InputRole> types = {};
    std::string_view typesJoin = ", ";
    std::string_view typesEnd = {};
    // Help lines after the types line.
    std::string_view helpAfter = {};
};

// Every option, in the order the usage and --help write them.
std::span<const OptionRow> optionRows();

// The option whose name or alias the argument is; Option::None for none.
Option matchOption(std::string_view argument);

} // namespace kova
