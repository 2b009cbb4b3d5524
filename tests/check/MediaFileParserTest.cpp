/*
 * Builds small RIFF files in memory, writes them to a scratch directory and checks what
 * MediaFileParser makes of them. The usual path is RiffBuilder bytes, then parseBytes, which
 * creates and parses the file, then checks on the node tree, the message texts and the return
 * code. The order matters when building: begin and end calls nest like the lists they delimit, and
 * deliberate damage to the bytes is done after the last end. Two tests skip the parse: one calls
 * create directly on missing or empty input, the other passes bare ids to isMediaChunkId.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace kova;
using kova::test::RiffBuilder;

namespace {

// Returns the parser instead of asserting here, because gtest's ASSERT macros need a function
// returning void. Callers must check the pointer before using it.
std::unique_ptr<MediaFileParser> parseBytes(const test::ScratchDir& dir, const std::vector<std::uint8_t>& bytes,
                                            int& rc)
{
    const std::string path = dir.file("f.avi");
    test::writeWholeFile(path, bytes);
    auto file = MediaFileParser::create(path);
    // -99 marks a parser that create did not return, which keeps that case apart from the 0 and -1
    // results the tests expect from parse.
    rc = file ? file->parse() : -99;
    return file;
}

// Copies the texts in message order, so one vector comparison catches a missing, extra or
// reordered line.
std::vector<std::string> texts(const MediaFileParser& f)
{
    std::vector<std::string> out;
    for (const ParseMessage* m : f.allMessages()) out.push_back(m->text);
    return out;
}

// Compares whole texts, not substrings: the offsets and sizes inside a message have to match
// exactly.
bool hasText(const MediaFileParser& f, const std::string& text)
{
    for (const ParseMessage* m : f.allMessages())
        if (m->text == text) return true;
    return false;
}

// The parentheses pick the count-and-value constructor; braces would ask for an initializer list
// instead.
std::vector<std::uint8_t> zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

} // namespace

// Reported offsets point just past the 8-byte id and size header, so the RIFF at byte 0 shows 8.
// For a list, that is where its four-character type sits, and the type counts towards the size:
// odml is 4 + 8 + 8 = 20.
TEST(MediaFileParser, PlainAviGivesEveryStructureLine)
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    const auto hdrl = b.begin("LIST", "hdrl");
    b.chunk("avih", zeros(56));
    const auto strl = b.begin("LIST", "strl");
    b.chunk("strh", zeros(56));
    b.chunk("strf", zeros(40));
    b.chunk("strd", zeros(4));
    b.chunk("strn", std::string("Video - en-US;01"));
    b.end(strl);
    const auto odml = b.begin("LIST", "odml");
    b.chunk("dmlh", zeros(8));
    b.end(odml);
    b.end(hdrl);
    b.chunk("JUNK", zeros(10));
    const auto movi = b.begin("LIST", "movi");
    // Three payload bytes plus one pad byte make movi 4 + 8 + 3 + 1 = 16 bytes long. The chunk
    // itself gets neither a message nor a node, as the expected texts and the empty child list
    // below confirm.
    b.chunk("00dc", zeros(3));
    b.end(movi);
    b.chunk("idx1", zeros(16));
    b.end(riff);

    test::ScratchDir dir;
    int rc = 0;
    auto f = parseBytes(dir, b.bytes, rc);
    ASSERT_TRUE(f);
    EXPECT_EQ(rc, 0);
    const std::vector<std::string> expected = {
        "File Opened: " + dir.file("f.avi") + "    Size - " + std::to_string(b.bytes.size()),
        "Title Riff - Type:AVI  Offset: 0x8(8)   Size: 0x14e(334)",
        "Header List Chunk - Tag: hdrl  Offset: 0x14(20)  Size: 0x100(256)",
        "AVI Header - Tag: avih  Offset: 0x20(32)  Size: 0x38(56)",
        "Stream List Chunk - Tag: strl  Offset: 0x60(96)  Size: 0x98(152)",
        "Stream Header - Tag: strh  Offset: 0x6c(108)  Size: 0x38(56)",
        "Stream Format Header - Tag: strf  Offset: 0xac(172)  Size: 0x28(40)",
        "Stream Data Header - Tag: strd  Offset: 0xdc(220)  Size: 0x4(4)",
        "Stream Name Header - Tag: strn  Offset: 0xe8(232)  Size: 0x10(16)",
        "ODML List Chunk - Tag: odml  Offset: 0x100(256)  Size: 0x14(20)",
        "DML Header- Tag: dmlh  Offset: 0x10c(268)  Size: 0x8(8)",
        "Junk Chunk - Offset: 0x11c(284) Size: 0xa(10)",
        "Movi List Chunk - Tag: movi  Offset: 0x12e(302)  Size: 0x10(16)",
        "Index Chunk - FourCC:idx1  Offset: 0x146(326)   Length: 0x10(16)",
    };
    EXPECT_EQ(texts(*f), expected);
    // The size assertions come before the indexing, so a wrong tree ends the test instead of
    // reading past the vector.
    ASSERT_EQ(f->children().size(), 1u);
    const ChunkNode& seg = *f->children()[0];
    EXPECT_EQ(seg.kind(), ChunkKind::TitleSegment);
    ASSERT_EQ(seg.children().size(), 4u);
    EXPECT_EQ(seg.children()[0]->kind(), ChunkKind::HeaderList);
    EXPECT_EQ(seg.children()[1]->kind(), ChunkKind::Junk);
    EXPECT_EQ(seg.children()[2]->kind(), ChunkKind::MoviList);
    EXPECT_EQ(seg.children()[3]->kind(), ChunkKind::Index);
    EXPECT_TRUE(seg.children()[2]->children().empty());

    std::vector<const ChunkNode*> found;
    // collectByKind appends to the vector and returns only the count of this call: 1 and 1 here,
    // while found grows to 2.
    EXPECT_EQ(f->collectByKind(ChunkKind::StreamHeader, found), 1);
    EXPECT_EQ(f->collectByKind(ChunkKind::Junk, found), 1);
    ASSERT_EQ(found.size(), 2u);
    // The strh payload covers bytes 108 to 163. The range 110 to 113 lies inside it, but 160 to
    // 167 runs over the end and finds nothing.
    const ChunkNode* strh = f->findContaining(ChunkKind::StreamHeader, 110, 4);
    ASSERT_NE(strh, nullptr);
    EXPECT_EQ(strh->dataOffset(), 108u);
    EXPECT_EQ(f->findContaining(ChunkKind::StreamHeader, 160, 8), nullptr); // past its end
    EXPECT_EQ(f->findContaining(ChunkKind::StreamList, 108, 4)->tag(), "strl");
}

// Unusual input that must still parse with result 0 and without a message of error status, as the
// loop at the end checks.
TEST(MediaFileParser, AcceptedVariantsAndOddSizes)
{
    RiffBuilder b;
    b.chunk("JUNK", zeros(4)); // top level: accepted with a warning
    const auto riff = b.begin("RIFF", "AVI ");
    const auto hdrl = b.begin("LIST", "hdrl");
    const auto strl = b.begin("LIST", "strl");
    b.chunk("strn", std::string("abc"), false); // odd, no pad: the next chunk follows directly
    // Mixed case still counts as junk. The id starts right after the three bytes of strn, so a
    // parser that always skipped to an even offset would misread it.
    b.chunk("jUnK", zeros(2));
    b.end(strl);
    b.end(hdrl);
    const auto other = b.begin("LIST", "abcd");
    b.chunk("xxxx", zeros(2));
    b.end(other);
    // The swapped spelling is accepted as an index too, and the node keeps the tag as found in the
    // file.
    b.chunk("1idx", zeros(16));
    b.end(riff);
    const auto menu = b.begin("RIFF", "MENU");
    const auto kmnu = b.begin("LIST", "KMNU");
    b.chunk("MENU", zeros(5)); // odd: the list continues at the next even offset
    b.chunk("JUNK", zeros(2));
    b.end(kmnu);
    b.end(menu);

    test::ScratchDir dir;
    int rc = 0;
    auto f = parseBytes(dir, b.bytes, rc);
    ASSERT_TRUE(f);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(f->children().size(), 3u);
    EXPECT_EQ(f->children()[0]->kind(), ChunkKind::Junk);
    EXPECT_TRUE(hasText(*f, "Warning: Junk Chunk detected at top most file level"));

    const ChunkNode& seg = *f->children()[1];
    const ChunkNode& list = *seg.children()[0]->children()[0];
    ASSERT_EQ(list.children().size(), 2u);
    EXPECT_EQ(list.children()[0]->kind(), ChunkKind::StreamName);
    EXPECT_EQ(list.children()[1]->kind(), ChunkKind::Junk);
    ASSERT_EQ(seg.children().size(), 3u);
    EXPECT_EQ(seg.children()[1]->kind(), ChunkKind::Unknown);
    EXPECT_EQ(seg.children()[1]->tag(), "abcd");
    EXPECT_EQ(seg.children()[2]->kind(), ChunkKind::Index);
    EXPECT_EQ(seg.children()[2]->tag(), "1idx");
    // The offset is taken from the node, so the check below ties the message to the node's own
    // position. The size is fixed: 4 for the type, 8 for the inner header and 2 bytes of data give
    // 14.
    const std::uint64_t abcdAt = seg.children()[1]->dataOffset();
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Unrecognized List Chunk Encountered - Tag:abcd Offset: 0x%llx(%llu)   Size: 0xe(14)",
                  static_cast<unsigned long long>(abcdAt), static_cast<unsigned long long>(abcdAt));
    EXPECT_TRUE(hasText(*f, expected));

    const ChunkNode& menuList = *f->children()[2]->children()[0];
    EXPECT_EQ(menuList.kind(), ChunkKind::MenuList);
    ASSERT_EQ(menuList.children().size(), 2u);
    EXPECT_EQ(menuList.children()[0]->kind(), ChunkKind::MenuChunk);
    EXPECT_EQ(menuList.children()[1]->kind(), ChunkKind::Junk);
    for (const ParseMessage* m : f->allMessages()) EXPECT_NE(m->status, kStatusError) << m->text;
}

// Unknown ids do not stop the parse: the result stays 0 and later chunks are still reached. The
// wording differs with the level at which the stray item sits, whether file, RIFF, header list or
// stream list.
TEST(MediaFileParser, UnexpectedItemsAreNodesWithTheirMessages)
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    b.chunk("zzzz", zeros(2));
    const auto hdrl = b.begin("LIST", "hdrl");
    b.chunk("qqqq", zeros(2));
    const auto strl = b.begin("LIST", "strl");
    b.chunk("wxyz", zeros(2));
    b.end(strl);
    b.end(hdrl);
    b.end(riff);
    b.chunk("abcd", zeros(2));
    const auto avix = b.begin("RIFF", "AVIX");
    b.end(avix);

    test::ScratchDir dir;
    int rc = 0;
    auto f = parseBytes(dir, b.bytes, rc);
    ASSERT_TRUE(f);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(hasText(*f, "Unexpected Item encountered in Riff - Tag:zzzz  Offset: 0x14(20)  Size: 0x2(2)"));
    EXPECT_TRUE(hasText(*f, "Unexpected Chunk encountered - Tag: qqqq  Offset: 0x2a(42)  Size: 0x2(2)"));
    EXPECT_TRUE(hasText(*f, "Unexpected Item encountered in header list - Tag:wxyz  Offset: 0x40(64)  Size: 0x2(2)"));
    EXPECT_TRUE(hasText(*f, "Unexpected Item encountered in KMF File - Tag:abcd  Offset: 0x4a(74)  Size: 0x2(2)"));
    EXPECT_TRUE(hasText(*f, "Unrecognized Riff Chunk Encountered - Tag:AVIX Offset: 0x54(84)   Size: 0x4(4)"));
    ASSERT_EQ(f->children().size(), 3u);
    // The stray abcd chunk sits between the two RIFFs and carries the error status on its own
    // node, although parse returned 0.
    EXPECT_EQ(f->children()[1]->status(), kStatusError);
}

TEST(MediaFileParser, ChildrenLargerThanTheirParentAreReported)
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    const auto hdrl = b.begin("LIST", "hdrl");
    b.chunk("avih", zeros(56));
    b.end(hdrl);
    b.end(riff);
    // Byte 16 is the size field of hdrl: 12 bytes of RIFF header and type, then the 4-byte LIST
    // id. The 68 is made of 4 for the type, 8 for the avih header and 56 for its data. The
    // mismatch is reported, yet parse still returns 0.
    putLE32(b.bytes.data() + 16, 20); // hdrl claims 20 bytes, its avih needs 68

    test::ScratchDir dir;
    int rc = 0;
    auto f = parseBytes(dir, b.bytes, rc);
    ASSERT_TRUE(f);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(
        hasText(*f, "Size of parent chunk hdrl : 0x14(20) is less than the total size of it's children: 0x44(68)"));
}

TEST(MediaFileParser, TruncatedFileEndsWithReadFailed)
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    const auto hdrl = b.begin("LIST", "hdrl");
    b.chunk("avih", zeros(56));
    b.end(hdrl);
    b.chunk("JUNK", zeros(64));
    b.end(riff);
    // The full file is 160 bytes, so 120 remain. The junk header at 88 survives, but only 24 of
    // its 64 data bytes do.
    b.bytes.resize(b.bytes.size() - 40); // cut inside the junk chunk; the RIFF size still claims it

    test::ScratchDir dir;
    int rc = 0;
    auto f = parseBytes(dir, b.bytes, rc);
    ASSERT_TRUE(f);
    EXPECT_EQ(rc, -1);
    bool found = false;
    // Matches only the start of the text, since rfind with position 0 can succeed nowhere but at
    // the beginning. The offset that follows is left open.
    for (const ParseMessage* m : f->allMessages()) found = found || m->text.rfind("Read Failed at Offset: 0x", 0) == 0;
    EXPECT_TRUE(found);
}

// Both cases fail in create, before there is an object to call parse on.
TEST(MediaFileParser, MissingOrEmptyFileGivesNoRoot)
{
    test::ScratchDir dir;
    EXPECT_EQ(MediaFileParser::create(dir.file("none.avi")), nullptr);
    test::writeWholeFile(dir.file("empty.avi"), {});
    EXPECT_EQ(MediaFileParser::create(dir.file("empty.avi")), nullptr);
}

// The two digits may come before or after the letters, but case matters: 00dc passes and 00DC does
// not.
TEST(MediaFileParser, MediaChunkIds)
{
    for (const char* id : {"00dc", "01wb", "02sb", "00dd", "dc00", "wb01", "sb02", "dd00"})
        EXPECT_TRUE(isMediaChunkId(id)) << id;
    for (const char* id : {"ix00", "JUNK", "00db", "LIST", "rec ", "00DC"}) EXPECT_FALSE(isMediaChunkId(id)) << id;
}

TEST(MediaFileParser, RecordReaders)
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    const auto hdrl = b.begin("LIST", "hdrl");
    std::vector<std::uint8_t> avih(56, 0);
    putLE32(avih.data() + 16, 150); // total frames
    putLE32(avih.data() + 24, 3);   // streams
    b.chunk("avih", avih);
    const auto strl = b.begin("LIST", "strl");
    // 18 bytes of fixed fields plus the 12 extra bytes announced at offset 16 give 30. Marking
    // bytes 18 and 29 checks both ends of the extra data, extra[0] and extra[11].
    std::vector<std::uint8_t> wave(30, 0);
    putLE16(wave.data(), 0x55);
    putLE32(wave.data() + 4, 44100);
    putLE16(wave.data() + 12, 1152);
    putLE16(wave.data() + 16, 12);
    wave[18] = 1;
    wave[29] = 9;
    b.chunk("strf", wave);
    b.chunk("strn", std::string("Audio - en-US;02"));
    b.end(strl);
    b.end(hdrl);
    b.end(riff);

    test::ScratchDir dir;
    int rc = 0;
    auto f = parseBytes(dir, b.bytes, rc);
    ASSERT_TRUE(f);
    std::vector<const ChunkNode*> n;
    // The three calls append to one vector, so their order fixes the indices used below: header,
    // format, name.
    f->collectByKind(ChunkKind::MainHeader, n);
    f->collectByKind(ChunkKind::StreamFormat, n);
    f->collectByKind(ChunkKind::StreamName, n);
    ASSERT_EQ(n.size(), 3u);
    const auto main = readMainHeader(*n[0]);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->totalFrames, 150u);
    EXPECT_EQ(main->streams, 3u);
    const auto w = readWaveFormat(*n[1]);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->formatTag, 0x55);
    EXPECT_EQ(w->samplesPerSec, 44100u);
    EXPECT_EQ(w->blockAlign, 1152);
    EXPECT_EQ(w->extraSize, 12);
    EXPECT_EQ(w->extra[0], 1);
    EXPECT_EQ(w->extra[11], 9);
    // A missing name becomes an empty string, which fails the comparison instead of reading an
    // empty optional.
    EXPECT_EQ(readStreamNameText(*n[2]).value_or(""), "Audio - en-US;02");
}
