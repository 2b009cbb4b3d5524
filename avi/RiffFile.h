#pragma once
// A file handle with 64-bit positions and the little-endian integer routines
// of the RIFF layer. Integer routines return 0 on success and 1 on failure so
// callers can OR them into one error accumulator and check once.
#include "avi/IoBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

enum class OpenMode : int {
    Read = 0,      // read-only
    WriteNew = 1,  // deleted first, then created empty, write-only; an entry that
                   // reappears meanwhile (a planted link) makes the open fail
    ReadText = 2,  // read-only (text and byte mode are the same here)
    WriteText = 3, // created/truncated, write-only
    Update = 4,    // read-write, created if missing, positioned at the end
};

class RiffFile {
public:
    // Opens a file; on failure prints "Failed to open file: <path>\n" and
    // returns null. A mode outside 0..4 is passed through as open flags.
    static std::unique_ptr<RiffFile> open(const std::string& path, int mode);
    static std::unique_ptr<RiffFile> open(const std::string& path, OpenMode mode)
    {
        return open(path, static_cast<int>(mode));
    }

    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // Writes out any gathered bytes (a failure prints the write error) and
    // closes the file.
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Output through a memory buffer of up to `capacity` bytes: writes are
    // gathered and handed to the system in large requests. The buffer starts
    // at a fraction of that and doubles each time it overflows, so a small file
    // costs little memory and a full device is noticed soon. Every other
    // operation (seek, reads, size, close) writes the gathered bytes out
    // first, so rewrites in place and reads see the file as written, and
    // tell() counts the gathered bytes. A write that fails, now or when its
    // bytes are handed on, fails the file: every later write fails too.
    // 0 turns buffering off (after writing out what is held).
    void setWriteBuffer(std::size_t capacity);
    // Hands the gathered bytes to the system. 0, or 1 when that failed
    // (the write error is printed).
    int flush();
    std::int64_t tell();
    // origin 0 = start, 1 = current, 2 = end. Returns 0 on success, 1 otherwise.
    int seek(std::int64_t offset, int origin);
    // Bytes read, or -1 on a closed descriptor or a read error.
    std::int64_t read(void* buffer, std::size_t count);
    // Reads up to count bytes at a 64-bit offset without moving the file
    // position. Bytes read (fewer at the end of the file), or -1.
    std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t count);
    // Bytes written (with a write buffer: taken); a short write prints
    // "file_write error requested : %d wrote :%d".
    std::int64_t write(const void* buffer, std::size_t count);
    // Writes several buffers one after the other with as few system calls as
    // possible (a gather write). Returns the total written; a short write
    // prints the same message as write() with the totals.
    //
    // A span with an owner (`keep`) lies in memory that owner keeps alive:
    // with a write buffer, its bytes are not copied but referenced, and the
    // file holds a share of the owner until they are handed to the system
    // with the gathered bytes around them, in one gather write.
    struct Span {
        const void* data;
        std::size_t size;
        const std::shared_ptr<const void>* keep = nullptr;
    };
    std::int64_t writeSpans(const Span* spans, std::size_t count);
    // Size of the file, or -1.
    std::int64_t size();
    const std::string& path() const { return path_; }
    // Tells the system the file will be read from start to end.
    void adviseSequential();

private:
    RiffFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    std::size_t writeDirect(const void* buffer, std::size_t count);
    std::size_t writeSpansDirect(const Span* spans, std::size_t count);
    // Writes out what is held; false when that failed.
    bool drain();
    // Makes room for count bytes, sharedSpans of them spans held by
    // reference; false when what was held could not be written out.
    bool makeRoom(std::size_t count, std::size_t sharedSpans);
    void reportShortWrite(std::size_t requested, std::size_t done);

    int fd_ = -1;
    std::string path_;

    // Bytes held by reference, in file order; `at` is the number of copied
    // bytes that come before them.
    struct HeldSpan {
        std::size_t at;
        const std::uint8_t* data;
        std::size_t size;
        std::shared_ptr<const void> owner;
    };

    // Write buffer (empty: none); its size is the capacity.
    IoBuffer buffer_;
    std::size_t limit_ = 0;      // bytes held (copied or referenced) before a write-out; doubles up to the capacity
    std::size_t held_ = 0;       // bytes copied into the buffer
    std::size_t heldShared_ = 0; // bytes held by reference
    std::vector<HeldSpan> shared_;
    std::vector<Span> gather_; // the write-out's spans, kept for reuse
    std::int64_t heldAt_ = -1; // file position of the first gathered byte
    bool writeFailed_ = false;
};

// Integer routines (0 = success, 1 = failure). A failed read leaves the
// destination unchanged.
int writeU32(RiffFile& f, std::uint32_t v);
int writeFourCC(RiffFile& f, std::uint32_t fourcc);
int writeU16(RiffFile& f, std::uint16_t v);
int writeU8(RiffFile& f, std::uint8_t v);
int writeU64(RiffFile& f, std::uint64_t v); // two 32-bit halves, low first
int readU32(RiffFile& f, std::uint32_t& v);
int readFourCC(RiffFile& f, std::uint32_t& fourcc);
int readU16(RiffFile& f, std::uint16_t& v);
int readU8(RiffFile& f, std::uint8_t& v);
// Writes or reads exactly count bytes (0 / 1).
int writeBytes(RiffFile& f, const void* data, std::size_t count);
int readBytes(RiffFile& f, void* data, std::size_t count);

} // namespace kova
