// The MPEG audio and AC-3 readers, each through every frame of the same
// bytes.
#include "fuzz/FuzzSupport.h"
#include "mux/AC3InputFile.h"
#include "mux/MP3InputFile.h"

namespace {

template <typename Source>
void readAll(std::unique_ptr<Source> source)
{
    // A reader that cannot be made or that rejects the bytes is an ordinary outcome here, so the
    // run goes on.
    if (!source || source->parse() != kova::KOVAMUX_SUCCESS) return;
    kova::ChunkData chunk;
    // The cap ends the loop even if a reader keeps reporting success without reaching an end.
    for (int guard = 0; guard < 1000000; ++guard)
        if (source->getNextChunk(chunk) != kova::KOVAMUX_SUCCESS) break;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    kova::fuzz::clearWorkFolder();
    readAll(kova::MP3InputFile::create(kova::fuzz::writeWorkFile("input.mp3", {data, size})));
    readAll(kova::AC3InputFile::create(kova::fuzz::writeWorkFile("input.ac3", {data, size})));
    return 0;
}
