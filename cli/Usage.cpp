#include "cli/Usage.h"

#include "cli/OptionTable.h"
#include "core/Console.h"
#include "core/ToolCommandLine.h"
#include "core/Version.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kova {

namespace {

// The options the text shows, in the table's order (cli/OptionTable.h): the
// heading before an option, its names and value, then its help indented,
// with an input option's extensions as mux/InputExtensions.h names them.
std::string optionsText(OptionShown shown)
{
    std::string text;
    const auto helpLines = [&text](std::string_view lines) {
        while (!lines.empty()) {
            const std::size_t end = lines.find('\n');
            text += "     ";
            text += lines.substr(0, end);
            text += '\n';
            lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
        }
    };
    for (const OptionRow& row : optionRows()) {
        if (row.shown != shown) continue;
        text += row.heading;
        text += "  ";
        for (std::size_t i = 0; i < row.names.size() && !row.names[i].empty(); ++i) {
            if (i > 0) text += ", ";
            text += row.names[i];
        }
        if (!row.value.empty()) {
            text += ' ';
            text += row.value;
        }
        text += '\n';
        helpLines(row.help);
        if (row.types)
            helpLines("Valid types are " + namedExtensions(*row.types, row.typesJoin) + std::string(row.typesEnd));
        helpLines(row.helpAfter);
    }
    return text;
}

} // namespace

void printUsage()
{
    console().printf("KovaMux.exe version %d.%d build %d\n", kVersionMajor, kVersionMinor, kVersionBuild);
    console().write("Usage: kovamux [(options)] -o filename\n\n" + optionsText(OptionShown::Usage));
}

void printHelp()
{
    printUsage();
    console().write(optionsText(OptionShown::Help));
}

void printVersion() { console().write(versionLine("kovamux")); }

} // namespace kova
