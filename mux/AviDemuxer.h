#pragma once
// One reader of an AVI file's movi data, shared by the track readers of that
// file. It walks the chunk headers once, in file order. A chunk of the track
// that asks is handed over at once; a chunk of another attached track is
// remembered as (position, size, type) in that track's queue and its data is
// read when that track asks for it, so every byte is read once and little is
// held in memory even when the streams are badly interleaved. Small chunks
// met by the walk (audio, mostly) are copied out at once, while their bytes
// are still at hand, up to a few megabytes in all, which spares a read of
// the file for each of them later. For a reader that takes shared bytes,
// chunks are shared from the read window instead, as long as it allows.
//
// It also answers whether a video chunk is a key frame: by the file's idx1
// index where that lists the chunk (matched by the chunk's file position), by
// the OpenDML index ("indx" super index and its "ix##" standard indexes)
// where it has one, and otherwise by the coding type of the MPEG-4 frame.
#include "avi/AviParseState.h"
#include "mux/InputFile.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kova {

// A chunk of one stream met by the walk; its data is read when needed.
struct AviChunkRef {
    std::int64_t dataPosition = 0; // file position of the first data byte
    std::uint32_t size = 0;        // the chunk's size field
    int type = kChunkNone;         // ChunkType
    bool cached = false;           // data copied out when the walk met it
    SharedBytes shared;            // or shared from the read window then
};

class AviDemuxer {
public:
    // Opens the file with byte-reversed chunk ids allowed. Null when it
    // cannot be opened or parsed as an AVI file.
    static std::shared_ptr<AviDemuxer> open(const std::string& path);

    ~AviDemuxer();
    AviDemuxer(const AviDemuxer&) = delete;
    AviDemuxer& operator=(const AviDemuxer&) = delete;

    const std::string& path() const { return path_; }
    // The parsed headers (stream descriptions, main header, indexes).
    AviParseState& state() { return *state_; }
    std::int64_t fileSize() const { return state_->fileSize(); }

    // Registers a reader of the chunks of streamNumber whose ChunkType has
    // its bit set in typeMask (1u << type). Returns the reader's id, or -1
    // once the walk has begun (chunks already passed would be missing).
    // With shareBytes, chunks still in the read window are handed out as
    // shared bytes of the window (see ChunkData::share) instead of copies.
    int attach(int streamNumber, unsigned typeMask, bool shareBytes = false);
    // The reader goes away: its queue is dropped and no longer filled.
    void detach(int reader);

    enum class Next {
        Chunk,    // out holds the data of the reader's next chunk
        End,      // the last movi list is done
        Broken,   // the file is cut short or unreadable before its end
        TooLarge, // the next chunk is larger than the limit; nothing is read
        Short,    // the file holds less than the next chunk claims
    };
    // The next chunk of the reader, its data read into out (sized by the
    // chunk; the buffer is reused, nothing is allocated for a chunk that is
    // too large or cut short). ref describes the chunk.
    Next next(int reader, std::uint64_t limit, ChunkData& out, AviChunkRef& ref);

    // Whether a video chunk of streamNumber (as next() delivered it, with
    // its data) is a key frame.
    bool isKeyFrame(int streamNumber, const AviChunkRef& ref, const std::uint8_t* data, std::size_t size);

    // Chunks waiting in a reader's queue (for tests and diagnostics).
    std::size_t queued(int reader) const;

    // Entries of the idx1 index that name chunks of streamNumber whose
    // ChunkType has its bit set in typeMask (0 without an idx1).
    std::uint32_t indexedChunks(int streamNumber, unsigned typeMask);

private:
    AviDemuxer() = default;

    struct Reader {
        int stream = -1;
        unsigned typeMask = 0;
        bool active = false;
        bool shareBytes = false;
        std::deque<AviChunkRef> queue;
        // Data of the cached chunks of the queue, in queue order, from head on.
        std::vector<std::uint8_t> cache;
        std::size_t cacheHead = 0;
    };
    enum class Walk { Running, Ended, Broken };

    void remember(Reader& r, AviChunkRef ref);
    bool readData(const AviChunkRef& ref, bool share, ChunkData& out);
    void loadIdx1();
    void loadOpenDml(int streamNumber);
    // -1 when the index does not list the chunk, else 0 / 1.
    int idx1KeyFlag(int streamNumber, std::int64_t headerPos) const;
    int openDmlKeyFlag(int streamNumber, std::int64_t headerPos) const;

    std::string path_;
    std::unique_ptr<AviParseState> state_;
    std::vector<Reader> readers_;
    Walk walk_ = Walk::Running;
    bool walkBegun_ = false;
    std::size_t cachedBytes_ = 0; // of all readers

    // idx1 entries of video streams, sorted: (header position << 8) |
    // (stream << 1) | key flag.
    bool idx1Loaded_ = false;
    std::vector<std::uint64_t> idx1_;
    // idx1 entries per stream number (two digits) and ChunkType.
    std::array<std::array<std::uint32_t, 8>, 100> idx1Counts_{};
    // OpenDML entries per stream number, sorted: (header position << 1) | key flag.
    struct OpenDmlIndex {
        bool loaded = false;
        std::vector<std::uint64_t> entries;
    };
    std::vector<OpenDmlIndex> openDml_;
};

} // namespace kova
