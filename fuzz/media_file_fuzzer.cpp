// The media-file parser with its structure log, then the eighteen file tests
// on what it built, and the video buffer model over its video streams.
#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "check/VbvModel.h"
#include "check/VideoPictures.h"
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
    for (const kova::VideoPictures& v : kova::readVideoPictures(*file))
        kova::analyseVideoRate(v.bytes, v.frameRate, kova::defaultPlayerProfile());
    return 0;
}
