#pragma once
// Decodes the first picture of a video stream with FFmpeg's decoders, from
// the stream's chunks as the AVI reader hands them out.
#include "avi/StreamInfo.h"
#include "preview/RgbImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

// The first picture the chunks give, in RGB. Throws PreviewError with the
// cause (no decoder for the compression, no picture decoded) after `where`.
RgbImage decodeFirstPicture(const VideoStreamInfo& stream, const std::vector<std::vector<std::uint8_t>>& chunks,
                            const std::string& where);

} // namespace kova
