/*
 * Searches a RIFF file for menu chunks with an explicit stack of byte ranges, one frame per open
 * list. The loop reads the next chunk header of the innermost range, moves that range past the
 * chunk, then opens a list as a new frame or copies out a menu chunk. Positions are clipped to the
 * enclosing range, so a list cannot lead the walk beyond its parent.
 */
#include "model/MenuChunkLocator.h"

#include "avi/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace kova {

namespace {

// RIFF and LIST chunks nested deeper than this are not entered.
constexpr std::size_t kMaxRiffDepth = 64;

bool readAt(RiffFile& file, std::int64_t offset, void* buffer, std::size_t count)
{
    return file.seek(offset, 0) == 0 && readBytes(file, buffer, count) == 0;
}

} // namespace

bool findMenuChunks(RiffFile& file, std::int64_t fileSize, std::vector<FoundMenuChunk>& found, std::string& error)
{
    struct Frame {
        std::int64_t pos;
        std::int64_t end;
        bool menuList;
    };
    std::vector<Frame> stack{{0, fileSize, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.end - frame.pos < 8) {
            stack.pop_back();
            continue;
        }
        std::uint8_t header[12];
        if (!readAt(file, frame.pos, header, 8)) {
            error = "cannot read the chunk header at offset " + std::to_string(frame.pos);
            return false;
        }
        const std::int64_t start = frame.pos;
        const std::uint32_t size = getLE32(header + 4);
        const std::int64_t dataStart = start + 8;
        const std::int64_t chunkEnd = std::min<std::int64_t>(dataStart + size, frame.end);
        // Advanced before the branches, since some of them continue and push_back may move the
        // frames and leave this reference dangling. An odd payload is followed by a pad byte: a
        // chunk at 100 with size 5 puts the next one at 114.
        frame.pos = std::min<std::int64_t>(dataStart + size + (size & 1u), frame.end);
        const bool container = std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "LIST", 4) == 0;
        if (container) {
            if (chunkEnd - dataStart < 4 || !readAt(file, dataStart, header + 8, 4)) continue;
            if (std::memcmp(header + 8, "movi", 4) == 0 || std::memcmp(header + 8, "rec ", 4) == 0) continue;
            // The frame for the whole file counts as a level here.
            if (stack.size() >= kMaxRiffDepth) {
                error = "RIFF lists nested deeper than " + std::to_string(kMaxRiffDepth) + " levels";
                return false;
            }
            // Decided anew for each list, so a MENU chunk in some other list nested inside KMNU is
            // not taken.
            const bool menuList = std::memcmp(header, "LIST", 4) == 0 && std::memcmp(header + 8, "KMNU", 4) == 0;
            stack.push_back({dataStart + 4, chunkEnd, menuList});
        } else if (frame.menuList && std::memcmp(header, "MENU", 4) == 0) {
            FoundMenuChunk chunk;
            chunk.offset = start;
            chunk.bytes.resize(static_cast<std::size_t>(chunkEnd - start));
            if (!readAt(file, start, chunk.bytes.data(), chunk.bytes.size())) {
                error = "cannot read the MENU chunk at offset " + std::to_string(start);
                return false;
            }
            found.push_back(std::move(chunk));
        }
    }
    return true;
}

} // namespace kova
