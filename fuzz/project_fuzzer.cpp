// The authoring project reader. The input is a bundle: the project file,
// then the media files it names (relative names are found beside it).
#include "core/KovaException.h"
#include "fuzz/FuzzSupport.h"
#include "project/ProjectApi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    const std::string path = kova::fuzz::writeBundle(data, size, "project.xml");
    kova::setTempDirectory(kova::fuzz::workFolder());
    std::string error;
    try {
        const int handle = kova::loadProject(path, error);
        if (handle >= 0) kova::releaseProject(handle);
    } catch (const kova::KovaException&) {}
    return 0;
}
