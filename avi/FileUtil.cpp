/*
 * Wraps POSIX file calls for the rest of the program: queries, guarded opening, complete transfers
 * and replacement of files. Input is opened first and examined through its descriptor, so the kind
 * that is checked belongs to the very file that will be read. Output goes either to a freshly
 * created entry or, in writeNewFile, to a pending file that is published once it is complete.
 * Several of the functions leave a cause for the failure with the FailureCause calls, and these
 * need errno before another call changes it.
 */
#include "avi/FileUtil.h"

#include "avi/PendingOutput.h"
#include "core/FailureCause.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

bool fileExists(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t fileSize64(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Gives -1 only when the file cannot be opened. A later error or the end of the file just shortens
// the count: 100 bytes asked for at offset 90 of a 120-byte file give 30.
std::int64_t readBlockAt(const std::string& path, std::int64_t offset, void* buffer, std::size_t count)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return static_cast<std::int64_t>(done);
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {
std::string kindOf(mode_t mode)
{
    // Empty means a regular file; the callers test for that instead of looking at the mode
    // themselves.
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string notAFileText(const std::string& path, const std::string& kind)
{
    return "Cannot read " + path + ": it is " + kind + ", not a regular file; give a file";
}

void noteNotAFile(const std::string& path, const std::string& kind) { noteFailureCause(notAFileText(path, kind)); }
} // namespace

std::string notARegularFileCause(const std::string& path)
{
    struct stat st {};
    // A missing file is no cause here; it is left to whoever opens the file next.
    if (::stat(path.c_str(), &st) != 0) return {};
    const std::string kind = kindOf(st.st_mode);
    return kind.empty() ? std::string() : notAFileText(path, kind);
}

bool notARegularFile(const std::string& path)
{
    const std::string cause = notARegularFileCause(path);
    if (cause.empty()) return false;
    noteFailureCause(cause);
    return true;
}

// O_NONBLOCK is needed only for the opening and is cleared before the descriptor is returned, so
// later reads behave normally.
int openInput(const std::string& path)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteSystemFailure("Cannot open " + path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        noteSystemFailure("Cannot examine " + path, errno);
        ::close(fd);
        return -1;
    }
    if (const std::string kind = kindOf(st.st_mode); !kind.empty()) {
        noteNotAFile(path, kind);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* openInputStream(const std::string& path, const char* mode)
{
    const int fd = openInput(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    // On success the stream owns the descriptor and fclose closes it; when fdopen fails it is
    // still ours to close.
    if (!f) ::close(fd);
    return f;
}

// The result of unlink is not looked at, since the name is often free already. If an entry is
// still there, or appears in between, O_EXCL makes the open fail instead of using it.
int openFresh(const std::string& path)
{
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

namespace {
// Calls transfer(offset, count) until size bytes are done, retrying after
// interruptions and short transfers; stops at the first end or error.
template <typename Transfer>
std::size_t transferAll(std::size_t size, Transfer transfer)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}
} // namespace

std::size_t readAll(int fd, void* data, std::size_t size)
{
    auto* out = static_cast<char*>(data);
    return transferAll(size, [&](std::size_t at, std::size_t count) { return ::read(fd, out + at, count); });
}

std::size_t writeAll(int fd, const void* data, std::size_t size)
{
    errno = 0; // what a failing write leaves here explains it
    const auto* in = static_cast<const char*>(data);
    return transferAll(size, [&](std::size_t at, std::size_t count) { return ::write(fd, in + at, count); });
}

bool writeNewFile(const std::string& path, const void* data, std::size_t size)
{
    PendingOutput pending;
    if (pending.begin(path) != PendingOutput::Start::Ready) return false;
    // Without O_CREAT this opens only a file that exists, so begin must have created it.
    const int fd = ::open(pending.path().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        noteSystemFailure("Cannot write " + pending.path(), errno);
        return false;
    }
    const std::size_t done = writeAll(fd, data, size);
    // A write that returns 0 sets no errno, and the 0 stored by writeAll would then read as
    // success; EIO stands in for it.
    const int writeError = done == size ? 0 : (errno ? errno : EIO);
    // close is called first in the condition so that the descriptor is released after a failed
    // write too; its own failure also prevents publishing.
    if (::close(fd) != 0 || writeError != 0) {
        noteSystemFailure("Cannot write " + path, writeError ? writeError : errno);
        return false; // the pending file goes with `pending`
    }
    return pending.publish();
}

bool createDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // An existing entry is good enough only if it is a directory; a plain file of that name gives
    // false.
    return errno == EEXIST && isDirectory(path);
}

std::string createTempFile(const std::string& directory, const std::string& prefix)
{
    std::string name = directory + prefix + "XXXXXX.tmp";
    // The 4 is the length of ".tmp" and must change with it. mkstemps replaces the six X
    // characters in name itself.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

TemporaryFiles::~TemporaryFiles()
{
    for (const std::string& path : paths_)
        if (fileExists(path)) deleteFile(path);
}

std::string TemporaryFiles::create(const std::string& directory, const std::string& prefix)
{
    std::string path = createTempFile(directory, prefix);
    if (!path.empty()) paths_.push_back(path);
    return path;
}

} // namespace kova
