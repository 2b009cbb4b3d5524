#pragma once
// The AVI output writer. It writes one AVI file: a header block (RIFF "AVI ",
// the "hdrl" list with one "strl" list per stream, the "odml" list with the
// total frame count, JUNK up to a 2048-byte boundary, an optional metadata
// list), then the stream chunks in the order they are given inside "movi"
// lists, an "idx1" index for the first RIFF chunk and further "AVIX" RIFF
// chunks once the first one grows to about 4 GiB.
//
// Stream lengths, buffer sizes and frame counts are only known at the end, so
// the header block is written before the first chunk and rewritten in place,
// with the same size, whenever a RIFF chunk is closed.
#include "avi/HeaderRecords.h"
#include "avi/IoBuffer.h"
#include "avi/RiffFile.h"
#include "avi/StreamInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kova {

// Flags of writeChunk.
enum : unsigned {
    kWriteKeyFrame = 1,     // idx1 key-frame flag (0x10)
    kWriteProtection = 2,   // protection data chunk "dd" (idx1 flag 0x100)
    kWriteUncompressed = 4, // uncompressed video frame "db"
};

class AviWriter {
public:
    static constexpr int kMaxVideoStreams = 2;
    static constexpr int kMaxAudioStreams = 12;
    static constexpr int kMaxSubtitleStreams = 12;
    static constexpr int kMaxStreams = 19;
    static constexpr std::size_t kIdx1Capacity = 1872000;
    static constexpr std::uint64_t kRiffSplitSize = 0xFF100000u;
    // Room for the idx1 chunk between the split size and the 32-bit RIFF size
    // limit, less 1 MiB for the chunks written before a split is noticed.
    static constexpr std::uint64_t kIdx1Reserve = 0xFFFFFFFFu - kRiffSplitSize - 0x100000u;
    static constexpr std::uint64_t kPositionLimit = 0x0FFFFFFFFFFFFFFFull;

    // Opens the output: a new file, or with append set the existing file
    // positioned at its end (the header block then begins at the old end).
    // Null when the file cannot be opened.
    static std::unique_ptr<AviWriter> create(const std::string& path, bool append);

    ~AviWriter(); // closes the writer when close() was not called
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Files whose bytes are copied into the output: the first after the
    // header block, the second at the end of each movi list. In the first
    // block copied, the 8 bytes at offset 20 become the 64-bit output
    // position at which the copy started. 0, or 1 when the file cannot be
    // opened (or, for the first file, the header block is already written).
    int attachFirstFile(const std::string& path);
    int attachSecondFile(const std::string& path);

    // Registers a stream; streamNumber is the number of streams added before
    // it. 0, or 1 when a limit is exceeded (2 video, 12 audio, 12 subtitle,
    // 19 in all), memory runs out, or chunks have already been written.
    int addVideoStream(const VideoStreamInfo& info, int& streamNumber);
    int addAudioStream(const AudioStreamInfo& info, int& streamNumber);
    int addSubtitleStream(const SubtitleStreamInfo& info, int& streamNumber);

    // Keeps a copy of a metadata chunk, written as "MTDA" in a "KVDT" list
    // after the JUNK padding; an odd size is rounded up with a zero byte.
    // 0, or 1 once the header block is written.
    int setMetadata(const void* data, std::size_t size);

    // Writes chunk ids byte-reversed ("cd00" for "00dc") and the index as
    // "1idx".
    void setReversedIds(bool reversed) { reversedIds_ = reversed; }

    // Writes one chunk of a stream (flags: kWrite*). Returns 0; 1 on a write
    // failure or a bad stream number; 4 when, after a video frame, the file
    // position has reached 0x0FFFFFFFFFFFFFFF. After a write failure every
    // further call returns 1. Chunks are gathered in a write buffer of up to
    // 4 MiB, so a failing device shows in the call whose chunk makes the
    // buffer overflow, or at the latest in close(). With an owner, whose
    // memory holds the data and stays unchanged while it is shared, a large
    // chunk's data is not copied into the buffer: the writer keeps a share of
    // the owner until the data is written out.
    int writeChunk(int streamNumber, unsigned flags, const void* data, std::uint32_t size,
                   const std::shared_ptr<const void>& owner = {});

    // Finishes the current RIFF part when at least one chunk was written and
    // closes every file. A writer that never received a chunk leaves the file
    // without any header. After a write failure nothing is finished: the file
    // keeps its placeholder sizes and no index, so it cannot pass for a
    // complete one. Returns 0, or 1 when anything failed. Later calls return
    // the same result and do nothing.
    int close();

    // Tuning and testing hooks, set before writing: the RIFF size at which a
    // new "AVIX" part is begun after a video frame (default 0xFF100000), the
    // number of idx1 entries kept for the first RIFF (default 1872000), and
    // the idx1 size the first part can take beyond the split size (default
    // kIdx1Reserve). An idx1 larger than that counts towards the split with
    // its excess, so the first RIFF part's size always fits in 32 bits.
    void setRiffSplitSize(std::uint64_t bytes) { splitSize_ = bytes; }
    void setIdx1Capacity(std::size_t entries) { idx1Capacity_ = entries; }
    void setIdx1Reserve(std::uint64_t bytes) { idx1Reserve_ = bytes; }

    int streamCount() const { return static_cast<int>(streams_.size()); }
    bool failed() const { return failed_; }

private:
    struct Stream {
        StreamHeader header;     // strh being built (length, buffer size)
        int kind = kStreamOther; // kStreamVideo, kStreamAudio, kStreamSubtitle
        int index = 0;           // index into the array of its kind
        FourCC ids[6] = {};      // chunk ids by chunk type 1..5 (not reversed)
    };
    struct Idx1Entry {
        FourCC id;
        std::uint32_t flags;
        std::uint32_t size;
        int type;              // chunk type (index chunks are left out of idx1)
        std::int64_t position; // file position of the chunk header
    };
    // The idx1 entries of the first RIFF part. Memory for the whole capacity
    // is mapped at the first entry and taken from the system page by page as
    // entries come (see IoBuffer), so entries are written once and never
    // moved, unless the address space is too short for that.
    class Idx1Table {
    public:
        // False when the table is full (capacity entries) or its memory
        // cannot be had.
        bool add(const Idx1Entry& e, std::size_t capacity);
        std::size_t size() const { return count_; }
        const Idx1Entry* begin() const
        {
            return count_ ? std::launder(reinterpret_cast<const Idx1Entry*>(mem_.data())) : nullptr;
        }
        const Idx1Entry* end() const { return begin() + count_; }
        void release()
        {
            mem_ = IoBuffer();
            count_ = 0;
            room_ = 0;
        }

    private:
        IoBuffer mem_;
        std::size_t count_ = 0;
        std::size_t room_ = 0; // entries mem_ holds
    };

    explicit AviWriter(std::unique_ptr<RiffFile> file);

    int addStream(int kind, int index, const StreamHeader& header);
    bool headerWritten() const { return riffIndex_ >= 0; }
    void writeHeaderBlock(std::uint32_t& err);
    void writeStreamList(const Stream& s, std::uint32_t& err);
    void beginRiffPart(std::uint32_t& err);
    void finishRiffPart(std::uint32_t& err);
    void writeIdx1(std::uint32_t& err);
    void copyAttached(RiffFile& in, std::uint32_t& err);
    void fail() { failed_ = true; }

    std::unique_ptr<RiffFile> file_;
    std::unique_ptr<RiffFile> firstAttached_;
    std::unique_ptr<RiffFile> secondAttached_;
    bool firstCopied_ = false;

    MainHeader mainHeader_;
    std::int64_t headerStart_ = 0;
    std::int64_t headerEnd_ = -1; // end of the rewritable part of the header block
    std::int64_t firstRiffSizePos_ = -1;
    std::int64_t avixSizePos_ = -1;
    std::int64_t moviSizePos_ = -1;
    std::int64_t firstMoviSizePos_ = -1;
    std::int64_t firstRiffEnd_ = -1;
    std::int64_t position_ = 0; // current (end) position while chunks are written

    std::vector<VideoStreamInfo> video_;
    std::vector<AudioStreamInfo> audio_;
    std::vector<SubtitleStreamInfo> subtitles_;
    std::vector<Stream> streams_;

    Idx1Table idx1_;
    std::size_t idx1Capacity_ = kIdx1Capacity;
    std::uint64_t splitSize_ = kRiffSplitSize;
    std::uint64_t idx1Reserve_ = kIdx1Reserve;
    std::uint64_t chunksInRiff_ = 0;
    std::uint64_t chunksWritten_ = 0;
    int riffIndex_ = -1;
    std::uint32_t odmlTotalFrames_ = 0;
    bool reversedIds_ = false;

    bool hasMetadata_ = false;
    std::vector<std::uint8_t> metadata_; // size rounded up to even

    bool failed_ = false;
    bool closed_ = false;
    int closeResult_ = 0;
};

// The writer's factory under its usual name.
inline std::unique_ptr<AviWriter> createWriter(const std::string& path, bool append)
{
    return AviWriter::create(path, append);
}

} // namespace kova
