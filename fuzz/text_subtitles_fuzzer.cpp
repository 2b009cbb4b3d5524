// SubRip and frame-numbered text subtitles: the same bytes read as ".srt" and
// as ".sub", the first cues rendered into packets (rendering is slow, so a
// few cues are enough to reach the renderer with hostile text).
#include "fuzz/FuzzSupport.h"
#include "mux/SRTInputFile.h"

namespace {

constexpr int kRenderedCues = 3;

void readCues(const std::string& path)
{
    kova::SRTInputFile file(path, false);
    if (file.parse() != kova::KOVAMUX_SUCCESS) return;
    kova::ChunkData chunk;
    for (int i = 0; i < kRenderedCues; ++i)
        if (file.getNextChunk(chunk) != kova::KOVAMUX_SUCCESS) break;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    kova::fuzz::clearWorkFolder();
    readCues(kova::fuzz::writeWorkFile("input.srt", {data, size}));
    const std::string sub = kova::fuzz::writeWorkFile("input.sub", {data, size});
    kova::isFrameNumberedText(sub);
    readCues(sub);
    return 0;
}
