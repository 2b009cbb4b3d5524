// VobSub pairs. The input is a bundle: the index text, then "input.sub"
// with the packs.
#include "fuzz/FuzzSupport.h"
#include "mux/VobSubInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    const std::string index = kova::fuzz::writeBundle(data, size, "input.idx");
    kova::VobSubInputFile file(index, false);
    if (file.parse() != kova::KOVAMUX_SUCCESS) return 0;
    kova::ChunkData chunk;
    for (int guard = 0; guard < 100000; ++guard)
        if (file.getNextChunk(chunk) != kova::KOVAMUX_SUCCESS) break;
    return 0;
}
