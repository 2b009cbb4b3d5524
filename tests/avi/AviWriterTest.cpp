// The AVI output writer: the bytes of the header block, the movi lists, the
// idx1 index and the AVIX parts, stream limits, attached files, metadata and
// write failures.
#include "avi/AviParseState.h"
#include "avi/AviWriter.h"
#include "avi/ByteOrder.h"
#include "avi/FourCC.h"
#include "core/Console.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace kova;
using kova::test::readWholeFile;
using kova::test::ScratchDir;
using kova::test::writeWholeFile;

namespace {

using Bytes = std::vector<std::uint8_t>;

// --- a small RIFF walker over a file in memory --------------------------------

struct Chunk {
    std::string id;
    std::uint32_t size = 0;
    std::string type;    // RIFF and LIST only
    // An offset into the whole file image rather than into the parent list, so a chunk stays
    // usable after the walk that found it, as long as it is used with the same bytes.
    std::size_t pos = 0; // offset of the id
    // Skips the id and the size field. For RIFF and LIST chunks this is where the type fourcc
    // stands, so their first sub-chunk begins four bytes later.
    std::size_t data() const { return pos + 8; }
    // RIFF chunks start on even offsets: an odd size is followed by one pad byte that the size
    // field does not count. A chunk of size 417 at pos ends at pos + 8 + 418.
    std::size_t end() const { return pos + 8 + size + (size & 1); }
};

// There is no bounds check: the four bytes from at on must lie inside b.
std::string str4(const Bytes& b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// Reads the header at pos. Eight bytes must be there, and twelve for RIFF and LIST, whose type
// follows the size.
Chunk chunkAt(const Bytes& b, std::size_t pos)
{
    Chunk c;
    c.pos = pos;
    c.id = str4(b, pos);
    c.size = getLE32(&b[pos + 4]);
    if (c.id == "RIFF" || c.id == "LIST") c.type = str4(b, pos + 8);
    return c;
}

// Lists the sibling chunks between begin and end without descending into lists. The walk stops
// when fewer than eight bytes are left, and since end() is at least eight past pos, it moves on
// even over empty chunks. A size that reaches past the data ends the walk after that chunk has
// been recorded, so a wrong size shows up as missing siblings.
std::vector<Chunk> chunksIn(const Bytes& b, std::size_t begin, std::size_t end)
{
    std::vector<Chunk> out;
    std::size_t pos = begin;
    while (pos + 8 <= end && pos + 8 <= b.size()) {
        Chunk c = chunkAt(b, pos);
        out.push_back(c);
        pos = c.end();
    }
    return out;
}

// Sub-chunks of a RIFF or LIST chunk.
std::vector<Chunk> children(const Bytes& b, const Chunk& list)
{
    // The first sub-chunk follows the id, the size and the type, 12 bytes in. The list size counts
    // the type fourcc but not the eight bytes before it, hence the end at pos + 8 + size.
    return chunksIn(b, list.pos + 12, list.pos + 8 + list.size);
}

// Turns a walk into labels such as "00dc" or "LIST:movi", so that one comparison checks the order,
// the number and the nesting type of the chunks together.
std::vector<std::string> ids(const std::vector<Chunk>& cs)
{
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.type.empty() ? c.id : c.id + ":" + c.type);
    return out;
}

// Returns the first list of that type as a pointer into cs, or null. The pointer holds only while
// the vector lives and is not changed.
const Chunk* findList(const std::vector<Chunk>& cs, const std::string& type)
{
    for (const auto& c : cs)
        if (c.type == type) return &c;
    return nullptr;
}

// --- stream descriptions ---------------------------------------------------------

VideoStreamInfo videoInfo(const char* handler = "XVID", const char* compression = "XVID")
{
    VideoStreamInfo v;
    v.rate = 25;
    v.scale = 1;
    v.width = 320;
    v.height = 240;
    // The name fields are fixed arrays, so snprintf bounds the copy and adds the terminator.
    std::snprintf(v.handler, sizeof v.handler, "%s", handler);
    std::snprintf(v.compression, sizeof v.compression, "%s", compression);
    v.quality = 9000;
    // Five characters, an odd length, so the strn chunk built from it needs a pad byte.
    v.name = "Video";
    return v;
}

// With a sampleSize of 0 the tests expect the stream length to count chunks; with 4 they expect it
// to count samples of four bytes.
AudioStreamInfo audioInfo(std::uint32_t sampleSize = 0)
{
    AudioStreamInfo a;
    a.initialFrames = 3;
    a.scale = 1152;
    a.rate = 48000;
    a.start = 7;
    a.sampleSize = sampleSize;
    a.format.formatTag = 0x55;
    a.format.channels = 2;
    a.format.samplesPerSec = 48000;
    a.format.avgBytesPerSec = 16000;
    a.format.blockAlign = 1152;
    // The extra bytes follow the 18 byte wave format, so the strf chunk has 18 + 12 = 30 bytes.
    a.format.extraSize = 12;
    for (int i = 0; i < 12; ++i) a.format.extra[i] = static_cast<std::uint8_t>(i + 1);
    return a;
}

SubtitleStreamInfo subtitleInfo()
{
    SubtitleStreamInfo s;
    s.rate = 1000;
    s.scale = 1;
    s.width = 640;
    s.height = 480;
    std::snprintf(s.handler, sizeof s.handler, "%s", "KVSB");
    std::snprintf(s.compression, sizeof s.compression, "%s", "KVSB");
    s.quality = 1;
    return s;
}

// Makes a repeatable byte pattern: each byte is 7 more than the one before, modulo 256, so seed 1
// gives 1, 8, 15. A copy that is shifted by a few bytes or cut short therefore compares as
// different.
Bytes payload(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// The parsed structure of a finished single-RIFF file.
struct Layout {
    Bytes bytes;
    std::vector<Chunk> top;
    std::vector<Chunk> riff; // inside RIFF "AVI "
    std::vector<Chunk> hdrl;
    std::vector<Chunk> movi;
    Chunk moviList;
    Chunk idx1;
    // Set last by parse(), once the RIFF, hdrl and movi chunks have been found. The lists must not
    // be indexed before it has been checked.
    bool ok = false;
};

// Reads the whole file and walks it from start, which lets a test skip bytes that were there
// before the writer appended. Only the first top-level chunk is taken apart, so in a split file
// riff, movi and idx1 describe the first part alone. The result keeps offsets and copies of chunks
// rather than pointers, so it can be returned by value.
Layout parse(const std::string& path, std::size_t start = 0)
{
    Layout l;
    l.bytes = readWholeFile(path);
    l.top = chunksIn(l.bytes, start, l.bytes.size());
    if (l.top.empty() || l.top[0].id != "RIFF") return l;
    l.riff = children(l.bytes, l.top[0]);
    const Chunk* hdrl = findList(l.riff, "hdrl");
    const Chunk* movi = findList(l.riff, "movi");
    // A missing idx1 is no failure here: it keeps its default size of 0, and indexEntries() then
    // returns an empty list.
    if (!hdrl || !movi) return l;
    l.hdrl = children(l.bytes, *hdrl);
    l.moviList = *movi;
    l.movi = children(l.bytes, *movi);
    // Both spellings are accepted, because a writer set to reversed ids names the index "1idx".
    for (const auto& c : l.riff)
        if (c.id == "idx1" || c.id == "1idx") l.idx1 = c;
    l.ok = true;
    return l;
}

struct IndexEntry {
    std::string id;
    std::uint32_t flags, offset, size;
};

// Decodes the index as 16 byte records of id, flags, offset and size, all little endian. A
// trailing rest shorter than 16 bytes is dropped.
std::vector<IndexEntry> indexEntries(const Layout& l)
{
    std::vector<IndexEntry> out;
    for (std::size_t p = l.idx1.data(); p + 16 <= l.idx1.data() + l.idx1.size; p += 16)
        out.push_back(
            {str4(l.bytes, p), getLE32(&l.bytes[p + 4]), getLE32(&l.bytes[p + 8]), getLE32(&l.bytes[p + 12])});
    return out;
}

// Relies on strh being the first chunk of a stream list. An empty list makes at(0) throw, which
// fails the test instead of reading out of range.
StreamHeader strhOf(const Layout& l, const Chunk& strl)
{
    auto parts = children(l.bytes, strl);
    return decodeStreamHeader(&l.bytes[parts.at(0).data()]);
}

// Relies on strf being the second chunk. It fits video and subtitle lists only, since an audio
// strf holds a wave format instead.
BitmapInfoHeader bitmapOf(const Layout& l, const Chunk& strl)
{
    auto parts = children(l.bytes, strl);
    return decodeBitmapInfoHeader(&l.bytes[parts.at(1).data()]);
}

class AviWriterTest : public ::testing::Test {
protected:
    // Must be declared before path, whose initializer calls dir.file(); members are initialized in
    // the order of their declaration.
    ScratchDir dir;
    std::string path = dir.file("out.avi");
};

// --- layout ----------------------------------------------------------------------

TEST_F(AviWriterTest, VideoAndAudioFileHasTheFullLayout)
{
    // The first frame is the largest, so the suggested buffer size must come from the maximum and
    // not from the last chunk written.
    const Bytes f0 = payload(1000, 1), f1 = payload(600, 2), f2 = payload(800, 3);
    const Bytes a0 = payload(417, 4), a1 = payload(418, 5); // odd, then even
    {
        // The writer lives in its own scope, so it is closed and destroyed before the file is
        // parsed.
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int v = -1, a = -1;
        ASSERT_EQ(w->addVideoStream(videoInfo(), v), 0);
        ASSERT_EQ(w->addAudioStream(audioInfo(), a), 0);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(w->writeChunk(0, kWriteKeyFrame, f0.data(), 1000), 0);
        EXPECT_EQ(w->writeChunk(1, kWriteKeyFrame, a0.data(), 417), 0);
        EXPECT_EQ(w->writeChunk(0, 0, f1.data(), 600), 0);
        EXPECT_EQ(w->writeChunk(1, kWriteKeyFrame, a1.data(), 418), 0);
        EXPECT_EQ(w->writeChunk(0, 0, f2.data(), 800), 0);
        EXPECT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    const Bytes& b = l.bytes;

    // One RIFF "AVI " covering the whole file: hdrl, JUNK, movi, idx1.
    ASSERT_EQ(l.top.size(), 1u);
    EXPECT_EQ(l.top[0].type, "AVI ");
    // A RIFF size counts everything after the id and the size field itself, hence the 8 bytes less
    // than the file.
    EXPECT_EQ(l.top[0].size, b.size() - 8);
    EXPECT_EQ(ids(l.riff), (std::vector<std::string>{"LIST:hdrl", "JUNK", "LIST:movi", "idx1"}));
    // The stream lists come in the order the streams were added and the odml list follows them.
    // With two streams it is hdrl[3], with one stream hdrl[2], and the other tests index it that
    // way.
    EXPECT_EQ(ids(l.hdrl), (std::vector<std::string>{"avih", "LIST:strl", "LIST:strl", "LIST:odml"}));
    EXPECT_EQ(l.riff[1].end(), 2048u); // JUNK ends on the boundary
    EXPECT_EQ(str4(b, l.riff[1].data()), "Kova");

    // avih
    ASSERT_EQ(l.hdrl[0].size, 56u);
    MainHeader avih = decodeMainHeader(&b[l.hdrl[0].data()]);
    // One frame lasts scale / rate = 1/25 s, which is 40000 microseconds.
    EXPECT_EQ(avih.microSecPerFrame, 40000u);
    EXPECT_EQ(avih.flags, 0x110u);
    EXPECT_EQ(avih.totalFrames, 3u);
    EXPECT_EQ(avih.streams, 2u);
    EXPECT_EQ(avih.width, 320u);
    EXPECT_EQ(avih.height, 240u);
    // Both of these stay zero in the main header; the real largest chunk size is kept per stream
    // in strh.
    EXPECT_EQ(avih.maxBytesPerSec, 0u);
    EXPECT_EQ(avih.suggestedBufferSize, 0u);

    // Video stream list: strh, strf, strn.
    auto vparts = children(b, l.hdrl[1]);
    EXPECT_EQ(ids(vparts), (std::vector<std::string>{"strh", "strf", "strn"}));
    StreamHeader vh = strhOf(l, l.hdrl[1]);
    EXPECT_EQ(fourccToString(vh.type), "vids");
    // The handler "XVID" passed in is not written as given: the pair XVID/XVID comes out as "kova"
    // and "KV50". The table in VideoHeaderValuesByFormat shows which pairs are renamed.
    EXPECT_EQ(fourccToString(vh.handler), "kova");
    EXPECT_EQ(vh.flags, 0u);
    EXPECT_EQ(vh.scale, 1u);
    EXPECT_EQ(vh.rate, 25u);
    EXPECT_EQ(vh.length, 3u);
    EXPECT_EQ(vh.suggestedBufferSize, 1000u);
    EXPECT_EQ(vh.quality, 9000u);
    EXPECT_EQ(vh.sampleSize, 0u);
    EXPECT_EQ(vh.right, 320);
    EXPECT_EQ(vh.bottom, 240);
    BitmapInfoHeader bih = bitmapOf(l, l.hdrl[1]);
    EXPECT_EQ(vparts[1].size, 40u);
    EXPECT_EQ(bih.size, 40u);
    EXPECT_EQ(bih.planes, 1);
    EXPECT_EQ(bih.bitCount, 24);
    EXPECT_EQ(fourccToString(bih.compression), "KV50");
    // 24 bits are three bytes per pixel: 320 * 240 * 3 = 230400.
    EXPECT_EQ(bih.imageSize, 320u * 240 * 3);
    // The size field of strn counts the pad byte, 5 + 1 = 6, unlike the chunks in movi, which keep
    // their odd size.
    EXPECT_EQ(vparts[2].size, 6u); // "Video" padded to even
    EXPECT_EQ(std::string(b.begin() + vparts[2].data(), b.begin() + vparts[2].data() + 6), std::string("Video\0", 6));

    // Audio stream list: strh, strf with extra bytes, an empty strn.
    auto aparts = children(b, l.hdrl[2]);
    EXPECT_EQ(ids(aparts), (std::vector<std::string>{"strh", "strf", "strn"}));
    StreamHeader ah = strhOf(l, l.hdrl[2]);
    EXPECT_EQ(fourccToString(ah.type), "auds");
    EXPECT_EQ(ah.handler, 0u);
    EXPECT_EQ(ah.initialFrames, 3u);
    EXPECT_EQ(ah.start, 7u);
    EXPECT_EQ(ah.scale, 1152u);
    EXPECT_EQ(ah.rate, 48000u);
    // The unsigned form of -1, written for audio because its stream description carries no quality
    // here.
    EXPECT_EQ(ah.quality, 0xFFFFFFFFu);
    // The sample size is 0, so the length counts the two chunks.
    EXPECT_EQ(ah.length, 2u);
    // The larger of 417 and 418. The pad byte of the first chunk does not count.
    EXPECT_EQ(ah.suggestedBufferSize, 418u);
    EXPECT_EQ(ah.right, 0);
    EXPECT_EQ(aparts[1].size, 30u);
    EXPECT_EQ(getLE16(&b[aparts[1].data()]), 0x55);
    // Offset 18 is the first extra byte after the wave format, which audioInfo() sets to 1.
    EXPECT_EQ(b[aparts[1].data() + 18], 1);
    // The audio stream was given no name, yet the strn chunk is still there, with size 0.
    EXPECT_EQ(aparts[2].size, 0u);

    // odml / dmlh: 244 bytes, the total frame count, then zeros.
    auto odml = children(b, l.hdrl[3]);
    ASSERT_EQ(ids(odml), (std::vector<std::string>{"dmlh"}));
    EXPECT_EQ(odml[0].size, 244u);
    // The count fills the first four bytes and the remaining 240 must be zero, 244 in total.
    EXPECT_EQ(getLE32(&b[odml[0].data()]), 3u);
    EXPECT_EQ(Bytes(b.begin() + odml[0].data() + 4, b.begin() + odml[0].end()), Bytes(240, 0));

    // movi starts at 2048 and holds the chunks in order; the odd audio chunk
    // is followed by one zero byte.
    EXPECT_EQ(l.moviList.pos, 2048u);
    EXPECT_EQ(ids(l.movi), (std::vector<std::string>{"00dc", "01wb", "00dc", "01wb", "00dc"}));
    EXPECT_EQ(Bytes(b.begin() + l.movi[0].data(), b.begin() + l.movi[0].data() + 1000), f0);
    EXPECT_EQ(l.movi[1].size, 417u);
    EXPECT_EQ(b[l.movi[1].data() + 417], 0);
    // Chunk data starts at even offsets: 417 bytes plus the pad byte make 418.
    EXPECT_EQ(l.movi[2].pos, l.movi[1].data() + 418);
    EXPECT_EQ(Bytes(b.begin() + l.movi[4].data(), b.begin() + l.movi[4].data() + 800), f2);
    EXPECT_EQ(l.moviList.end(), l.idx1.pos);

    // idx1: ids, flags, offsets from the "movi" fourcc, the odd size as is.
    auto idx = indexEntries(l);
    ASSERT_EQ(idx.size(), 5u);
    EXPECT_EQ(l.idx1.end(), b.size());
    // 0x10 marks the chunks written with kWriteKeyFrame: the first video frame and both audio
    // chunks.
    const std::uint32_t flags[] = {0x10, 0x10, 0, 0x10, 0};
    for (std::size_t i = 0; i < idx.size(); ++i) {
        EXPECT_EQ(idx[i].id, l.movi[i].id);
        EXPECT_EQ(idx[i].flags, flags[i]);
        // Offsets count from the "movi" fourcc, eight bytes into the list. The list starts at 2048
        // and the fourcc at 2056, so the first chunk at 2060 gets 4 and the second, 8 + 1000 bytes
        // further on, gets 1012.
        EXPECT_EQ(idx[i].offset, l.movi[i].pos - (l.moviList.pos + 8));
        EXPECT_EQ(idx[i].size, l.movi[i].size);
    }
    EXPECT_EQ(idx[1].size, 417u);
}

// Header data that does not fit below 2048 moves the boundary on to the next multiple. The strd
// chunk with 8 + 1908 bytes and the odml list with 264 already add up to 2180, so the JUNK has to
// run to 4096.
TEST_F(AviWriterTest, LongHeadersPushTheJunkTo4096)
{
    VideoStreamInfo v = videoInfo("MJPG", "MJPG");
    v.strdPresent = true;
    v.strdValue = 0x1234;
    v.strdData = payload(1900, 9);
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int n;
        ASSERT_EQ(w->addVideoStream(v, n), 0);
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 0);
    } // the destructor closes
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(ids(l.riff), (std::vector<std::string>{"LIST:hdrl", "JUNK", "LIST:movi", "idx1"}));
    EXPECT_EQ(l.riff[1].end(), 4096u);
    auto parts = children(l.bytes, l.hdrl[1]);
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"strh", "strf", "strd", "strn"}));
    // The chunk holds the 4 byte value, the 4 byte data length and then the data: 4 + 4 + 1900 =
    // 1908.
    EXPECT_EQ(parts[2].size, 1908u);
    EXPECT_EQ(getLE32(&l.bytes[parts[2].data()]), 0x1234u);
    EXPECT_EQ(getLE32(&l.bytes[parts[2].data() + 4]), 1900u);
    // A pair other than the renamed ones goes into the header as it was given.
    EXPECT_EQ(fourccToString(strhOf(l, l.hdrl[1]).handler), "MJPG");
    EXPECT_EQ(fourccToString(bitmapOf(l, l.hdrl[1]).compression), "MJPG");
}

// Handler and compression names, image sizes and the frame duration.
TEST_F(AviWriterTest, VideoHeaderValuesByFormat)
{
    // One row is one stream description and the values expected for it in the file.
    struct Case {
        const char* handler;
        const char* compression;
        std::uint32_t scale, rate;
        const char* writtenHandler;
        const char* writtenCompression;
        std::uint32_t imageSize; // for 320 x 240
        std::uint32_t microSeconds;
    };
    // The image size depends on the compression: one and a half bytes per pixel for the three
    // 4:2:0 formats, two for the 4:2:2 formats and three for the rest. The frame duration is
    // rounded to the nearest microsecond: 1001/30000 s is 33366.67 and becomes 33367, while 1/3 s
    // becomes 333333.
    const std::uint32_t px = 320 * 240;
    const Case cases[] = {
        {"xvid", "xvid", 1, 25, "kova", "KV50", px * 3, 40000},
        {"XVID", "XVID", 1001, 30000, "kova", "KV50", px * 3, 33367},
        {"Xvid", "DX50", 1, 25, "Xvid", "DX50", px * 3, 40000},
        {"iyuv", "IYUV", 1, 25, "iyuv", "IYUV", px * 3 / 2, 40000},
        {"yv12", "YV12", 1, 25, "yv12", "YV12", px * 3 / 2, 40000},
        {"i420", "I420", 1, 25, "i420", "I420", px * 3 / 2, 40000},
        {"uyvy", "UYVY", 1, 25, "uyvy", "UYVY", px * 2, 40000},
        {"yuy2", "YUY2", 1, 25, "yuy2", "YUY2", px * 2, 40000},
        {"yuyv", "YUYV", 1, 25, "yuyv", "YUYV", px * 2, 40000},
        {"v422", "V422", 1, 25, "v422", "V422", px * 2, 40000},
        // A large scale does not overflow: 100000 / 2500000 s is 40 ms.
        {"MJPG", "MJPG", 100000, 2500000, "MJPG", "MJPG", px * 3, 40000},
        {"MJPG", "MJPG", 1, 3, "MJPG", "MJPG", px * 3, 333333},
    };
    for (const Case& c : cases) {
        // Names the compression in failure messages, since the checks in the loop are the same
        // lines for every row.
        SCOPED_TRACE(c.compression);
        VideoStreamInfo v = videoInfo(c.handler, c.compression);
        v.scale = c.scale;
        v.rate = c.rate;
        {
            auto w = createWriter(path, false);
            ASSERT_TRUE(w);
            int n;
            ASSERT_EQ(w->addVideoStream(v, n), 0);
            // One chunk is needed in each round, because a writer that gets none leaves no header
            // to check.
            ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "x", 1), 0);
            ASSERT_EQ(w->close(), 0);
        }
        Layout l = parse(path);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(fourccToString(strhOf(l, l.hdrl[1]).handler), c.writtenHandler);
        BitmapInfoHeader bih = bitmapOf(l, l.hdrl[1]);
        EXPECT_EQ(fourccToString(bih.compression), c.writtenCompression);
        EXPECT_EQ(bih.imageSize, c.imageSize);
        EXPECT_EQ(decodeMainHeader(&l.bytes[l.hdrl[0].data()]).microSecPerFrame, c.microSeconds);
    }
}

TEST_F(AviWriterTest, SubtitleStreamHeaderAndChunks)
{
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int v, s;
        ASSERT_EQ(w->addVideoStream(videoInfo(), v), 0);
        SubtitleStreamInfo t = subtitleInfo();
        t.name = "English";
        ASSERT_EQ(w->addSubtitleStream(t, s), 0);
        EXPECT_EQ(s, 1);
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "vvvv", 4), 0);
        ASSERT_EQ(w->writeChunk(1, kWriteKeyFrame, "sss", 3), 0);
        // An uncompressed frame gets the id "00db" instead of "00dc" but still counts as a frame,
        // which the totals of 2 below confirm.
        ASSERT_EQ(w->writeChunk(0, kWriteUncompressed, "rr", 2), 0);
        ASSERT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    auto parts = children(l.bytes, l.hdrl[2]);
    EXPECT_EQ(ids(parts), (std::vector<std::string>{"strh", "strf", "strn"}));
    StreamHeader h = strhOf(l, l.hdrl[2]);
    // A subtitle stream is stored with the video type "vids", so its handler and compression have
    // to tell it from real video.
    EXPECT_EQ(fourccToString(h.type), "vids");
    EXPECT_EQ(fourccToString(h.handler), "KVSB");
    EXPECT_EQ(h.flags, 1u);
    EXPECT_EQ(h.rate, 1000u);
    EXPECT_EQ(h.quality, 1u);
    // The length of a subtitle stream counts its chunks: one was written.
    EXPECT_EQ(h.length, 1u);
    EXPECT_EQ(h.right, 640);
    EXPECT_EQ(h.bottom, 480);
    BitmapInfoHeader bih = bitmapOf(l, l.hdrl[2]);
    EXPECT_EQ(bih.bitCount, 4);
    EXPECT_EQ(fourccToString(bih.compression), "KVSB");
    // Four bits are half a byte per pixel: 640 * 480 / 2 = 153600.
    EXPECT_EQ(bih.imageSize, 640u * 480 / 2);
    EXPECT_EQ(parts[2].size, 8u); // "English" + pad
    EXPECT_EQ(ids(l.movi), (std::vector<std::string>{"00dc", "01sb", "00db"}));
    // Only video frames count in the main header.
    EXPECT_EQ(decodeMainHeader(&l.bytes[l.hdrl[0].data()]).totalFrames, 2u);
    EXPECT_EQ(strhOf(l, l.hdrl[1]).length, 2u);
}

TEST_F(AviWriterTest, ProtectionChunksAreMarkedAndNotCounted)
{
    // Larger than the frames written below, so the suggested buffer size shows whether protection
    // chunks are taken into account.
    const Bytes prot = payload(2000, 7);
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int v;
        ASSERT_EQ(w->addVideoStream(videoInfo(), v), 0);
        ASSERT_EQ(w->writeChunk(0, kWriteProtection, prot.data(), 2000), 0);
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "fram", 4), 0);
        // The two flags can be combined. In the index they add up to 0x100 | 0x10 = 0x110, while
        // the chunk id stays that of a protection chunk.
        ASSERT_EQ(w->writeChunk(0, kWriteProtection | kWriteKeyFrame, prot.data(), 10), 0);
        ASSERT_EQ(w->writeChunk(0, 0, "fr", 2), 0);
        ASSERT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(ids(l.movi), (std::vector<std::string>{"00dd", "00dc", "00dd", "00dc"}));
    auto idx = indexEntries(l);
    ASSERT_EQ(idx.size(), 4u);
    EXPECT_EQ(idx[0].flags, 0x100u);
    EXPECT_EQ(idx[1].flags, 0x10u);
    EXPECT_EQ(idx[2].flags, 0x110u);
    EXPECT_EQ(idx[3].flags, 0u);
    StreamHeader h = strhOf(l, l.hdrl[1]);
    EXPECT_EQ(h.length, 2u);                 // frames only
    EXPECT_EQ(h.suggestedBufferSize, 2000u); // protection chunks included
    EXPECT_EQ(decodeMainHeader(&l.bytes[l.hdrl[0].data()]).totalFrames, 2u);
    // With a single stream the odml list is hdrl[2], and its total leaves out the protection
    // chunks as well.
    auto odml = children(l.bytes, l.hdrl[2]);
    EXPECT_EQ(getLE32(&l.bytes[odml[0].data()]), 2u);
}

TEST_F(AviWriterTest, ReversedIdsAndIndexName)
{
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int v, a;
        ASSERT_EQ(w->addVideoStream(videoInfo(), v), 0);
        ASSERT_EQ(w->addAudioStream(audioInfo(), a), 0);
        // Set before the first chunk, so all ids in movi and in the index follow the same order.
        w->setReversedIds(true);
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 0);
        ASSERT_EQ(w->writeChunk(1, 0, "ab", 2), 0);
        ASSERT_EQ(w->writeChunk(0, kWriteProtection, "ab", 2), 0);
        ASSERT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    // The whole four characters are mirrored, stream digits included: "01wb" becomes "bw10". A
    // protection id "00dd" becomes "dd00".
    EXPECT_EQ(ids(l.movi), (std::vector<std::string>{"cd00", "bw10", "dd00"}));
    // Only the chunk ids and the index name change; the list names and the JUNK chunk stay as they
    // are. The index name is not a mirror image: its digit moves to the front.
    EXPECT_EQ(ids(l.riff), (std::vector<std::string>{"LIST:hdrl", "JUNK", "LIST:movi", "1idx"}));
    auto idx = indexEntries(l);
    ASSERT_EQ(idx.size(), 3u);
    EXPECT_EQ(idx[0].id, "cd00");
    EXPECT_EQ(idx[1].id, "bw10");
}

TEST_F(AviWriterTest, AudioLengthCountsSamplesWhenTheSampleSizeIsSet)
{
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int a;
        ASSERT_EQ(w->addAudioStream(audioInfo(4), a), 0);
        ASSERT_EQ(w->writeChunk(0, 0, "0123456789", 10), 0); // 3 samples, rounded up
        ASSERT_EQ(w->writeChunk(0, 0, "01234567", 8), 0);    // 2 samples
        ASSERT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    // This is the only stream, so its list is hdrl[1] although it holds audio. The length is 3 + 2
    // = 5 samples.
    StreamHeader h = strhOf(l, l.hdrl[1]);
    EXPECT_EQ(h.length, 5u);
    EXPECT_EQ(h.sampleSize, 4u);
    // The buffer size stays in bytes even when the length counts samples.
    EXPECT_EQ(h.suggestedBufferSize, 10u);
    // Without a video stream the main header has no frame duration or size.
    MainHeader m = decodeMainHeader(&l.bytes[l.hdrl[0].data()]);
    EXPECT_EQ(m.microSecPerFrame, 0u);
    EXPECT_EQ(m.width, 0u);
    EXPECT_EQ(m.totalFrames, 0u);
}

// --- stream limits -----------------------------------------------------------------

TEST_F(AviWriterTest, StreamLimits)
{
    auto w = createWriter(path, false);
    ASSERT_TRUE(w);
    int n = -1;
    // The limits checked here are two video, twelve audio and twelve subtitle streams, and
    // nineteen streams in total. A stream over a limit is refused with 1.
    EXPECT_EQ(w->addVideoStream(videoInfo(), n), 0);
    EXPECT_EQ(w->addVideoStream(videoInfo(), n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(w->addVideoStream(videoInfo(), n), 1); // third video
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(w->addAudioStream(audioInfo(), n), 0);
        // The first audio stream gets number 2, right after the two video streams, so the refused
        // third video used up no number.
        EXPECT_EQ(n, 2 + i);
    }
    EXPECT_EQ(w->addAudioStream(audioInfo(), n), 1); // thirteenth audio
    // Two video and twelve audio streams make 14, so these five get the numbers 14 to 18 and fill
    // the total of 19. The next one fails on the total, long before the subtitle limit of twelve.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w->addSubtitleStream(subtitleInfo(), n), 0);
    EXPECT_EQ(n, 18);
    EXPECT_EQ(w->addSubtitleStream(subtitleInfo(), n), 1); // twentieth stream
    EXPECT_EQ(w->streamCount(), 19);
    // Valid numbers run from 0 to streamCount() - 1, so 19 is the first one past the end.
    EXPECT_EQ(w->writeChunk(19, 0, "x", 1), 1); // no such stream
    EXPECT_EQ(w->writeChunk(-1, 0, "x", 1), 1);

    // A second writer on its own file reaches the subtitle limit, which the total hides in the
    // first one.
    auto w2 = createWriter(dir.file("subs.avi"), false);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(w2->addSubtitleStream(subtitleInfo(), n), 0);
    EXPECT_EQ(w2->addSubtitleStream(subtitleInfo(), n), 1); // thirteenth subtitle
}

// The header block is rewritten in place, so nothing that changes its size
// is accepted once the first chunk is out.
TEST_F(AviWriterTest, HeaderCannotChangeAfterTheFirstChunk)
{
    // The file has to exist, so that the refusal further down can only come from the chunk already
    // written.
    writeWholeFile(dir.file("att"), payload(100, 1));
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int n;
        ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 0);
        EXPECT_EQ(w->addAudioStream(audioInfo(), n), 1);
        EXPECT_EQ(w->addVideoStream(videoInfo(), n), 1);
        EXPECT_EQ(w->setMetadata("meta", 4), 1);
        EXPECT_EQ(w->attachFirstFile(dir.file("att")), 1);
        // The refused calls do not put the writer into the failed state: further chunks and the
        // close still succeed.
        EXPECT_EQ(w->writeChunk(0, 0, "ab", 2), 0);
        EXPECT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    // Neither of the refused streams was counted, and the list of chunks below shows no metadata
    // list either.
    EXPECT_EQ(decodeMainHeader(&l.bytes[l.hdrl[0].data()]).streams, 1u);
    EXPECT_EQ(ids(l.riff), (std::vector<std::string>{"LIST:hdrl", "JUNK", "LIST:movi", "idx1"}));
    EXPECT_EQ(ids(l.movi), (std::vector<std::string>{"00dc", "00dc"}));
}

// --- metadata and attached files --------------------------------------------------

TEST_F(AviWriterTest, MetadataListFollowsTheJunk)
{
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int n;
        ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
        ASSERT_EQ(w->setMetadata("12345", 5), 0);
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 0);
        ASSERT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(ids(l.riff), (std::vector<std::string>{"LIST:hdrl", "JUNK", "LIST:KVDT", "LIST:movi", "idx1"}));
    // The list takes the place on the boundary that movi has otherwise, so the movi list now
    // starts behind it, at 2048 + 8 + 18 = 2074.
    EXPECT_EQ(l.riff[2].pos, 2048u);
    auto meta = children(l.bytes, l.riff[2]);
    ASSERT_EQ(ids(meta), (std::vector<std::string>{"MTDA"}));
    EXPECT_EQ(meta[0].size, 6u); // rounded up to even
    // Five bytes were passed in; the sixth is a zero, and the chunk size counts it. A reader
    // cannot tell it from real data.
    EXPECT_EQ(std::string(l.bytes.begin() + meta[0].data(), l.bytes.begin() + meta[0].data() + 6),
              std::string("12345\0", 6));
    // The type fourcc, the header of the inner chunk and its six bytes: 18.
    EXPECT_EQ(l.riff[2].size, 4u + 8 + 6);
    auto idx = indexEntries(l);
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0].offset, 4u); // right after the "movi" fourcc
}

TEST_F(AviWriterTest, AttachedFilesAreCopiedWithTheirPosition)
{
    // Both sizes are even, so each copy is followed directly by the next structure and no pad byte
    // has to be reckoned with.
    const Bytes first = payload(2500, 11), second = payload(1500, 22);
    writeWholeFile(dir.file("first.bin"), first);
    writeWholeFile(dir.file("second.bin"), second);
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int n;
        ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
        ASSERT_EQ(w->attachFirstFile(dir.file("first.bin")), 0);
        ASSERT_EQ(w->attachSecondFile(dir.file("second.bin")), 0);
        // The capture keeps the message about the missing file out of the test output.
        console().beginCapture();
        // A failed attach leaves the file set before in place: second.bin is still found in the
        // output below.
        EXPECT_EQ(w->attachSecondFile(dir.file("missing.bin")), 1);
        console().endCapture();
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 0);
        ASSERT_EQ(w->writeChunk(0, 0, "ef", 2), 0);
        ASSERT_EQ(w->close(), 0);
    }
    const Bytes b = readWholeFile(path);

    // The first file sits between the JUNK (ending at 2048) and the movi list.
    Bytes expectFirst = first;
    // The writer puts the position of the copy in the output file into bytes 20 to 27, as 64 bits
    // in little endian; the rest is copied as it is.
    putLE64(&expectFirst[20], 2048);
    EXPECT_EQ(Bytes(b.begin() + 2048, b.begin() + 2048 + 2500), expectFirst);
    // The walker sees the copy as whatever chunk-like bytes it holds, so the
    // movi list is found by position.
    Chunk movi = chunkAt(b, 2048 + 2500);
    ASSERT_EQ(movi.type, "movi");
    auto moviChunks = children(b, movi);
    // There can be more than two, since the walk runs on into the bytes of the second file and
    // takes them for chunks.
    ASSERT_GE(moviChunks.size(), 2u);
    EXPECT_EQ(moviChunks[0].id, "00dc");
    EXPECT_EQ(moviChunks[1].id, "00dc");
    // The second file ends the movi list; the list's size includes it.
    const std::size_t secondAt = moviChunks[1].end();
    Bytes expectSecond = second;
    putLE64(&expectSecond[20], secondAt);
    EXPECT_EQ(Bytes(b.begin() + secondAt, b.begin() + secondAt + 1500), expectSecond);
    EXPECT_EQ(movi.end(), secondAt + 1500);
    Chunk idx1 = chunkAt(b, movi.end());
    EXPECT_EQ(idx1.id, "idx1");
    // Two entries of 16 bytes: the attached files get none.
    EXPECT_EQ(idx1.size, 32u);
    // The offset counts from the "movi" fourcc, so the first file in front of the list does not
    // move it.
    EXPECT_EQ(getLE32(&b[idx1.data() + 8]), 4u);
    EXPECT_EQ(idx1.end(), b.size());
    EXPECT_EQ(getLE32(&b[4]), b.size() - 8);
}

// --- append mode, empty writers, open failures -------------------------------------

TEST_F(AviWriterTest, AppendingStartsTheHeaderAtTheOldEnd)
{
    const Bytes prefix = payload(100, 5);
    writeWholeFile(path, prefix);
    {
        auto w = createWriter(path, true);
        ASSERT_TRUE(w);
        int n;
        ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
        ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 0);
        ASSERT_EQ(w->close(), 0);
    }
    // The new part begins behind the 100 old bytes, so the walk has to start there.
    Layout l = parse(path, 100);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(Bytes(l.bytes.begin(), l.bytes.begin() + 100), prefix);
    EXPECT_EQ(l.top[0].pos, 100u);
    // The part begins at 100, and its size leaves out its own id and size field: 100 + 8 = 108.
    EXPECT_EQ(l.top[0].size, l.bytes.size() - 108);
    EXPECT_EQ(l.riff[1].end(), 2048u); // aligned in the file, not in the part
    EXPECT_EQ(l.moviList.pos, 2048u);
    auto idx = indexEntries(l);
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0].offset, 4u);
}

TEST_F(AviWriterTest, WriterWithoutChunksLeavesNoHeader)
{
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int n;
        ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
        ASSERT_EQ(w->setMetadata("abc", 3), 0);
        // The header block goes out with the first chunk, so streams and metadata that were set up
        // without a chunk leave nothing in the file.
        EXPECT_EQ(w->close(), 0);
        EXPECT_EQ(w->close(), 0); // a second close does nothing
        // After close() a chunk is refused with 1, even for a stream that exists.
        EXPECT_EQ(w->writeChunk(0, 0, "ab", 2), 1);
    }
    EXPECT_TRUE(readWholeFile(path).empty());
    // Opening the output has already created the file, so it stays behind with no bytes in it.
    EXPECT_TRUE(std::filesystem::exists(path));

    // In append mode a writer that gets no chunk has to leave the old content alone; here the
    // destructor does the closing.
    writeWholeFile(path, {1, 2, 3});
    {
        auto w = createWriter(path, true);
        ASSERT_TRUE(w);
    }
    EXPECT_EQ(readWholeFile(path), (Bytes{1, 2, 3}));
}

TEST_F(AviWriterTest, UnopenableOutputGivesNoWriter)
{
    // The parent directories do not exist and createWriter() does not make them, so both modes
    // fail and each prints its own message.
    const std::string bad = dir.file("no/such/dir/out.avi");
    console().beginCapture();
    EXPECT_FALSE(createWriter(bad, false));
    EXPECT_FALSE(createWriter(bad, true));
    EXPECT_EQ(console().endCapture(), "Failed to open file: " + bad + "\nFailed to open file: " + bad + "\n");
}

// --- idx1 capacity -----------------------------------------------------------------

TEST_F(AviWriterTest, ChunksBeyondTheIndexCapacityHaveNoEntry)
{
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        // Limits the index to three entries. Chunks past that are still written and still counted
        // in the stream length; only their entries are left out.
        w->setIdx1Capacity(3);
        int n;
        ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 0);
        ASSERT_EQ(w->close(), 0);
    }
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.movi.size(), 5u);
    EXPECT_EQ(indexEntries(l).size(), 3u);
    EXPECT_EQ(strhOf(l, l.hdrl[1]).length, 5u);
}

// --- AVIX parts ----------------------------------------------------------------------

TEST_F(AviWriterTest, RiffPartsAreSplitAfterAVideoFrame)
{
    // The split size is measured from the RIFF size field, four bytes into the part, as the checks
    // below do.
    constexpr std::uint64_t kSplit = 8192;
    constexpr int kFrames = 30;
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        w->setRiffSplitSize(kSplit);
        int v, a;
        ASSERT_EQ(w->addVideoStream(videoInfo(), v), 0);
        ASSERT_EQ(w->addAudioStream(audioInfo(), a), 0);
        for (int i = 0; i < kFrames; ++i) {
            // Frame sizes grow from 1000 to 1029, alternately even and odd, so the last frame sets
            // the suggested buffer size and every second one needs a pad byte.
            Bytes f = payload(1000 + i, static_cast<std::uint8_t>(i));
            ASSERT_EQ(
                w->writeChunk(0, i % 10 == 0 ? kWriteKeyFrame : 0u, f.data(), static_cast<std::uint32_t>(f.size())), 0);
            // Several audio chunks in a row: they never cause a split.
            for (int k = 0; k < 3; ++k) ASSERT_EQ(w->writeChunk(1, kWriteKeyFrame, f.data(), 301), 0);
        }
        ASSERT_EQ(w->close(), 0);
    }
    const Bytes b = readWholeFile(path);
    auto top = chunksIn(b, 0, b.size());
    // Three parts or more, so there is at least one AVIX part that is not the last and goes
    // through both sets of checks.
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top.back().end(), b.size());
    EXPECT_EQ(top[0].type, "AVI ");

    // Every later part is RIFF "AVIX" holding one movi list; only the first
    // part has an idx1.
    int videoFrames = 0, firstPartFrames = 0;
    std::size_t firstPartChunks = 0;
    std::vector<std::size_t> partChunks;
    for (std::size_t p = 0; p < top.size(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(top[p].id, "RIFF");
        // 0xFFFFFFFF is the placeholder a size field holds until its part is finished, so each
        // part must have been completed.
        EXPECT_NE(top[p].size, 0xFFFFFFFFu);
        auto inner = children(b, top[p]);
        const Chunk* movi = findList(inner, "movi");
        ASSERT_TRUE(movi);
        auto chunks = children(b, *movi);
        if (p == 0) {
            EXPECT_EQ(ids(inner), (std::vector<std::string>{"LIST:hdrl", "JUNK", "LIST:movi", "idx1"}));
            firstPartChunks = chunks.size();
        } else {
            EXPECT_EQ(top[p].type, "AVIX");
            EXPECT_EQ(ids(inner), (std::vector<std::string>{"LIST:movi"}));
            // The chunk after the splitting frame opens the next part.
            ASSERT_FALSE(chunks.empty());
            // In this test three audio chunks follow each frame, so a part that closes right after
            // a frame hands the first of them to the next part.
            EXPECT_EQ(chunks[0].id, "01wb");
        }
        int frames = 0;
        for (const auto& c : chunks) frames += c.id == "00dc";
        if (p == 0) firstPartFrames = frames;
        videoFrames += frames;
        partChunks.push_back(chunks.size());

        // Each non-final part ends with a video frame that took it past the
        // split size; the frame before it had not.
        if (p + 1 < top.size() && !chunks.empty()) {
            EXPECT_EQ(chunks.back().id, "00dc");
            const std::size_t sizePos = top[p].pos + 4;
            // In the first part, frame 2 ends at 6948 and frame 3 at 8890. Counted from the size
            // field these are 6944 and 8886, so frame 3 is the first to reach 8192 and closes the
            // part.
            EXPECT_GE(chunks.back().end() - sizePos, kSplit);
            // Starts at the chunk before the last one. The test i-- > 0 compares before it
            // subtracts, so the unsigned index cannot wrap inside the body.
            for (std::size_t i = chunks.size() - 1; i-- > 0;)
                if (chunks[i].id == "00dc") {
                    EXPECT_LT(chunks[i].end() - sizePos, kSplit);
                    break;
                }
        }
    }
    // Adding up the parts shows that no frame was lost or written twice at a split.
    EXPECT_EQ(videoFrames, kFrames);
    EXPECT_GT(firstPartFrames, 0);
    EXPECT_LT(firstPartFrames, kFrames);

    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    // The main header counts the frames of the first part only; the total over all parts is in the
    // odml list and in the length of the video stream.
    EXPECT_EQ(decodeMainHeader(&b[l.hdrl[0].data()]).totalFrames, static_cast<std::uint32_t>(firstPartFrames));
    auto odml = children(b, l.hdrl[3]);
    EXPECT_EQ(getLE32(&b[odml[0].data()]), static_cast<std::uint32_t>(kFrames));
    EXPECT_EQ(strhOf(l, l.hdrl[1]).length, static_cast<std::uint32_t>(kFrames));
    // Stream lengths run across all parts: three audio chunks for each of 30 frames make 90.
    EXPECT_EQ(strhOf(l, l.hdrl[2]).length, static_cast<std::uint32_t>(3 * kFrames));
    EXPECT_EQ(strhOf(l, l.hdrl[1]).suggestedBufferSize, 1000u + kFrames - 1);
    auto idx = indexEntries(l);
    // The index describes the chunks of the first part and nothing behind it.
    ASSERT_EQ(idx.size(), firstPartChunks);
    for (std::size_t i = 0; i < idx.size(); ++i) {
        EXPECT_EQ(idx[i].id, l.movi[i].id);
        EXPECT_EQ(idx[i].offset, l.movi[i].pos - (l.moviList.pos + 8));
        EXPECT_EQ(idx[i].size, l.movi[i].size);
    }
    EXPECT_EQ(top[0].end(), l.idx1.end());
}

// Without a video stream there is no frame to split after: parts are split
// after any chunk, so an audio-only title cannot overflow its RIFF size.
TEST_F(AviWriterTest, FilesWithoutVideoAreSplitAfterAnyChunk)
{
    constexpr std::uint64_t kSplit = 8192;
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        w->setRiffSplitSize(kSplit);
        int a;
        ASSERT_EQ(w->addAudioStream(audioInfo(), a), 0);
        Bytes f = payload(1000, 7);
        // Each chunk takes 8 + 1000 bytes, so the 40 chunks fill several parts of 8192 bytes.
        for (int i = 0; i < 40; ++i) ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, f.data(), 1000), 0);
        ASSERT_EQ(w->close(), 0);
    }
    const Bytes b = readWholeFile(path);
    auto top = chunksIn(b, 0, b.size());
    ASSERT_GE(top.size(), 3u);
    std::size_t chunks = 0;
    for (std::size_t p = 0; p < top.size(); ++p) {
        EXPECT_EQ(top[p].type, p == 0 ? "AVI " : "AVIX");
        // A part is closed after the chunk that reaches the limit, so it may exceed the limit by
        // up to one chunk of 1008 bytes. The rest of the margin leaves room for the idx1, which
        // the size of the first part also counts.
        EXPECT_LT(top[p].size, kSplit + 2048 + 1100);
        auto inner = children(b, top[p]);
        const Chunk* movi = findList(inner, "movi");
        ASSERT_TRUE(movi);
        chunks += children(b, *movi).size();
    }
    // The sum over all parts shows that no chunk was lost or repeated where the parts meet.
    EXPECT_EQ(chunks, 40u);
}

// A first part with a large idx1 is split early enough that its size field,
// which also counts the idx1, cannot overflow.
TEST_F(AviWriterTest, LargeIndexBringsTheFirstSplitForward)
{
    constexpr std::uint64_t kSplit = 20000;
    // The reserve covers the 8 byte header of the idx1 and four entries, 72 bytes. Only what the
    // index needs beyond that counts towards the split size.
    constexpr std::uint64_t kReserve = 8 + 16 * 4;
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        w->setRiffSplitSize(kSplit);
        w->setIdx1Reserve(kReserve);
        int v;
        ASSERT_EQ(w->addVideoStream(videoInfo(), v), 0);
        const Bytes frame = payload(100, 1);
        // Each frame takes 108 bytes in movi and 16 in the index. After n frames the movi data
        // reaches 2056 + 108n and the index excess is 16n - 64, so the sum first reaches 20000 at
        // n = 146: 17824 + 2272 = 20096. Without the index it would take 167 frames.
        for (int i = 0; i < 400; ++i) ASSERT_EQ(w->writeChunk(0, kWriteKeyFrame, frame.data(), 100), 0);
        ASSERT_EQ(w->close(), 0);
    }
    const Bytes b = readWholeFile(path);
    auto top = chunksIn(b, 0, b.size());
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[1].type, "AVIX");
    Layout l = parse(path);
    ASSERT_TRUE(l.ok);
    const std::size_t n = l.movi.size();
    // One entry for each frame of the first part, so n can stand for both numbers below.
    ASSERT_EQ(indexEntries(l).size(), n);
    // The movi data alone had not reached the split size...
    const std::size_t sizePos = 4;
    EXPECT_LT(l.movi.back().end() - sizePos, kSplit);
    // ...but with the idx1 beyond its reserve it had, one frame earlier not.
    auto excess = [&](std::size_t entries) { return 8 + 16 * entries - kReserve; };
    // Together with the next check this pins the split to one exact frame: 20096 is reached with
    // 146 frames, but only 19972 with 145.
    EXPECT_GE(l.movi.back().end() - sizePos + excess(n), kSplit);
    EXPECT_LT(l.movi[n - 2].end() - sizePos + excess(n - 1), kSplit);
    // The first part ends with its idx1 and its size is exact.
    EXPECT_EQ(top[0].end(), l.idx1.end());
    EXPECT_EQ(top[0].size, l.idx1.end() - 8);
    // Later parts are split by their size alone.
    auto avix = children(b, top[1]);
    // An AVIX part holds no idx1, so no index excess has to be added to its size.
    ASSERT_EQ(ids(avix), (std::vector<std::string>{"LIST:movi"}));
}

// --- write failures -------------------------------------------------------------------

TEST_F(AviWriterTest, FullDeviceIsReported)
{
    // Update mode, so the device node is opened in place and never removed.
    auto w = createWriter("/dev/full", true);
    // On Linux /dev/full can be opened, but each write to it fails for lack of space. The errors
    // therefore have to come from writing and not from createWriter().
    ASSERT_TRUE(w);
    int n;
    ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
    console().beginCapture();
    // The first chunk also brings out the header block, and the failure has to be returned by this
    // very call, not only by close().
    EXPECT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 1);
    EXPECT_EQ(w->writeChunk(0, kWriteKeyFrame, "abcd", 4), 1);
    EXPECT_TRUE(w->failed());
    // close() reports the earlier failure again, so a caller who checks only its result still
    // learns of it.
    EXPECT_EQ(w->close(), 1);
    std::string out = console().endCapture();
    EXPECT_NE(out.find("file_write error requested : "), std::string::npos);
}

// Lowers the file size limit of the process for one scope; writes beyond it
// fail with EFBIG instead of raising a signal.
class FileSizeLimit {
public:
    // The limit applies to the whole process, so any other file written within the scope is bound
    // by it too.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process, so the signal has to be ignored before
        // the limit is lowered.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit changes. An unprivileged process may raise that again up to the hard
        // limit; a lowered hard limit could not be restored.
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Undoes the steps in reverse: the limit goes back up first, so no write can meet the low
    // limit with the old signal action in force.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // Tells whether the limit was really lowered; without that the test would wait for a failure
    // that never comes.
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(AviWriterTest, DiskFullMidStreamIsReportedAndLeavesAnUnfinishedFile)
{
    const Bytes frame = payload(10000, 3);
    int firstFailure = -1;
    int closeResult = -1;
    std::string out;
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        int n;
        ASSERT_EQ(w->addVideoStream(videoInfo(), n), 0);
        console().beginCapture();
        {
            // The header area and six frames of 10008 bytes end at 62108, and a seventh would end
            // at 72116, beyond the 65536 allowed. The 20 rounds are more than enough to run into
            // the limit.
            FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.ok());
            for (int i = 0; i < 20 && firstFailure < 0; ++i)
                if (w->writeChunk(0, kWriteKeyFrame, frame.data(), 10000) != 0) firstFailure = i;
            // The failure is permanent: even a chunk of ten bytes is refused afterwards.
            EXPECT_EQ(w->writeChunk(0, 0, frame.data(), 10), 1); // stays failed
            // Closed while the limit still holds, and the writer must not finish the file after an
            // earlier failure.
            closeResult = w->close();
        }
        out = console().endCapture();
    }
    // Greater than 0: the header and the first frame got through, so the failure happened in
    // mid-stream and not at the start.
    EXPECT_GT(firstFailure, 0);
    EXPECT_EQ(closeResult, 1);
    EXPECT_NE(out.find("file_write error requested : "), std::string::npos);
    // The file was not finished: the RIFF size is still the placeholder and
    // there is no index, so it cannot pass for a complete file.
    const Bytes b = readWholeFile(path);
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(getLE32(&b[4]), 0xFFFFFFFFu);
    const std::string text(b.begin(), b.end());
    // The frame data cannot contain this text by chance: neighbouring payload bytes differ by 7
    // modulo 256, while "i" and "d" do not.
    EXPECT_EQ(text.find("idx1"), std::string::npos);
}

// --- read-back through the reader ------------------------------------------------------

// What the reader must hand back for one written chunk.
struct WrittenChunk {
    int stream;
    // One of the kChunk constants that the reader reports, not one of the writer's flags.
    int type;
    Bytes data;
    bool keyFrame;
};

TEST_F(AviWriterTest, WrittenFileReadsBackThroughTheReader)
{
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed ids" : "plain ids");
        VideoStreamInfo v = videoInfo();
        v.strdPresent = true;
        v.strdValue = 7;
        // 33 bytes, an odd length. The reader must return exactly these, so it has to go by the
        // data length stored in the chunk and not by a padded size.
        v.strdData = payload(33, 1);
        AudioStreamInfo a = audioInfo();
        a.name = "Deutsch";
        SubtitleStreamInfo t = subtitleInfo();
        const Bytes meta = payload(9, 2);

        std::vector<WrittenChunk> written;
        int frames = 0;
        {
            auto w = createWriter(path, false);
            ASSERT_TRUE(w);
            // Small enough for the roughly 1000 bytes per round to fill several parts, so reading
            // back has to cross from one part into the next.
            w->setRiffSplitSize(6000); // several AVIX parts
            w->setReversedIds(reversed);
            int n;
            ASSERT_EQ(w->addVideoStream(v, n), 0);
            ASSERT_EQ(w->addAudioStream(a, n), 0);
            ASSERT_EQ(w->addSubtitleStream(t, n), 0);
            ASSERT_EQ(w->setMetadata(meta.data(), meta.size()), 0);
            // Writes one chunk and records what the reader should return for it. An ASSERT in here
            // leaves only the lambda, so after a failed write nothing is recorded but the loop
            // goes on. The data may be moved because writeChunk() has already returned.
            auto put = [&](int stream, unsigned flags, int type, Bytes data) {
                ASSERT_EQ(w->writeChunk(stream, flags, data.data(), static_cast<std::uint32_t>(data.size())), 0);
                written.push_back({stream, type, std::move(data), (flags & kWriteKeyFrame) != 0});
            };
            // Yields 40 video and 40 audio chunks, 5 protection chunks (i = 0, 8, 16, 24, 32) and
            // 3 subtitles (i = 5, 18, 31), 88 in total. Odd and even sizes alternate, so pad bytes
            // have to be skipped on the way back.
            for (int i = 0; i < 40; ++i) {
                if (i % 8 == 0) put(0, kWriteProtection, kChunkProtection, payload(17, static_cast<std::uint8_t>(i)));
                put(0, i % 8 == 0 ? kWriteKeyFrame : 0u, kChunkVideo, payload(700 + i, static_cast<std::uint8_t>(i)));
                ++frames;
                put(1, kWriteKeyFrame, kChunkAudio, payload(251 + (i % 2), static_cast<std::uint8_t>(i + 100)));
                if (i % 13 == 5) put(2, kWriteKeyFrame, kChunkSubtitle, payload(41, static_cast<std::uint8_t>(i)));
            }
            ASSERT_EQ(w->close(), 0);
        }

        auto r = AviParseState::openAvi(path, true);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->streamCounts().total, 3);
        EXPECT_EQ(r->streamCounts().videoWithStrd, 1);
        EXPECT_EQ(r->streamKind(0), kStreamVideo);
        EXPECT_EQ(r->streamKind(1), kStreamAudio);
        // The subtitle stream comes back as one, although its header carries the video type.
        EXPECT_EQ(r->streamKind(2), kStreamSubtitle);
        EXPECT_EQ(r->odmlTotalFrames(), static_cast<std::uint32_t>(frames));
        EXPECT_GT(r->mainHeader().totalFrames, 0u);
        // Fewer than all frames, since the main header covers the first part only. This also
        // proves that the file was split.
        EXPECT_LT(r->mainHeader().totalFrames, static_cast<std::uint32_t>(frames));

        VideoStreamInfo rv;
        std::uint32_t videoLength = 0;
        ASSERT_EQ(r->videoInfo(0, rv, &videoLength), 0);
        EXPECT_EQ(videoLength, static_cast<std::uint32_t>(frames));
        EXPECT_EQ(rv.rate, v.rate);
        EXPECT_EQ(rv.scale, v.scale);
        EXPECT_EQ(rv.width, v.width);
        EXPECT_EQ(rv.height, v.height);
        // The names come back as they were written, after the renaming, and not as they were
        // passed in.
        EXPECT_STREQ(rv.handler, "kova");
        EXPECT_STREQ(rv.compression, "KV50");
        EXPECT_TRUE(rv.strdPresent);
        EXPECT_EQ(rv.strdValue, 7u);
        EXPECT_EQ(rv.strdData, v.strdData);
        EXPECT_EQ(rv.quality, v.quality);
        EXPECT_EQ(rv.name, "Video");

        AudioStreamInfo ra;
        ASSERT_EQ(r->audioInfo(1, ra), 0);
        EXPECT_EQ(ra.initialFrames, a.initialFrames);
        EXPECT_EQ(ra.scale, a.scale);
        EXPECT_EQ(ra.rate, a.rate);
        EXPECT_EQ(ra.start, a.start);
        EXPECT_EQ(ra.sampleSize, a.sampleSize);
        EXPECT_EQ(ra.format.formatTag, a.format.formatTag);
        EXPECT_EQ(ra.format.avgBytesPerSec, a.format.avgBytesPerSec);
        EXPECT_EQ(ra.format.extraSize, 12);
        EXPECT_EQ(Bytes(ra.format.extra, ra.format.extra + 12), Bytes(a.format.extra, a.format.extra + 12));
        EXPECT_EQ(ra.name, "Deutsch");

        SubtitleStreamInfo rt;
        ASSERT_EQ(r->subtitleInfo(2, rt), 0);
        EXPECT_EQ(rt.width, t.width);
        EXPECT_EQ(rt.height, t.height);
        EXPECT_STREQ(rt.compression, "KVSB");

        ASSERT_TRUE(r->hasMetadataChunk());
        Bytes paddedMeta = meta;
        // The metadata chunk stores its size rounded up, so the pad byte comes back as data: 9
        // bytes in, 10 out.
        paddedMeta.push_back(0);
        EXPECT_EQ(r->metadataChunk(), paddedMeta);

        // The idx1 of the first part describes its chunks (read before the
        // chunks: the reader closes the file at the end).
        const std::uint32_t entries = r->idx1EntryCount();
        EXPECT_GT(entries, 0u);
        EXPECT_LT(entries, written.size());
        // The first part holds the front of the written sequence, one entry per chunk, so entry n
        // belongs to written[n].
        for (std::uint32_t n = 0; n < entries; ++n) {
            Idx1Entry e;
            ASSERT_EQ(r->idx1Entry(n, e), 0);
            EXPECT_EQ(e.streamNumber, written[n].stream);
            EXPECT_EQ(e.chunkType, written[n].type);
            EXPECT_EQ(e.keyFrame, written[n].keyFrame);
            // The index holds the size without the pad byte, such as 17 for a protection chunk.
            EXPECT_EQ(e.size, written[n].data.size());
        }

        // Every chunk comes back in order, across the AVIX parts.
        std::vector<std::uint8_t> buffer(4096);
        std::size_t i = 0;
        for (;; ++i) {
            int type = 0, stream = -1;
            std::uint32_t got = 0;
            Result res = r->readNextChunk(buffer.data(), buffer.size(), type, stream, got);
            if (res == KOVAMUX_ENDFILE) break;
            ASSERT_EQ(res, KOVAMUX_SUCCESS) << "chunk " << i;
            // Guards the accesses to written[i] below in case the reader returns more chunks than
            // were written.
            ASSERT_LT(i, written.size());
            EXPECT_EQ(stream, written[i].stream) << "chunk " << i;
            EXPECT_EQ(type, written[i].type) << "chunk " << i;
            // got is the size without padding, so an odd chunk must come back without its extra
            // zero.
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + got), written[i].data) << "chunk " << i;
        }
        // The loop also ends when the reader stops too early; only this count shows that nothing
        // is missing at the end.
        EXPECT_EQ(i, written.size());
    }
}

} // namespace
