// kmfpreview: writes a preview of the menus of an interactive media file into
// a folder: per menu its pictures (normal and highlighted buttons, outlined
// and labelled) and index.html, a page to click through the menus.
#include "core/Console.h"
#include "core/ToolCommandLine.h"
#include "preview/MenuPreview.h"
#include "preview/PreviewError.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = "Usage: kmfpreview FILE.kova -o DIR [--project P.xml]\n"
                               "Writes a preview of the menus of an interactive media file into DIR: per menu\n"
                               "the first picture of its video with the buttons in their normal and in their\n"
                               "highlighted look, outlined and labelled, and DIR/index.html, a page to click\n"
                               "through the menus (open it in a web browser). Menus, buttons and tracks go by\n"
                               "the names the file carries (button labels, track descriptions, stream names).\n"
                               "\n"
                               "  -o, --output DIR   the folder to write into (created when missing)\n"
                               "  --project P.xml    the project the file was built from: menus, buttons and\n"
                               "                     titles go by their names there\n"
                               "  -h, --help         print this text and exit\n"
                               "  --version          print the version and exit\n"
                               "\n"
                               "Exit code 0 when the preview was written, 1 when the file cannot be shown, 2 for\n"
                               "a command line that cannot be run.\n";

// Also handed to answerStandardOptions as its output function. It does not flush, so each way out
// of main has to.
void write(std::string_view text) { kova::console().write(text); }

// Returns the exit code so that main can leave with a single return statement; it flushes because
// main does nothing more after that.
int refuse(const std::string& reason)
{
    kova::console().write("ERROR: " + reason + "\n");
    kova::console().write(kUsage);
    kova::console().flush();
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const kova::ToolDescription tool{
        "kmfpreview", kUsage, {{"-o", true}, {"--output", true}, {"--project", true}}, kExitUsage};
    // A value here is the exit code to leave with; no value means the arguments are still to be
    // read. This has to run before the loop below, which has no case for --help or --version and
    // would take them for the input file.
    if (const auto answered = kova::answerStandardOptions(args, tool, write)) {
        kova::console().flush();
        return *answered;
    }
    if (args.size() == 1) {
        write(kUsage);
        kova::console().flush();
        return kExitUsage;
    }
    std::string input;
    std::string folder;
    std::string project;
    // Kept apart from the folder text so that an empty folder still counts as given: a second -o
    // is refused even then, and the empty name itself is refused after the loop.
    bool folderGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) return refuse(a + " needs a folder after it");
            if (folderGiven) return refuse("give -o once");
            // Stepping i here uses up the value, so the loop does not see it again as a file name:
            // for "-o out" at 1 and 2, the next argument read is 3.
            folder = args[++i];
            folderGiven = true;
        } else if (a == "--project") {
            // An empty value is refused at once, so a non-empty project is enough to show that the
            // option was already given.
            if (i + 1 >= args.size() || args[i + 1].empty()) return refuse(a + " needs the project file after it");
            if (!project.empty()) return refuse("give --project once");
            project = args[++i];
        } else if (input.empty()) {
            input = a;
        } else {
            return refuse("name one file only: '" + a + "' is a second");
        }
    }
    if (input.empty()) return refuse("name the interactive media file to preview");
    if (!folderGiven || folder.empty()) return refuse("name the folder to write into with -o");

    // Starts as failure, so the handlers need only report; success is set after writePreview has
    // returned normally.
    int result = kExitFailure;
    try {
        // The project is an empty string when the option was not given.
        kova::writePreview(
            input, folder, [](const std::string& file) { write(file + "\n"); }, project);
        result = kExitOk;
    } catch (const kova::PreviewError& e) {
        // The message is printed without the input name, which the other two handlers add.
        write(std::string("kmfpreview: ") + e.what() + "\n");
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is itself a std::exception, so this handler must stay ahead of the
        // general one to be reached.
        write("kmfpreview: " + input + ": out of memory\n");
    } catch (const std::exception& e) {
        write("kmfpreview: " + input + ": " + e.what() + "\n");
    }
    kova::console().flush();
    return result;
}
