// The media-file parser with its structure log, then the eighteen file tests
// on what it built.
#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    kova::fuzz::clearWorkFolder();
    const std::string path = kova::fuzz::writeWorkFile("input.kova", {data, size});
    auto file = kova::MediaFileParser::create(path);
    if (!file) return 0;
    file->parse();
    file->allMessages();
    kova::FileTestList tests;
    kova::addStandardFileTests(tests);
    tests.run(*file, {}, nullptr);
    return 0;
}
