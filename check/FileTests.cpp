/*
 * Runs a suite of consistency checks over a parsed AVI file and collects the findings as messages
 * with a status and a numeric code. FileTestList::run resets a test, runs its check, shows its
 * results to an optional callback before and after, and appends them to the list's own results.
 * Apart from the stream-name and junk tests, the checks work on the segments that segmentsOf
 * builds: titles and menu videos, with stream headers and formats paired by position. Index and
 * movi data are read through small walkers that stop at the end of the file. Segments hold bare
 * pointers into the parser's tree, so they must not outlive it.
 */
#include "check/FileTests.h"
#include "check/FormatText.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <set>

#include "avi/ByteOrder.h"
#include "avi/FourCC.h"
#include "core/StreamName.h"

namespace kova {

namespace {

// Entry mismatches reported per index and occurrences per junk chunk: enough
// to show what is wrong without burying the reader.
constexpr int kMaxReportsPerItem = 50;


// The casts give variadic formatText the exact type that %llX and %lld expect; std::uint64_t may
// be a plain unsigned long on some platforms.
unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }
long long sll(std::uint64_t v) { return static_cast<long long>(v); }

// The char[5] parameter admits only four-character literals plus their terminator. The comparison
// is case-sensitive, which is why callers list "XVID" and "xvid" separately.
bool is(std::uint32_t value, const char (&s)[5]) { return value == fcc(s); }

enum class StreamKindOf { Video, Audio, Subtitle, Other };

// This is narrower than StreamKindOf::Video: kindOf calls a "vids" stream Video unless its
// compression is "KVSB", while this accepts only the listed codes. A stream with some other code
// is therefore Video to the length tests but is not counted by OneVideoTrack.
bool isVideoCompression(std::uint32_t c)
{
    return is(c, "KV50") || is(c, "XVID") || is(c, "xvid") || is(c, "KOVA") || is(c, "kova");
}

// One stream of a segment: its header and format paired by position.
struct Stream {
    // Position among the segment's paired streams, counted from 0. The length tests match it
    // against the two digits in chunk ids, so stream 1 owns "01wb".
    int number = 0;
    const ChunkNode* strh = nullptr;
    const ChunkNode* strf = nullptr;
    StreamHeader header;
    // While this is false, header holds only defaults and kind stays Other, so tests must look at
    // one of the two before relying on header.
    bool headerRead = false;
    std::uint32_t compression = 0;   // of a "vids" stream
    StreamKindOf kind = StreamKindOf::Other;
};

// A title segment or an embedded menu video with what lies inside it (not
// counting segments nested in it).
struct Segment {
    const ChunkNode* node = nullptr;
    bool menu = false;
    // Each vector is in the order of the tree walk. strh and strf may differ in length, and that
    // difference is itself something several tests report.
    std::vector<const ChunkNode*> strh, strf, indexes, movis, mainHeaders;
    std::vector<Stream> streams;   // paired up to the smaller count
    std::uint64_t offset() const { return node->dataOffset(); }
};

// Walks the tree depth first and descends into kinds it doesn't collect, so headers nested in
// lists are found at whatever depth they lie.
void collectInSegment(const ChunkNode& n, Segment& s)
{
    for (const auto& c : n.children()) {
        switch (c->kind()) {
        case ChunkKind::TitleSegment:
        case ChunkKind::MenuVideo:
            // This continues the for loop, not the switch, so the recursive call below is skipped
            // and a nested segment's streams are not counted for the outer one.
            continue;   // a segment of its own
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

// Video and subtitle streams share the header type "vids"; only the compression code from the
// format chunk tells them apart. The caller therefore has to read the format first, or a subtitle
// would come out as Video.
StreamKindOf kindOf(const StreamHeader& h, std::uint32_t compression)
{
    if (is(h.type, "auds"))
        return StreamKindOf::Audio;
    if (is(h.type, "vids"))
        return is(compression, "KVSB") ? StreamKindOf::Subtitle : StreamKindOf::Video;
    return StreamKindOf::Other;
}

Segment makeSegment(const ChunkNode* node)
{
    Segment s;
    s.node = node;
    s.menu = node->kind() == ChunkKind::MenuVideo;
    collectInSegment(*node, s);
    // Pairing stops at the shorter list: 3 headers and 2 formats give 2 streams, and the third
    // header appears only in strh. Tests that must see it count strh directly.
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
        // The format chunk is read as a bitmap header only for "vids", since an audio stream's
        // format has another layout. If that read fails, compression stays 0 and the stream still
        // counts as Video.
        if (is(st.header.type, "vids"))
            if (auto b = readBitmapInfoHeader(*st.strf))
                st.compression = b->compression;
        st.kind = st.headerRead ? kindOf(st.header, st.compression) : StreamKindOf::Other;
        s.streams.push_back(st);
    }
    return s;
}

std::vector<Segment> segmentsOf(const MediaFileParser& file)
{
    std::vector<const ChunkNode*> nodes;
    file.collectByKind(ChunkKind::TitleSegment, nodes);
    file.collectByKind(ChunkKind::MenuVideo, nodes);
    // The two collections arrive grouped by kind; sorting by offset mixes titles and menus back
    // into file order, so the results are reported in that order too.
    std::sort(nodes.begin(), nodes.end(),
              [](const ChunkNode* a, const ChunkNode* b) { return a->dataOffset() < b->dataOffset(); });
    std::vector<Segment> out;
    for (const ChunkNode* n : nodes)
        out.push_back(makeSegment(n));
    return out;
}

// Finds the owner by pointer identity, so the index must come from the same parser tree as the
// segments. The result points into the caller's vector, which has to stay alive and unchanged
// while it is used.
const Segment* segmentOfIndex(const std::vector<Segment>& segments, const ChunkNode* index)
{
    for (const Segment& s : segments)
        if (std::find(s.indexes.begin(), s.indexes.end(), index) != s.indexes.end())
            return &s;
    return nullptr;
}

// The four little-endian 32-bit fields of one 16-byte entry, in their order on disk;
// forEachIndexEntry fills them by position, so reordering them would swap values.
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
    if (index.dataOffset() > fileSize)
        return false;
    // The offset was checked against the file size above, so this subtraction can't wrap. Clamping
    // to the file also keeps a huge stated size from causing a huge allocation or read.
    const std::uint64_t inFile = std::min<std::uint64_t>(index.size(), fileSize - index.dataOffset());
    // Division drops a partial last entry: 100 bytes hold 6 entries, and the remaining 4 bytes are
    // ignored.
    const std::uint64_t count = inFile / 16;
    constexpr std::uint64_t kBlock = 4096;
    // One buffer serves all blocks and is sized for the smaller of the whole index and 4096
    // entries, so it takes at most 65536 bytes.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, kBlock)) * 16);
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t n = static_cast<std::size_t>(std::min(count - done, kBlock));
        if (index.read(index.dataOffset() + done * 16, n * 16, block.data()) != n * 16)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = block.data() + i * 16;
            // Stopping early at the callback's wish counts as success, even for an index that
            // reaches past the end of the file.
            if (!fn(IndexEntry{getLE32(p), getLE32(p + 4), getLE32(p + 8), getLE32(p + 12)}))
                return true;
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
    // Skips the four-byte list type, which is part of the list's data; the first chunk header
    // follows it.
    std::uint64_t pos = movi.dataOffset() + 4;
    // A header needs 8 bytes, so a shorter tail ends the walk. Only the header has to fit: a last
    // chunk whose payload is cut off is still passed to the callback.
    while (pos + 8 <= end) {
        std::uint8_t head[8];
        if (movi.read(pos, 8, head) != 8)
            return;
        const std::uint32_t size = getLE32(head + 4);
        if (!fn(getLE32(head), size, pos))
            return;
        // The payload is skipped, not read, so a nested list counts as one chunk. A size of 5
        // moves on by 8 + 5 + 1 = 14 bytes, a size of 4 by 12. The 64-bit sum can't wrap on a size
        // near 4 GiB, and pos always grows by at least 8, so the loop ends.
        pos += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
}

// Stream number of a chunk id: two digits first ("00dc") or last ("dc00"),
// or the whole id byte-reversed as later titles are written ("cd00", "bw10").
int streamNumberOfId(std::uint32_t id)
{
    char c[4];
    // Puts the lowest byte first, so c holds the characters in the order they stand in the file.
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    auto digits = [&](int i) { return c[i] >= '0' && c[i] <= '9' && c[i + 1] >= '0' && c[i + 1] <= '9'; };
    if (digits(0))
        return (c[0] - '0') * 10 + (c[1] - '0');
    // The reversed form must be tested before the plain trailing digits, because both end in two
    // digits. "bw10" is "01wb" backwards and gives stream 1; read in plain order it would give 10.
    if (digits(2) && isByteReversedMediaChunkId(id))
        return (c[3] - '0') * 10 + (c[2] - '0');
    if (digits(2))
        return (c[2] - '0') * 10 + (c[3] - '0');
    // No digit pair at either end. Callers test for a negative number before using it as a vector
    // index.
    return -1;
}

// True when the id is chunk type "xx" (e.g. "dc") of the stream, in either
// order or byte-reversed.
bool isStreamChunk(std::uint32_t id, int stream, char a, char b)
{
    // For stream 1 with 'w' and 'b', the accepted ids are "01wb", "wb01" and "bw10".
    const char d0 = static_cast<char>('0' + (stream / 10) % 10), d1 = static_cast<char>('0' + stream % 10);
    return id == makeFourCC(d0, d1, a, b) || id == makeFourCC(a, b, d0, d1) || id == makeFourCC(b, a, d1, d0);
}

// ----------------------------------------------------------------------------

class OneVideoTrack : public FileTest {
public:
    OneVideoTrack() : FileTest("Check exactly 1 video track.") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            int videos = 0;
            // Subtitle streams are "vids" too, but their "KVSB" code is not among the video
            // compressions, so they don't disturb the count. A segment with no video at all is
            // reported just like one with two.
            for (const Stream& st : s.streams)
                if (st.headerRead && is(st.header.type, "vids") && isVideoCompression(st.compression))
                    ++videos;
            if (videos != 1)
                addResult(formatText("There is not extactly 1 video stream. Riff Offset(0x%llX)", ull(s.offset())),
                          kStatusError, 19001);
        }
    }
};

// One class serves both the audio and the subtitle limit. A menu may have 1 such track and a title
// 8; exactly 8 passes and 9 is reported.
class TrackLimit : public FileTest {
public:
    TrackLimit(const char* name, StreamKindOf kind, const char* word, int titleCode, int menuCode)
        : FileTest(name), kind_(kind), word_(word), titleCode_(titleCode), menuCode_(menuCode)
    {
    }

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            int n = 0;
            // An audio track is recognised by its header alone, so headers left without a format
            // by the pairing are counted too. A subtitle needs the compression from its format, so
            // only paired streams can be counted.
            if (kind_ == StreamKindOf::Audio) {
                for (const ChunkNode* h : s.strh)
                    if (auto hdr = readStreamHeader(*h); hdr && is(hdr->type, "auds"))
                        ++n;
            } else {
                for (const Stream& st : s.streams)
                    if (st.kind == kind_)
                        ++n;
            }
            if (s.menu && n > 1)
                addResult(formatText("Has %d %s tracks, max is 1 for menus. Riff Offset(0x%llX)", n, word_, ull(s.offset())),
                          kStatusError, menuCode_);
            else if (!s.menu && n > 8)
                addResult(formatText("Has %d %s tracks, max is 8 for titles. Riff Offset(0x%llX)", n, word_, ull(s.offset())),
                          kStatusError, titleCode_);
        }
    }

private:
    StreamKindOf kind_;
    // Borrowed, not copied: the text must live as long as the test, as the string literals passed
    // in makeStandardFileTests do.
    const char* word_;
    int titleCode_, menuCode_;
};

// Reports the mismatch that makeSegment passes over when it pairs headers and formats only up to
// the smaller count.
class FormatCount : public FileTest {
public:
    FormatCount() : FileTest("Check strf count = strl count") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file))
            if (s.strh.size() != s.strf.size())
                addResult(formatText("nStreamHeaders(%d) should equal  nStreamFormats(%d). Riff Offset(0x%llX)",
                                 static_cast<int>(s.strh.size()), static_cast<int>(s.strf.size()), ull(s.offset())),
                          kStatusError, 22001);
    }
};

// Checks both directions: an index entry must name a stream that has a header, and a header must
// have at least one entry. Only the stream number is compared, not the chunk type.
class IndexTracks : public FileTest {
public:
    IndexTracks() : FileTest("Check strl count = # tracks in index") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.indexes.empty()) {
                if (s.menu)
                    addResult(formatText("No index in menu. Riff Offset(0x%llX)", ull(s.offset())), kStatusError, 24002);
                else
                    addResult(formatText("No index in title. Riff Offset(0x%llX)", ull(s.offset())), kStatusError, 24001);
                continue;
            }
            const int headers = static_cast<int>(s.strh.size());
            // Shared by all indexes of the segment, so a stream found in any one of them counts as
            // having media.
            std::vector<bool> seen(static_cast<std::size_t>(headers), false);
            // Keeps an id that recurs in thousands of entries down to one message per segment.
            std::set<std::uint32_t> reported;
            for (const ChunkNode* index : s.indexes)
                forEachIndexEntry(*index, [&](const IndexEntry& e) {
                    const int n = streamNumberOfId(e.id);
                    // With 2 headers the numbers 0 and 1 are valid, so "02wb" is reported. An id
                    // without digits gives -1 and is reported the same way.
                    if (n >= 0 && n < headers)
                        seen[static_cast<std::size_t>(n)] = true;
                    else if (reported.insert(e.id).second)
                        addResult(formatText("Fourcc(%s) in index but does not have a stream header. Riff Offset(0x%llX)",
                                         fourccText(e.id).c_str(), ull(s.offset())),
                                  kStatusError, 24003);
                    // The walk must reach the last entry, since a stream may first appear there;
                    // stopping at the first bad id would produce false "no media" results.
                    return true;
                });
            for (int i = 0; i < headers; ++i)
                if (!seen[static_cast<std::size_t>(i)])
                    addResult(formatText("TrackId %d has Stream header but no media. Offset(0x%llX)", i, ull(s.offset())),
                              kStatusError, 24004);
        }
    }
};

// Works on the parser's stream lists directly instead of on segments, because a name belongs to
// the header and format that share its list, not to a position.
class StreamNameFormat : public FileTest {
public:
    StreamNameFormat() : FileTest("Check strn format") {}

protected:
    void check(const MediaFileParser& file) override
    {
        std::vector<const ChunkNode*> formats;
        if (file.collectByKind(ChunkKind::StreamFormat, formats) == 0) {
            addResult("No Stream Format headers.", kStatusWarning, 25016);
            return;
        }
        for (const ChunkNode* strf : formats) {
            const ChunkNode* list = strf->parent();
            if (list == nullptr || list->kind() != ChunkKind::StreamList) {
                addResult("Stream Format parent == NULL", kStatusInformation, 25013);
                continue;
            }
            const ChunkNode* strh = nullptr;
            const ChunkNode* strn = nullptr;
            // Takes the first header and the first name in the list; later duplicates are ignored.
            for (const auto& c : list->children()) {
                if (c->kind() == ChunkKind::StreamHeader && strh == nullptr) strh = c.get();
                if (c->kind() == ChunkKind::StreamName && strn == nullptr) strn = c.get();
            }
            if (strh == nullptr) {
                addResult(formatText("No Stream Header on KMFStreamList at offset 0x%llx(%lld)", ull(list->dataOffset()),
                                 sll(list->dataOffset())),
                          kStatusError, 25014);
                continue;
            }
            const auto header = readStreamHeader(*strh);
            std::uint32_t compression = 0;
            if (header && is(header->type, "vids"))
                if (auto b = readBitmapInfoHeader(*strf))
                    compression = b->compression;
            // A header that can't be read ends up as Other, just like a type that is neither
            // "auds" nor "vids", and gets the same warning.
            const StreamKindOf kind = header ? kindOf(*header, compression) : StreamKindOf::Other;
            if (kind == StreamKindOf::Other) {
                addResult("Unable to determine track type", kStatusWarning, 25015);
                continue;
            }
            if (strn == nullptr) {
                const std::string text = formatText("No Stream Name on KMFStreamList at offset 0x%llx(%lld)",
                                                ull(list->dataOffset()), sll(list->dataOffset()));
                // A missing name is only a warning for video, but an error for audio and
                // subtitles.
                if (kind == StreamKindOf::Video)
                    addResult(text, kStatusWarning, 25001);
                else
                    addResult(text, kStatusError, 25017);
                continue;
            }
            // A name that can't be read is handled as an empty one: a warning for audio, an error
            // for subtitles, and for video the missing " - " error.
            checkName(kind, readStreamNameText(*strn).value_or(std::string()), strn->dataOffset());
        }
    }

private:
    // Checks the type prefix first, then the part after " - ", which has the form
    // language-country;role. Failures of the prefix or separator end the check because nothing
    // after them could be split reliably; later findings are independent and may all be reported
    // for one name.
    void checkName(StreamKindOf kind, const std::string& name, std::uint64_t offset)
    {
        const unsigned long long at = ull(offset);
        const char* n = name.c_str();
        if (kind == StreamKindOf::Audio) {
            if (name.empty()) {
                addResult(formatText("Audio strn size is zero. Offset(0x%llX)", at), kStatusWarning, 25009);
                return;
            }
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test that doesn't search the rest of the name. The trailing space is part of the
            // prefix.
            if (name.rfind("Audio ", 0) != 0) {
                addResult(formatText("\"Audio \" is required in strn. strn(%s) Offset(0x%llX)", n, at), kStatusError, 25010);
                return;
            }
        } else if (kind == StreamKindOf::Subtitle) {
            if (name.empty()) {
                addResult(formatText("Subtitle strn size is zero. Offset(0x%llX)", at), kStatusError, 25011);
                return;
            }
            if (name.rfind("Subtitle ", 0) != 0) {
                addResult(formatText("\"Subtitle \" is required in strn. strn(%s) Offset(0x%llX)", n, at), kStatusError,
                          25012);
                return;
            }
        }
        // The name our muxer gives a video track without stream-name data is
        // the bare type word: no language data to check, like a missing name
        // for video, but nothing the user has to act on either.
        if (kind == StreamKindOf::Video && (name == "Video " || name == "Video"))
            return;
        const auto sep = name.find(" - ");
        if (sep == std::string::npos) {
            addResult(formatText("Did not find \" - \" in strn. Offset(0x%llX)", at), kStatusError, 25002);
            return;
        }
        // For "Audio 1 - en-US;00" this leaves "en-US;00", with the dash at 2 and the semicolon at
        // 5. That gives the language "en", the country "US" (5 - 2 - 1 = 2 characters from
        // position 3) and the role "00".
        const std::string rest = name.substr(sep + 3);
        const auto dash = rest.find('-');
        const auto semi = rest.find(';');
        // npos is the largest possible value, so min picks whichever separator exists. With
        // neither, the whole rest is the language.
        const std::string language = rest.substr(0, std::min(dash, semi));
        std::string country;
        // A dash after the semicolon belongs to the role, not to a country. "en;00" has no dash,
        // so the country stays empty and draws a warning below.
        if (dash != std::string::npos && (semi == std::string::npos || dash < semi))
            country = rest.substr(dash + 1, semi == std::string::npos ? std::string::npos : semi - dash - 1);
        const std::string role = semi == std::string::npos ? std::string() : rest.substr(semi + 1);

        if (language.empty())
            addResult(formatText("No Language code. strn(%s) Offset(0x%llX)", n, at), kStatusWarning, 25003);
        if (country.empty())
            addResult(formatText("No Country code. strn(%s) Offset(0x%llX)", n, at), kStatusWarning, 25004);
        const bool twoDigits = role.size() == 2 && role[0] >= '0' && role[0] <= '9' && role[1] >= '0' && role[1] <= '9';
        if (!twoDigits)
            addResult(formatText("Type code must be 2 digits. strn(%s) Offset(0x%llX)", n, at), kStatusError, 25005);
        // Empty codes were already reported as warnings above; looking up only the others avoids a
        // second message for the same gap. A code that is present but unknown is an error.
        if (!language.empty() && languageName(language) == nullptr)
            addResult(formatText("langCode(%s) not found in table. Offset(0x%llX)", language.c_str(), at), kStatusError,
                      25006);
        if (!country.empty() && countryName(country) == nullptr)
            addResult(formatText("Country Code(%s) not found in table. Offset(0x%llX)", country.c_str(), at), kStatusError,
                      25007);
        // A role that isn't two digits already has its own error, so the table is consulted only
        // for well-formed ones.
        if (twoDigits) {
            // Role codes are looked up per track type, so the same two digits may be known for one
            // type and unknown for another.
            const char* type = kind == StreamKindOf::Video ? "Video" : kind == StreamKindOf::Audio ? "Audio" : "Subtitle";
            if (roleName(type, role) == nullptr) {
                if (kind == StreamKindOf::Video)
                    addResult(formatText("typeTag(%s) not found in table. Offset(0x%llX)", role.c_str(), at), kStatusError,
                              25008);
                else
                    addResult(formatText("TypeTag(%s) not found in table. Offset(0x%llX)", role.c_str(), at), kStatusError,
                              kind == StreamKindOf::Audio ? 25018 : 25019);
            }
        }
    }
};

// Compares totals over all movi lists and all indexes of a segment, and checks that the ids on
// both sides are media chunk ids. It doesn't match entries to chunks; IndexValues does that.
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
                // Limits the message to one per segment, across all its movi lists. The walk goes
                // on after a bad id, because moviCount needs every chunk, bad ones included.
                bool bad = false;
                for (const ChunkNode* movi : s.movis)
                    forEachMoviChunk(*movi, [&](std::uint32_t id, std::uint32_t, std::uint64_t) {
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
            for (const ChunkNode* index : s.indexes)
                indexCount += static_cast<long long>(index->size() / 16);
            bool bad = false;
            for (const ChunkNode* index : s.indexes)
                forEachIndexEntry(*index, [&](const IndexEntry& e) {
                    if (!bad && !isMediaChunkId(e.id)) {
                        bad = true;
                        addResult(formatText("Bad fourcc in index. Offset(0x%llX)", at), kStatusError, 26004);
                    }
                    return true;
                });
            // Without a movi list the count would be 0 and differ from nearly any index; that case
            // already has its own error.
            if (!s.movis.empty() && indexCount != moviCount)
                addResult(formatText("Number of chunks in index(%lld) != # in movi(%lld). Offset(0x%llX)", indexCount,
                                 moviCount, at),
                          kStatusError, 26005);
        }
    }
};

// Tests 8 and 9: the codes of "vids" streams, with their own texts.
class VideoCodes : public FileTest {
public:
    // The handler and compression texts are format strings, not finished messages: each must
    // contain one %s followed by one %llX, matching the arguments in check. Result codes run from
    // base + 1 to base + 5.
    struct Texts {
        const char* name;
        const char* zeroFormats;
        const char* handler;
        const char* compression;
        int base;
    };
    explicit VideoCodes(const Texts& t) : FileTest(t.name), t_(t) {}

protected:
    void check(const MediaFileParser& file) override
    {
        std::vector<const ChunkNode*> headers, formats;
        // No header or no format in the whole file ends the test here; a count mismatch within one
        // segment is reported below, and its paired streams are still checked.
        if (file.collectByKind(ChunkKind::StreamHeader, headers) == 0) {
            addResult("Zero stream headers", kStatusError, t_.base + 1);
            return;
        }
        if (file.collectByKind(ChunkKind::StreamFormat, formats) == 0) {
            addResult(t_.zeroFormats, kStatusError, t_.base + 2);
            return;
        }
        for (const Segment& s : segmentsOf(file)) {
            if (s.strh.size() != s.strf.size())
                addResult(formatText("nFormatHeaders(%d) != nStreamHeaders(%d). Riff Offset(0x%llX)",
                                 static_cast<int>(s.strf.size()), static_cast<int>(s.strh.size()), ull(s.offset())),
                          kStatusError, t_.base + 3);
            for (const Stream& st : s.streams) {
                // Subtitle streams are "vids" as well, so both instances of this class look at the
                // same streams and differ only in texts and codes.
                if (!st.headerRead || !is(st.header.type, "vids"))
                    continue;
                const std::uint32_t h = st.header.handler;
                if (!is(h, "kova") && !is(h, "KOVA") && !is(h, "XVID") && !is(h, "xvid"))
                    addResult(formatText(t_.handler, fourccText(h).c_str(), ull(st.strh->dataOffset())), kStatusError,
                              t_.base + 4);
                // The accepted set differs from the handler's: "KV50" and "KVSB" are valid only
                // here, "kova" and "KOVA" only there. A format that couldn't be read leaves 0 and
                // is reported.
                const std::uint32_t c = st.compression;
                if (!is(c, "KV50") && !is(c, "XVID") && !is(c, "xvid") && !is(c, "KVSB"))
                    addResult(formatText(t_.compression, fourccText(c).c_str(), ull(st.strf->dataOffset())), kStatusError,
                              t_.base + 5);
            }
        }
    }

private:
    Texts t_;
};

// Tests 10, 11 and 15: checks of each audio stream after the common
// preconditions.
class AudioCheck : public FileTest {
public:
    AudioCheck(const char* name, int base) : FileTest(name), base_(base) {}

protected:
    void check(const MediaFileParser& file) override
    {
        // These results use base_ + 1 to base_ + 3, so the derived tests number their own from +
        // 4. The three derived tests repeat these findings, each under its own range.
        std::vector<const ChunkNode*> headers, formats;
        if (file.collectByKind(ChunkKind::StreamHeader, headers) == 0) {
            addResult("Zero stream headers", kStatusError, base_ + 1);
            return;
        }
        if (file.collectByKind(ChunkKind::StreamFormat, formats) == 0) {
            addResult("Zero format headers", kStatusError, base_ + 2);
            return;
        }
        for (const Segment& s : segmentsOf(file)) {
            if (s.strh.size() != s.strf.size())
                addResult(formatText("nFormatHeaders(%d) != nStreamHeaders(%d). Riff Offset(0x%llX)",
                                 static_cast<int>(s.strf.size()), static_cast<int>(s.strh.size()), ull(s.offset())),
                          kStatusError, base_ + 3);
            for (const Stream& st : s.streams) {
                if (st.kind != StreamKindOf::Audio)
                    continue;
                // When the format can't be read, checkAudio still runs, with a default-constructed
                // WaveFormat, so an override must cope with such values.
                const auto wave = readWaveFormat(*st.strf);
                checkAudio(s, st, wave ? *wave : WaveFormat{});
            }
        }
    }
    // Called once per paired audio stream, in stream order. The references are valid only during
    // the call.
    virtual void checkAudio(const Segment& s, const Stream& st, const WaveFormat& w) = 0;
    int base_;
};

class AudioFormatTag : public AudioCheck {
public:
    AudioFormatTag() : AudioCheck("Check audio fourcc codes", 30000) {}

protected:
    void checkAudio(const Segment&, const Stream&, const WaveFormat& w) override
    {
        // 0x55 is the registered tag for MP3, 0x50 for MPEG audio such as Layer II, and 0x2000 for
        // AC3.
        if (w.formatTag != 0x55 && w.formatTag != 0x50 && w.formatTag != 0x2000)
            addResult(formatText("Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0x%X", w.formatTag),
                      kStatusError, 30004);
    }
};

// A WAVEFORMATEX takes 18 bytes including its size field, and extraSize counts what follows. A
// chunk of 30 bytes must therefore state 12.
class AudioExtraSize : public AudioCheck {
public:
    AudioExtraSize() : AudioCheck("Check audio extra header data", 31000) {}

protected:
    void checkAudio(const Segment&, const Stream& st, const WaveFormat& w) override
    {
        if (18 + static_cast<std::uint64_t>(w.extraSize) != st.strf->size())
            addResult(formatText("cbSize(%d) is incorrect. Offset(0x%llX)", w.extraSize, ull(st.strf->dataOffset())),
                      kStatusError, 31004);
    }
};

// Compares the stream header's rate/scale, in units per second, with the wave format. What a unit
// is depends on blockAlign: a frame of samples when it is 1152 or 576, otherwise a byte.
class AudioRate : public AudioCheck {
public:
    AudioRate() : AudioCheck("Checks values in strl versus waveformatex", 35000) {}

protected:
    void checkAudio(const Segment& s, const Stream& st, const WaveFormat& w) override
    {
        const StreamHeader& h = st.header;
        // A zero scale would divide by zero; -1 can't equal any of the non-negative rates below,
        // so such a stream is always reported.
        const double rate = h.scale != 0 ? static_cast<double>(h.rate) / h.scale : -1.0;
        // The tolerance is relative to the expected value but never below 1e-9, because quotients
        // such as 48000 / 1152 have no exact binary form.
        auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
        if (w.blockAlign == 1152 || w.blockAlign == 576) {
            // A Layer II stream (tag 0x50) states its frame length in bytes
            // there; its frames hold 1152 samples whatever that length is.
            const bool layer2Frames = w.formatTag == 0x50 && same(rate, w.samplesPerSec / 1152.0);
            // At 44100 Hz with blockAlign 1152, a header of rate 44100 and scale 1152 gives
            // 38.28125 frames per second on both sides and passes.
            if (!layer2Frames && !same(rate, static_cast<double>(w.samplesPerSec) / w.blockAlign))
                addResult(formatText("Audio's rate(%d)/scale(%d) != nSamplesPerSec(%d)/nBlockAlign(%d). Riff Offset(0x%llX)",
                                 static_cast<int>(h.rate), static_cast<int>(h.scale), static_cast<int>(w.samplesPerSec),
                                 w.blockAlign, ull(s.offset())),
                          kStatusError, 35004);
        } else if (!same(rate, static_cast<double>(w.avgBytesPerSec))) {
            addResult(formatText("Audio's rate(%d)/scale(%d) != nAvgBytesPerSec(%d). Riff Offset(0x%llX)",
                             static_cast<int>(h.rate), static_cast<int>(h.scale), static_cast<int>(w.avgBytesPerSec),
                             ull(s.offset())),
                      kStatusError, 35004);
        }
    }
};

// Compares the stream count in the main header with the stream headers found, with or without a
// format. Only the first main header is used.
class StreamCount : public FileTest {
public:
    StreamCount() : FileTest("Check number of stream headers") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.mainHeaders.empty())
                continue;   // reported by the main header test
            const auto main = readMainHeader(*s.mainHeaders.front());
            // An unreadable main header counts as 0 streams and so shows up as a mismatch as soon
            // as the segment has a stream header.
            const std::uint32_t streams = main ? main->streams : 0;
            if (streams != s.strh.size())
                addResult(formatText("nTotalStreams(%d) != nStreamHeaders(%d). Riff Offset(0x%llX)", static_cast<int>(streams),
                                 static_cast<int>(s.strh.size()), ull(s.offset())),
                          kStatusError, 32001);
        }
    }
};

// Picks the first Video stream, so a subtitle stream in front of it is skipped. The pointer leads
// into s.streams and is valid only while the segment lives.
const Stream* videoStream(const Segment& s)
{
    for (const Stream& st : s.streams)
        if (st.kind == StreamKindOf::Video)
            return &st;
    return nullptr;
}

// The media chunks of the "AVIX" parts that continue a title past its first
// RIFF (ids and sizes). The first part's idx1 indexes only its own chunks,
// while the stream headers count the whole title, so the length tests add
// these. Parts follow the title directly at the top level of the file.
template <class F>
void forEachContinuationChunk(const Segment& s, F fn)
{
    // A menu video has no continuation parts, and a node without a parent has no siblings to
    // search.
    if (s.menu || s.node == nullptr || s.node->parent() == nullptr)
        return;
    const auto& top = s.node->parent()->children();
    auto at = std::find_if(top.begin(), top.end(), [&](const auto& c) { return c.get() == s.node; });
    if (at == top.end())
        return;
    // Stops at the first sibling that isn't an "AVIX" part, so parts following another title are
    // not added to this one.
    for (++at; at != top.end() && (*at)->kind() == ChunkKind::Unknown && (*at)->tag() == "AVIX"; ++at) {
        const ChunkNode& part = **at;
        const std::uint64_t end = std::min<std::uint64_t>(part.dataEnd(), part.fileSize());
        // After the form type: the part's lists; only "movi" holds media.
        for (std::uint64_t pos = part.dataOffset() + 4; pos + 12 <= end;) {
            std::uint8_t head[12];
            if (part.read(pos, 12, head) != 12)
                return;
            const std::uint32_t size = getLE32(head + 4);
            // Computed before the inner loop, which reuses head for chunk headers; reading the
            // size afterwards would take it from the wrong chunk.
            const std::uint64_t next = pos + 8 + static_cast<std::uint64_t>(size) + (size & 1u);
            if (getLE32(head) == makeFourCC('L', 'I', 'S', 'T') && getLE32(head + 8) == makeFourCC('m', 'o', 'v', 'i')) {
                // Clamped to the part, so a list with too large a stated size can't run into the
                // next part.
                const std::uint64_t listEnd = std::min<std::uint64_t>(pos + 8 + size, end);
                for (std::uint64_t c = pos + 12; c + 8 <= listEnd;) {
                    if (part.read(c, 8, head) != 8)
                        return;
                    const std::uint32_t chunkSize = getLE32(head + 4);
                    // Unlike the other walkers, this one ignores the callback's result and can't
                    // be stopped early. A failed read ends the walk across all remaining parts.
                    fn(getLE32(head), chunkSize);
                    c += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1u);
                }
            }
            pos = next;
        }
    }
}

// Counts only "dc" chunks of the stream, in the three spellings isStreamChunk knows. Entries
// beyond the end of the file are not counted.
long long countVideoEntries(const ChunkNode& index, int stream)
{
    long long n = 0;
    forEachIndexEntry(index, [&](const IndexEntry& e) {
        if (isStreamChunk(e.id, stream, 'd', 'c'))
            ++n;
        return true;
    });
    return n;
}

// The header's length must equal the video chunks of the whole title: 1000 index entries plus 200
// chunks in continuation parts require a length of 1200.
class VideoLength : public FileTest {
public:
    VideoLength() : FileTest("Checks the dwLength parameter for video") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.strh.empty()) {
                addResult("Zero stream headers.", kStatusError, 33001);
                continue;
            }
            // Frames are counted from a single index, so with several there is no clear total to
            // compare and the segment is skipped.
            if (s.indexes.size() > 1) {
                addResult("More than one index in title.", kStatusError, 33002);
                continue;
            }
            const Stream* video = videoStream(s);
            if (video == nullptr || s.indexes.empty())
                continue;   // reported by the track and index tests
            long long frames = countVideoEntries(*s.indexes.front(), video->number);
            forEachContinuationChunk(s, [&](std::uint32_t id, std::uint32_t) {
                if (isStreamChunk(id, video->number, 'd', 'c'))
                    ++frames;
            });
            if (frames != video->header.length)
                addResult("Video's dwLength parameter is incorrect.", kStatusError, 33003);
        }
    }
};

// Tallies chunks and bytes per stream from the index and the continuation parts in one pass, then
// compares each audio stream with the tally its sample size calls for.
class AudioLength : public FileTest {
public:
    AudioLength() : FileTest("Checks the dwLength parameter for audio") {}

protected:
    // A stream with sample size 0 counts one per chunk; a stream with a
    // sample size counts its bytes in samples of that size.
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.strh.empty()) {
                addResult("Zero stream headers", kStatusError, 34001);
                continue;
            }
            if (s.strf.empty()) {
                addResult("Zero format headers.", kStatusError, 34002);
                continue;
            }
            if (s.indexes.size() > 1) {
                addResult("More than one index in title.", kStatusError, 34003);
                continue;
            }
            if (s.indexes.empty())
                continue;
            const std::size_t n = s.streams.size();
            // Indexed by stream number and covering paired streams only. The byte totals are
            // 64-bit because the 32-bit sizes can add up to more than 4 GiB.
            std::vector<std::uint64_t> chunks(n, 0), bytes(n, 0);
            bool badTrack = false;
            forEachIndexEntry(*s.indexes.front(), [&](const IndexEntry& e) {
                const int t = streamNumberOfId(e.id);
                // Must come before the vectors are indexed, since the number is taken from the
                // file. One message per segment is enough; the remaining entries are still
                // counted.
                if (t < 0 || static_cast<std::size_t>(t) >= n) {
                    if (!badTrack) {
                        badTrack = true;
                        addResult("Ran across a bad chunk track id.", kStatusError, 34004);
                    }
                    return true;
                }
                if (isStreamChunk(e.id, t, 'w', 'b')) {
                    ++chunks[static_cast<std::size_t>(t)];
                    bytes[static_cast<std::size_t>(t)] += e.size;
                }
                return true;
            });
            forEachContinuationChunk(s, [&](std::uint32_t id, std::uint32_t size) {
                const int t = streamNumberOfId(id);
                // Continuation chunks with an unknown stream number are left out without a
                // message; the bad-id result concerns the index only.
                if (t >= 0 && static_cast<std::size_t>(t) < n && isStreamChunk(id, t, 'w', 'b')) {
                    ++chunks[static_cast<std::size_t>(t)];
                    bytes[static_cast<std::size_t>(t)] += size;
                }
            });
            for (const Stream& st : s.streams) {
                if (st.kind != StreamKindOf::Audio)
                    continue;
                const auto i = static_cast<std::size_t>(st.number);
                // Integer division drops an incomplete last sample: 4002 bytes with sample size 4
                // give 1000.
                const std::uint64_t expected =
                    st.header.sampleSize == 0 ? chunks[i] : bytes[i] / st.header.sampleSize;
                if (expected != st.header.length)
                    addResult("Audio's dwLength parameter is incorrect.", kStatusError, 34005);
            }
        }
    }
};

// Walks the index and the movi list in step and compares position, id and size pair by pair. One
// missing or extra entry shifts every later pair, which is why the number of reports per index is
// limited.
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
            // Only the segment's first movi list is compared.
            const ChunkNode& movi = *s->movis.front();
            struct Chunk {
                std::uint32_t id, size;
                std::uint64_t pos;
            };
            // The movi chunks are walked alongside the entries, a block at a time.
            std::uint64_t base = movi.dataOffset();
            // Whether offsets are relative or absolute is decided once, at the first entry, and
            // then holds for the whole index.
            bool first = true;
            int reports = 0;
            std::uint64_t moviPos = movi.dataOffset() + 4;
            const std::uint64_t moviEnd = std::min<std::uint64_t>(movi.dataEnd(), movi.fileSize());
            forEachIndexEntry(*index, [&](const IndexEntry& e) {
                // If no chunk is left, the end of the list stands in as the position, so the
                // message below still has an offset to show.
                Chunk c{0, 0, moviEnd};
                bool have = false;
                std::uint8_t head[8];
                if (moviPos + 8 <= moviEnd && movi.read(moviPos, 8, head) == 8) {
                    c = Chunk{getLE32(head), getLE32(head + 4), moviPos};
                    have = true;
                    // Moves on by the size in the movi header, not the one in the index, so a
                    // wrong size in one entry doesn't put the following pairs out of step.
                    moviPos += 8 + static_cast<std::uint64_t>(c.size) + (c.size & 1u);
                }
                if (first) {
                    first = false;
                    // With the movi data at 2000, the first chunk lies at 2004. An entry stating 4
                    // keeps the base of 2000; one stating 2004 sets it to 0. If there is no chunk
                    // to compare with, the relative reading stays.
                    if (have && e.offset == c.pos)
                        base = 0;
                }
                const std::uint64_t stated = base + e.offset;
                const std::uint64_t actual = c.pos - base;
                // Id and size are compared only when the positions agree; otherwise the two sides
                // describe different chunks and further messages would add nothing.
                if (!have || stated != c.pos) {
                    addResult(formatText("Movi Chunk offset != Index Chunk offset. (0x%llX != 0x%X)", ull(actual), e.offset),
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
                // One entry can add two reports, for id and for size, so the total may end at one
                // above the limit.
                return reports < kMaxReportsPerItem;
            });
        }
    }
};

// Looks for the ids "00dc" and "01wb" at every byte position of the junk data. A hit is only
// information, so it doesn't keep the test from passing.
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
            // The offset is tested first so that the subtraction can't wrap. The size is compared
            // with what is left instead of being added to the offset, which could overflow.
            if (o > junk->fileSize() || junk->size() > junk->fileSize() - o) {
                addResult(formatText("Unable to read in JunkChunk at %llx(%lld)", ull(o), sll(o)), kStatusError, 44001);
                continue;
            }
            constexpr std::size_t kBlock = 65536;
            // Room for a full block behind the 3 carried bytes; without the extra 3 the second
            // read would write past the end.
            buffer.resize(kBlock + 3);
            std::size_t carried = 0;   // last 3 bytes of the previous block
            int reports = 0;
            bool failed = false;
            for (std::uint64_t done = 0; done < junk->size() && !failed;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(junk->size() - done, kBlock));
                // New data goes directly behind the carried bytes, so an id split between two
                // blocks lies in one piece in the buffer.
                if (junk->read(o + done, n, buffer.data() + carried) != n) {
                    addResult(formatText("Unable to read in JunkChunk at %llx(%lld)", ull(o), sll(o)), kStatusError, 44001);
                    failed = true;
                    break;
                }
                const std::size_t have = carried + n;
                // For the second block this is o + 65536 - 3, since the buffer begins with the
                // last 3 bytes of the first.
                const std::uint64_t start = o + done - carried;   // file offset of buffer[0]
                // Once the limit is reached the scan is skipped, but the remaining blocks are
                // still read, so a read error further on is still reported.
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
                // An id has 4 bytes, so 3 are enough to complete a split one and too few to hold a
                // whole one; no hit is reported twice. A very short block may have fewer than 3 to
                // carry.
                carried = std::min<std::size_t>(3, have);
                // memmove, because source and target overlap when the last block is short: with 4
                // bytes, 3 move down by one.
                std::memmove(buffer.data(), buffer.data() + have - carried, carried);
                done += n;
            }
        }
    }
};

// Compares the main header's frame total with the video entries of each index. Chunks in
// continuation parts are not added here, unlike in VideoLength.
class MainHeaderFrames : public FileTest {
public:
    MainHeaderFrames() : FileTest("Check Main Header Frame Count = Index count") {}

protected:
    void check(const MediaFileParser& file) override
    {
        // Kept in a variable because segmentOfIndex returns pointers into it that are used
        // throughout the second loop.
        const std::vector<Segment> segments = segmentsOf(file);
        for (const Segment& s : segments)
            if (s.indexes.empty())
                addResult(formatText("No index in title. Riff Offset(0x%llX)", ull(s.offset())), kStatusError, 40001);
        std::vector<const ChunkNode*> indexes;
        file.collectByKind(ChunkKind::Index, indexes);
        for (const ChunkNode* index : indexes) {
            const Segment* s = segmentOfIndex(segments, index);
            if (s == nullptr) {
                addResult(formatText("Did not find parent for index can not complete test. Riff Offset(0x%llX)",
                                 ull(index->dataOffset())),
                          kStatusError, 40002);
                continue;
            }
            if (s->mainHeaders.size() != 1) {
                addResult(formatText("There must be 1 and only one Main Header per title. Riff Offset(0x%llX)", ull(s->offset())),
                          kStatusError, 40003);
                continue;
            }
            const auto main = readMainHeader(*s->mainHeaders.front());
            const Stream* video = videoStream(*s);
            // Without a video stream, the "dc" entries of stream 0 are counted instead.
            const long long entries = countVideoEntries(*index, video ? video->number : 0);
            // An unreadable main header counts as 0 frames, so it matches only an index without
            // video entries.
            const long long frames = main ? main->totalFrames : 0;
            if (frames != entries)
                addResult(formatText("Avi Main header value is %lld should be %lld. Riff Offset(0x%llX)", frames, entries,
                                 ull(s->offset())),
                          kStatusError, 40004);
        }
    }
};

} // namespace

// Makes a test object reusable: messages and the overall status from an earlier file would
// otherwise carry over into the next run.
void FileTest::reset()
{
    results_.clear();
    overall_ = kStatusPassed;
}

void FileTest::addResult(std::string text, int status, int code)
{
    results_.push_back(ParseMessage{name_, status, std::move(text), code});
    // Lower status values are worse, so overall_ holds the worst result so far and a later, milder
    // one can't raise it. New status constants must keep to that order.
    if (status < overall_)
        overall_ = status;
}

void FileTest::run(const MediaFileParser& file)
{
    // An exception from check leaves this method before the line below, so a crashed test never
    // gets the "Test Passed" message; FileTestList::run handles it.
    check(file);
    // Information messages don't prevent a pass, so "Test Passed" may follow them.
    if (overall_ != kStatusError && overall_ != kStatusWarning)
        addResult("Test Passed", kStatusPassed, 0);
}

// Returns 0 when all tests ran, a callback's own negative value when it cancelled, or -2 when a
// test threw. Failed checks don't change the return value; they show only in the results.
int FileTestList::run(const MediaFileParser& file, const FileTestCallback& callback, void* context)
{
    const int n = static_cast<int>(tests_.size());
    for (int i = 0; i < n; ++i) {
        FileTest& test = *tests_[static_cast<std::size_t>(i)];
        test.reset();
        // Pushed directly instead of through addResult, so the start message can't influence the
        // overall status. For the third of 18 tests the numbered form reads "Test executing
        // [03/18]".
        test.results().push_back(ParseMessage{test.name(), kStatusInformation,
                                              numbered_ ? formatText("Test executing [%02d/%02d]", i + 1, n)
                                                        : std::string("Test executing"),
                                              0});
        if (callback) {
            // The second argument tells the phases apart: 0 before the test, 1 after it. On a
            // negative result the run ends at once, and this test's messages are not added to
            // results_.
            const int rc = callback(test.results(), 0, context);
            if (rc < 0)
                return rc;
        }
        bool stop = false;
        // Nothing thrown by a test gets past this point. The error is added after the handlers,
        // and the callback and results_ receive it before the run ends.
        try {
            test.run(file);
        } catch (const std::exception&) {
            stop = true;
        } catch (...) {
            stop = true;
        }
        if (stop)
            test.addResult(formatText("Critical error: Test %d crashed (%.120s)", i + 1, test.name().c_str()), kStatusError, -2);
        if (callback) {
            const int rc = callback(test.results(), 1, context);
            if (rc < 0)
                return rc;
        }
        // Copies the messages, so the test keeps its own set until its next reset. results_ isn't
        // cleared by this method, so a second run appends to it.
        results_.insert(results_.end(), test.results().begin(), test.results().end());
        if (stop)
            return -2;
    }
    return 0;
}

// The order here sets the numbers shown in the progress and crash messages. It doesn't follow the
// result codes: AudioRate, with codes from 35001, comes after the two length tests as number 15.
std::vector<std::unique_ptr<FileTest>> makeStandardFileTests()
{
    std::vector<std::unique_ptr<FileTest>> t;
    t.push_back(std::make_unique<OneVideoTrack>());
    t.push_back(std::make_unique<TrackLimit>("Check less than 8 audio tracks", StreamKindOf::Audio, "audio", 20001, 20002));
    t.push_back(std::make_unique<TrackLimit>("Check less than 8 subtitle tracks", StreamKindOf::Subtitle, "subtitle",
                                             21001, 21002));
    t.push_back(std::make_unique<FormatCount>());
    t.push_back(std::make_unique<IndexTracks>());
    t.push_back(std::make_unique<StreamNameFormat>());
    t.push_back(std::make_unique<MoviAgainstIndex>());
    // The members are filled by position: name, message for missing formats, handler text,
    // compression text, base code. Swapping two texts would still compile but could break the
    // formatting.
    t.push_back(std::make_unique<VideoCodes>(VideoCodes::Texts{
        "Check video fourcc codes", "Zero stream format headers.",
        "Stream Header has incorrect video fourcc (should be kova is %s). Offset(0x%llX)",
        "BITMAPINFOHEADER has wrong fourcc code %s should be KV50. Offset(0x%llX)", 28000}));
    t.push_back(std::make_unique<VideoCodes>(VideoCodes::Texts{
        "Check subtitle fourcc codes", "Zero format headers",
        "Stream Header has incorrect subtitle fourcc (should be kova is %s). Offset(0x%llX)",
        "BITMAPINFOHEADER has wrong fourcc code %s should be KVSB. Offset(0x%llX)", 29000}));
    t.push_back(std::make_unique<AudioFormatTag>());
    t.push_back(std::make_unique<AudioExtraSize>());
    t.push_back(std::make_unique<StreamCount>());
    t.push_back(std::make_unique<VideoLength>());
    t.push_back(std::make_unique<AudioLength>());
    t.push_back(std::make_unique<AudioRate>());
    t.push_back(std::make_unique<IndexValues>());
    t.push_back(std::make_unique<JunkChunks>());
    t.push_back(std::make_unique<MainHeaderFrames>());
    return t;
}

void addStandardFileTests(FileTestList& list)
{
    // The temporary vector lives until the loop ends, so each test can be moved out of it into the
    // list. Tests already in the list stay in front and shift the numbering.
    for (auto& t : makeStandardFileTests())
        list.add(std::move(t));
}

} // namespace kova
