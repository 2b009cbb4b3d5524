/*
 * Builds a tiny AVI in memory, writes it to a scratch directory and checks how its chunk ids are
 * turned around in place and how it is copied into an output file. menuVideo() gives the same
 * bytes on every call, so a test can compare a changed file with a fresh copy. find() searches the
 * raw bytes, so the checks do not rest on the code under test to read its own result. The copy
 * test also needs a model tree, in which menu, tracks and media source refer to each other by
 * object id.
 */
#include <gtest/gtest.h>

#include <string>

#include "avi/ChunkIdTurner.h"
#include "avi/RiffFile.h"
#include "check/MenuMedia.h"
#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace kova;
using kova::test::RiffBuilder;

namespace {

// A menu video: header list, movi with a video frame, audio, an overlay
// picture of odd size and protection data, and the index.
std::vector<std::uint8_t> menuVideo()
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    const auto hdrl = b.begin("LIST", "hdrl");
    const auto strl = b.begin("LIST", "strl");
    b.chunk("strh", std::string("00dc is not an id here"));
    b.end(strl);
    b.end(hdrl);
    const auto movi = b.begin("LIST", "movi");
    const char* ids[] = {"00dc", "01wb", "02sb", "00dd"};
    std::vector<std::uint32_t> offsets;
    for (const char* id : ids) {
        // Taken before the chunk is written, so the index entry points at the chunk's start and
        // not past it.
        offsets.push_back(static_cast<std::uint32_t>(b.bytes.size() - movi - 4));
        // Only "02sb" has 's' at position 2 and gets 5 bytes. RIFF pads odd chunks to an even
        // length, so a walker must step over the pad byte to land on "00dd".
        b.chunk(id, std::string(id[2] == 's' ? 5 : 4, 'x'));
    }
    b.end(movi);
    b.id("idx1");
    // Four entries of 16 bytes: id, flags, offset and size.
    b.u32(16 * 4);
    for (int i = 0; i < 4; ++i) {
        b.id(ids[i]);
        b.u32(0);
        b.u32(offsets[static_cast<std::size_t>(i)]);
        b.u32(4);
    }
    b.end(riff);
    return b.bytes;
}

// Scans byte by byte, so a match may also lie inside a payload. Only the first four characters of
// id are compared: it must have at least four, and a longer text is matched by its start.
std::size_t find(const std::vector<std::uint8_t>& bytes, const char* id, std::size_t from = 0)
{
    for (std::size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
    return std::string::npos;
}

} // namespace

TEST(MenuMedia, ChunkIdsAreTurnedAroundOnceAndOnlyOnce)
{
    test::ScratchDir dir;
    const std::string path = dir.file("menu.avi");
    test::writeWholeFile(path, menuVideo());
    const ReverseCounts first = reverseChunkIds(path);
    EXPECT_EQ(first.converted, 4);
    EXPECT_EQ(first.indexEntries, 3); // "00dd" entries stay as they are
    const auto bytes = test::readWholeFile(path);
    const std::size_t movi = find(bytes, "movi");
    for (const char* id : {"dc00", "wb01", "sb02", "dd00"}) EXPECT_NE(find(bytes, id, movi), std::string::npos) << id;
    // The index's own id changes by another rule than the chunk ids: "00dc" swaps its halves to
    // "dc00", while "idx1" moves its last character to the front.
    const std::size_t index = find(bytes, "1idx");
    ASSERT_NE(index, std::string::npos);
    EXPECT_EQ(find(bytes, "idx1"), std::string::npos);
    // Entries start 8 bytes in, after the index's id and size.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(index) + 8, bytes.begin() + static_cast<long>(index) + 12),
              "dc00");
    // The fourth entry: 8 + 3 * 16 = 56.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(index) + 56, bytes.begin() + static_cast<long>(index) + 60),
              "00dd");
    EXPECT_NE(find(bytes, "00dc is not"), std::string::npos); // header lists are skipped

    // A second run must recognise turned ids, or it would turn them back. It converts nothing, yet
    // still counts the one overlay chunk.
    const ReverseCounts second = reverseChunkIds(path);
    EXPECT_EQ(second.converted, 0);
    EXPECT_EQ(second.subtitles, 1);
    EXPECT_EQ(test::readWholeFile(path), bytes);
}

// Turned back, a prepared menu video is the file it was, byte for byte, as
// menu construction reads it again for a rebuild.
TEST(MenuMedia, ChunkIdsTurnedBackGiveTheOriginalFile)
{
    test::ScratchDir dir;
    const std::string path = dir.file("menu.avi");
    test::writeWholeFile(path, menuVideo());
    reverseChunkIds(path);
    ChunkIdTurnCounts back;
    ASSERT_TRUE(turnChunkIds(path, ChunkIdOrder::NumberFirst, back));
    EXPECT_EQ(back.chunks, 4);
    EXPECT_EQ(back.indexEntries, 3);
    EXPECT_EQ(test::readWholeFile(path), menuVideo());
}

TEST(MenuMedia, UnwritableFileIsRefusedWithItsText)
{
    test::ScratchDir dir;
    const std::string path = dir.file("missing.avi");
    try {
        reverseChunkIds(path);
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        // The whole text is compared, including the missing space between "file:" and the path.
        EXPECT_EQ(e.message(), "Unable to check the Menu Avi file:" + path +
                                   " for reverse Four CC codes, the file is not writeable");
    }
}

TEST(MenuMedia, CopyStartsWithMrifAndChecksTheOverlays)
{
    test::ScratchDir dir;
    const std::string path = dir.file("menu.avi");
    test::writeWholeFile(path, menuVideo());

    KovaMediaManager root;
    auto* media = attachChild(root, std::make_unique<Media>());
    auto* tracks = attachChild(*media, std::make_unique<MenuTracks>());
    auto* source = attachChild(*tracks, std::make_unique<MediaSource>());
    source->setMediaType(u"menuAvi");
    source->setLocation(std::u16string(path.begin(), path.end()));
    auto* video = attachChild(*tracks, std::make_unique<MediaTrack>());
    video->setType(u"video");
    video->setMediaSourceID(source->getObjectID());
    auto* overlay = attachChild(*tracks, std::make_unique<MediaTrack>());
    overlay->setType(u"subtitle");
    overlay->setMediaSourceID(source->getObjectID());
    overlay->setEndFrame(0); // one picture
    auto* menu = attachChild(root, std::make_unique<KovaMediaMenu>());
    menu->setBackgroundVideoID(video->getObjectID());
    attachChild(*menu, std::make_unique<ButtonMenu>())->setOverlayID(overlay->getObjectID());

    const std::string outPath = dir.file("out.kmf");
    test::writeWholeFile(outPath, {'h', 'e', 'a', 'd'});
    auto out = RiffFile::open(outPath, OpenMode::Update);
    ASSERT_TRUE(out);
    const std::int64_t copied = copyMenuMedia(*out, *source, root);
    out->close();
    // Read after the copy, so that any change the copy made to the source in place is part of the
    // expected bytes.
    auto prepared = test::readWholeFile(path);
    EXPECT_EQ(copied, static_cast<std::int64_t>(prepared.size()));
    std::memcpy(prepared.data(), "MRIF", 4);
    // The copy goes behind the four bytes already in the output, and these are not part of the
    // returned count.
    prepared.insert(prepared.begin(), {'h', 'e', 'a', 'd'});
    EXPECT_EQ(test::readWholeFile(outPath), prepared);

    overlay->setEndFrame(1); // two pictures, the file holds one
    auto again = RiffFile::open(outPath, OpenMode::Update);
    ASSERT_TRUE(again);
    try {
        copyMenuMedia(*again, *source, root);
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        EXPECT_EQ(e.message(),
                  "The menu model references more subtitle overlays then is contained by the menu avi file");
    }
    // The overlay count has to be checked before the first byte is written, or a refused copy
    // would leave a partial one behind.
    EXPECT_EQ(test::readWholeFile(outPath), prepared); // nothing appended
}
