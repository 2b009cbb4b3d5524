#pragma once
// The low-level AVI reader. Opening walks the RIFF structure twice: once to
// find the idx1 chunk, once to read the header list, the stream lists and
// the private metadata ("KVDT") and menu ("KMNU") lists, stopping at the
// first chunk of the first movi list. Afterwards the stream descriptions are
// handed out and the chunks of the movi lists are read one after the other,
// continuing into "AVIX" RIFF parts.
#include "avi/ChunkCursor.h"
#include "avi/FourCC.h"
#include "avi/HeaderRecords.h"
#include "avi/RiffFile.h"
#include "avi/StreamInfo.h"
#include "core/ResultCodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class WindowReader;

// Limits of one AVI input.
inline constexpr int kMaxAviStreams = 19;        // streams per file
inline constexpr int kMaxAviStreamsPerKind = 12; // video, audio or subtitle streams
inline constexpr int kMaxSuperIndexStreams = 20; // super index slots (stream numbers 0..19)

// The header of a stream's "indx" (super index) chunk. The entries are not
// read.
struct SuperIndexHeader {
    std::int64_t position = 0;       // file position of the "indx" chunk header; 0 when absent
    FourCC id = 0;                   // "indx"
    std::uint32_t size = 0;          // the chunk's size field
    std::uint16_t longsPerEntry = 0; // entry size in 32-bit words
    std::uint8_t subType = 0;
    std::uint8_t indexType = 0;
    std::uint32_t entriesInUse = 0;
    FourCC chunkId = 0; // id of the chunks indexed ("00dc", ...)
    std::uint32_t reserved[3] = {0, 0, 0};
};

struct AviStreamCounts {
    int total = 0;         // every stream list of the header list
    int videoWithStrd = 0; // video streams carrying strd (protection) data
};

// One idx1 entry as the readers see it.
struct Idx1Entry {
    int streamNumber = -1; // from the chunk id, -1 when it names no stream
    int chunkType = 0;     // ChunkType of the id
    bool keyFrame = false; // flags AND 0x10
    std::uint32_t size = 0;
};

// The header of one chunk of the movi lists, read without its data.
struct MoviChunkHeader {
    FourCC id = 0;
    int type = kChunkNone;     // ChunkType of the id
    int stream = -1;           // stream number of the id, -1 when it names none
    std::uint32_t size = 0;    // the chunk's size field
    std::int64_t position = 0; // of the chunk header; the data follows 8 bytes later
};

// What the sizes of a file's RIFF part and movi lists say about its end.
struct AviSizeClaims {
    bool unfilled = false;       // a size was never filled in (0 or 0xFFFFFFFF): written to a pipe
    bool pastEnd = false;        // a movi list claims more than the file holds: the file was cut
    bool cutChunk = false;       // the walk met a chunk cut by the end of the file and dropped it
    std::int64_t claimedEnd = 0; // the end of the file its sizes claim (0 when unfilled)

    // True when the file ended before what it claims: its data was cut.
    bool endedEarly() const { return pastEnd || cutChunk; }
};

class AviParseState {
public:
    // Opens the AVI file at path (at the start, or at the 64-bit offset of
    // its RIFF header inside a larger file) and parses it up to the first
    // movi chunk. Returns null when the file cannot be opened or parsed.
    // allowReversed accepts byte-reversed stream chunk ids ("bw10" for "01wb").
    static std::unique_ptr<AviParseState> openAvi(const std::string& path, bool allowReversed);
    static std::unique_ptr<AviParseState> openAviAt(const std::string& path, bool allowReversed, std::int64_t offset);

    ~AviParseState();
    AviParseState(const AviParseState&) = delete;
    AviParseState& operator=(const AviParseState&) = delete;

    // Closes the file and frees every buffer. Reading afterwards fails.
    void close();

    // --- stream descriptions -------------------------------------------------

    AviStreamCounts streamCounts() const;
    // StreamKind of a stream number (file order); kStreamOther beyond the count.
    int streamKind(int number) const;
    // Copies of one stream's record; the strh length is stored through
    // strhLength when given. Result 1 for a number beyond the stream count
    // or a stream of another kind, else 0.
    Result videoInfo(int number, VideoStreamInfo& out, std::uint32_t* strhLength = nullptr) const;
    Result audioInfo(int number, AudioStreamInfo& out) const;
    Result subtitleInfo(int number, SubtitleStreamInfo& out, std::uint32_t* strhLength = nullptr) const;
    // The strd data of a video stream (valid while the state is open).
    // Result 1 when the number is not a video stream with strd data.
    Result protectionData(int number, const std::uint8_t*& data, std::size_t& length) const;
    // The strh record of a stream number; null beyond the count.
    const StreamHeader* streamHeader(int number) const;

    const MainHeader& mainHeader() const { return mainHeader_; }
    // Total frames of the OpenDML "dmlh" header; 0 when the file has none.
    std::uint32_t odmlTotalFrames() const { return odmlTotalFrames_; }
    // Super index of a stream number 0..19 (position 0 when there is none).
    const SuperIndexHeader& superIndex(int number) const;

    // --- private lists --------------------------------------------------------

    // "KMNU" list: its position and the first "MENU" chunk inside it. The
    // buffer holds size + 10 bytes (size = the chunk's size field): the whole
    // chunk starting at its id ("MENU", the size field, the payload), then
    // two zero bytes.
    bool hasMenuList() const { return menuListPosition_ != 0; }
    std::int64_t menuListPosition() const { return menuListPosition_; }
    bool hasMenuChunk() const { return menuPresent_; }
    std::uint32_t menuChunkSize() const { return menuSize_; }
    const std::vector<std::uint8_t>& menuChunk() const { return menu_; }

    // "KVDT" list: its position and the data of its first "MTDA" chunk
    // (without the chunk's 8-byte header).
    bool hasMetadataList() const { return metadataListPosition_ != 0; }
    std::int64_t metadataListPosition() const { return metadataListPosition_; }
    bool hasMetadataChunk() const { return metadataPresent_; }
    const std::vector<std::uint8_t>& metadataChunk() const { return metadata_; }

    // --- positions -------------------------------------------------------------

    bool reversedIdsAllowed() const { return allowReversed_; }
    // Position of the idx1 chunk header; 0 when the file has none.
    std::int64_t idx1Position() const { return idx1Position_; }
    // Position of the first chunk inside the first movi list.
    std::int64_t moviPosition() const { return moviPosition_; }

    // --- reading -----------------------------------------------------------------

    // Reads the next chunk of the movi lists into buffer. outType and
    // outStream come from the chunk id (ChunkType, stream number or -1), the
    // id's four characters and a zero go to outId when given. Results:
    //   0  the chunk's data is in buffer, outBytes = its size;
    //   1  failure: a chunk larger than capacity (left unread, outBytes 0;
    //      the next call continues with the following chunk), a chunk cut
    //      short by the end of the file (outBytes = bytes read), or a header
    //      that cannot be read (outStream -1; reading cannot continue, every
    //      further call gives 1 as well, see readingStopped());
    //   3  KOVAMUX_ENDFILE: the last movi list is done (the file is closed).
    // The chunks inside LIST "rec " lists of a movi list are read in file
    // order like the others; any other LIST comes back whole with type 0,
    // index chunks with type 6.
    Result readNextChunk(std::uint8_t* buffer, std::size_t capacity, int& outType, int& outStream,
                         std::uint32_t& outBytes, char* outId = nullptr);
    // True once readNextChunk can deliver nothing more (end, hard error or
    // closed state).
    bool readingStopped() const { return !cursor_; }

    // Moves past the next chunk of the movi lists like readNextChunk, but
    // reads only its header; the data can be read later with readAt.
    // Results: 0 with the header in out; 1 when no header can be read
    // (reading stops, see readingStopped()); 3 KOVAMUX_ENDFILE after the
    // last movi list.
    Result readNextChunkHeader(MoviChunkHeader& out);
    // Reads up to count bytes at a file position into buffer: chunk data
    // whose header was met earlier, index chunks. Returns the number of bytes
    // read (fewer at the end of the file) or -1. Chunk reading goes on where
    // it was; data read shortly after its header usually costs no system
    // call.
    std::int64_t readAt(std::int64_t position, void* buffer, std::size_t count);
    // Like readAt for data that is in memory already: when the read window
    // holds all count bytes at position (count > 0), out points at them and
    // its owner keeps them unchanged until it is let go; true then. False
    // (out untouched) otherwise, or when too much is shared already.
    bool shareAt(std::int64_t position, std::size_t count, SharedBytes& out);
    // Size of the file when it was opened.
    std::int64_t fileSize() const { return fileSize_; }
    // What the sizes claim against what the file holds. A movi list that
    // runs past the end of the file, or whose size was never filled in, is
    // read up to its last whole chunk; cutChunk is known once the walk has
    // got there.
    const AviSizeClaims& sizeClaims() const { return sizes_; }
    // Keep the file open after the last movi list has been read, so readAt
    // still works (by default the file is closed at the end).
    void setKeepOpenAtEnd(bool keep) { keepOpenAtEnd_ = keep; }

    // The n-th entry of the idx1 chunk. Result 1 when the file has no idx1,
    // the entry lies beyond the chunk, or the read fails. Chunk reading is
    // not disturbed.
    Result idx1Entry(std::uint32_t n, Idx1Entry& out);
    // Number of whole entries in the idx1 chunk (0 when there is none).
    std::uint32_t idx1EntryCount();

private:
    AviParseState() = default;
    struct StreamSlot {
        StreamHeader header;
        int kind = kStreamOther;
        int index = -1; // into the array of its kind
    };

    bool parseAt(const std::string& path, std::int64_t offset);
    bool findIdx1(std::int64_t offset);
    bool readTopLevel(std::int64_t offset);
    bool readHeaderList(std::unique_ptr<ChunkCursor>& cursor);
    bool readStreamList(ChunkCursor& list);
    bool readOdmlList(ChunkCursor& list);
    bool readMetadataList(ChunkCursor& list);
    bool readMenuList(ChunkCursor& list);
    bool recordSuperIndex();
    bool nextRecordIs(FourCC id, std::int64_t listEnd);
    Result enterNextPart();
    void takeMoviList(ChunkCursor& movi);
    Result finishReading();
    Result nextMoviHeader(std::int64_t& pos, FourCC& id, std::uint32_t& size);
    bool readIdx1Header();

    std::unique_ptr<RiffFile> file_;
    std::unique_ptr<ChunkCursor> cursor_; // movi list (its parent: the RIFF part)
    bool allowReversed_ = false;
    std::int64_t fileSize_ = 0;

    MainHeader mainHeader_;
    std::uint32_t odmlTotalFrames_ = 0;
    std::vector<VideoStreamInfo> video_;
    std::vector<AudioStreamInfo> audio_;
    std::vector<SubtitleStreamInfo> subtitle_;
    std::vector<StreamSlot> streams_;
    SuperIndexHeader superIndex_[kMaxSuperIndexStreams];

    std::int64_t menuListPosition_ = 0;
    bool menuPresent_ = false;
    std::uint32_t menuSize_ = 0;
    std::vector<std::uint8_t> menu_;
    std::int64_t metadataListPosition_ = 0;
    bool metadataPresent_ = false;
    std::vector<std::uint8_t> metadata_;

    std::int64_t idx1Position_ = 0;
    std::int64_t moviPosition_ = 0;
    // idx1 chunk size once read (-1: not yet read).
    std::int64_t idx1Size_ = -1;

    // Reads go through small windows so a chunk usually costs no system call.
    std::unique_ptr<WindowReader> moviReader_;
    std::unique_ptr<WindowReader> idx1Reader_;
    bool keepOpenAtEnd_ = false;

    AviSizeClaims sizes_;
    // The current movi list ends with the file rather than where its size says.
    bool openEnded_ = false;
};

} // namespace kova
