#pragma once
// A menu disc from a list of films, in one go: each film into its title, the
// menus drawn from the titles and their languages, the authoring project
// written beside the output, and the interactive media file built from that
// project as menu construction (-x) builds it.
#include "disc/DiscPlan.h"
#include "transcode/SourceStream.h"

#include <string>

namespace kova {

struct MenuDiscJob {
    DiscRequest request;
    std::string output;        // the interactive media file (".kova" or ".avi")
    std::string workDirectory; // the titles and menu media; empty: <output base>.work/
    TranscodeOptions transcode;
    // The size of the whole disc, menus included (bytes; 0: none), and as
    // it was given.
    std::int64_t targetSize = 0;
    std::string targetSizeText;
};

struct MenuDiscResult {
    std::string projectFile;   // <output base>.project.xml
    std::string workDirectory; // ends in '/'
    int titles = 0;
    int menus = 0;
};

// Throws KovaException with the file at fault and the cause.
MenuDiscResult buildMenuDisc(const MenuDiscJob& job);

} // namespace kova
