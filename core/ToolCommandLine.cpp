/*
 * Answers help, version and unknown-option requests before a program does its own work, scanning
 * the arguments left to right after the program name; the first such argument decides the exit
 * code.
 */
#include "core/ToolCommandLine.h"

#include "core/Version.h"

namespace kova {

std::string versionLine(std::string_view program)
{
    return std::string(program) + " version " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
           " build " + std::to_string(kVersionBuild) + "\n";
}

std::optional<int> answerStandardOptions(const std::vector<std::string>& args, const ToolDescription& tool,
                                         void (*write)(std::string_view text))
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            write(tool.usage);
            return 0;
        }
        if (arg == "--version") {
            write(versionLine(tool.program));
            return 0;
        }
        if (arg == "--") break; // what follows are names, whatever they look like
        // A lone "-" and plain names pass through untouched.
        if (arg.size() < 2 || arg[0] != '-') continue;
        bool known = false;
        for (const ToolOption& option : tool.options) {
            if (arg != option.name) continue;
            known = true;
            // Skipping the value keeps one such as "-h" from being taken for a help request; if
            // the value is absent, the loop simply ends.
            if (option.takesValue) ++i;
            break;
        }
        if (known) continue;
        write("ERROR: unknown option '" + arg + "'\n");
        write(tool.usage);
        return tool.usageExit;
    }
    return std::nullopt;
}

} // namespace kova
