#pragma once
// Preparation of menu videos for an interactive media file: their chunk ids
// are turned around ("dc00" for "00dc", "1idx" for "idx1") so that a player
// that only knows plain AVI does not take them for titles, and the prepared
// file is copied into the output with "MRIF" in place of "RIFF".
#include <cstdint>
#include <functional>
#include <string>

#include "avi/RiffFile.h"
#include "model/ModelNode.h"

namespace kova {

struct ReverseCounts {
    int converted = 0;    // chunk ids turned around by this pass
    int subtitles = 0;    // subtitle chunks found already turned around
    int indexEntries = 0; // index entries turned around
};

// One pass over the file, in place. A second pass changes nothing. Throws
// KovaException when the file cannot be opened for reading and writing.
ReverseCounts reverseChunkIds(const std::string& path);

// Overlay pictures (subtitle packets, "sb" chunks in either order) and video
// frames of a menu video.
struct MenuVideoCounts {
    std::int64_t frames = 0;
    std::int64_t overlays = 0;
};
MenuVideoCounts countMenuVideoChunks(const std::string& path);

// Turns a MediaSource's location into a file path.
using PathResolver = std::function<std::string(const std::u16string& location)>;

// Prepares the menu video of the source, checks that it holds every overlay
// picture the menus on it use, and appends it to the output at its end with
// "MRIF" as its first four bytes. Returns the number of bytes copied.
// Throws KovaException on failure.
std::int64_t copyMenuMedia(RiffFile& output, const ModelNode& source, const ModelNode& root,
                           const PathResolver& resolve = {});

} // namespace kova
