// The RIFF layer: chunk ids, integer routines, chunk writers, header records
// and the chunk cursor.
#include "avi/ByteOrder.h"
#include "avi/ChunkCursor.h"
#include "avi/FileUtil.h"
#include "avi/FourCC.h"
#include "avi/HeaderRecords.h"
#include "avi/IoBuffer.h"
#include "avi/RiffFile.h"
#include "core/Console.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kova;
using kova::test::readWholeFile;
using kova::test::ScratchDir;

namespace {

struct ChunkIdCase {
    const char* id;
    bool reversedAllowed;
    int stream;
    int type;
};

TEST(ChunkIds, StreamNumberAndTypeFromIds)
{
    const ChunkIdCase cases[] = {
        {"01wb", false, 1, kChunkAudio},      {"ix03", false, 3, kChunkIndex},    {"bw10", true, 1, kChunkAudio},
        {"bw10", false, -1, kChunkNone},      {"00dc", false, 0, kChunkVideo},    {"02db", false, 2, kChunkVideoRaw},
        {"00dd", false, 0, kChunkProtection}, {"07sb", false, 7, kChunkSubtitle}, {"03ix", false, 3, kChunkIndex},
        {"JUNK", true, -1, kChunkNone},       {"cd00", true, 0, kChunkVideo},     {"x1wb", false, -1, kChunkAudio},
    };
    for (const auto& c : cases) {
        FourCC id = makeFourCC(c.id[0], c.id[1], c.id[2], c.id[3]);
        EXPECT_EQ(streamNumberOf(id, c.reversedAllowed), c.stream) << c.id;
        EXPECT_EQ(chunkTypeOf(id, c.reversedAllowed), c.type) << c.id;
    }
}

TEST(ChunkIds, MakeChunkId)
{
    EXPECT_EQ(fourccToString(makeChunkId(2, kChunkVideo, false)), "02dc");
    EXPECT_EQ(fourccToString(makeChunkId(2, kChunkVideo, true)), "cd20");
    EXPECT_EQ(fourccToString(makeChunkId(11, kChunkSubtitle, false)), "11sb");
    EXPECT_EQ(makeChunkId(1, 0, false), 0u);
    EXPECT_EQ(makeChunkId(1, 7, false), 0u);
}

TEST(ChunkIds, FourCCComparisonIgnoresCase)
{
    EXPECT_TRUE(fourccEqualNoCase(fcc("avih"), fcc("AVIH")));
    EXPECT_TRUE(fourccEqualNoCase(fcc("avih"), fcc("AvIh")));
    EXPECT_FALSE(fourccEqualNoCase(fcc("avih"), fcc("avie")));
    // Only ASCII letters fold: '@' (0x40) is not '`' (0x60).
    EXPECT_FALSE(fourccEqualNoCase(fcc("a@ih"), fcc("a`ih")));
}

class RiffFileTest : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.file("t.bin");
};

TEST_F(RiffFileTest, IntegerRoutinesAreLittleEndianAndAccumulateErrors)
{
    {
        auto f = RiffFile::open(path, OpenMode::WriteNew);
        ASSERT_TRUE(f);
        int err = 0;
        err |= writeU32(*f, 0x11223344u);
        err |= writeU16(*f, 0xAABBu);
        err |= writeU8(*f, 0x7F);
        err |= writeU64(*f, 0x0102030405060708ull);
        err |= writeFourCC(*f, fcc("RIFF"));
        EXPECT_EQ(err, 0);
    }
    auto bytes = readWholeFile(path);
    const std::vector<std::uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0xBB, 0xAA, 0x7F, 8,   7,  6,
                                                5,    4,    3,    2,    1,    'R',  'I',  'F', 'F'};
    EXPECT_EQ(bytes, expected);

    auto f = RiffFile::open(path, OpenMode::Read);
    ASSERT_TRUE(f);
    std::uint32_t v32 = 0;
    std::uint16_t v16 = 0;
    std::uint8_t v8 = 0;
    EXPECT_EQ(readU32(*f, v32), 0);
    EXPECT_EQ(v32, 0x11223344u);
    EXPECT_EQ(readU16(*f, v16), 0);
    EXPECT_EQ(v16, 0xAABB);
    EXPECT_EQ(readU8(*f, v8), 0);
    EXPECT_EQ(f->seek(0, 2), 0);
    v32 = 0xDEADBEEF;
    EXPECT_EQ(readU32(*f, v32), 1); // at the end: fails...
    EXPECT_EQ(v32, 0xDEADBEEFu);    // ...and leaves the destination alone
    EXPECT_EQ(f->seek(0, 3), 1);    // unknown origin
    f->close();
    char b;
    EXPECT_EQ(f->read(&b, 1), -1);
}

TEST_F(RiffFileTest, OpenModes)
{
    console().beginCapture();
    EXPECT_FALSE(RiffFile::open(dir.file("missing"), OpenMode::Read));
    EXPECT_EQ(console().endCapture(), "Failed to open file: " + dir.file("missing") + "\n");

    kova::test::writeWholeFile(path, {1, 2, 3});
    {
        auto f = RiffFile::open(path, OpenMode::Update); // positioned at the end
        ASSERT_TRUE(f);
        EXPECT_EQ(f->tell(), 3);
        EXPECT_EQ(writeU8(*f, 4), 0);
    }
    EXPECT_EQ(readWholeFile(path), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    {
        auto f = RiffFile::open(path, OpenMode::WriteNew); // starts empty
        ASSERT_TRUE(f);
        EXPECT_EQ(f->size(), 0);
    }
}

// The same writes, seeks and in-place patches on a buffered and an
// unbuffered file give the same bytes and the same positions along the way.
// The buffer is tiny so every path is taken: gathering, overflowing into a
// write, doubling, writes larger than the whole buffer, and patches of bytes
// that are still gathered or already written.
TEST_F(RiffFileTest, WriteBufferGivesTheBytesOfDirectWrites)
{
    const std::string plainPath = dir.file("plain.bin");
    auto plain = RiffFile::open(plainPath, OpenMode::WriteNew);
    auto buffered = RiffFile::open(path, OpenMode::WriteNew);
    ASSERT_TRUE(plain && buffered);
    buffered->setWriteBuffer(256); // starts at 8 bytes and doubles up to 256

    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    auto shared = std::make_shared<std::vector<std::uint8_t>>(data.rbegin(), data.rend());
    const std::shared_ptr<const void> owner = shared;
    auto both = [&](auto&& op) {
        const auto a = op(*plain);
        const auto b = op(*buffered);
        EXPECT_EQ(a, b);
        EXPECT_EQ(plain->tell(), buffered->tell());
    };
    std::uint32_t err = 0;
    std::int64_t list = -1;
    both([&](RiffFile& f) { return list = beginList(f, fcc("movi"), err); });
    for (std::size_t size : {1u, 7u, 100u, 200u, 255u, 256u, 600u, 3u}) {
        SCOPED_TRACE(size);
        both([&](RiffFile& f) { return f.write(data.data(), size); });
        const RiffFile::Span spans[3] = {
            {data.data() + 5, size / 2}, {data.data(), 0}, {data.data() + 9, size - size / 2}};
        both([&](RiffFile& f) { return f.writeSpans(spans, 3); });
        // The same with the middle bytes held by reference.
        const RiffFile::Span held[3] = {
            {data.data() + 3, 2}, {shared->data() + 11, size, &owner}, {data.data(), size & 1}};
        both([&](RiffFile& f) { return f.writeSpans(held, 3); });
    }
    // Patches: the list size far behind, a byte just written, then on at the end.
    both([&](RiffFile& f) {
        endChunk(f, list, err);
        return f.tell();
    });
    both([&](RiffFile& f) {
        const std::int64_t end = f.tell();
        int r = f.seek(end - 2, 0);
        r |= writeU8(f, 0xEE);
        r |= f.seek(0, 2);
        return r;
    });
    both([&](RiffFile& f) { return writeU32(f, 0x01020304u); });
    // Reads and the size see the gathered bytes.
    both([&](RiffFile& f) {
        std::uint8_t tail[4] = {};
        f.readAt(f.tell() - 4, tail, 4);
        return getLE32(tail);
    });
    both([&](RiffFile& f) { return f.size(); });
    both([&](RiffFile& f) { return f.write(data.data(), 10); });
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(buffered->flush(), 0);
    EXPECT_EQ(owner.use_count(), 2); // the file lets go of what it wrote out
    plain->close();
    buffered->close();
    EXPECT_EQ(readWholeFile(path), readWholeFile(plainPath));
}

// Bytes held by reference go out in file order between the copied ones,
// however many spans are held, and their owners are let go once written.
TEST_F(RiffFileTest, SpansHeldByReferenceKeepTheirPlaceAndOwner)
{
    auto f = RiffFile::open(path, OpenMode::WriteNew);
    ASSERT_TRUE(f);
    f->setWriteBuffer(1 << 20);
    auto block = std::make_shared<std::vector<std::uint8_t>>(5000);
    for (std::size_t i = 0; i < block->size(); ++i) (*block)[i] = static_cast<std::uint8_t>(i * 13 + 5);
    const std::shared_ptr<const void> owner = block;
    std::vector<std::uint8_t> expected;
    // Far more held spans than one gather write takes, of 0 to 4999 bytes.
    for (std::uint32_t k = 0; k < 3000; ++k) {
        std::uint8_t head[4];
        putLE32(head, k);
        const std::size_t at = (k * 37) % 4000;
        const std::size_t n = (k * 101) % 1000;
        const RiffFile::Span spans[2] = {{head, 4}, {block->data() + at, n, &owner}};
        ASSERT_EQ(f->writeSpans(spans, 2), static_cast<std::int64_t>(4 + n));
        expected.insert(expected.end(), head, head + 4);
        expected.insert(expected.end(), block->begin() + static_cast<std::ptrdiff_t>(at),
                        block->begin() + static_cast<std::ptrdiff_t>(at + n));
        if (k % 997 == 0) {
            EXPECT_EQ(f->tell(), static_cast<std::int64_t>(expected.size()));
        }
    }
    EXPECT_GT(owner.use_count(), 2); // some are still held
    EXPECT_EQ(f->flush(), 0);
    EXPECT_EQ(owner.use_count(), 2);
    f->close();
    EXPECT_EQ(readWholeFile(path), expected);
}

// A write that cannot be handed on fails the file: the failure shows in the
// flush (or the write that overflows the buffer), with the usual message,
// and every later write fails without writing anything.
TEST_F(RiffFileTest, FailedBufferedWriteFailsTheFile)
{
    auto f = RiffFile::open("/dev/full", OpenMode::Update); // in place, never removed
    ASSERT_TRUE(f);
    f->setWriteBuffer(1 << 20);
    console().beginCapture();
    EXPECT_EQ(writeU32(*f, 1), 0); // gathered
    EXPECT_EQ(f->flush(), 1);
    EXPECT_EQ(writeU32(*f, 2), 1);
    EXPECT_EQ(f->flush(), 1);
    const std::string out = console().endCapture();
    // A full disk: the report is a line of its own, ended (the cause follows
    // it in the program's error report).
    EXPECT_NE(out.find("file_write error requested : 4 wrote :0\n"), std::string::npos) << out;

    // An overflowing write reports what could not be written behind it.
    auto g = RiffFile::open("/dev/full", OpenMode::Update);
    ASSERT_TRUE(g);
    g->setWriteBuffer(1 << 20);
    std::vector<std::uint8_t> block(20000, 1); // the buffer starts at 32 KiB
    console().beginCapture();
    EXPECT_EQ(writeBytes(*g, block.data(), block.size()), 0);
    EXPECT_EQ(writeBytes(*g, block.data(), block.size()), 1); // the first block cannot be written
    EXPECT_EQ(g->seek(0, 0), 0);
    EXPECT_EQ(writeU8(*g, 1), 1);
    console().endCapture();

    // Bytes held by reference fail the same way, and their owner is let go.
    auto h = RiffFile::open("/dev/full", OpenMode::Update);
    ASSERT_TRUE(h);
    h->setWriteBuffer(1 << 20);
    const std::shared_ptr<const void> owner = std::make_shared<std::vector<std::uint8_t>>(block);
    const RiffFile::Span spans[2] = {{block.data(), 3}, {block.data(), 9000, &owner}};
    console().beginCapture();
    EXPECT_EQ(h->writeSpans(spans, 2), 9003); // gathered
    EXPECT_EQ(owner.use_count(), 2);
    EXPECT_EQ(h->flush(), 1);
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_EQ(h->writeSpans(spans, 2), 0);
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_NE(console().endCapture().find("file_write error requested : 9003 wrote :0"), std::string::npos);
}

TEST_F(RiffFileTest, ChunkWritersPatchSizesAndAlignJunk)
{
    auto f = RiffFile::open(path, OpenMode::WriteNew);
    ASSERT_TRUE(f);
    std::uint32_t err = 0;
    std::int64_t riff = beginRiff(*f, fcc("AVI "), err);
    std::int64_t list = beginList(*f, fcc("hdrl"), err);
    writeStrn(*f, "abcde", err);  // odd name: size 6, one zero byte
    writeStrn(*f, "abcdef", err); // even name: no pad
    endChunk(*f, list, err);
    writeJunk(*f, 2048, err);
    EXPECT_EQ(f->tell() % 2048, 0);
    endChunk(*f, riff, err);
    EXPECT_EQ(err, 0u);
    f.reset();

    auto b = readWholeFile(path);
    ASSERT_EQ(b.size(), 2048u);
    EXPECT_EQ(riff, 4);
    EXPECT_EQ(getLE32(&b[4]), 2040u);
    EXPECT_EQ(getLE32(&b[16]), 4u + 14 + 14);
    EXPECT_EQ(getLE32(&b[28]), 6u);
    EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 38), std::string("abcde\0", 6));
    EXPECT_EQ(getLE32(&b[42]), 6u);
    EXPECT_EQ(std::string(b.begin() + 46, b.begin() + 52), "abcdef");
    EXPECT_EQ(getLE32(&b[52]), fcc("JUNK"));
    EXPECT_EQ(std::string(b.begin() + 60, b.begin() + 70), "Kova Kova ");
}

TEST_F(RiffFileTest, JunkWritesAFullBlockWhenAlreadyAligned)
{
    auto f = RiffFile::open(path, OpenMode::WriteNew);
    ASSERT_TRUE(f);
    std::vector<std::uint8_t> filler(2040, 0);
    ASSERT_EQ(writeBytes(*f, filler.data(), filler.size()), 0);
    std::uint32_t err = 0;
    writeJunk(*f, 2048, err); // the size field ends exactly at 2048
    EXPECT_EQ(f->tell(), 2048 + 2048);
    f.reset();
    auto b = readWholeFile(path);
    EXPECT_EQ(getLE32(&b[2044]), 2048u);

    err = 1; // a set accumulator writes nothing
    auto g = RiffFile::open(path, OpenMode::WriteNew);
    writeJunk(*g, 2048, err);
    EXPECT_EQ(g->tell(), 0);
    EXPECT_EQ(beginList(*g, fcc("movi"), err), -1);
}

TEST_F(RiffFileTest, HeaderRecordsRoundTrip)
{
    MainHeader avih;
    avih.microSecPerFrame = 40000;
    avih.flags = 0x110;
    avih.totalFrames = 125;
    avih.streams = 2;
    avih.width = 320;
    avih.height = 240;
    StreamHeader strh;
    strh.type = fcc("vids");
    strh.handler = fcc("kova");
    strh.scale = 1;
    strh.rate = 25;
    strh.length = 125;
    strh.quality = 0xFFFFFFFF;
    strh.right = 320;
    strh.bottom = 240;
    BitmapInfoHeader bih;
    bih.width = 320;
    bih.height = 240;
    bih.planes = 1;
    bih.bitCount = 24;
    bih.compression = fcc("KV50");
    WaveFormat odd;
    odd.formatTag = 0x55;
    odd.channels = 2;
    odd.samplesPerSec = 44100;
    odd.avgBytesPerSec = 16000;
    odd.blockAlign = 1152;
    odd.extraSize = 11;
    for (int i = 0; i < 11; ++i) odd.extra[i] = static_cast<std::uint8_t>(i + 1);
    WaveFormat twelve = odd;
    twelve.extraSize = 12;
    StreamData strd;
    strd.value = 7;
    strd.data = {9, 8, 7};

    std::uint32_t err = 0;
    std::int64_t avihSize = 0;
    {
        auto f = RiffFile::open(path, OpenMode::WriteNew);
        avihSize = writeAvih(*f, avih, err);
        writeStrh(*f, strh, err);
        writeVideoStrf(*f, bih, err);
        writeAudioStrf(*f, odd, err);
        writeAudioStrf(*f, twelve, err);
        writeStrd(*f, &strd, err);
        writeStrd(*f, nullptr, err);
        writeStrn(*f, "name", err);
        EXPECT_EQ(err, 0u);
    }
    EXPECT_EQ(avihSize, 4);
    auto b = readWholeFile(path);
    // avih 64 + strh 64 + strf 48 + strf 29+1 pad + strf 30 + strd 8+11+1 pad + strn 12
    ASSERT_EQ(b.size(), 64u + 64 + 48 + 38 + 38 + 20 + 12);
    EXPECT_EQ(getLE32(&b[176 + 4]), 29u);
    EXPECT_EQ(b[176 + 8 + 29], 0);
    EXPECT_EQ(getLE32(&b[214 + 4]), 30u);

    auto f = RiffFile::open(path, OpenMode::Read);
    MainHeader avih2;
    StreamHeader strh2;
    BitmapInfoHeader bih2;
    WaveFormat w1, w2;
    StreamData d2;
    std::string name = "earlier";
    EXPECT_EQ(readAvih(*f, avih2), 0);
    EXPECT_EQ(readStrh(*f, strh2), 0);
    EXPECT_EQ(readVideoStrf(*f, bih2), 0);
    EXPECT_EQ(readAudioStrf(*f, w1), 0);
    EXPECT_EQ(readAudioStrf(*f, w2), 0);
    EXPECT_EQ(readStrd(*f, d2), 0);
    EXPECT_EQ(readStrn(*f, name), 0);
    EXPECT_EQ(avih2.microSecPerFrame, 40000u);
    EXPECT_EQ(avih2.flags, 0x110u);
    EXPECT_EQ(strh2.handler, fcc("kova"));
    EXPECT_EQ(strh2.quality, 0xFFFFFFFFu);
    EXPECT_EQ(strh2.bottom, 240);
    EXPECT_EQ(bih2.compression, fcc("KV50"));
    EXPECT_EQ(w1.extraSize, 11);
    EXPECT_EQ(w1.extra[10], 11);
    EXPECT_EQ(w2.extraSize, 12);
    EXPECT_EQ(d2.value, 7u);
    EXPECT_EQ(d2.data, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(name, "name");
}

// A video strf may carry the decoder's set-up bytes after the 40-byte
// header: any header size from 40 up to the chunk size is read, the bytes
// between 40 and the header size kept; the writer puts them back.
TEST_F(RiffFileTest, VideoStrfSetupBytes)
{
    struct Case {
        std::uint32_t headerSize;
        std::uint32_t chunkSize;
        bool accepted;
    };
    const Case cases[] = {{40, 40, true},  {87, 88, true},  {88, 88, true}, {41, 42, true},
                          {39, 40, false}, {89, 88, false}, {0, 40, false}, {44, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header size " << c.headerSize << " in a chunk of " << c.chunkSize);
        std::vector<std::uint8_t> b(8 + c.chunkSize + 8, 0);
        putLE32(&b[0], fcc("strf"));
        putLE32(&b[4], c.chunkSize);
        putLE32(&b[8], c.headerSize);
        putLE32(&b[8 + 16], fcc("XVID"));
        for (std::uint32_t i = 40; i < c.chunkSize; ++i) b[8 + i] = static_cast<std::uint8_t>(i);
        putLE32(&b[8 + c.chunkSize], fcc("next"));
        kova::test::writeWholeFile(path, b);
        auto f = RiffFile::open(path, OpenMode::Read);
        BitmapInfoHeader h;
        std::vector<std::uint8_t> setup = {1, 2, 3};
        ASSERT_EQ(readVideoStrf(*f, h, &setup), c.accepted ? 0 : 1);
        if (!c.accepted) continue;
        EXPECT_EQ(h.compression, fcc("XVID"));
        ASSERT_EQ(setup.size(), c.headerSize - 40);
        for (std::size_t i = 0; i < setup.size(); ++i) EXPECT_EQ(setup[i], 40 + i);
        EXPECT_EQ(readFourCC(*f, h.compression), 0);
        EXPECT_EQ(h.compression, fcc("next")); // the rest of the chunk was skipped
    }

    // Written back: header size 40 + n, the chunk padded to even inside; a
    // plain 40-byte header without set-up bytes.
    const std::vector<std::uint8_t> vol(47, 0xB0);
    BitmapInfoHeader bih;
    bih.width = 176;
    std::uint32_t err = 0;
    {
        auto f = RiffFile::open(path, OpenMode::WriteNew);
        writeVideoStrf(*f, bih, err, vol);
        writeVideoStrf(*f, bih, err);
    }
    EXPECT_EQ(err, 0u);
    const auto w = kova::test::readWholeFile(path);
    ASSERT_EQ(w.size(), 8u + 88 + 8 + 40);
    EXPECT_EQ(getLE32(&w[4]), 88u);
    EXPECT_EQ(getLE32(&w[8]), 87u);
    EXPECT_TRUE(std::equal(vol.begin(), vol.end(), w.begin() + 48));
    EXPECT_EQ(w[8 + 87], 0);
    EXPECT_EQ(getLE32(&w[96 + 4]), 40u);
    EXPECT_EQ(getLE32(&w[96 + 8]), 40u);
}

TEST_F(RiffFileTest, RecordReadersRefuseBadRecords)
{
    std::vector<std::uint8_t> b(8 + 40, 0);
    // An avih that is too short.
    putLE32(&b[0], fcc("AVIH"));
    putLE32(&b[4], 40);
    kova::test::writeWholeFile(path, b);
    {
        auto f = RiffFile::open(path, OpenMode::Read);
        MainHeader h;
        EXPECT_EQ(readAvih(*f, h), 1);
    }
    // A video strf whose size field disagrees with the header size.
    putLE32(&b[0], fcc("strf"));
    putLE32(&b[8], 44);
    kova::test::writeWholeFile(path, b);
    {
        auto f = RiffFile::open(path, OpenMode::Read);
        BitmapInfoHeader h;
        EXPECT_EQ(readVideoStrf(*f, h), 1);
    }
    // A strd that claims more data than the file holds: refused, nothing allocated.
    std::vector<std::uint8_t> s(16, 0);
    putLE32(&s[0], fcc("strd"));
    putLE32(&s[4], 0xFFFFFFF0u);
    putLE32(&s[12], 0xFFFFFFE0u);
    kova::test::writeWholeFile(path, s);
    {
        auto f = RiffFile::open(path, OpenMode::Read);
        StreamData d;
        EXPECT_EQ(readStrd(*f, d), 1);
    }
    // A strn longer than the file.
    putLE32(&s[0], fcc("strn"));
    kova::test::writeWholeFile(path, s);
    {
        auto f = RiffFile::open(path, OpenMode::Read);
        std::string n = "keep";
        EXPECT_EQ(readStrn(*f, n), 1);
        EXPECT_EQ(n, "keep");
    }
}

TEST_F(RiffFileTest, CursorWalksSubChunksAndChains)
{
    {
        auto f = RiffFile::open(path, OpenMode::WriteNew);
        std::uint32_t err = 0;
        auto riff = beginRiff(*f, fcc("AVI "), err);
        auto list = beginList(*f, fcc("hdrl"), err);
        writeStrn(*f, "abc", err); // odd size, padded
        endChunk(*f, list, err);
        writeStrn(*f, "xy", err);
        endChunk(*f, riff, err);
    }
    auto f = RiffFile::open(path, OpenMode::Read);
    std::unique_ptr<ChunkCursor> none;
    auto top = openCursor(none, *f);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->id, fcc("RIFF"));
    EXPECT_EQ(top->type, fcc("AVI "));
    EXPECT_EQ(top->depth, 1);
    ASSERT_FALSE(atEnd(*top));
    EXPECT_EQ(nextChunkId(*top), fcc("LIST"));
    auto inner = openCursor(top, *f);
    ASSERT_TRUE(inner);
    EXPECT_FALSE(top); // moved into the child
    EXPECT_EQ(inner->depth, 2);
    EXPECT_EQ(inner->type, fcc("hdrl"));
    std::uint32_t size = 0;
    EXPECT_EQ(nextChunkId(*inner, &size), fcc("strn"));
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(atEnd(*inner));
    top = closeCursor(std::move(inner));
    ASSERT_TRUE(top);
    EXPECT_FALSE(atEnd(*top));
    EXPECT_EQ(nextChunkId(*top), fcc("strn"));
    EXPECT_TRUE(atEnd(*top));
    EXPECT_EQ(top->error, 0u);
    EXPECT_EQ(skipToEnd(*top), 0);
    EXPECT_EQ(f->tell(), f->size());
}

TEST(FileUtil, BasicOperations)
{
    ScratchDir dir;
    std::string p = dir.file("a.bin");
    EXPECT_FALSE(fileExists(p));
    EXPECT_EQ(fileSize64(p), -1);
    kova::test::writeWholeFile(p, {1, 2, 3, 4, 5});
    EXPECT_TRUE(fileExists(p));
    EXPECT_FALSE(isDirectory(p));
    EXPECT_EQ(fileSize64(p), 5);
    std::uint8_t b[3] = {};
    EXPECT_EQ(readBlockAt(p, 2, b, 3), 3);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(readBlockAt(p, 4, b, 3), 1);
    EXPECT_TRUE(deleteFile(p));
    EXPECT_FALSE(deleteFile(p));
    std::string d = dir.file("sub");
    EXPECT_TRUE(createDirectory(d));
    EXPECT_TRUE(createDirectory(d));
    EXPECT_TRUE(isDirectory(d));
    EXPECT_FALSE(createDirectory(dir.file("no/such/level")));
}

} // namespace

// Buffers for large reads and writes: usable end to end,
// and from 2 MiB on placed at a 2 MiB boundary (the condition for huge pages).
TEST(IoBufferTest, SizesAlignmentAndMoves)
{
    constexpr std::size_t kHuge = 2u << 20;
    for (std::size_t size : {std::size_t{2}, std::size_t{4096}, std::size_t{5000}, kHuge, 3 * kHuge + 1}) {
        SCOPED_TRACE(size);
        IoBuffer b(size);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.size(), size);
        b.data()[0] = 1;
        b.data()[size - 1] = 2;
        if (size >= kHuge) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % kHuge, 0u);
        }

        IoBuffer moved(std::move(b));
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(b.size(), 0u);
        ASSERT_EQ(moved.size(), size);
        EXPECT_EQ(moved.data()[size - 1], 2);
        IoBuffer other(16);
        other = std::move(moved);
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(other.data()[0], 1);
    }
    EXPECT_TRUE(IoBuffer(0).empty());
}
