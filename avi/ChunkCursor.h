#pragma once
// A cursor walking the sub-chunks of one RIFF or LIST chunk. A cursor owns
// its parent, so closing a cursor hands back the enclosing one and dropping
// the innermost frees the whole chain.
#include "avi/FourCC.h"
#include "avi/RiffFile.h"

#include <cstdint>
#include <memory>

namespace kova {

struct ChunkCursor {
    std::unique_ptr<ChunkCursor> parent;
    RiffFile* file = nullptr;
    std::int64_t start = 0;  // position of the chunk's id
    std::uint64_t size = 0;  // the chunk's size field
    std::int64_t next = 0;   // header of the next sub-chunk to visit
    FourCC id = 0;           // "RIFF", "LIST", ...
    FourCC type = 0;         // form or list type
    std::uint32_t error = 0; // non-zero after a failed read or seek
    int depth = 1;
};

// Opens a cursor on the chunk at the current position. On success the
// parent (may be null) moves into the new cursor; on failure it stays with
// the caller and null is returned.
std::unique_ptr<ChunkCursor> openCursor(std::unique_ptr<ChunkCursor>& parent, RiffFile& file);
// Seeks to the next sub-chunk, reads its id and size, leaves the file at its
// header and advances `next` past it (odd sizes padded). Returns the id, or
// 0 with `error` set when the header cannot be read.
FourCC nextChunkId(ChunkCursor& c, std::uint32_t* sizeOut = nullptr);
// True when no room for another sub-chunk header is left in the chunk.
bool atEnd(const ChunkCursor& c);
// Seeks to the first byte after the chunk.
int skipToEnd(ChunkCursor& c);
// Frees the cursor and returns its parent.
std::unique_ptr<ChunkCursor> closeCursor(std::unique_ptr<ChunkCursor> c);

} // namespace kova
