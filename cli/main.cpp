#include "cli/Driver.h"
#include "core/Console.h"
#include "transcode/SilentAc3.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    // AC-3 tracks shorter than the video are padded with silent frames.
    kova::installAc3Silence();
    int code = kova::runKovaMux(args);
    kova::console().flush();
    return code;
}
