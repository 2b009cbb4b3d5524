#pragma once
// What the fuzz targets share: a private work folder for the files a reader
// is given by path, and the bundle form of inputs that stand for several
// files (an index and its data, a description and its pictures, a project
// and its media).
//
// A bundle is the main file followed by any number of further files, each
// introduced by the separator line and its file name on a line of its own:
//
//   <main file bytes>\n--next-file--\n<name>\n<bytes>\n--next-file--\n...
//
// Names keep only letters, digits, '.', '_' and '-' and never start with a
// dot, so every file stays inside the work folder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::fuzz {

inline constexpr std::string_view kNextFileSeparator = "\n--next-file--\n";

struct BundleFile {
    std::string name; // empty for the main file
    std::span<const std::uint8_t> bytes;
};

// Splits an input into its main file and the named files after it.
std::vector<BundleFile> splitBundle(const std::uint8_t* data, std::size_t size);

// The work folder (made on first use, removed at exit); ends in '/'.
const std::string& workFolder();
// Empties the work folder so that no file of an earlier input is seen.
void clearWorkFolder();
// Writes bytes to a file of that name in the work folder; its path.
std::string writeWorkFile(const std::string& name, std::span<const std::uint8_t> bytes);
// Clears the work folder and writes the bundle's files: the main file under
// mainName, the others under their own names. The main file's path.
std::string writeBundle(const std::uint8_t* data, std::size_t size, const std::string& mainName);

// Keeps the readers' console messages out of the fuzzer's output for the
// scope of one input.
class QuietConsole {
public:
    QuietConsole();
    ~QuietConsole();
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};

} // namespace kova::fuzz
