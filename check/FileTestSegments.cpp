/*
 * Turns the chunk tree of a parsed file into segments whose streams are classed as video, audio or
 * subtitle, and matches chunk ids to stream numbers. segmentsOf finds the title and menu nodes,
 * and makeSegment gathers the chunks of each through collectInSegment before it pairs headers with
 * formats. Segments and streams hold plain pointers to nodes that the tree owns, so the parsed
 * file must outlive them.
 */
#include "check/FileTestSegments.h"

namespace kova::filetest {

namespace {

void collectInSegment(const ChunkNode& n, Segment& s)
{
    for (const auto& c : n.children()) {
        switch (c->kind()) {
        // The continue skips the recursion below as well, so chunks inside a nested title or menu
        // go to that segment's own lists and not to this one's.
        case ChunkKind::TitleSegment:
        case ChunkKind::MenuVideo: continue; // a segment of its own
        case ChunkKind::StreamHeader: s.strh.push_back(c.get()); break;
        case ChunkKind::StreamFormat: s.strf.push_back(c.get()); break;
        case ChunkKind::Index: s.indexes.push_back(c.get()); break;
        case ChunkKind::MoviList: s.movis.push_back(c.get()); break;
        case ChunkKind::MainHeader: s.mainHeaders.push_back(c.get()); break;
        default: break;
        }
        collectInSegment(*c, s);
    }
}

Segment makeSegment(const ChunkNode* node)
{
    Segment s;
    s.node = node;
    s.menu = node->kind() == ChunkKind::MenuVideo;
    collectInSegment(*node, s);
    const std::size_t n = std::min(s.strh.size(), s.strf.size());
    for (std::size_t i = 0; i < n; ++i) {
        Stream st;
        st.number = static_cast<int>(i);
        st.strh = s.strh[i];
        st.strf = s.strf[i];
        if (auto h = readStreamHeader(*st.strh)) {
            st.header = *h;
            st.headerRead = true;
        }
        // Must come before kindOf, which tells subtitles from video by the compression. Only
        // "vids" formats are read this way, since an audio format has another layout.
        if (is(st.header.type, "vids"))
            if (auto b = readBitmapInfoHeader(*st.strf)) st.compression = b->compression;
        st.kind = st.headerRead ? kindOf(st.header, st.compression) : StreamKindOf::Other;
        s.streams.push_back(st);
    }
    return s;
}

} // namespace

bool isVideoCompression(std::uint32_t c)
{
    return is(c, "KV50") || is(c, "XVID") || is(c, "xvid") || is(c, "KOVA") || is(c, "kova");
}

StreamKindOf kindOf(const StreamHeader& h, std::uint32_t compression)
{
    if (is(h.type, "auds")) return StreamKindOf::Audio;
    if (is(h.type, "vids")) return is(compression, "KVSB") ? StreamKindOf::Subtitle : StreamKindOf::Video;
    return StreamKindOf::Other;
}

std::vector<Segment> segmentsOf(const MediaFileParser& file)
{
    std::vector<const ChunkNode*> nodes;
    file.collectByKind(ChunkKind::TitleSegment, nodes);
    file.collectByKind(ChunkKind::MenuVideo, nodes);
    // The menu videos were appended after all the titles, so sorting by offset is what brings the
    // two into file order.
    std::sort(nodes.begin(), nodes.end(),
              [](const ChunkNode* a, const ChunkNode* b) { return a->dataOffset() < b->dataOffset(); });
    std::vector<Segment> out;
    for (const ChunkNode* n : nodes) out.push_back(makeSegment(n));
    return out;
}

const Segment* segmentOfIndex(const std::vector<Segment>& segments, const ChunkNode* index)
{
    for (const Segment& s : segments)
        if (std::find(s.indexes.begin(), s.indexes.end(), index) != s.indexes.end()) return &s;
    return nullptr;
}

int streamNumberOfId(std::uint32_t id)
{
    char c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    auto digits = [&](int i) { return c[i] >= '0' && c[i] <= '9' && c[i + 1] >= '0' && c[i + 1] <= '9'; };
    if (digits(0)) return (c[0] - '0') * 10 + (c[1] - '0');
    // The reversed form has to be tried before the plain one: in "bw10" the digits are swapped
    // too, so it means stream 1, not 10.
    if (digits(2) && isByteReversedMediaChunkId(id)) return (c[3] - '0') * 10 + (c[2] - '0');
    if (digits(2)) return (c[2] - '0') * 10 + (c[3] - '0');
    return -1;
}

bool isStreamChunk(std::uint32_t id, int stream, char a, char b)
{
    // For stream 12 and type "dc" the accepted ids are "12dc", "dc12" and "cd21".
    const char d0 = static_cast<char>('0' + (stream / 10) % 10), d1 = static_cast<char>('0' + stream % 10);
    return id == makeFourCC(d0, d1, a, b) || id == makeFourCC(a, b, d0, d1) || id == makeFourCC(b, a, d1, d0);
}

const Stream* videoStream(const Segment& s)
{
    for (const Stream& st : s.streams)
        if (st.kind == StreamKindOf::Video) return &st;
    return nullptr;
}

long long countVideoEntries(const ChunkNode& index, int stream)
{
    long long n = 0;
    // An index cut short by the end of the file gives the count of the entries read up to there.
    forEachIndexEntry(index, [&](const IndexEntry& e) {
        if (isStreamChunk(e.id, stream, 'd', 'c')) ++n;
        return true;
    });
    return n;
}

} // namespace kova::filetest
