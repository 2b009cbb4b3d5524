#pragma once
// The options every small program shares: -h/--help prints its usage on
// standard output and ends with 0, --version prints "<program> version ..."
// and ends with 0, and an argument that looks like an option but is none of
// the program's is refused by name, before the usage, with the program's
// usage exit code.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct ToolOption {
    std::string_view name;
    bool takesValue = false; // the next argument is its value, whatever it looks like
};

struct ToolDescription {
    std::string_view program;        // "kmfcheck"
    std::string_view usage;          // the whole usage text, ending in "\n"
    std::vector<ToolOption> options; // the program's own options
    int usageExit = 2;
};

// The exit code when the arguments (program name first) ask for help or the
// version, or hold an unknown option; nullopt when the program goes on.
// Writes through `write` (the console, or standard output where there is
// none).
std::optional<int> answerStandardOptions(const std::vector<std::string>& args, const ToolDescription& tool,
                                         void (*write)(std::string_view text));

// "<program> version <major>.<minor> build <build>\n".
std::string versionLine(std::string_view program);

} // namespace kova
