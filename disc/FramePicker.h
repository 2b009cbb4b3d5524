#pragma once
// Pictures of a title for the buttons that lead to it: the frame shown at a
// time, decoded from the title's file and fitted into a rectangle.
#include "preview/RgbImage.h"

#include <string>

namespace kova {

// The frame of the file's video shown at `seconds` (the last one when the
// time lies past the end), scaled to fit width x height with its shape kept
// and the rest black. Throws KovaException naming the file when no frame can
// be decoded.
RgbImage pickFrame(const std::string& path, double seconds, int width, int height);

} // namespace kova
