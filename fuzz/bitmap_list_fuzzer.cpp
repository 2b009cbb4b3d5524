// Bitmap subtitle descriptions with their BMP pictures. The input is a
// bundle: the description, then the pictures it names. Every picture is also
// read on its own, and the description is read in both modes.
#include "fuzz/FuzzSupport.h"
#include "mux/BitmapListInputFile.h"
#include "subtitles/BmpReader.h"

namespace {

void readList(const std::string& path, bool menuMode)
{
    kova::BitmapListInputFile file(path, menuMode);
    if (file.parse() != kova::KOVAMUX_SUCCESS) return;
    kova::ChunkData chunk;
    for (int guard = 0; guard < 10000; ++guard)
        if (file.getNextChunk(chunk) != kova::KOVAMUX_SUCCESS) break;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    for (const kova::fuzz::BundleFile& file : kova::fuzz::splitBundle(data, size))
        if (!file.name.empty()) kova::readBmp4(file.bytes);
    const std::string path = kova::fuzz::writeBundle(data, size, "input.txt");
    readList(path, false);
    readList(path, true);
    return 0;
}
