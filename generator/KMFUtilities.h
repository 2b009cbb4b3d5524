#pragma once
// Layout work on a finished interactive media file: appending the tail part
// (RIFF "MENU" with the menu lists), finding the menu lists again and fixing
// the media offsets inside their MENU chunks.
#include "generator/KovaMediaGenerator.h"
#include "model/ModelNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

// Writes the menu lists of all roots into tailPath and appends them to the
// output as RIFF "MENU". Returns the bytes appended (the tail file's size +
// 12). Throws KovaException.
std::int64_t appendTailChunk(const std::vector<ModelNode*>& roots, const std::string& outputPath,
                             const std::string& tailPath, const KovaMediaGenerator::PathResolver& resolver);

// The position just after the "KMNU" type of the next menu list at or after
// start, or -1 when there is none (or the file cannot be read).
std::int64_t findNextMenuList(const std::string& path, std::int64_t start);

// For the MENU chunk at each position: the media sources of title k get
// titleOffsets[k] as their offset, the menu media sources get the position
// of their list added to theirs. Fields it does not change keep their
// stored bytes. Throws KovaException.
void updateMenuChunks(const std::string& outputPath, const std::vector<std::int64_t>& titleOffsets,
                      const std::vector<std::int64_t>& menuListPositions);

} // namespace kova
