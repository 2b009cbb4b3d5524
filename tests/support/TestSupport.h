#pragma once
// Helpers shared by the test programs: fixture paths, scratch directories,
// whole-file reads and running the kovamux program.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kova::test {

std::string fixture(const std::string& relative);  // tests/fixtures/<relative>
std::string mediaFixture(const std::string& name); // tests/fixtures/media/<name>

// A fresh directory removed when the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// 64-bit FNV-1a of the bytes: a cheap fingerprint for pinning outputs.
std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes);

// SHA-256 of the bytes as 64 lower-case hex digits (what sha256sum prints).
std::string sha256Hex(const std::vector<std::uint8_t>& bytes);

struct ProcessResult {
    int exitCode = 0;   // as the shell sees it (0..255)
    std::string output; // standard output
};
// Runs build/bin/kovamux with the arguments (no shell involved).
ProcessResult runKovaMux(const std::vector<std::string>& args, const std::string& workDir = "");
// Runs a program (a bare name is looked up on PATH) with the arguments, no
// shell involved; output holds its standard output and standard error.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args);
// True when an executable of that name is on PATH.
bool toolInstalled(const std::string& name);

} // namespace kova::test
