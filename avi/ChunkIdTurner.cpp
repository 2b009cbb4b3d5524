/*
 * Rewrites chunk ids inside an existing file without changing its length. walkMediaChunks goes
 * through the chunks as one flat sequence and hands each to a visitor; turnChunkIds supplies a
 * visitor that swaps the two halves of a stream id, renames the index and has its entries turned
 * in blocks. The walk and the writes share one stream and its position, which is why each access
 * seeks first. The counts are added to what the caller passes in and are not reset here.
 */
#include "avi/ChunkIdTurner.h"

#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kova {

namespace {

bool readAt(std::FILE* f, std::uint64_t pos, void* buffer, std::size_t n)
{
    // The seek before each transfer also meets the stdio rule that a stream open for update needs
    // one between a read and a write.
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fread(buffer, 1, n, f) == n;
}

bool writeAt(std::FILE* f, std::uint64_t pos, const void* buffer, std::size_t n)
{
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fwrite(buffer, 1, n, f) == n;
}

std::uint64_t fileSizeOf(std::FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

bool same(const char* id, const char* tag) { return std::memcmp(id, tag, 4) == 0; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A two-letter chunk type of a stream: video "dc", audio "wb", subtitle
// "sb", and (for chunks, not index entries) overlay data "dd".
bool isStreamType(const char* two, bool withOverlayData)
{
    const char a = lower(two[0]), b = lower(two[1]);
    return (a == 'd' && b == 'c') || (a == 'w' && b == 'b') || (a == 's' && b == 'b') ||
           (withOverlayData && a == 'd' && b == 'd');
}

// Whether the id is to be turned: towards type first, any id that ends in a
// stream type ("00dc"); towards number first, a type followed by two digits
// ("dc00").
bool toTurn(const char* id, ChunkIdOrder to, bool withOverlayData)
{
    if (to == ChunkIdOrder::TypeFirst) return isStreamType(id + 2, withOverlayData);
    return isStreamType(id, withOverlayData) && isDigit(id[2]) && isDigit(id[3]);
}

void turnAround(char* id)
{
    const char swapped[4] = {id[2], id[3], id[0], id[1]};
    std::memcpy(id, swapped, 4);
}

// Turns the entries of the index chunk whose header is at pos, a block at
// a time; only the entries inside the file are looked at.
bool turnIndexEntries(std::FILE* f, std::uint64_t pos, std::uint32_t size, std::uint64_t fileSize, ChunkIdOrder to,
                      ChunkIdTurnCounts& counts)
{
    const std::uint64_t data = pos + 8;
    // The size field may promise more than the file holds. With data at 1000, a size of 160 and a
    // file of 1050 bytes, 50 bytes count, which makes 3 entries; the 2 bytes left over stay
    // untouched.
    const std::uint64_t inFile = data < fileSize ? std::min<std::uint64_t>(size, fileSize - data) : 0;
    const std::uint64_t entries = inFile / 16;
    constexpr std::uint64_t kEntriesPerBlock = 4096;
    std::vector<char> block;
    for (std::uint64_t done = 0; done < entries;) {
        const std::size_t n = static_cast<std::size_t>(std::min(entries - done, kEntriesPerBlock));
        const std::uint64_t at = data + done * 16;
        block.resize(n * 16);
        if (!readAt(f, at, block.data(), n * 16)) return false;
        for (std::size_t i = 0; i < n; ++i) {
            char* entry = block.data() + i * 16;
            // Overlay data entries ("dd") are left as they are in the index, though their chunks
            // are turned.
            if (toTurn(entry, to, false)) {
                turnAround(entry);
                ++counts.indexEntries;
            }
        }
        if (!writeAt(f, at, block.data(), n * 16)) return false;
        done += n;
    }
    return true;
}

} // namespace

bool walkMediaChunks(std::FILE* f, const ChunkVisit& visit)
{
    const std::uint64_t size = fileSizeOf(f);
    std::uint64_t pos = 0;
    while (pos + 8 <= size) {
        char head[12];
        if (!readAt(f, pos, head, 8)) return false;
        const std::uint32_t chunkSize = getLE32(reinterpret_cast<const std::uint8_t*>(head + 4));
        if (same(head, "RIFF") || same(head, "MRIF")) {
            // Stepping over just the 12 header bytes enters the part, so its contents come next in
            // the same loop. The sizes of RIFF, MRIF and movi are not used; only the end of the
            // file ends the walk.
            pos += 12;
            continue;
        }
        if (same(head, "LIST")) {
            if (!readAt(f, pos + 8, head + 8, 4)) return false;
            if (same(head + 8, "movi")) {
                pos += 12;
                continue;
            }
        } else if (!visit(head, chunkSize, pos)) {
            return false;
        }
        // chunkSize was read before the visit, so a visitor may rewrite the id. A size of 5 at
        // position 100 leads on to 114.
        pos += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1u);
    }
    return true;
}

bool turnChunkIds(const std::string& path, ChunkIdOrder to, ChunkIdTurnCounts& counts)
{
    FilePtr file(std::fopen(path.c_str(), "r+b"));
    if (!file) return false;
    std::FILE* f = file.get();
    const std::uint64_t fileSize = fileSizeOf(f);
    const char* indexId = to == ChunkIdOrder::TypeFirst ? "1idx" : "idx1";
    const bool walked = walkMediaChunks(f, [&](const char* id, std::uint32_t size, std::uint64_t pos) {
        // Either spelling is accepted, so the entries are gone through even when the index already
        // has the wanted name.
        if (same(id, "idx1") || same(id, "1idx"))
            return writeAt(f, pos, indexId, 4) && turnIndexEntries(f, pos, size, fileSize, to, counts);
        if (toTurn(id, to, true)) {
            char turned[4];
            std::memcpy(turned, id, 4);
            turnAround(turned);
            if (!writeAt(f, pos, turned, 4)) return false;
            ++counts.chunks;
        } else if (const char* type = to == ChunkIdOrder::TypeFirst ? id : id + 2;
                   lower(type[0]) == 's' && lower(type[1]) == 'b') {
            // Reached by ids that were not turned, such as "sb00" when going to TypeFirst; a
            // subtitle turned just above counts under chunks only.
            ++counts.subtitles;
        }
        return true;
    });
    // The flush comes first so that it runs after a stopped walk too, and so that a failure to
    // write buffered bytes is reported.
    return std::fflush(f) == 0 && walked;
}

} // namespace kova
