#pragma once
// The pictures of each video stream of a parsed media file, as their chunks
// lie in the movi lists: a title's video (with the parts that continue it
// past 4 GiB) and each menu video, in file order.
#include <cstdint>
#include <string>
#include <vector>

#include "check/MediaFileParser.h"

namespace kova {

struct VideoPictures {
    std::string where; // "title" or "menu video", with its offset
    bool menu = false;
    std::uint64_t offset = 0;         // of the segment's data
    int stream = 0;                   // the stream number in its chunk ids
    double frameRate = 0;             // rate / scale of its stream header
    std::vector<std::uint32_t> bytes; // each chunk's size, in file order
};

std::vector<VideoPictures> readVideoPictures(const MediaFileParser& file);

} // namespace kova
