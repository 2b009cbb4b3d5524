/*
 * Steps through the sub-chunks of nested RIFF and LIST chunks. Each step seeks from the cursor's
 * own `next`, so the caller may read or move in the file in between.
 */
#include "avi/ChunkCursor.h"

#include "avi/ByteOrder.h"

namespace kova {

std::unique_ptr<ChunkCursor> openCursor(std::unique_ptr<ChunkCursor>& parent, RiffFile& file)
{
    std::int64_t pos = file.tell();
    std::uint8_t b[12];
    if (pos < 0 || readBytes(file, b, 12)) return nullptr;
    auto c = std::make_unique<ChunkCursor>();
    c->file = &file;
    c->start = pos;
    c->id = getLE32(b);
    c->size = getLE32(b + 4);
    c->type = getLE32(b + 8);
    c->next = pos + 12;
    // The depth is taken, and everything that can fail is done, before the move empties parent.
    c->depth = parent ? parent->depth + 1 : 1;
    c->parent = std::move(parent);
    return c;
}

FourCC nextChunkId(ChunkCursor& c, std::uint32_t* sizeOut)
{
    std::uint8_t b[8];
    if (c.file->seek(c.next, 0) || readBytes(*c.file, b, 8)) {
        c.error |= 1;
        return 0;
    }
    c.file->seek(c.next, 0);
    std::uint64_t size = getLE32(b + 4);
    if (sizeOut) *sizeOut = static_cast<std::uint32_t>(size);
    // An odd size counts one pad byte: 5 moves `next` on by 14. In 64 bits the largest size does
    // not wrap.
    size += size & 1;
    c.next += 8 + static_cast<std::int64_t>(size);
    return getLE32(b);
}

bool atEnd(const ChunkCursor& c) { return static_cast<std::uint64_t>(c.next - c.start) >= c.size; }

int skipToEnd(ChunkCursor& c)
{
    int r = c.file->seek(c.start + static_cast<std::int64_t>(c.size) + 8, 0);
    c.error |= static_cast<std::uint32_t>(r);
    return r;
}

std::unique_ptr<ChunkCursor> closeCursor(std::unique_ptr<ChunkCursor> c)
{
    if (!c) return nullptr;
    return std::move(c->parent);
}

} // namespace kova
