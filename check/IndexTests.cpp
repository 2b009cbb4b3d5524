// The file tests of the indexes: the streams they name, their entries against
// the movi lists, their values, and junk chunks among the media.
#include "check/FileTestGroups.h"
#include "check/FileTestSegments.h"
#include "check/FormatText.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kova {

using namespace filetest;

namespace {

// Matches index entries and stream headers in both directions, one segment at a time. Entries
// whose stream number is below the count of strh chunks set a flag in seen; the others go through
// reported, so an id is logged once per segment however many entries carry it. Flags still false
// at the end are streams without media. With two headers, entries 00dc and 02wb give 24003 for
// 02wb and 24004 for stream 1.
class IndexTracks : public FileTest {
public:
    IndexTracks() : FileTest("Check strl count = # tracks in index") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.indexes.empty()) {
                if (s.menu)
                    addResult(formatText("No index in menu. Riff Offset(0x%llX)", ull(s.offset())), kStatusError,
                              24002);
                else
                    addResult(formatText("No index in title. Riff Offset(0x%llX)", ull(s.offset())), kStatusError,
                              24001);
                // Going on without an index would leave every flag false and log each stream of
                // the segment as having no media.
                continue;
            }
            const int headers = static_cast<int>(s.strh.size());
            std::vector<bool> seen(static_cast<std::size_t>(headers), false);
            std::set<std::uint32_t> reported;
            // The indexes of a segment share the flags and the set, so a stream named in just one
            // of them counts as present.
            for (const ChunkNode* index : s.indexes)
                forEachIndexEntry(*index, [&](const IndexEntry& e) {
                    const int n = streamNumberOfId(e.id);
                    // This test also guards the write into seen: with two headers only 0 and 1
                    // pass, and a negative number takes the error branch.
                    if (n >= 0 && n < headers)
                        seen[static_cast<std::size_t>(n)] = true;
                    else if (reported.insert(e.id).second)
                        addResult(
                            formatText("Fourcc(%s) in index but does not have a stream header. Riff Offset(0x%llX)",
                                       fourccText(e.id).c_str(), ull(s.offset())),
                            kStatusError, 24003);
                    return true;
                });
            for (int i = 0; i < headers; ++i)
                if (!seen[static_cast<std::size_t>(i)])
                    addResult(
                        formatText("TrackId %d has Stream header but no media. Offset(0x%llX)", i, ull(s.offset())),
                        kStatusError, 24004);
        }
    }
};

// Compares totals, not pairs: the chunks of the segment's movi lists against the entries of its
// indexes. Order plays no part here; IndexValues looks at that. A missing movi list is logged but
// does not end the segment, so the ids in the index are still checked.
class MoviAgainstIndex : public FileTest {
public:
    MoviAgainstIndex() : FileTest("Check movi chunks == # index chunks") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            const unsigned long long at = ull(s.offset());
            long long moviCount = 0;
            if (s.movis.empty()) {
                addResult(formatText("No movi list. Offset(0x%llX)", at), kStatusError, 26001);
            } else {
                bool bad = false;
                for (const ChunkNode* movi : s.movis)
                    forEachMoviChunk(*movi, [&](std::uint32_t id, std::uint32_t, std::uint64_t) {
                        // Counted before the id is judged, so a chunk with a bad id still belongs
                        // to the total. The flag limits 26002 to one report per segment, while the
                        // walk runs on to complete the count.
                        ++moviCount;
                        if (!bad && !isMediaChunkId(id)) {
                            bad = true;
                            addResult(formatText("Bad fourcc in movi List. Offset(0x%llX)", at), kStatusError, 26002);
                        }
                        return true;
                    });
            }
            if (s.indexes.empty()) {
                addResult(formatText("No index. Offset(0x%llX)", at), kStatusError, 26003);
                continue;
            }
            // Entries are counted as the index's size states them; only those
            // inside the file are read.
            long long indexCount = 0;
            // An entry takes 16 bytes, so an index of 1600 bytes counts as 100 entries; a
            // remainder below 16 is dropped.
            for (const ChunkNode* index : s.indexes) indexCount += static_cast<long long>(index->size() / 16);
            bool bad = false;
            for (const ChunkNode* index : s.indexes)
                forEachIndexEntry(*index, [&](const IndexEntry& e) {
                    if (!bad && !isMediaChunkId(e.id)) {
                        bad = true;
                        addResult(formatText("Bad fourcc in index. Offset(0x%llX)", at), kStatusError, 26004);
                    }
                    return true;
                });
            // Without a movi list moviCount is 0 and 26001 is already logged, so the mismatch is
            // not reported on top of it.
            if (!s.movis.empty() && indexCount != moviCount)
                addResult(formatText("Number of chunks in index(%lld) != # in movi(%lld). Offset(0x%llX)", indexCount,
                                     moviCount, at),
                          kStatusError, 26005);
        }
    }
};

// Pairs the entries of each index, in order, with the chunks of the segment's first movi list and
// compares position, id and size. The walk state (moviPos, first, base, reports) lives outside the
// callback and starts afresh for each index.
class IndexValues : public FileTest {
public:
    IndexValues() : FileTest("Check that the index values exist.") {}

protected:
    // Entries are compared with the movi chunks in order. Offsets count from
    // the movi list's type field (as our writer writes them); an index whose
    // first entry gives the absolute position of the first chunk is read as
    // absolute.
    void check(const MediaFileParser& file) override
    {
        std::vector<const ChunkNode*> indexes;
        if (file.collectByKind(ChunkKind::Index, indexes) == 0) {
            addResult("Did not find any indexes.", kStatusError, 38001);
            return;
        }
        const std::vector<Segment> segments = segmentsOf(file);
        for (const ChunkNode* index : indexes) {
            const Segment* s = segmentOfIndex(segments, index);
            if (s == nullptr) {
                addResult(formatText("Did not find parent for index can not complete test. Riff Offset(0x%llX)",
                                     ull(index->dataOffset())),
                          kStatusError, 38002);
                continue;
            }
            if (s->movis.empty()) {
                addResult("No movi list found.", kStatusError, 38003);
                continue;
            }
            const ChunkNode& movi = *s->movis.front();
            struct Chunk {
                std::uint32_t id, size;
                std::uint64_t pos;
            };
            // The movi chunks are walked alongside the entries, a block at a time.
            std::uint64_t base = movi.dataOffset();
            bool first = true;
            int reports = 0;
            // Steps over the four-byte list type. With list data at 0x800 the first chunk header
            // is at 0x804, so an offset counted from the type field starts at 4.
            std::uint64_t moviPos = movi.dataOffset() + 4;
            // Capped at the file's end, so a list that claims more than the file holds is not
            // walked past it.
            const std::uint64_t moviEnd = std::min<std::uint64_t>(movi.dataEnd(), movi.fileSize());
            forEachIndexEntry(*index, [&](const IndexEntry& e) {
                // This value stands for "no chunk left". Each entry beyond the last chunk then
                // fails the position test below, until the report limit is reached.
                Chunk c{0, 0, moviEnd};
                bool have = false;
                std::uint8_t head[8];
                if (moviPos + 8 <= moviEnd && movi.read(moviPos, 8, head) == 8) {
                    c = Chunk{getLE32(head), getLE32(head + 4), moviPos};
                    have = true;
                    // Chunks start on even offsets, so an odd size is followed by a pad byte: a
                    // 5-byte chunk at 0x804 puts the next header at 0x804 + 8 + 5 + 1 = 0x812.
                    moviPos += 8 + static_cast<std::uint64_t>(c.size) + (c.size & 1u);
                }
                if (first) {
                    first = false;
                    // Decided on the first entry and kept for the rest of the index. With list
                    // data at 0x800, a first offset of 0x804 clears base, while 4 leaves it at
                    // 0x800.
                    if (have && e.offset == c.pos) base = 0;
                }
                const std::uint64_t stated = base + e.offset;
                const std::uint64_t actual = c.pos - base;
                // Id and size are compared only when the positions agree; otherwise entry and
                // chunk may not belong together and their differences would say nothing.
                if (!have || stated != c.pos) {
                    addResult(
                        formatText("Movi Chunk offset != Index Chunk offset. (0x%llX != 0x%X)", ull(actual), e.offset),
                        kStatusError, 38004);
                    ++reports;
                } else {
                    if (c.id != e.id) {
                        addResult(formatText("Movi Chunk Fourcc != Index Chunk Fourcc (%s). Movi Chunk Offset(0x%llX)",
                                             fourccText(e.id).c_str(), ull(actual)),
                                  kStatusError, 38005);
                        ++reports;
                    }
                    if (c.size != e.size) {
                        addResult("Chunk Size is incorrect", kStatusError, 38006);
                        ++reports;
                    }
                }
                // False ends the walk, so an index shifted throughout does not flood the log. One
                // entry can add two reports, for id and size, so the total may pass the limit by
                // one.
                return reports < kMaxReportsPerItem;
            });
        }
    }
};

// Searches the payload of each junk chunk, wherever it sits in the tree, for the byte sequences
// 00dc and 01wb. Hits are information, not errors; only a payload that cannot be read is an error.
class JunkChunks : public FileTest {
public:
    JunkChunks() : FileTest("Check Junk Chunks.") {}

protected:
    // The payload is read in blocks, never as a whole: its size comes from
    // the file.
    void check(const MediaFileParser& file) override
    {
        std::vector<const ChunkNode*> junks;
        file.collectByKind(ChunkKind::Junk, junks);
        std::vector<std::uint8_t> buffer;
        for (const ChunkNode* junk : junks) {
            const std::uint64_t o = junk->dataOffset();
            // Comparing the offset first keeps the subtraction from wrapping below zero, and
            // subtracting instead of adding keeps a large size from overflowing.
            if (o > junk->fileSize() || junk->size() > junk->fileSize() - o) {
                addResult(formatText("Unable to read in JunkChunk at %llx(%lld)", ull(o), sll(o)), kStatusError, 44001);
                continue;
            }
            constexpr std::size_t kBlock = 65536;
            // The extra 3 bytes hold the tail carried over in front of a full block.
            buffer.resize(kBlock + 3);
            std::size_t carried = 0; // last 3 bytes of the previous block
            int reports = 0;
            bool failed = false;
            for (std::uint64_t done = 0; done < junk->size() && !failed;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(junk->size() - done, kBlock));
                if (junk->read(o + done, n, buffer.data() + carried) != n) {
                    addResult(formatText("Unable to read in JunkChunk at %llx(%lld)", ull(o), sll(o)), kStatusError,
                              44001);
                    failed = true;
                    break;
                }
                const std::size_t have = carried + n;
                const std::uint64_t start = o + done - carried; // file offset of buffer[0]
                // Three carried bytes cannot hold a whole 4-byte id, so a hit is never reported
                // twice, yet an id split between blocks is found: one starting at payload byte
                // 65534 turns up in the second pass at i = 1.
                for (std::size_t i = 0; i + 4 <= have && reports < kMaxReportsPerItem; ++i) {
                    const std::uint64_t at = start + i;
                    if (std::memcmp(buffer.data() + i, "00dc", 4) == 0) {
                        addResult(formatText("Video Stream 4CC detected in JunkChunk at %llx(%lld)", ull(at), sll(at)),
                                  kStatusInformation, 44002);
                        ++reports;
                    } else if (std::memcmp(buffer.data() + i, "01wb", 4) == 0) {
                        addResult(formatText("Audio Stream 4CC detected in JunkChunk at %llx(%lld)", ull(at), sll(at)),
                                  kStatusInformation, 44003);
                        ++reports;
                    }
                }
                carried = std::min<std::size_t>(3, have);
                // The ranges can overlap when the last block is very short, which memmove allows
                // and memcpy does not.
                std::memmove(buffer.data(), buffer.data() + have - carried, carried);
                done += n;
            }
        }
    }
};

} // namespace

// The classes are local to this file, so these factories are how other code obtains the tests.
std::unique_ptr<FileTest> indexTracksTest() { return std::make_unique<IndexTracks>(); }
std::unique_ptr<FileTest> moviAgainstIndexTest() { return std::make_unique<MoviAgainstIndex>(); }
std::unique_ptr<FileTest> indexValuesTest() { return std::make_unique<IndexValues>(); }
std::unique_ptr<FileTest> junkChunksTest() { return std::make_unique<JunkChunks>(); }

} // namespace kova
