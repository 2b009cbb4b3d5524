#include "cli/Driver.h"
#include "core/Console.h"
#include "core/Interrupt.h"
#include "transcode/SilentAc3.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    kova::installInterruptHandlers();
    // AC-3 tracks shorter than the video are padded with silent frames.
    kova::installAc3Silence();
    int code = kova::runKovaMux(args);
    kova::console().flush();
    // A run stopped by a signal has cleaned up; it ends as that signal ends a
    // process, so the shell sees 128 + its number.
    if (const int signal = kova::interruptSignal(); signal != 0 && code == 128 + signal) kova::endWithSignal(signal);
    return code;
}
