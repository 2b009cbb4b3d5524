#pragma once
// Chunk ids of a menu video turned around in place, and back: stream chunks
// of the movi lists ("00dc" <-> "dc00", overlay data "dd" included), the
// index ("idx1" <-> "1idx") and its entries. Turned around, a menu video is
// not taken for a title by a player that only knows plain AVI. Header lists
// and other lists are left alone.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace kova {

// Which way the ids go.
enum class ChunkIdOrder {
    TypeFirst,   // "dc00", "1idx": as menu videos are stored
    NumberFirst, // "00dc", "idx1": as in any AVI file
};

struct ChunkIdTurnCounts {
    int chunks = 0;       // movi chunk ids turned by this pass
    int indexEntries = 0; // index entries turned by this pass
    int subtitles = 0;    // subtitle chunks found already in the order asked for
};

// One pass over the file. A second pass changes nothing. False when the
// file cannot be opened for reading and writing, or a read or a write fails.
bool turnChunkIds(const std::string& path, ChunkIdOrder to, ChunkIdTurnCounts& counts);

// Walks the RIFF and MRIF parts of an open file and their movi lists, and
// calls visit(id, size field, position of the chunk header) for every other
// chunk met; header lists and other lists are skipped whole. visit returns
// false to stop, and so does a failed read; the result is false then.
using ChunkVisit = std::function<bool(const char* id, std::uint32_t size, std::uint64_t position)>;
bool walkMediaChunks(std::FILE* file, const ChunkVisit& visit);

} // namespace kova
