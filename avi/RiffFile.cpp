#include "avi/RiffFile.h"

#include "avi/ByteOrder.h"
#include "cli/Console.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kova {

std::unique_ptr<RiffFile> RiffFile::open(const std::string& path, int mode)
{
    int flags = 0;
    switch (mode) {
    case 0:
    case 2: flags = O_RDONLY; break;
    case 1:
        // Never follow or truncate what is there: in a shared folder it may
        // be a link to someone else's file.
        ::unlink(path.c_str());
        flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case 3: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 4: flags = O_RDWR | O_CREAT; break;
    default: flags = mode; break;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        console().printf("Failed to open file: %s\n", path.c_str());
        return nullptr;
    }
    if (mode == 4 && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        console().printf("Failed to open file: %s\n", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<RiffFile>(new RiffFile(fd, path));
}

RiffFile::~RiffFile() { close(); }

void RiffFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::int64_t RiffFile::tell()
{
    if (fd_ < 0) return -1;
    return static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR));
}

int RiffFile::seek(std::int64_t offset, int origin)
{
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return 1;
    }
    if (fd_ < 0) return 1;
    return ::lseek(fd_, static_cast<off_t>(offset), whence) < 0 ? 1 : 0;
}

std::int64_t RiffFile::read(void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? static_cast<std::int64_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t RiffFile::readAt(std::int64_t offset, void* buffer, std::size_t count)
{
    if (fd_ < 0 || offset < 0) {
        errno = EBADF;
        return -1;
    }
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? static_cast<std::int64_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t RiffFile::write(const void* buffer, std::size_t count)
{
    std::size_t done = 0;
    if (fd_ >= 0) {
        auto* in = static_cast<const char*>(buffer);
        while (done < count) {
            ssize_t n = ::write(fd_, in + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    if (done != count)
        console().printf("file_write error requested : %d wrote :%d", static_cast<int>(count), static_cast<int>(done));
    return static_cast<std::int64_t>(done);
}

std::int64_t RiffFile::writeSpans(const Span* spans, std::size_t count)
{
    constexpr std::size_t kBatch = 16;
    std::size_t requested = 0;
    for (std::size_t i = 0; i < count; ++i) requested += spans[i].size;
    std::size_t done = 0;
    bool failed = fd_ < 0;
    std::size_t next = 0;      // first span not yet handed to the kernel
    std::size_t skip = 0;      // bytes of spans[next] already written
    while (!failed && next < count) {
        struct iovec iov[kBatch];
        int n = 0;
        for (std::size_t i = next; i < count && n < static_cast<int>(kBatch); ++i) {
            const char* base = static_cast<const char*>(spans[i].data);
            std::size_t len = spans[i].size;
            if (i == next) {
                base += skip;
                len -= skip;
            }
            if (len == 0) continue;
            iov[n].iov_base = const_cast<char*>(base);
            iov[n].iov_len = len;
            ++n;
        }
        if (n == 0) break;
        ssize_t w = ::writev(fd_, iov, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed = true;
            break;
        }
        done += static_cast<std::size_t>(w);
        // Advance over what the kernel took.
        std::size_t left = static_cast<std::size_t>(w);
        while (left > 0 && next < count) {
            std::size_t avail = spans[next].size - skip;
            if (left >= avail) {
                left -= avail;
                ++next;
                skip = 0;
            } else {
                skip += left;
                left = 0;
            }
        }
        while (next < count && spans[next].size == skip) {
            ++next;
            skip = 0;
        }
    }
    if (done != requested)
        console().printf("file_write error requested : %d wrote :%d", static_cast<int>(requested), static_cast<int>(done));
    return static_cast<std::int64_t>(done);
}

std::int64_t RiffFile::size()
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

int writeBytes(RiffFile& f, const void* data, std::size_t count)
{
    return f.write(data, count) == static_cast<std::int64_t>(count) ? 0 : 1;
}

int readBytes(RiffFile& f, void* data, std::size_t count)
{
    return f.read(data, count) == static_cast<std::int64_t>(count) ? 0 : 1;
}

int writeU32(RiffFile& f, std::uint32_t v)
{
    std::uint8_t b[4];
    putLE32(b, v);
    return writeBytes(f, b, 4);
}

int writeFourCC(RiffFile& f, std::uint32_t fourcc) { return writeU32(f, fourcc); }

int writeU16(RiffFile& f, std::uint16_t v)
{
    std::uint8_t b[2];
    putLE16(b, v);
    return writeBytes(f, b, 2);
}

int writeU8(RiffFile& f, std::uint8_t v) { return writeBytes(f, &v, 1); }

int writeU64(RiffFile& f, std::uint64_t v)
{
    std::uint8_t b[8];
    putLE64(b, v);
    return writeBytes(f, b, 8);
}

int readU32(RiffFile& f, std::uint32_t& v)
{
    std::uint8_t b[4];
    if (readBytes(f, b, 4)) return 1;
    v = getLE32(b);
    return 0;
}

int readFourCC(RiffFile& f, std::uint32_t& fourcc) { return readU32(f, fourcc); }

int readU16(RiffFile& f, std::uint16_t& v)
{
    std::uint8_t b[2];
    if (readBytes(f, b, 2)) return 1;
    v = getLE16(b);
    return 0;
}

int readU8(RiffFile& f, std::uint8_t& v)
{
    std::uint8_t b;
    if (readBytes(f, &b, 1)) return 1;
    v = b;
    return 0;
}

} // namespace kova
