#pragma once
// What the file tests look at: the title segments and embedded menu videos
// of a parsed file, each with its stream headers and formats paired by
// position, its indexes and movi lists, and the walks over their entries.
#include "avi/ByteOrder.h"
#include "avi/FourCC.h"
#include "check/MediaFileParser.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kova::filetest {

// Entry mismatches reported per index and occurrences per junk chunk: enough
// to show what is wrong without burying the reader.
inline constexpr int kMaxReportsPerItem = 50;

inline unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

inline long long sll(std::uint64_t v) { return static_cast<long long>(v); }

inline bool is(std::uint32_t value, const char (&s)[5]) { return value == fcc(s); }

enum class StreamKindOf { Video, Audio, Subtitle, Other };

bool isVideoCompression(std::uint32_t c);

// One stream of a segment: its header and format paired by position.
struct Stream {
    int number = 0;
    const ChunkNode* strh = nullptr;
    const ChunkNode* strf = nullptr;
    StreamHeader header;
    bool headerRead = false;
    std::uint32_t compression = 0; // of a "vids" stream
    StreamKindOf kind = StreamKindOf::Other;
};

// A title segment or an embedded menu video with what lies inside it (not
// counting segments nested in it).
struct Segment {
    const ChunkNode* node = nullptr;
    bool menu = false;
    std::vector<const ChunkNode*> strh, strf, indexes, movis, mainHeaders;
    std::vector<Stream> streams; // paired up to the smaller count
    std::uint64_t offset() const { return node->dataOffset(); }
};

StreamKindOf kindOf(const StreamHeader& h, std::uint32_t compression);

// The title segments and menu videos of the file, in file order.
std::vector<Segment> segmentsOf(const MediaFileParser& file);

const Segment* segmentOfIndex(const std::vector<Segment>& segments, const ChunkNode* index);

struct IndexEntry {
    std::uint32_t id, flags, offset, size;
};

// Every entry of an index that lies inside the file, read in blocks; the
// callback returns false to stop. False when the index reaches beyond the
// file or a read failed.
template <class F>
bool forEachIndexEntry(const ChunkNode& index, F fn)
{
    const std::uint64_t fileSize = index.fileSize();
    if (index.dataOffset() > fileSize) return false;
    const std::uint64_t inFile = std::min<std::uint64_t>(index.size(), fileSize - index.dataOffset());
    const std::uint64_t count = inFile / 16;
    constexpr std::uint64_t kBlock = 4096;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, kBlock)) * 16);
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t n = static_cast<std::size_t>(std::min(count - done, kBlock));
        if (index.read(index.dataOffset() + done * 16, n * 16, block.data()) != n * 16) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = block.data() + i * 16;
            if (!fn(IndexEntry{getLE32(p), getLE32(p + 4), getLE32(p + 8), getLE32(p + 12)})) return true;
        }
        done += n;
    }
    return inFile == index.size();
}

// The chunks of a movi list in file order (ids, sizes, header positions);
// chunks are padded to an even size. The callback returns false to stop.
template <class F>
void forEachMoviChunk(const ChunkNode& movi, F fn)
{
    const std::uint64_t end = std::min<std::uint64_t>(movi.dataEnd(), movi.fileSize());
    std::uint64_t pos = movi.dataOffset() + 4;
    while (pos + 8 <= end) {
        std::uint8_t head[8];
        if (movi.read(pos, 8, head) != 8) return;
        const std::uint32_t size = getLE32(head + 4);
        if (!fn(getLE32(head), size, pos)) return;
        pos += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
}

// Stream number of a chunk id: two digits first ("00dc") or last ("dc00"),
// or the whole id byte-reversed as later titles are written ("cd00", "bw10").
int streamNumberOfId(std::uint32_t id);

// True when the id is chunk type "xx" (e.g. "dc") of the stream, in either
// order or byte-reversed.
bool isStreamChunk(std::uint32_t id, int stream, char a, char b);

const Stream* videoStream(const Segment& s);

// The media chunks of the "AVIX" parts that continue a title past its first
// RIFF (ids and sizes). The first part's idx1 indexes only its own chunks,
// while the stream headers count the whole title, so the length tests add
// these. Parts follow the title directly at the top level of the file.
template <class F>
void forEachContinuationChunk(const Segment& s, F fn)
{
    if (s.menu || s.node == nullptr || s.node->parent() == nullptr) return;
    const auto& top = s.node->parent()->children();
    auto at = std::find_if(top.begin(), top.end(), [&](const auto& c) { return c.get() == s.node; });
    if (at == top.end()) return;
    for (++at; at != top.end() && (*at)->kind() == ChunkKind::Unknown && (*at)->tag() == "AVIX"; ++at) {
        const ChunkNode& part = **at;
        const std::uint64_t end = std::min<std::uint64_t>(part.dataEnd(), part.fileSize());
        // After the form type: the part's lists; only "movi" holds media.
        for (std::uint64_t pos = part.dataOffset() + 4; pos + 12 <= end;) {
            std::uint8_t head[12];
            if (part.read(pos, 12, head) != 12) return;
            const std::uint32_t size = getLE32(head + 4);
            const std::uint64_t next = pos + 8 + static_cast<std::uint64_t>(size) + (size & 1u);
            if (getLE32(head) == makeFourCC('L', 'I', 'S', 'T') &&
                getLE32(head + 8) == makeFourCC('m', 'o', 'v', 'i')) {
                const std::uint64_t listEnd = std::min<std::uint64_t>(pos + 8 + size, end);
                for (std::uint64_t c = pos + 12; c + 8 <= listEnd;) {
                    if (part.read(c, 8, head) != 8) return;
                    const std::uint32_t chunkSize = getLE32(head + 4);
                    fn(getLE32(head), chunkSize);
                    c += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1u);
                }
            }
            pos = next;
        }
    }
}

long long countVideoEntries(const ChunkNode& index, int stream);

} // namespace kova::filetest
