// Damaged and hostile MENU chunks and model XML files: each is refused with
// a clear error (or read safely), never read out of bounds, never by
// recursion per level, never with an allocation beyond the input.
#include "core/KovaException.h"
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "model/ModelXmlReader.h"
#include "tests/model/ChunkBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

using test::ChunkBytes;
using test::menuFields;
using Bytes = std::vector<std::uint8_t>;

// A MENU chunk holding a chain of `levels` nested TITL chunks.
Bytes nestedTitles(std::size_t levels)
{
    constexpr std::uint32_t kTitle = 24; // header 8, objectID, lookup, two empty texts
    ChunkBytes out;
    const Bytes fields = menuFields().bytes();
    // The size leaves out the 8 header bytes of MENU itself: 31 bytes of fields plus 24 for each
    // nested title.
    out.code("MENU").le32(static_cast<std::uint32_t>(fields.size() + kTitle * levels)).append(fields);
    for (std::size_t i = 0; i < levels; ++i) {
        // Each title contains all later ones, so the sizes shrink by 24 per level. For three
        // levels they are 64, 40 and 16, the last being just the fields of the innermost title.
        out.code("TITL").le32(static_cast<std::uint32_t>(kTitle * (levels - i) - 8));
        out.le32(static_cast<std::uint32_t>(i)).le32(0xFFFFFFFFu).le32(0).le32(0);
    }
    return out.bytes();
}

// Appends n filler bytes that no chunk size accounts for. The vector is taken by value, so the
// caller's copy stays as it was.
Bytes withTrailing(Bytes bytes, std::size_t n)
{
    bytes.insert(bytes.end(), n, 0xEE);
    return bytes;
}

// One damaged input with the exact text it must produce; the name labels the failure message.
struct ChunkCase {
    const char* name;
    Bytes bytes;
    std::string expected; // the exception text, or "ok"
};

TEST(HostileMenuChunks, EachIsRefusedWithAClearErrorOrReadSafely)
{
    // A valid chunk of 32 bytes: header 8, object ID 4, "en" 4 + 4, "Play" 4 + 8. The offset 71
    // expected below is the MENU header 8, its fields 31 and these 32, after which 4 bytes remain
    // where a header needs 8.
    const Bytes translation = ChunkBytes().le32(7).text(u"en").text(u"Play").chunk("TRAN").bytes();
    // Text lengths are stored in bytes but reported in characters, so 2000000000 appears as
    // 1000000000 and 200 as 100; 0xFFFFFFFE is -2 as a signed number and reads as an empty text.
    // Stray bytes are accepted after the outermost chunk but refused inside a parent. MENU counts
    // as a level too, so 999 nested titles reach the limit of 1000 and one more exceeds it.
    const ChunkCase cases[] = {
        {"empty data", {}, "MenuChunkUtility::parseChunk truncated chunk at offset : 0\n"},
        {"a cut-off header", ChunkBytes().code("MENU").raw("\x10\x00\x00").bytes(),
         "MenuChunkUtility::parseChunk truncated chunk at offset : 0\n"},
        {"size past the buffer", ChunkBytes().code("MENU").le32(0xFFFFFFFFu).append(menuFields().bytes()).bytes(),
         "MenuChunkUtility::parseChunk chunk size past the end of its data : MENU\n"},
        {"payload too short for the fields", ChunkBytes().le64(0).raw("VER").le32(1).chunk("MENU").bytes(),
         "MenuChunkUtility::parseChunk field past the end of chunk : MENU\n"},
        {"text count of two billion",
         ChunkBytes().le64(0).raw("VER").le32(1).le32(0).le32(0).le32(2000000000u).zeros(16).chunk("MENU").bytes(),
         "MenuChunkUtility::readTextField text size too large : 1000000000\n"},
        {"text count past the chunk",
         ChunkBytes().le64(0).raw("VER").le32(1).le32(0).le32(0).le32(200).zeros(16).chunk("MENU").bytes(),
         "MenuChunkUtility::readTextField text past the end of the data : 100\n"},
        {"text count of four billion (negative) reads empty",
         ChunkBytes().le64(0).raw("VER").le32(1).le32(0).le32(0).le32(0xFFFFFFFEu).chunk("MENU").bytes(), "ok"},
        {"child larger than its parent",
         ChunkBytes().append(menuFields().bytes()).code("TRTB").le32(1000).le32(1).chunk("MENU").bytes(),
         "MenuChunkUtility::parseChunk chunk size past the end of its data : TRTB\n"},
        {"bytes after the last child too few for a header",
         ChunkBytes().append(menuFields().bytes()).append(translation).zeros(4).chunk("MENU").bytes(),
         "MenuChunkUtility::parseChunk truncated chunk at offset : 71\n"},
        {"track chunk cut before its times", ChunkBytes().le32(1).le32(2).raw("01wb").le32(5).chunk("MEDT").bytes(),
         "MenuChunkUtility::parseChunk field past the end of chunk : MEDT\n"},
        {"zero-size chunk", ChunkBytes().code("TRAN").le32(0).bytes(),
         "MenuChunkUtility::parseChunk field past the end of chunk : TRAN\n"},
        {"unknown child code",
         ChunkBytes()
             .append(menuFields().bytes())
             .append(ChunkBytes().le32(1).chunk("\x01\x02\x03\x04").bytes())
             .chunk("MENU")
             .bytes(),
         "MenuChunkUtility::parseChunk Unhandled chunk type : \x01\x02\x03\x04\n"},
        {"largest version", menuFields(0x7FFFFFFF).chunk("MENU").bytes(),
         "The menu version: 2147483647 exceeds the currently supported version: 1"},
        {"negative version", menuFields(-5).chunk("MENU").bytes(), "ok"},
        {"trailing bytes after the chunk", withTrailing(menuFields().chunk("MENU").bytes(), 3), "ok"},
        {"1000 levels deep", nestedTitles(999), "ok"},
        {"1001 levels deep", nestedTitles(1000),
         "MenuChunkUtility::parseChunk chunks nested deeper than 1000 levels : TITL\n"},
        {"50000 levels deep", nestedTitles(50000),
         "MenuChunkUtility::parseChunk chunks nested deeper than 1000 levels : TITL\n"},
    };
    for (const ChunkCase& c : cases) {
        // Stays "ok" when parsing returns a root and throws nothing.
        std::string got = "ok";
        try {
            // A copy of exactly the input size, so the sanitizer sees any read past it.
            std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.bytes.size() + (c.bytes.empty() ? 1 : 0)]);
            // An empty input gets a one-byte buffer here, while the span passed on still has
            // length 0.
            std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
            auto root = MenuChunkUtility::parseMenu(std::span<const std::uint8_t>(exact.get(), c.bytes.size()));
            if (!root) got = "(null)";
        } catch (const MenuException& e) {
            // Just the parser's own exception type is turned into text. Another type leaves the
            // loop and fails the test.
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(HostileMenuChunks, ManySiblingsAreReadInOnePass)
{
    ChunkBytes lookup;
    // The object ID of the lookup, which comes ahead of its children.
    lookup.le32(1);
    // Each translation takes 26 bytes: header 8, object ID 4, "en" 8, "x" 6. They lie side by
    // side, so 100000 of them don't touch the limit of 1000 nested levels.
    for (int i = 0; i < 100000; ++i) lookup.append(ChunkBytes().le32(7).text(u"en").text(u"x").chunk("TRAN").bytes());
    // The outermost chunk is a TRLK here, so parseMenu() accepts a root other than MENU.
    auto root = MenuChunkUtility::parseMenu(lookup.chunk("TRLK").bytes());
    EXPECT_EQ(root->getChildCount(), 100000u);
}

// One model document with the exact text it must produce, like ChunkCase for the binary form.
struct XmlCase {
    const char* name;
    std::string xml;
    std::string expected; // the exception text, or "ok"
};

std::string repeat(const std::string& s, std::size_t n)
{
    std::string out;
    // Reserves the full length up front, since the largest case repeats a 20-character element a
    // million times and comes to 20 MB.
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(HostileModelXml, EachIsRefusedWithAClearErrorOrReadSafely)
{
    // Left open on purpose; each case adds its own content and closes it or not. This element is
    // itself a level, so 999 nested Media elements make 1000.
    const std::string root = "<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\">";
    // Several documents end with elements still open and expect "ok", so a model must come back
    // from an unfinished file as well. Numbers that overflow or aren't numbers must not stop the
    // load either.
    const XmlCase cases[] = {
        {"a million nested elements", root + repeat("<Media objectID=\"1\">", 1000000),
         "Model nesting deeper than 1000 levels at: Media"},
        {"1000 levels", root + repeat("<Media objectID=\"1\">", 999), "ok"},
        {"numbers beyond 32 bits", root + "<Media objectID=\"99999999999999999999\"/></KovaMediaManager>", "ok"},
        {"numbers that are words", root + "<Media objectID=\"many\"/></KovaMediaManager>", "ok"},
        {"times beyond any range",
         root + "<Media objectID=\"1\"><MenuTracks objectID=\"2\"><MediaTrack objectID=\"3\" mediaSourceID=\"4\" "
                "trackID=\"01wb\" type=\"audio\" startTime=\"1e999\" endTime=\"nan\"/></MenuTracks></Media>",
         "ok"},
        {"a long text",
         root +
             "<TranslationTable objectID=\"1\"><TranslationLookup objectID=\"2\"><Translation "
             "objectID=\"3\" languageCode=\"en\" value=\"" +
             std::string(1 << 20, 'x') + "\"/>",
         "ok"},
        {"a quantizer list of commas",
         root +
             "<MetaData objectID=\"1\"><QuantizerMetaData objectID=\"2\" trackID=\"00dc\" "
             "quantizerDistribution=\"" +
             std::string(100000, ',') + "\"/>",
         "ok"},
    };
    test::ScratchDir dir;
    for (const XmlCase& c : cases) {
        // The same path serves all cases in turn, each one writing its document before loading it.
        const std::string path = dir.file("case.xml");
        test::writeWholeFile(path, std::vector<std::uint8_t>(c.xml.begin(), c.xml.end()));
        std::string got = "ok";
        try {
            // The callback discards the text it is given, so messages passed to it have no part in
            // the result. What counts is an exception or a null model.
            if (!loadModelFile(path, [](const std::string&) {})) got = "(null)";
        } catch (const KovaException& e) {
            got = e.message();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(HostileModelXml, ValuesOutOfRangeStayUsable)
{
    test::ScratchDir dir;
    // Holds an object ID above the signed 32-bit range and two times that are no ordinary numbers,
    // one too large for a double and one "nan".
    const std::string xml =
        "<KovaMediaManager objectID=\"4294967295\" defaultMenuLanguage=\"en\"><Media objectID=\"1\"><MenuTracks "
        "objectID=\"2\"><MediaTrack objectID=\"3\" mediaSourceID=\"4\" trackID=\"01wb\" type=\"audio\" "
        "startTime=\"1e999\" endTime=\"nan\"/></MenuTracks></Media></KovaMediaManager>";
    test::writeWholeFile(dir.file("m.xml"), std::vector<std::uint8_t>(xml.begin(), xml.end()));
    auto root = loadModelFile(dir.file("m.xml"));
    // Stops the test here on a null model, which the lines below dereference.
    ASSERT_NE(root, nullptr);
    // 4294967295 is 0xFFFFFFFF, which read as a signed 32-bit number is -1.
    EXPECT_EQ(root->getObjectID(), -1);
    // The chunk of such a model is written and read back without trouble.
    auto parsed = MenuChunkUtility::parseMenu(MenuChunkUtility::serializeMenu(*root, 0));
    // The child is the Media element, so the tree survives the round trip with the odd times
    // inside it.
    EXPECT_EQ(parsed->getChildCount(), 1u);
}

} // namespace
} // namespace kova
