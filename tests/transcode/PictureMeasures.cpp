#include "tests/transcode/PictureMeasures.h"

#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kova::test {

std::vector<Picture> readRawPictures(const std::string& path, int width, int height)
{
    const std::vector<std::uint8_t> d = readWholeFile(path);
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    const std::size_t chroma = static_cast<std::size_t>(width / 2) * (height / 2);
    std::vector<Picture> pictures;
    for (std::size_t at = 0; at + luma + 2 * chroma <= d.size(); at += luma + 2 * chroma) {
        Picture p;
        p.width = width;
        p.height = height;
        p.y.assign(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + luma));
        p.u.assign(d.begin() + static_cast<long>(at + luma), d.begin() + static_cast<long>(at + luma + chroma));
        p.v.assign(d.begin() + static_cast<long>(at + luma + chroma),
                   d.begin() + static_cast<long>(at + luma + 2 * chroma));
        pictures.push_back(std::move(p));
    }
    return pictures;
}

std::vector<Picture> decodePictures(const std::string& path, const std::string& scratchFile, int& width, int& height,
                                    const std::string& decoder)
{
    const ProcessResult size = runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "stream=width,height", "-of", "csv=p=0", path});
    width = height = 0;
    if (std::sscanf(size.output.c_str(), "%d,%d", &width, &height) != 2) return {};
    std::vector<std::string> args{"-nostdin", "-v", "error", "-y"};
    if (!decoder.empty()) args.insert(args.end(), {"-c:v:0", decoder});
    args.insert(args.end(), {"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "yuv420p", scratchFile});
    const ProcessResult r = runProgram("ffmpeg", args);
    if (r.exitCode != 0) return {};
    return readRawPictures(scratchFile, width, height);
}

void writeRawPictures(const std::string& path, const std::vector<Picture>& pictures)
{
    std::ofstream out(path, std::ios::binary);
    for (const Picture& p : pictures) {
        out.write(reinterpret_cast<const char*>(p.y.data()), static_cast<std::streamsize>(p.y.size()));
        out.write(reinterpret_cast<const char*>(p.u.data()), static_cast<std::streamsize>(p.u.size()));
        out.write(reinterpret_cast<const char*>(p.v.data()), static_cast<std::streamsize>(p.v.size()));
    }
}

const char* cornerName(Corner c)
{
    switch (c) {
    case Corner::TopLeft: return "top left";
    case Corner::TopRight: return "top right";
    case Corner::BottomLeft: return "bottom left";
    case Corner::BottomRight: return "bottom right";
    default: return "none";
    }
}

Corner brightCorner(const Picture& p)
{
    long counts[4] = {};
    for (int yy = 0; yy < p.height; ++yy)
        for (int x = 0; x < p.width; ++x)
            if (p.luma(x, yy) > 160) ++counts[(yy >= p.height / 2 ? 2 : 0) + (x >= p.width / 2 ? 1 : 0)];
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (counts[i] > counts[best]) best = i;
    if (counts[best] == 0) return Corner::None;
    return static_cast<Corner>(best);
}

double meanLuma(const Picture& p, int x0, int y0, int w, int h)
{
    double sum = 0;
    for (int yy = y0; yy < y0 + h; ++yy)
        for (int x = x0; x < x0 + w; ++x) sum += p.luma(x, yy);
    return sum / (static_cast<double>(w) * h);
}

double lumaContrast(const Picture& p)
{
    double sum = 0, squares = 0;
    for (unsigned char v : p.y) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(p.y.size());
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

double saturation(const Picture& p)
{
    double sum = 0;
    for (std::size_t i = 0; i < p.u.size(); ++i) sum += std::hypot(p.u[i] - 128.0, p.v[i] - 128.0);
    return sum / static_cast<double>(p.u.size());
}

double barColumn(const Picture& p)
{
    std::vector<double> column(static_cast<std::size_t>(p.width), 0.0);
    double brightest = 0;
    for (int x = 0; x < p.width; ++x) {
        for (int yy = 0; yy < p.height; ++yy) column[static_cast<std::size_t>(x)] += p.luma(x, yy);
        brightest = std::max(brightest, column[static_cast<std::size_t>(x)]);
    }
    double weight = 0, at = 0;
    for (int x = 0; x < p.width; ++x) {
        const double c = column[static_cast<std::size_t>(x)];
        if (c > brightest / 2) {
            weight += c;
            at += c * x;
        }
    }
    return weight > 0 ? at / weight : -1;
}

FieldCounts detectFields(const std::string& path, int width, int height)
{
    std::vector<std::string> args{"-nostdin", "-hide_banner"};
    if (width > 0)
        args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                 std::to_string(width) + "x" + std::to_string(height)});
    args.insert(args.end(), {"-i", path, "-map", "0:v:0", "-vf", "idet", "-f", "null", "-"});
    const ProcessResult r = runProgram("ffmpeg", args);
    FieldCounts c;
    // Each picture on its own, not with the flags the stream carries.
    const std::size_t at = r.output.find("Single frame detection:");
    if (at == std::string::npos) return c;
    std::sscanf(r.output.c_str() + at, "Single frame detection: TFF: %d BFF: %d Progressive: %d Undetermined: %d",
                &c.topFirst, &c.bottomFirst, &c.progressive, &c.undetermined);
    return c;
}

} // namespace kova::test
