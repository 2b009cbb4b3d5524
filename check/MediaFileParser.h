#pragma once
// The media-file parser: reads an interactive media file (or a plain AVI
// file) into a tree of chunk nodes. Only chunk headers and list types are read
// while parsing; payloads stay on disk and are read through the nodes. Every
// node keeps a structure log of what was found where.
//
// Offsets and sizes are 64-bit throughout. Nothing is allocated by a size
// read from the file: parsing reads fixed-size headers only.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avi/HeaderRecords.h"

namespace kova {

// Status codes shared by the structure log and the file tests.
enum ParseStatus : int {
    kStatusError = 1000,
    kStatusWarning = 1001,
    kStatusInformation = 1002,
    kStatusPassed = 1003,
};

struct ParseMessage {
    std::string source; // "Parser" for the structure log, the test's name for test results
    int status = kStatusInformation;
    std::string text;
    int value = 0;
};

enum class ChunkKind : int {
    Root,
    TitleSegment,   // RIFF "AVI "
    MenuSegment,    // RIFF "MENU"
    MenuVideo,      // "MRIF" inside a "KMNU" list
    HeaderList,     // LIST "hdrl"
    StreamList,     // LIST "strl"
    OdmlList,       // LIST "odml"
    MoviList,       // LIST "movi"
    MenuList,       // LIST "KMNU"
    DataList,       // LIST "KVDT"
    MainHeader,     // "avih"
    StreamHeader,   // "strh"
    StreamFormat,   // "strf"
    StreamName,     // "strn"
    StreamData,     // "strd"
    ExtendedHeader, // "dmlh"
    Junk,           // "JUNK"
    Index,          // "idx1" / "1idx"
    MenuChunk,      // "MENU"
    MetadataChunk,  // "MTDA"
    Unknown,
};

class MediaFileParser;

class ChunkNode {
public:
    ChunkNode(ChunkKind kind, const char tag[4], std::uint64_t dataOffset, std::uint64_t size, MediaFileParser* file,
              int depth);
    virtual ~ChunkNode() = default;
    ChunkNode(const ChunkNode&) = delete;
    ChunkNode& operator=(const ChunkNode&) = delete;

    ChunkKind kind() const { return kind_; }
    // The four characters of the tag (cut at a zero byte).
    const std::string& tag() const { return tag_; }
    std::uint64_t dataOffset() const { return dataOffset_; }
    std::uint64_t size() const { return size_; }
    // Offset of the first byte after the data as the size field states it.
    std::uint64_t dataEnd() const { return dataOffset_ + size_; }
    const std::vector<std::unique_ptr<ChunkNode>>& children() const { return children_; }
    const std::vector<ParseMessage>& messages() const { return messages_; }
    int result() const { return result_; }
    int status() const { return status_; }
    ChunkNode* parent() const { return parent_; }

    // Reads through the root; 0 when the range lies beyond the file.
    std::size_t read(std::uint64_t offset, std::size_t count, void* buffer) const;

    // 0, or -1 when a read came up short.
    virtual int parse();

    // First node in pre-order of that kind whose data range contains the
    // range; nodes that do not contain it are not searched further.
    const ChunkNode* findContaining(ChunkKind kind, std::uint64_t offset, std::uint64_t length) const;
    // Appends every node of that kind below this one (pre-order); returns the
    // number appended.
    int collectByKind(ChunkKind kind, std::vector<const ChunkNode*>& out) const;
    // The nearest ancestor (or this node) of that kind.
    const ChunkNode* ancestorOfKind(ChunkKind kind) const;

    void addMessage(int status, std::string text);
    void setStatus(int status) { status_ = status; }
    // Size of the whole file (reads never reach beyond it).
    std::uint64_t fileSize() const;

protected:
    int parseContainer();
    ChunkNode* adopt(std::unique_ptr<ChunkNode> child);

    ChunkKind kind_;
    std::string tag_;
    std::uint64_t dataOffset_;
    std::uint64_t size_;
    MediaFileParser* file_;
    int depth_;
    ChunkNode* parent_ = nullptr;
    std::vector<std::unique_ptr<ChunkNode>> children_;
    std::vector<ParseMessage> messages_;
    int result_ = 0;
    int status_ = kStatusInformation;
};

class MediaFileParser : public ChunkNode {
public:
    // Null when the file cannot be opened or is empty.
    static std::unique_ptr<MediaFileParser> create(const std::string& path);
    ~MediaFileParser() override;

    const std::string& path() const { return path_; }
    std::uint64_t fileSize() const { return fileSize_; }

    // 0, or -1 when the file ends inside a chunk header.
    int parse() override;

    // A range that reaches beyond the file reads nothing and gives 0.
    std::size_t readAt(std::uint64_t offset, std::size_t count, void* buffer);

    // Every log line of the tree in pre-order, as "status text" lines.
    std::vector<const ParseMessage*> allMessages() const;

private:
    MediaFileParser(std::string path, std::FILE* file, std::uint64_t size);
    std::string path_;
    std::FILE* handle_;
    std::uint64_t fileSize_;
};

// Deepest nesting of containers the parser follows; deeper ones are not
// built (the container reports them and stops).
inline constexpr int kMaxChunkDepth = 32;

// True when the id carries "wb", "dc", "sb" or "dd" either last ("00dc") or
// first ("dc00").
bool isMediaChunkId(const char id[4]);
bool isMediaChunkId(std::uint32_t id); // also accepts the byte-reversed spelling
// True for a stream chunk id written byte-reversed, as appended titles are
// ("cd00" for "00dc", "bw10" for "01wb"). "dd" ids read the same either way
// and are left to isMediaChunkId.
bool isByteReversedMediaChunkId(std::uint32_t id);

// Readers of the standard AVI records at a node's data offset; nothing when
// the node's data cannot be read. Short records are read as far as they go
// and the rest is zero.
std::optional<MainHeader> readMainHeader(const ChunkNode& node);
std::optional<StreamHeader> readStreamHeader(const ChunkNode& node);
std::optional<BitmapInfoHeader> readBitmapInfoHeader(const ChunkNode& node);
std::optional<WaveFormat> readWaveFormat(const ChunkNode& node);
// The stream name text (up to its first zero byte); nothing when unreadable.
std::optional<std::string> readStreamNameText(const ChunkNode& node);

// "%s" of a four-character code as the log shows it.
std::string fourccText(std::uint32_t value);

} // namespace kova
