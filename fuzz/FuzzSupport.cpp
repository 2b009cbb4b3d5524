/*
 * Turns one fuzz input into real files for readers that open them by path. writeBundle empties the
 * work folder, cuts the input with splitBundle and writes the pieces through writeWorkFile; the
 * helpers share one folder for the whole process. The pieces are views into the caller's input, so
 * that buffer must outlive the list.
 */
#include "fuzz/FuzzSupport.h"

#include "avi/FileUtil.h"
#include "core/Console.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kova::fuzz {
namespace {

struct WorkFolder {
    std::string path;
    WorkFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kova-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so parallel runs each get a folder of their own.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the fuzz work folder");
        path = pattern + "/";
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string cleanName(std::string_view raw)
{
    std::string name;
    for (char c : raw.substr(0, 64))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') name += c;
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    // An empty name marks the main file in writeBundle, so a name with nothing left, such as "..",
    // becomes "unnamed".
    return name.empty() ? "unnamed" : name;
}

} // namespace

std::vector<BundleFile> splitBundle(const std::uint8_t* data, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<BundleFile> files;
    std::size_t start = 0;
    std::string name;
    for (;;) {
        const std::size_t next = all.find(kNextFileSeparator, start);
        const std::size_t end = next == std::string_view::npos ? size : next;
        // Input without a separator gives one entry: the whole input under the empty name.
        files.push_back({name, std::span<const std::uint8_t>(data + start, end - start)});
        if (next == std::string_view::npos) break;
        start = next + kNextFileSeparator.size();
        const std::size_t line = all.find('\n', start);
        const std::size_t nameEnd = line == std::string_view::npos ? size : line;
        name = cleanName(all.substr(start, nameEnd - start));
        // A name line cut off by the end of the input gives a file of zero bytes.
        start = line == std::string_view::npos ? size : line + 1;
    }
    return files;
}

const std::string& workFolder()
{
    static WorkFolder folder;
    return folder.path;
}

void clearWorkFolder()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(workFolder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

std::string writeWorkFile(const std::string& name, std::span<const std::uint8_t> bytes)
{
    const std::string path = workFolder() + name;
    writeNewFile(path, bytes.data(), bytes.size());
    return path;
}

std::string writeBundle(const std::uint8_t* data, std::size_t size, const std::string& mainName)
{
    clearWorkFolder();
    std::string mainPath;
    for (const BundleFile& file : splitBundle(data, size)) {
        // A further file that carries mainName is dropped, so it cannot replace the main file.
        if (file.name.empty())
            mainPath = writeWorkFile(mainName, file.bytes);
        else if (file.name != mainName)
            writeWorkFile(file.name, file.bytes);
    }
    return mainPath;
}

QuietConsole::QuietConsole() { console().beginCapture(); }
QuietConsole::~QuietConsole() { console().endCapture(); }

} // namespace kova::fuzz
