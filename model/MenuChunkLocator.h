#pragma once
// Finds the MENU chunks of an interactive media file: every "MENU" chunk that
// stands in a "KMNU" list, wherever the list sits in the RIFF structure (the
// header menu inside the first title, the menus of the "MENU" part). movi
// lists are not entered.
#include "avi/RiffFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

struct FoundMenuChunk {
    std::int64_t offset = 0;         // of the chunk's id in the file
    std::vector<std::uint8_t> bytes; // id, size and payload (as far as the file holds it)
};

// Walks the file (fileSize bytes) and appends every MENU chunk in file order.
// False with a reason in `error` when a chunk header or a MENU chunk cannot
// be read or the lists nest too deep.
bool findMenuChunks(RiffFile& file, std::int64_t fileSize, std::vector<FoundMenuChunk>& found, std::string& error);

} // namespace kova
