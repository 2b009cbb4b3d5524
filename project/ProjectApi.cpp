#include "project/ProjectApi.h"

#include <string_view>

namespace kova {

namespace {

std::string& tempDirectoryStore()
{
    static std::string directory;
    return directory;
}

// Length in UTF-16 units of a UTF-8 text.
std::size_t utf16Units(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

} // namespace

int setTempDirectory(const std::string& directory)
{
    const std::size_t length = utf16Units(directory);
    if (length < 1 || length > kMaxTempDirectoryLength) return -1;
    tempDirectoryStore() = directory;
    return 0;
}

const std::string& tempDirectory() { return tempDirectoryStore(); }

// The project reader is not there yet: every project is refused without a
// description, so the driver reports the file itself.
int loadProject(const std::string&, std::string& errorText)
{
    errorText.clear();
    return -1;
}

int generateMediaFile(int, const std::string&, std::string& errorText)
{
    errorText.clear();
    return -1;
}

void releaseProject(int) {}

} // namespace kova
