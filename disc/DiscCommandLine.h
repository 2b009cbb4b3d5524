#pragma once
// The command line of a menu disc:
//   kovamux --menu-disc -o OUT.kova [-t DIR] [--disc-title TEXT]
//           [--menu-language LL] [--chapters-every MIN] FILE...
#include "disc/DiscPlan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

struct MenuDiscLine {
    DiscRequest request;
    std::string output;          // as given
    std::string workDirectory;   // -t; empty: OUT.work/ beside the output
    int videoQuality = 0;        // --video-quality; 0 the default
    int videoBitrate = 0;        // --video-bitrate
    std::int64_t targetSize = 0; // --target-size, bytes; 0: none
    std::string targetSizeText;  // as given
    bool quiet = false;          // -q
    bool progressLines = false;  // --progress-lines
    // Which rule the line broke; empty when it can be run.
    std::string problem;
};

// Whether the arguments ask for a menu disc (args[0] is the program name).
bool isMenuDiscLine(const std::vector<std::string>& args);

MenuDiscLine parseMenuDiscLine(const std::vector<std::string>& args);

} // namespace kova
