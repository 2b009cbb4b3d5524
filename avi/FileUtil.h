#pragma once
// Small file utilities shared by the readers, the writer and the drivers.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kova {

bool fileExists(const std::string& path); // any kind of entry that can be opened for reading
bool isDirectory(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
std::int64_t fileSize64(const std::string& path);
// Reads up to count bytes at offset; returns the number read or -1.
std::int64_t readBlockAt(const std::string& path, std::int64_t offset, void* buffer, std::size_t count);
bool deleteFile(const std::string& path);
// Opens a file for reading. Anything but a regular file (a pipe, a device, a
// directory, a socket) is refused without waiting on it, since a reader would
// block or never see an end. The descriptor, or -1 with the cause noted
// (core/FailureCause.h).
int openInput(const std::string& path);
// The same as a stream ("rb" or "r"); null with the cause noted.
std::FILE* openInputStream(const std::string& path, const char* mode);

// A stream closed when its owner goes away.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
// True, with the cause noted, when path exists and is not a regular file:
// a check made before a reader that cannot use openInput opens it.
bool notARegularFile(const std::string& path);
// The same check, giving the cause ("Cannot read x: it is a device, not a
// regular file; give a file") instead of noting it; empty for a regular file
// or a name that leads nowhere.
std::string notARegularFileCause(const std::string& path);

// Removes the entry of that name and creates a new, empty file there for
// writing; the old entry is never followed or truncated (it may be a link
// planted in a shared folder). The descriptor, or -1.
int openFresh(const std::string& path);

// Reads up to size bytes, retrying after interruptions and short reads; the
// number read (fewer at the end of the file or on an error).
std::size_t readAll(int fd, void* data, std::size_t size);
// Writes all the bytes to the descriptor, retrying after interruptions and
// short writes; the number written (fewer when the write failed).
std::size_t writeAll(int fd, const void* data, std::size_t size);

// Replaces the entry of that name with a new file holding the bytes. The
// bytes are written under a temporary name beside it (see PendingOutput.h)
// and moved over the name once complete, so the old entry is never followed
// or truncated (it may be a link planted in a shared folder) and stays as it
// was when the write fails. False, with the cause noted, when the file cannot
// be created or written.
bool writeNewFile(const std::string& path, const void* data, std::size_t size);
// Creates one directory level; true when it exists afterwards.
bool createDirectory(const std::string& path);
// Creates a new, empty file with a unique name in directory (which ends in
// the path separator): prefix, six unique characters and ".tmp". Returns its
// path, or an empty text when no file could be created.
std::string createTempFile(const std::string& directory, const std::string& prefix);

// Files removed when the owner goes away, however its scope is left.
class TemporaryFiles {
public:
    TemporaryFiles() = default;
    explicit TemporaryFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    ~TemporaryFiles();
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // A new empty file made with createTempFile, removed with the others;
    // empty when none could be made.
    std::string create(const std::string& directory, const std::string& prefix);
    void add(std::string path) { paths_.push_back(std::move(path)); }

private:
    std::vector<std::string> paths_;
};

} // namespace kova
