#pragma once
// A display matrix written into an MP4 file made by ffmpeg, which has no
// option for it: the 3 x 3 matrix of its video track's tkhd box, as phones
// store a picture turned.
#include <cstdint>
#include <string>

namespace kova::test {

// The matrix in FFmpeg's layout (16.16 fixed point, the last column 2.30).
void setDisplayMatrix(const std::string& path, const std::int32_t matrix[9]);

} // namespace kova::test
