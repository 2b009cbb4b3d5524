/*
 * Builds the example project into two interactive media files and reads pictures and menu models
 * back for comparison. The build runs on the first request and later callers get the same two
 * paths, so tests must not change those files. Pictures are decoded with libpng into plain RGB,
 * and menu models come from the MENU chunks found in a file. Failures are thrown as
 * std::runtime_error, which googletest reports as a failed test.
 */
#include "tests/preview/PreviewSupport.h"

#include "avi/RiffFile.h"
#include "model/MenuChunkLocator.h"
#include "model/MenuChunkUtility.h"
#include "tests/support/TestSupport.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace kova::test {

std::string examplesDir() { return fixture("../../examples"); }

const DemoFiles& demoFiles()
{
    // Declared before the paths that point into it. If a build throws, the second static stays
    // unset and the next call tries again.
    static ScratchDir dir;
    static const DemoFiles files = [] {
        DemoFiles f{dir.file("sample.kova"), dir.file("sample_header.kova")};
        const std::string project = examplesDir() + "/project.xml";
        ProcessResult run = runKovaMux({"-x", project, "-t", dir.file("work"), "-o", f.sample});
        if (run.exitCode != 0) throw std::runtime_error("the example project does not build: " + run.output);
        run = runKovaMux({"-x", project, "-t", dir.file("work_header"), "-o", f.header, "-b",
                          examplesDir() + "/media/header_background.avi"});
        if (run.exitCode != 0) throw std::runtime_error("the header menu build fails: " + run.output);
        return f;
    }();
    return files;
}

RgbImage readPng(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no handlers of its own, libpng reports errors by jumping back to this setjmp, so failed
    // set-up and damaged data share one clean-up.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::fclose(f);
        throw std::runtime_error("cannot read the PNG " + path);
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int channels = png_get_channels(png, info);
    if (depth != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGBA)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        throw std::runtime_error(path + " is no 8-bit RGB PNG");
    }
    RgbImage image(width, height);
    // Rows have 3 or 4 bytes per pixel. With alpha, pixel 2 starts at byte 8, and its fourth byte
    // is ignored.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < width; ++x) {
            const png_byte* p = row.data() + static_cast<std::size_t>(x) * channels;
            image.set(x, y, Rgb{p[0], p[1], p[2]});
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return image;
}

std::vector<std::unique_ptr<ModelNode>> menuModelsOf(const std::string& path)
{
    std::unique_ptr<RiffFile> file = RiffFile::open(path, OpenMode::Read);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<FoundMenuChunk> chunks;
    std::string error;
    if (!findMenuChunks(*file, file->size(), chunks, error)) throw std::runtime_error(error);
    std::vector<std::unique_ptr<ModelNode>> roots;
    // One model per chunk, in the order found, so callers can use the index as the model number.
    for (const FoundMenuChunk& chunk : chunks) roots.push_back(MenuChunkUtility::parseMenu(chunk.bytes));
    return roots;
}

} // namespace kova::test
