#include "check/VideoPictures.h"

#include "avi/ByteOrder.h"
#include "avi/FourCC.h"
#include "check/FormatText.h"

#include <algorithm>
#include <cstring>

namespace kova {

namespace {

bool sameTag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Whether the id is a picture of that stream: "NNdc" or "NNdb"; turned
// around as menu videos keep them ("dcNN"); or byte-reversed as the titles
// after the first of an interactive media file keep them ("cd00" for "00dc",
// "cd10" for "01dc").
bool isPictureOf(const std::uint8_t* id, int stream)
{
    const char tens = static_cast<char>('0' + stream / 10 % 10);
    const char ones = static_cast<char>('0' + stream % 10);
    const auto digitsAt = [&](int i) { return id[i] == tens && id[i + 1] == ones; };
    const auto pictureAt = [&](int i) { return id[i] == 'd' && (id[i + 1] == 'c' || id[i + 1] == 'b'); };
    const bool reversed = (id[0] == 'c' || id[0] == 'b') && id[1] == 'd' && id[2] == ones && id[3] == tens;
    return (digitsAt(0) && pictureAt(2)) || (pictureAt(0) && digitsAt(2)) || reversed;
}

// The chunks of a movi list (and of the "rec " lists in it) from `begin` to
// `end`; stops at the first header that cannot be read.
void collectPictures(const ChunkNode& node, std::uint64_t begin, std::uint64_t end, int stream,
                     std::vector<std::uint32_t>& out)
{
    std::uint64_t pos = begin;
    while (pos + 8 <= end) {
        std::uint8_t head[12];
        if (node.read(pos, 8, head) < 8) return;
        const std::uint32_t size = getLE32(head + 4);
        if (sameTag(head, "LIST")) {
            if (node.read(pos + 8, 4, head + 8) < 4) return;
            if (sameTag(head + 8, "rec ")) {
                pos += 12; // its chunks follow, as if the list were not there
                continue;
            }
        } else if (isPictureOf(head, stream)) {
            out.push_back(size);
        }
        pos += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
}

// The movi lists of a RIFF part the parser leaves unread (a title's "AVIX"
// parts past 4 GiB), found by walking its top-level chunks.
void collectFromPart(const ChunkNode& part, int stream, std::vector<std::uint32_t>& out)
{
    std::uint64_t pos = part.dataOffset() + 4;
    const std::uint64_t end = std::min(part.dataEnd(), part.fileSize());
    while (pos + 12 <= end) {
        std::uint8_t head[12];
        if (part.read(pos, 12, head) < 12) return;
        const std::uint32_t size = getLE32(head + 4);
        const std::uint64_t dataEnd = std::min(end, pos + 8 + size);
        if (sameTag(head, "LIST") && sameTag(head + 8, "movi")) collectPictures(part, pos + 12, dataEnd, stream, out);
        pos += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
}

// The first video stream of a segment that is not an overlay ("KVSB"): its
// number among the segment's streams and its frame rate. False without one.
bool findVideoStream(const ChunkNode& segment, int& stream, double& frameRate)
{
    int number = 0;
    for (const auto& c : segment.children()) {
        if (c->kind() != ChunkKind::HeaderList) continue;
        for (const auto& s : c->children()) {
            if (s->kind() != ChunkKind::StreamList) continue;
            const ChunkNode* strh = nullptr;
            const ChunkNode* strf = nullptr;
            for (const auto& item : s->children()) {
                if (item->kind() == ChunkKind::StreamHeader && !strh) strh = item.get();
                if (item->kind() == ChunkKind::StreamFormat && !strf) strf = item.get();
            }
            StreamHeader header;
            if (const auto h = strh ? readStreamHeader(*strh) : std::nullopt) header = *h;
            std::uint32_t compression = 0;
            if (const auto f = strf ? readBitmapInfoHeader(*strf) : std::nullopt) compression = f->compression;
            if (header.type == fcc("vids") && compression != fcc("KVSB")) {
                stream = number;
                frameRate = header.scale > 0 ? static_cast<double>(header.rate) / header.scale : 0.0;
                return true;
            }
            ++number;
        }
    }
    return false;
}

} // namespace

std::vector<VideoPictures> readVideoPictures(const MediaFileParser& file)
{
    std::vector<VideoPictures> out;
    // The title that an "AVIX" part continues: its place in `out`.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t lastTitle = kNone;
    const auto visit = [&](const ChunkNode& segment, bool menu) -> bool {
        VideoPictures v;
        v.menu = menu;
        v.offset = segment.dataOffset();
        v.where =
            formatText("%s at offset 0x%llx", menu ? "menu video" : "title", static_cast<unsigned long long>(v.offset));
        if (!findVideoStream(segment, v.stream, v.frameRate)) return false;
        for (const auto& c : segment.children())
            if (c->kind() == ChunkKind::MoviList)
                collectPictures(*c, c->dataOffset() + 4, c->dataEnd(), v.stream, v.bytes);
        out.push_back(std::move(v));
        return true;
    };
    for (const auto& top : file.children()) {
        if (top->kind() == ChunkKind::TitleSegment) {
            lastTitle = visit(*top, false) ? out.size() - 1 : kNone;
        } else if (top->kind() == ChunkKind::MenuSegment) {
            std::vector<const ChunkNode*> menus;
            top->collectByKind(ChunkKind::MenuVideo, menus);
            for (const ChunkNode* m : menus) visit(*m, true);
            lastTitle = kNone;
        } else if (top->kind() == ChunkKind::Unknown && top->tag() == "AVIX" && lastTitle != kNone) {
            collectFromPart(*top, out[lastTitle].stream, out[lastTitle].bytes);
        }
    }
    return out;
}

} // namespace kova
