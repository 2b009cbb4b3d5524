#pragma once
// What a person sees in pictures, measured: YUV 4:2:0 pictures as ffmpeg
// decodes them to raw bytes, the corner a bright marker lies in, the light
// of a region, contrast and colour, where a moving bar stands, and what
// ffmpeg's field detector says of a run of pictures.
#include <string>
#include <vector>

namespace kova::test {

// One 8-bit YUV 4:2:0 picture.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> y, u, v; // chroma planes at half size
    unsigned char luma(int x, int yy) const { return y[static_cast<std::size_t>(yy) * width + x]; }
};

// The pictures of a raw yuv420p file of that size.
std::vector<Picture> readRawPictures(const std::string& path, int width, int height);
// The pictures of the first video stream of a file, decoded by ffmpeg at
// their stored size (put into width and height); `decoder` names the
// decoder where ffmpeg would not choose it by itself.
std::vector<Picture> decodePictures(const std::string& path, const std::string& scratchFile, int& width, int& height,
                                    const std::string& decoder = "");
void writeRawPictures(const std::string& path, const std::vector<Picture>& pictures);

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight, None };
const char* cornerName(Corner c);
// The quarter of the picture that holds most of its bright pixels (luma
// above 160), or None when there are none.
Corner brightCorner(const Picture& p);

// Mean luma of a rectangle.
double meanLuma(const Picture& p, int x, int y, int w, int h);
// Spread of luma (its standard deviation) over the whole picture.
double lumaContrast(const Picture& p);
// Mean distance of the chroma from grey (128) over the whole picture.
double saturation(const Picture& p);
// The column a bright vertical bar stands at (the centre of the columns
// brighter than the rest), or -1.
double barColumn(const Picture& p);

struct FieldCounts {
    int topFirst = 0;
    int bottomFirst = 0;
    int progressive = 0;
    int undetermined = 0;
    int interlaced() const { return topFirst + bottomFirst; }
};
// ffmpeg's field detector over a file's first video stream (raw yuv420p
// when width and height are given): its multi-frame counts.
FieldCounts detectFields(const std::string& path, int width = 0, int height = 0);

} // namespace kova::test
