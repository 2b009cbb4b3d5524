// The MENU chunk: byte layout, reading back, versions and refusals.
#include "model/MetadataNodes.h"
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"
#include "model/ModelNodes.h"
#include "tests/model/ChunkBytes.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

using test::ChunkBytes;
using test::menuFields;
using Bytes = std::vector<std::uint8_t>;

// The bytes are copied out because the buffer dies on return. The result is the bare chunk,
// without the prefix and pad byte that serializeMenu can add.
Bytes chunkOf(const ModelNode& node)
{
    ChunkBuffer buffer;
    MenuChunkUtility::writeChunk(node, buffer);
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// An exception of another type passes through and fails the calling test. "(no error)" marks a
// parse that went through, so a missing refusal shows up as a text mismatch.
std::string menuError(const Bytes& bytes)
{
    try {
        MenuChunkUtility::parseMenu(bytes);
    } catch (const MenuException& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(MenuChunk, TranslationIsTheDocumentedThirtyTwoBytes)
{
    Translation t;
    t.setObjectID(7);
    t.setLanguageCode(u"en");
    t.setValue(u"Play");
    // Four code bytes, then a little-endian payload size of 0x18 = 24 that leaves out the 8 header
    // bytes: id 4, count 4, "en" 4, count 4, "Play" 8. Text counts are in bytes, so two UTF-16
    // units give 4.
    const Bytes expected = {0x54, 0x52, 0x41, 0x4E, 0x18, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
                            0x00, 0x04, 0x00, 0x00, 0x00, 0x65, 0x00, 0x6E, 0x00, 0x08, 0x00,
                            0x00, 0x00, 0x50, 0x00, 0x6C, 0x00, 0x61, 0x00, 0x79, 0x00};
    EXPECT_EQ(chunkOf(t), expected);

    std::size_t consumed = 0;
    auto back = MenuChunkUtility::parseChunk(expected, consumed);
    EXPECT_EQ(consumed, 32u);
    auto* tr = dynamic_cast<Translation*>(back.get());
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->getObjectID(), 7);
    EXPECT_EQ(tr->getLanguageCode(), u"en");
    EXPECT_EQ(tr->getValue(), u"Play");
}

TEST(MenuChunk, TheMenuHeaderCarriesTheVersionMarker)
{
    KovaMediaManager m;
    m.setObjectID(3);
    m.setStartingMenuID(9);
    m.setDefaultMenuLanguage(u"en");
    m.setReserved(0x1122334455667788); // written as zero
    ChunkBytes payload;
    payload.le64(0).raw("VER").le32(1).le32(3).le32(9).text(u"en");
    EXPECT_EQ(chunkOf(m), payload.chunk("MENU").bytes());
}

TEST(MenuChunk, OddMenusArePaddedOutsideTheSizeAndThePrefixIsZero)
{
    KovaMediaManager m;
    m.setDefaultMenuLanguage(u"en"); // payload 8 + 3 + 12 + 8 = 31 bytes
    const Bytes plain = chunkOf(m);
    ASSERT_EQ(plain.size(), 39u);
    const Bytes menu = MenuChunkUtility::serializeMenu(m, 12);
    // The pad depends on the total with the prefix: 12 + 39 = 51 is odd and gets one zero byte,
    // while 11 + 39 = 50 gets none although the chunk itself is odd.
    ASSERT_EQ(menu.size(), 12u + 39u + 1u);
    EXPECT_EQ(Bytes(menu.begin(), menu.begin() + 12), Bytes(12, 0));
    EXPECT_EQ(Bytes(menu.begin() + 12, menu.end() - 1), plain);
    EXPECT_EQ(menu.back(), 0);
    // Offset 16 is the size field, after the 12 prefix bytes and the four code bytes. It still
    // says 31, so the pad is not part of the chunk.
    EXPECT_EQ(getLE32(menu.data() + 16), 31u);
    EXPECT_EQ(MenuChunkUtility::serializeMenu(m, 11).size(), 50u); // even already: no pad
}

TEST(MenuChunk, AnUnsetRootMenuIsWrittenAsTheStartingMenu)
{
    LanguageMenus lm;
    lm.setObjectID(1);
    lm.setLanguageCode(u"de");
    lm.setStartingMenuID(5);
    const Bytes bytes = chunkOf(lm);
    // The starting id 5 goes into the bytes twice. From then on the stored form cannot tell an
    // unset root menu from one set to the same id.
    EXPECT_EQ(bytes, ChunkBytes().le32(1).text(u"de").le32(5).le32(5).chunk("LGMN").bytes());
    auto back = MenuChunkUtility::parseMenu(bytes);
    EXPECT_EQ(dynamic_cast<LanguageMenus&>(*back).getRootMenuID(), 5);
}

TEST(MenuChunk, AudioTimesAreWholeMillisecondsVideoKeepsFrames)
{
    MediaTrack audio;
    audio.setObjectID(2);
    audio.setMediaSourceID(1);
    audio.setTrackID(u"01wb");
    // Seconds are cut toward zero, not rounded: 1.2345 becomes 1234 and -0.0019 becomes -1, where
    // flooring would give -2.
    audio.setStartTime(1.2345);
    audio.setEndTime(-0.0019);
    audio.setStartFrame(77);
    audio.setLanguageCode(u"en");
    audio.setTranslationLookupID(4);
    audio.setType(u"audio");
    const Bytes bytes = chunkOf(audio);
    EXPECT_EQ(bytes, ChunkBytes()
                         .le32(2)
                         .le32(1)
                         .raw("01wb")
                         .le32(1234)
                         .le32(static_cast<std::uint32_t>(-1))
                         .text(u"en")
                         .le32(4)
                         .text(u"audio")
                         .chunk("MEDT")
                         .bytes());
    auto back = MenuChunkUtility::parseMenu(bytes);
    auto& a = dynamic_cast<MediaTrack&>(*back);
    EXPECT_DOUBLE_EQ(a.getStartTime(), 1.234);
    EXPECT_DOUBLE_EQ(a.getEndTime(), -0.001);
    EXPECT_EQ(a.getStartFrame(), 0);

    MediaTrack video;
    video.setTrackID(u"00dc");
    video.setStartFrame(10);
    video.setEndFrame(250);
    video.setStartTime(4.0);
    video.setType(u"video");
    auto v = MenuChunkUtility::parseMenu(chunkOf(video));
    auto& vt = dynamic_cast<MediaTrack&>(*v);
    EXPECT_EQ(vt.getStartFrame(), 10);
    EXPECT_EQ(vt.getEndFrame(), 250);
    EXPECT_EQ(vt.getStartTime(), 0.0);
    EXPECT_EQ(vt.getTrackID(), u"00dc");
    EXPECT_EQ(vt.getSourceTrackID(), u"none"); // not stored
}

TEST(MenuChunk, TimesBeyondThirtyTwoBitsSaturate)
{
    MediaTrack audio;
    // No type is set here, yet times are written, so it is the track id that selects the audio
    // layout.
    audio.setTrackID(u"01wb");
    audio.setStartTime(1e300);
    audio.setEndTime(std::numeric_limits<double>::quiet_NaN());
    const Bytes bytes = chunkOf(audio);
    // Offset 20 is 8 header bytes plus id, source id and track id at 4 each; the end time follows
    // at 24. The limits must be applied before the conversion, since casting an out-of-range
    // double or NaN to an integer is undefined in C++.
    EXPECT_EQ(getLE32(bytes.data() + 20), 0x7FFFFFFFu);
    EXPECT_EQ(getLE32(bytes.data() + 24), 0u);
}

TEST(MenuChunk, MediaSourcesStoreTheLowSizeAndTheWholeOffset)
{
    MediaSource s;
    s.setObjectID(6);
    // 0x100000010 is 4 GiB plus 16 bytes; the 32-bit size field keeps the low part, 0x10, and that
    // is what reading returns. The offset takes eight bytes and comes back whole.
    s.setEmbeddedSize(0x100000010LL);
    s.setEmbeddedOffset(0x123456789ALL);
    s.setLocation(u"not stored");
    const Bytes bytes = chunkOf(s);
    EXPECT_EQ(bytes, ChunkBytes().le32(6).le32(0x10).le64(0x123456789AULL).chunk("MEDS").bytes());
    auto back = MenuChunkUtility::parseMenu(bytes);
    EXPECT_EQ(dynamic_cast<MediaSource&>(*back).getEmbeddedSize(), 0x10);
    EXPECT_EQ(dynamic_cast<MediaSource&>(*back).getEmbeddedOffset(), 0x123456789ALL);
    EXPECT_EQ(dynamic_cast<MediaSource&>(*back).getLocation(), u"");
}

TEST(MenuChunk, EmptyTextsAreACountOfZero)
{
    KovaMediaMenu menu;
    menu.setObjectID(1);
    // With the type filled in, the four zero bytes at the end come from the unset menu name: an
    // empty text is a bare count with no terminator.
    menu.setMenuType(u"title");
    const Bytes bytes = chunkOf(menu);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), Bytes(4, 0));
    EXPECT_EQ(dynamic_cast<KovaMediaMenu&>(*MenuChunkUtility::parseMenu(bytes)).getMenuName(), u"");
}

TEST(MenuChunk, MetadataIsNotStored)
{
    KovaMediaManager m;
    const Bytes without = chunkOf(m);
    auto* md = attachChild(m, std::make_unique<MetaData>());
    attachChild(*md, std::make_unique<TitleMetaData>());
    attachChild(m, std::make_unique<CodecInfoMetaData>());
    EXPECT_EQ(chunkOf(m), without);
    ChunkBuffer buffer;
    MenuChunkUtility::writeChunk(*md, buffer);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(MenuChunk, ChildrenFollowTheFieldsAndSizesCountThem)
{
    Action action;
    action.setObjectID(1);
    auto* play = attachChild(action, std::make_unique<PlayFromCurrentOffsetAction>());
    play->setObjectID(2);
    play->setTitleID(3);
    play->setMediaObjectID(4);
    auto* select = attachChild(action, std::make_unique<SubtitleSelectAction>());
    select->setObjectID(5);
    select->setTitleID(3);
    select->setTrackID(u"02sb");
    const Bytes bytes = chunkOf(action);
    ChunkBytes expected;
    // Child chunks sit inside the parent's payload. Each holds 12 bytes plus an 8-byte header, so
    // the ACTN size is 4 + 20 + 20 = 44 and the whole chunk is 52 bytes.
    expected.le32(1)
        .append(ChunkBytes().le32(2).le32(3).le32(4).chunk("PLY0").bytes())
        .append(ChunkBytes().le32(5).le32(3).raw("02sb").chunk("STAC").bytes());
    EXPECT_EQ(bytes, expected.chunk("ACTN").bytes());

    auto back = MenuChunkUtility::parseMenu(bytes);
    ASSERT_EQ(back->getChildCount(), 2u);
    EXPECT_EQ(back->getChild(0)->getTypeName(), u"PlayFromCurrentOffsetAction");
    EXPECT_EQ(back->getChild(0)->getParent(), back.get());
    EXPECT_EQ(dynamic_cast<SubtitleSelectAction&>(*back->getChild(1)).getTrackID(), u"02sb");

    // With a parent: attached to it.
    Media parent;
    std::size_t consumed = 0;
    // This overload leaves ownership with the parent and returns a plain pointer, while the one
    // without a parent returns the owning pointer itself.
    ModelNode* node = MenuChunkUtility::parseChunk(parent, bytes, consumed);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(parent.getChild(0), node);
    EXPECT_EQ(node->getParent(), &parent);
}

TEST(MenuChunk, VersionsAndTheOlderLayout)
{
    const Bytes v1 = menuFields(1, 4).chunk("MENU").bytes();
    EXPECT_EQ(MenuChunkUtility::parseMenu(v1)->getObjectID(), 4);

    ChunkBytes old;
    // Without the VER marker after the reserved bytes, the next four bytes are read as the id, so
    // the older layout has no version to check.
    old.le64(0).le32(4).le32(9).text(u"fr");
    auto root = MenuChunkUtility::parseMenu(old.chunk("MENU").bytes());
    EXPECT_EQ(root->getObjectID(), 4);
    EXPECT_EQ(dynamic_cast<KovaMediaManager&>(*root).getStartingMenuID(), 9);
    EXPECT_EQ(dynamic_cast<KovaMediaManager&>(*root).getDefaultMenuLanguage(), u"fr");

    try {
        MenuChunkUtility::parseMenu(menuFields(2).chunk("MENU").bytes());
        FAIL() << "no exception";
    } catch (const MenuVersionException& e) {
        EXPECT_EQ(e.getMessage(), u"The menu version: 2 exceeds the currently supported version: 1");
    }
}

TEST(MenuChunk, TextFieldsUpTo1024Units)
{
    // The count is in bytes and is halved: 2048 and 2049 both give 1024 units. The odd byte is
    // dropped from the cursor's advance too, which stops after 4 + 2048.
    for (std::uint32_t count : {2048u, 2049u}) {
        ChunkBytes b;
        b.le32(count).zeros(2048);
        const std::uint8_t* cursor = b.bytes().data();
        EXPECT_EQ(MenuChunkUtility::readTextField(cursor, cursor + b.size()).size(), 1024u);
        EXPECT_EQ(cursor, b.bytes().data() + 4 + 2048);
    }
    // 2050 / 2 = 1025 is the first refused length. The message reports the halved count,
    // 1073741823 for 0x7FFFFFFF.
    for (std::uint32_t count : {2050u, 2051u, 0x7FFFFFFFu}) {
        ChunkBytes b;
        b.le32(count).zeros(4096);
        const std::uint8_t* cursor = b.bytes().data();
        try {
            MenuChunkUtility::readTextField(cursor, cursor + b.size());
            ADD_FAILURE() << count;
        } catch (const MenuException& e) {
            EXPECT_EQ(e.getMessage(), u"MenuChunkUtility::readTextField text size too large : " +
                                          toUtf16(std::to_string(count / 2)) + u"\n");
        }
    }
    ChunkBytes negative;
    // With the top bit set the count is negative as a signed number. It reads as an empty text,
    // and the cursor moves past the count alone.
    negative.le32(0x80000000u);
    const std::uint8_t* cursor = negative.bytes().data();
    EXPECT_EQ(MenuChunkUtility::readTextField(cursor, cursor + 4), u"");
    EXPECT_EQ(cursor, negative.bytes().data() + 4);
}

TEST(MenuChunk, WritingRefusesWhatCannotBeReadBack)
{
    ModelNode bogus(u"Bogus");
    ChunkBuffer buffer;
    try {
        MenuChunkUtility::writeChunk(bogus, buffer);
        FAIL() << "no exception";
    } catch (const MenuException& e) {
        EXPECT_EQ(e.getMessage(), u"MenuChunkUtility::writeChunk Unhandled menuNode: Bogus\n");
    }
    Translation t;
    t.setValue(std::u16string(1024, u'x'));
    // 1024 units are 2048 bytes, the largest text readTextField accepts, so the writer's limit and
    // the reader's must change together.
    EXPECT_NO_THROW(chunkOf(t));
    t.setValue(std::u16string(1025, u'x'));
    try {
        chunkOf(t);
        FAIL() << "no exception";
    } catch (const MenuException& e) {
        EXPECT_EQ(e.getMessage(), u"MenuChunkUtility::writeChunk text size too large : 1025\n");
    }
}

TEST(MenuChunk, UnknownCodesAndTrackIdsAreRefused)
{
    EXPECT_EQ(menuError(ChunkBytes().le32(1).chunk("XXXX").bytes()),
              "MenuChunkUtility::parseChunk Unhandled chunk type : XXXX\n");
    // The 20 zeros cover what an audio track has after its track id (two times, a count, a lookup
    // id and a count), so the refusal is due to the id and not to short data.
    EXPECT_EQ(menuError(ChunkBytes().le32(1).le32(2).raw("00xx").zeros(20).chunk("MEDT").bytes()),
              "MenuChunkUtility::parseChunk Unhandled trackID : 00xx\n");
}

TEST(ChunkBuffer, StartsAt3000BytesAndGrowsWithZeros)
{
    ChunkBuffer buffer;
    EXPECT_EQ(buffer.capacity(), ChunkBuffer::kInitialCapacity);
    buffer.appendLE32(0xAABBCCDD);
    buffer.setSize(5000);
    EXPECT_EQ(buffer.size(), 5000u);
    EXPECT_EQ(buffer.data()[0], 0xDD);
    EXPECT_EQ(buffer.data()[4999], 0);
    // Offset 4996 covers the last four of the 5000 bytes; at 4997 the write would end at 5001,
    // past the size, and is refused.
    buffer.patchLE32(4996, 1);
    EXPECT_EQ(buffer.data()[4996], 1);
    EXPECT_THROW(buffer.patchLE32(4997, 1), std::out_of_range);
}

} // namespace
} // namespace kova
