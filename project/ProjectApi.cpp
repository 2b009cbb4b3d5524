/*
 * Holds the process-wide state of project handling: the temporary directory, the header menu
 * background, the failure lines, the place warnings go to and the table of loaded projects. Each
 * store is a static inside an accessor function, so it exists from its first use on. Failure lines
 * gather until they are taken, while warnings go to the console unless a HeldProjectWarnings
 * object has put its own list in the way. The table owns the projects, and callers reach them by
 * handle until release.
 */
#include "project/ProjectApi.h"

#include "core/Console.h"
#include "project/MuxStreams.h"
#include "project/ProjectRecords.h"

#include <filesystem>
#include <map>
#include <string_view>

namespace kova {

namespace {

std::string& tempDirectoryStore()
{
    static std::string directory;
    return directory;
}

std::string& headerMenuStore()
{
    static std::string path;
    return path;
}

std::vector<std::string>& failureNotes()
{
    static std::vector<std::string> notes;
    return notes;
}

std::map<int, std::unique_ptr<Project>>& projectTable()
{
    static std::map<int, std::unique_ptr<Project>> table;
    return table;
}

// Length in UTF-16 units of a UTF-8 text.
std::size_t utf16Units(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        // A lead byte of 0xF0 or more starts a code point above U+FFFF, a surrogate pair in
        // UTF-16. One ASCII letter, one two-byte letter and one four-byte emoji are 7 bytes and
        // count 1 + 1 + 2 = 4.
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

} // namespace

int setTempDirectory(const std::string& directory)
{
    const std::size_t length = utf16Units(directory);
    if (length < 1 || length > kMaxTempDirectoryLength) return -1;
    std::string stored = directory;
    // back() needs a non-empty text, which the length check above has ensured.
    if (stored.back() != '/') stored += '/';
    tempDirectoryStore() = stored;
    return 0;
}

bool isTemporaryWorkFile(std::string_view name)
{
    // Made by createTempFile: a prefix, six characters and ".tmp". "KMT":
    // the media of a title or menu, "KMD": the working model, "aud" and
    // "sub": audio and subtitle files muxed on their own, and the copies of
    // title and menu segments.
    static constexpr std::string_view kPrefixes[] = {
        "KMT", "KMD", "aud", "sub", kTitleSegmentCopyPrefix, kMenuSegmentCopyPrefix};
    // The generator's own, under fixed names.
    static constexpr std::string_view kFixed[] = {"headerChunk.tmp", "tailChunk.tmp", "metadata_temp.bin"};
    constexpr std::string_view kSuffix = ".tmp";
    constexpr std::size_t kUnique = 6;
    for (std::string_view fixed : kFixed)
        if (name == fixed) return true;
    // The exact length is tested first, 3 + 6 + 4 = 13 for "KMT", so both substr calls stay in
    // range and longer names with the same prefix are refused.
    for (std::string_view prefix : kPrefixes)
        if (name.size() == prefix.size() + kUnique + kSuffix.size() && name.substr(0, prefix.size()) == prefix &&
            name.substr(name.size() - kSuffix.size()) == kSuffix)
            return true;
    return false;
}

std::string tempDirectory()
{
    if (!tempDirectoryStore().empty()) return tempDirectoryStore();
    std::error_code ec;
    std::string system = std::filesystem::temp_directory_path(ec).string();
    if (ec || system.empty()) system = "/tmp";
    if (system.back() != '/') system += '/';
    return system;
}

void setHeaderMenuBackground(const std::string& path) { headerMenuStore() = path; }

const std::string& headerMenuBackground() { return headerMenuStore(); }

void noteProjectFailure(std::string line) { failureNotes().push_back(std::move(line)); }

namespace {
// Where warnings go while a HeldProjectWarnings lives; null: printed.
std::vector<std::string>*& heldWarnings()
{
    static std::vector<std::string>* held = nullptr;
    return held;
}
} // namespace

void noteProjectWarning(const std::string& line)
{
    if (std::vector<std::string>* held = heldWarnings()) {
        held->push_back(line);
        return;
    }
    console().write(line);
    console().write("\n");
}

// Remembers the list installed before, so holders can nest; they must end in reverse order for the
// right one to come back.
HeldProjectWarnings::HeldProjectWarnings() : outer_(heldWarnings()) { heldWarnings() = &kept_; }

HeldProjectWarnings::~HeldProjectWarnings() { heldWarnings() = outer_; }

void HeldProjectWarnings::release()
{
    // The outer target is put back first: otherwise noteProjectWarning would append to kept_ while
    // the loop walks it. With an outer holder the lines move there instead of being printed.
    heldWarnings() = outer_;
    for (const std::string& line : kept_) noteProjectWarning(line);
    kept_.clear();
    heldWarnings() = &kept_;
}

std::vector<std::string> takeProjectFailureNotes()
{
    std::vector<std::string> notes;
    notes.swap(failureNotes());
    return notes;
}

int registerProject(std::unique_ptr<Project> project)
{
    auto& table = projectTable();
    // One above the highest handle in use: with 1 and 3 left the next is 4, but once 3 is released
    // it is given out again.
    const int handle = table.empty() ? 1 : table.rbegin()->first + 1;
    table.emplace(handle, std::move(project));
    return handle;
}

Project* projectForHandle(int handle)
{
    auto& table = projectTable();
    const auto found = table.find(handle);
    return found == table.end() ? nullptr : found->second.get();
}

// Erasing destroys the Project, so pointers from projectForHandle for this handle end here.
int releaseProject(int handle) { return projectTable().erase(handle) == 1 ? 0 : -1; }

} // namespace kova
