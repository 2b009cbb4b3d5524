#include "avi/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

bool fileExists(const std::string& path)
{
    struct stat st {};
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

bool deleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

int openFresh(const std::string& path)
{
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

std::size_t writeAll(int fd, const void* data, std::size_t size)
{
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < size) {
        const ssize_t n = ::write(fd, in + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool writeNewFile(const std::string& path, const void* data, std::size_t size)
{
    const int fd = openFresh(path);
    if (fd < 0) return false;
    const std::size_t done = writeAll(fd, data, size);
    const bool complete = ::close(fd) == 0 && done == size;
    if (!complete) ::unlink(path.c_str());
    return complete;
}

bool createDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && isDirectory(path);
}

std::string createTempFile(const std::string& directory, const std::string& prefix)
{
    std::string name = directory + prefix + "XXXXXX.tmp";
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
