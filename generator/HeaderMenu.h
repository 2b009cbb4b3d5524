#pragma once
// The automatic header menu: a title menu listing every title of a model and
// a chapter menu per title with chapters, one language group per language of
// the first title's name, with the button labels drawn into a subtitle
// overlay muxed over a background video.
#include "model/ModelNode.h"

#include <string>

namespace kova {

// Builds the header menu of sourceRoot over the background video and writes
// its model to headerModelPath. The overlay and the muxed menu video are
// made in tempDirectory (which ends in '/'). Throws KovaException.
void writeHeaderMenu(const std::string& headerModelPath, const ModelNode& sourceRoot,
                     const std::string& backgroundVideoPath, const std::string& tempDirectory);

} // namespace kova
