#pragma once
// Steps of the AVI reader's walk over RIFF chunks, shared by the reading of
// the header lists and of the movi lists.
#include "avi/ChunkCursor.h"
#include "avi/FourCC.h"
#include "avi/RiffFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace kova::aviwalk {

inline constexpr FourCC kList = fcc("LIST");
inline constexpr FourCC kRecList = fcc("rec ");

inline bool isIdx1Id(FourCC id) { return id == fcc("idx1") || id == fcc("1idx"); }

// End of a chunk (first byte after it) from its cursor.
inline std::int64_t chunkEnd(const ChunkCursor& c) { return c.start + 8 + static_cast<std::int64_t>(c.size); }

// Takes the next sub-chunk of c; pos receives its header position and size
// its size field. The file is left at the sub-chunk's header. False on a
// read error (c.error is set as well).
inline bool nextChunk(ChunkCursor& c, FourCC& id, std::int64_t& pos, std::uint32_t& size)
{
    pos = c.next;
    size = 0;
    id = nextChunkId(c, &size);
    return c.error == 0;
}

// A size field that a writer to a pipe never filled in.
inline bool unfilledSize(std::uint64_t size) { return size == 0 || size == 0xFFFFFFFFu; }

// Makes a RIFF part or movi list whose size was never filled in, or runs
// past the end of the file, end with the file. The end it claimed is
// returned (for an unfilled size: the file's end).
inline std::int64_t clampToFile(ChunkCursor& c, std::int64_t fileSize)
{
    const std::int64_t room = std::max<std::int64_t>(4, fileSize - (c.start + 8));
    if (unfilledSize(c.size)) {
        c.size = static_cast<std::uint64_t>(room);
        return fileSize;
    }
    const std::int64_t claimed = chunkEnd(c);
    if (claimed > fileSize) c.size = static_cast<std::uint64_t>(room);
    return claimed;
}

// Opens a cursor on the RIFF part at offset; null unless its id is "RIFF" or
// "MRIF" and its form type "AVI ". A size that was never filled in, or runs
// past the end of the file, ends with the file.
inline std::unique_ptr<ChunkCursor> openAviPart(RiffFile& f, std::int64_t offset, std::int64_t fileSize,
                                                std::uint64_t* sizeField = nullptr)
{
    if (offset < 0 || f.seek(offset, 0)) return nullptr;
    std::unique_ptr<ChunkCursor> none;
    auto c = openCursor(none, f);
    if (!c) return nullptr;
    if (!fourccEqualNoCase(c->id, fcc("RIFF")) && !fourccEqualNoCase(c->id, fcc("MRIF"))) return nullptr;
    if (!fourccEqualNoCase(c->type, fcc("AVI "))) return nullptr;
    if (sizeField) *sizeField = c->size;
    clampToFile(*c, fileSize);
    return c;
}

} // namespace kova::aviwalk
