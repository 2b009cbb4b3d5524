/*
 * Reads and writes a file through a descriptor, optionally gathering writes in memory before they
 * reach the kernel. Bytes are copied into buffer_, while spans that name an owner are held by
 * reference in shared_, and drain() sends both out in file order. held_ and heldShared_ count the
 * waiting bytes; heldAt_ is the file position where they start, or -1 when the system must be
 * asked. Seeking, reading, asking the size and closing drain first. A buffered write can fail
 * after it was accepted, so writeFailed_ remembers the loss and flush() reports it.
 */
#include "avi/RiffFile.h"

#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "core/Console.h"
#include "core/FailureCause.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kova {

namespace {
// The write buffer starts at this fraction of its capacity and doubles each
// time it overflows.
constexpr unsigned kFirstWriteBufferShift = 5;
// Buffers handed to one gather write (the system's limit is 1024).
constexpr int kGatherBatch = 1024;
// Spans held by reference before a write-out: with the copied bytes between
// them, one write-out stays within a single gather write.
constexpr std::size_t kMaxSharedSpans = kGatherBatch / 2 - 1;

// An owner must be named and non-null; any other span is copied, since nothing would keep its
// memory alive until the write-out.
bool heldByReference(const RiffFile::Span& s) { return s.keep && *s.keep && s.size > 0; }
} // namespace

std::unique_ptr<RiffFile> RiffFile::open(const std::string& path, int mode)
{
    int flags = 0;
    int fd = -1;
    switch (mode) {
    case 0:
    case 2:
        // Only regular files: a pipe or a device would block or never end.
        fd = openInput(path);
        break;
    case 1:
        // Never follow or truncate what is there: in a shared folder it may
        // be a link to someone else's file.
        fd = openFresh(path);
        break;
    case 3: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 4: flags = O_RDWR | O_CREAT; break;
    // Any other value is taken as raw open() flags, so flags whose value is 0 to 4 cannot be
    // passed this way.
    default: flags = mode; break;
    }
    if (mode != 0 && mode != 1 && mode != 2) fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (mode != 0 && mode != 2) noteSystemFailure("Cannot open " + path, errno);
        console().printf("Failed to open file: %s\n", path.c_str());
        return nullptr;
    }
    // Mode 4 keeps the existing content, so writing has to start behind it.
    if (mode == 4 && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        console().printf("Failed to open file: %s\n", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<RiffFile>(new RiffFile(fd, path));
}

RiffFile::~RiffFile() { close(); }

// A failed drain cannot be returned from here; a caller that must know whether its data arrived
// calls flush() first. Closing twice does nothing.
void RiffFile::close()
{
    if (fd_ >= 0) {
        drain();
        ::close(fd_);
    }
    fd_ = -1;
}

void RiffFile::setWriteBuffer(std::size_t capacity)
{
    // Bytes still waiting live in the old buffer, so they go out before it is replaced.
    drain();
    // The whole capacity is mapped at once; pages are only taken as the
    // limit grows into them. Without the memory, writes go straight to the
    // file.
    buffer_ = IoBuffer(capacity);
    shared_.clear();
    if (!buffer_.empty()) {
        // Reserved now, so that holding spans never allocates.
        shared_.reserve(kMaxSharedSpans);
        gather_.reserve(2 * kMaxSharedSpans + 1);
    }
    // A capacity of 1 MiB starts with a limit of 32 KiB; the minimum of 1 keeps a capacity below
    // 32 from giving a limit of 0, which doubling could never raise.
    limit_ = buffer_.empty() ? 0 : std::max<std::size_t>(1, capacity >> kFirstWriteBufferShift);
    heldAt_ = -1;
}

void RiffFile::reportShortWrite(std::size_t requested, std::size_t done)
{
    // The system's reason, for the line after the report ("No space left on device").
    const int error = errno;
    // errno is still 0 when the kernel took nothing without giving a reason; EIO stands in then.
    noteSystemFailure("Cannot write " + path_, error != 0 ? error : EIO);
    console().printf("file_write error requested : %d wrote :%d\n", static_cast<int>(requested),
                     static_cast<int>(done));
}

// Writes out everything held. HeldSpan::at is the number of copied bytes that precede the span:
// with 10 bytes copied, 100 referenced and 5 more copied, at is 10 and the pieces are buffer bytes
// 0 to 9, the 100, then buffer bytes 10 to 14, 115 in all.
bool RiffFile::drain()
{
    if (held_ == 0 && heldShared_ == 0) return true;
    // The copied bytes with the referenced ones in between, in file order.
    gather_.clear();
    std::size_t at = 0;
    for (const HeldSpan& h : shared_) {
        // Two referenced spans in a row have the same at, so no empty piece goes between them.
        if (h.at > at) gather_.push_back(Span{buffer_.data() + at, h.at - at});
        gather_.push_back(Span{h.data, h.size});
        at = h.at;
    }
    if (held_ > at) gather_.push_back(Span{buffer_.data() + at, held_ - at});
    const std::size_t n = held_ + heldShared_;
    // The counters are cleared before the outcome is known: after a failure the held bytes are
    // dropped, not tried again, because part of them may already be in the file.
    held_ = 0;
    heldShared_ = 0;
    const std::size_t done = writeSpansDirect(gather_.data(), gather_.size());
    shared_.clear(); // the owners' shares go
    if (done != n) {
        writeFailed_ = true;
        heldAt_ = -1;
        reportShortWrite(n, done);
        return false;
    }
    heldAt_ += static_cast<std::int64_t>(n);
    return true;
}

int RiffFile::flush()
{
    if (!drain()) return 1;
    // With nothing held drain() succeeds even after an earlier loss, so the remembered failure is
    // checked too. This hands the data to the kernel but does not force it to disk.
    return writeFailed_ ? 1 : 0;
}

// Makes space for count more bytes and sharedSpans more references, draining if needed. True does
// not promise that they fit: a request above the raised limit still exceeds it, and writeSpans()
// handles that case.
bool RiffFile::makeRoom(std::size_t count, std::size_t sharedSpans)
{
    // Referenced bytes count towards the limit although they take no buffer space. The held total
    // never exceeds limit_, so the subtraction cannot wrap.
    const bool bytesFit = count <= limit_ - (held_ + heldShared_);
    if (bytesFit && shared_.size() + sharedSpans <= kMaxSharedSpans) return true;
    // With a limit of 32 KiB and 30 KiB held, a 4 KiB write drains and raises the limit to 64 KiB.
    // A drain caused by too many spans leaves the limit as it is.
    if (!drain()) return false;
    // The buffer overflowed: its limit doubles, up to its capacity.
    if (!bytesFit) limit_ = std::min(buffer_.size(), limit_ * 2);
    return true;
}

std::int64_t RiffFile::tell()
{
    if (fd_ < 0) return -1;
    if (buffer_.empty()) return static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR));
    if (heldAt_ < 0) heldAt_ = static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR));
    if (heldAt_ < 0) return -1;
    // The kernel's position lags behind by what is held, so that is added to give the position the
    // caller expects.
    return heldAt_ + static_cast<std::int64_t>(held_ + heldShared_);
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
    // Held bytes belong at the old position. Draining them first also makes offsets relative to
    // the current position or the end count them.
    if (fd_ < 0 || !drain()) return 1;
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // A failed seek stores -1 here, so the next use asks the system again.
    heldAt_ = static_cast<std::int64_t>(at);
    return at < 0 ? 1 : 0;
}

// Reads until count bytes are in or the file ends, so a short result means the end or an error
// after some bytes; -1 means that nothing was read.
std::int64_t RiffFile::read(void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    if (!drain()) {
        errno = EIO;
        return -1;
    }
    heldAt_ = -1; // the read moves the file position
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

// Like read(), but pread leaves the file position alone, so heldAt_ stays valid. Held bytes are
// drained first so that the read can see them.
std::int64_t RiffFile::readAt(std::int64_t offset, void* buffer, std::size_t count)
{
    if (fd_ < 0 || offset < 0) {
        errno = EBADF;
        return -1;
    }
    if (!drain()) {
        errno = EIO;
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

std::size_t RiffFile::writeDirect(const void* buffer, std::size_t count)
{
    return fd_ < 0 ? 0 : writeAll(fd_, buffer, count);
}

std::int64_t RiffFile::write(const void* buffer, std::size_t count)
{
    if (buffer_.empty()) {
        const std::size_t done = writeDirect(buffer, count);
        if (done != count) reportShortWrite(count, done);
        return static_cast<std::int64_t>(done);
    }
    // The span names no owner, so its bytes are copied or written at once and the caller may reuse
    // its memory on return.
    const Span span{buffer, count};
    return writeSpans(&span, 1);
}

// Writes the spans in order and returns the bytes written, fewer than asked on failure. It goes
// past the buffer and leaves heldAt_ to the caller.
std::size_t RiffFile::writeSpansDirect(const Span* spans, std::size_t count)
{
    std::size_t done = 0;
    if (fd_ < 0) return 0;
    errno = 0;            // what a failing write leaves here explains it
    std::size_t next = 0; // first span not yet handed to the kernel
    std::size_t skip = 0; // bytes of spans[next] already written
    while (next < count) {
        struct iovec iov[kGatherBatch];
        int n = 0;
        for (std::size_t i = next; i < count && n < kGatherBatch; ++i) {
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
        // Nothing but empty spans is left.
        if (n == 0) break;
        ssize_t w = ::writev(fd_, iov, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
        // Advance over what the kernel took.
        std::size_t left = static_cast<std::size_t>(w);
        // A gather write may stop inside a span. If spans of 10 and 20 bytes are given and 15
        // bytes are taken, next moves to the second span and skip becomes 5, where the next round
        // resumes.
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
        // Steps over empty spans; skip stays below the size of a partly written one, so that is
        // not passed over.
        while (next < count && spans[next].size == skip) {
            ++next;
            skip = 0;
        }
    }
    return done;
}

// Returns the bytes accepted. With a buffer these may only be held, so a full count is no proof
// that they reached the file until flush() succeeds.
std::int64_t RiffFile::writeSpans(const Span* spans, std::size_t count)
{
    std::size_t requested = 0;
    for (std::size_t i = 0; i < count; ++i) requested += spans[i].size;
    if (buffer_.empty()) {
        const std::size_t done = writeSpansDirect(spans, count);
        if (done != requested) reportShortWrite(requested, done);
        return static_cast<std::int64_t>(done);
    }
    if (requested == 0) return 0;
    // A failed file takes nothing more: what it already lost cannot be
    // written behind it.
    if (writeFailed_ || fd_ < 0) {
        reportShortWrite(requested, 0);
        return 0;
    }
    std::size_t sharedSpans = 0;
    for (std::size_t i = 0; i < count; ++i) sharedSpans += heldByReference(spans[i]) ? 1 : 0;
    // drain() has already reported the failure, so it is not reported twice.
    if (!makeRoom(requested, sharedSpans)) return 0;
    // The start position must be known before anything is held, as drain() and tell() add to it.
    if (held_ + heldShared_ == 0 && heldAt_ < 0) {
        heldAt_ = static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR));
        if (heldAt_ < 0) {
            reportShortWrite(requested, 0);
            return 0;
        }
    }
    // Compared with the current limit, not the capacity. Getting here means makeRoom() has
    // drained, so nothing held can end up behind these bytes.
    if (requested > limit_ - (held_ + heldShared_) || sharedSpans > kMaxSharedSpans) {
        // Larger than the whole buffer: straight to the file.
        const std::size_t done = writeSpansDirect(spans, count);
        heldAt_ += static_cast<std::int64_t>(done);
        if (done != requested) {
            writeFailed_ = true;
            heldAt_ = -1;
            reportShortWrite(requested, done);
        }
        return static_cast<std::int64_t>(done);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (spans[i].size == 0) continue;
        if (heldByReference(spans[i])) {
            // The copy of the owner keeps the memory alive until the write-out, and held_ marks
            // the span's place among the copied bytes. The caller must not change those bytes
            // meanwhile.
            shared_.push_back(
                HeldSpan{held_, static_cast<const std::uint8_t*>(spans[i].data), spans[i].size, *spans[i].keep});
            heldShared_ += spans[i].size;
        } else {
            // held_ plus this size stays within limit_, which never exceeds the buffer's size.
            std::memcpy(buffer_.data() + held_, spans[i].data, spans[i].size);
            held_ += spans[i].size;
        }
    }
    return static_cast<std::int64_t>(requested);
}

std::int64_t RiffFile::size()
{
    struct stat st {};
    // Drained first, so that bytes still held are part of the size.
    if (fd_ < 0 || !drain() || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

void RiffFile::adviseSequential()
{
    // Offset and length 0 cover the whole file. This is a hint, so its result is ignored.
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int writeBytes(RiffFile& f, const void* data, std::size_t count)
{
    return f.write(data, count) == static_cast<std::int64_t>(count) ? 0 : 1;
}

// A file that ends early counts as failure, and the position has then moved past the bytes that
// were read.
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

// The lowest byte goes first: 0x46464952 is written as 52 49 46 46, which reads "RIFF".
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

// The value is assembled from little-endian bytes, whatever the machine's own order; v is left
// unchanged on failure.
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
