#pragma once
// Reads a Windows bitmap of one plane, 4 bits per pixel, without compression,
// into a subtitle picture. The file's own colour table is not used: pixel
// values 0..3 are the packet palette entries, and values above 3 are drawn
// with entry 3 so that no part of the picture disappears.
#include "subtitles/SubtitleBitmap.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kova {

// Nothing for a file that is not such a bitmap, claims sizes that do not fit
// the file, or is larger than a subtitle picture may be (4096 x 4096).
// Bottom-up files keep their row order; top-down files (negative height) are
// turned so that row 0 is the bottom row.
std::optional<SubtitleBitmap> readBmp4(std::span<const std::uint8_t> file);

} // namespace kova
