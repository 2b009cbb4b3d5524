// The metadata chunk: its byte layout and the statements of each node type.
#include "avi/ByteOrder.h"
#include "core/KovaException.h"
#include "metadata/MetadataGraph.h"
#include "metadata/MetadataWrapper.h"
#include "model/MetadataNodes.h"
#include "model/ModelNodes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace kova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The start of the predicates expected below, which a statement spells out in full. kM and kDC
// also appear in the namespace block built by header(), while kC and kT are not declared there.
const std::string kM = "http://kovamux.org/2004/11/metadata#";
const std::string kC = "http://kovamux.org/2004/11/cast#";
const std::string kT = "http://kovamux.org/2004/11/track#";
const std::string kDC = "http://purl.org/dc/elements/1.1/";

// Appends v most significant byte first, so 42 becomes 00 00 00 2A. The expected chunks below are
// built from this and its 16-bit twin.
void be32(Bytes& out, std::uint32_t v)
{
    std::uint8_t b[4];
    putBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void be16(Bytes& out, std::uint16_t v)
{
    std::uint8_t b[2];
    putBE16(b, v);
    out.insert(out.end(), b, b + 2);
}

void bytes(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// The namespace block every chunk starts with, written out by hand.
Bytes header()
{
    // Version 1, then the namespace count 3, both 16-bit big-endian. decode() refuses other values
    // in these two places.
    Bytes out = {0x00, 0x01, 0x00, 0x03};
    for (const std::string& entry :
         {"kova=" + kM, std::string("rdf=http://www.w3.org/1999/02/22-rdf-syntax-ns#"), "dc=" + kDC}) {
        // The stored length counts the zero byte that closes the entry: "kova=" plus the 36
        // characters of kM makes 41, stored as 42.
        be32(out, static_cast<std::uint32_t>(entry.size() + 1));
        bytes(out, entry);
        out.push_back(0);
    }
    return out;
}

struct Statement {
    // Without a value the statement is about the file itself; the chunk then carries a subject
    // term with no text.
    std::optional<std::string> subject;
    std::string predicate;
    std::string language;
    std::string value;
    // Lets EXPECT_EQ compare whole vectors, so the order and number of statements are checked
    // along with their fields.
    bool operator==(const Statement&) const = default;
};

// GoogleTest picks this up when a comparison fails, so the report shows the terms in readable
// form.
std::ostream& operator<<(std::ostream& os, const Statement& s)
{
    return os << "{" << s.subject.value_or("(file)") << ", " << s.predicate << ", " << s.language << ", " << s.value
              << "}";
}

// Decodes a chunk the way a reader of it would, checking every count.
std::vector<Statement> decode(const Bytes& chunk)
{
    // Read position shared by the lambdas below. They check with need() first and then advance it,
    // so it stays within the chunk.
    std::size_t pos = 0;
    auto need = [&](std::size_t n) {
        // Written as a subtraction because pos is at most the chunk size, so it can't wrap,
        // whereas pos + n could for a huge n.
        if (chunk.size() - pos < n) throw std::runtime_error("chunk cut short");
    };
    auto u16 = [&] {
        need(2);
        pos += 2;
        return getBE16(chunk.data() + pos - 2);
    };
    auto u32 = [&] {
        need(4);
        pos += 4;
        return getBE32(chunk.data() + pos - 4);
    };
    auto text = [&](std::size_t n) {
        need(n);
        pos += n;
        return std::string(chunk.begin() + pos - n, chunk.begin() + pos);
    };
    // The || evaluates left to right, so the first call reads the version and the second the
    // namespace count.
    if (u16() != 1 || u16() != 3) throw std::runtime_error("bad version or namespace count");
    // Steps over the namespace entries by their lengths without looking at the text; the tests
    // that compare against header() pin the exact bytes.
    for (int i = 0; i < 3; ++i) text(u32());
    const std::uint32_t count = u32();
    std::vector<Statement> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The statement size doesn't count its own four bytes, so measuring starts just after that
        // field.
        const std::size_t start = pos + 4;
        const std::uint32_t size = u32();
        Statement s;
        // A term length covers the 2-byte kind and the text behind it. A subject of length 2 thus
        // has no text and leaves s.subject unset.
        std::uint32_t n = u32();
        if (u16() != 1) throw std::runtime_error("subject kind");
        if (n > 2) s.subject = text(n - 2);
        n = u32();
        if (u16() != 3) throw std::runtime_error("predicate kind");
        // If n were below 2, the unsigned subtraction would wrap to a huge count, which need()
        // then refuses.
        s.predicate = text(n - 2);
        n = u32();
        // An object starts with kind 6 and a 32-bit datatype length, which has to be zero here.
        if (u16() != 6 || u32() != 0) throw std::runtime_error("object kind or datatype");
        const std::uint32_t language = u32();
        s.language = text(language);
        // The 10 bytes taken off are kind (2), datatype length (4) and language length (4). For
        // "x-default" and "Film" the term length is 23, so 23 - 10 - 9 leaves 4 characters of
        // value.
        s.value = text(n - 10 - language);
        // The context term has a length of 2, which is its kind alone, without text.
        if (u32() != 2 || u16() != 5) throw std::runtime_error("context");
        // Catches a size field that disagrees with the terms, even where the terms themselves
        // decode well.
        if (pos - start != size) throw std::runtime_error("statement size");
        out.push_back(s);
    }
    if (pos != chunk.size()) throw std::runtime_error("bytes after the statements");
    return out;
}

// Gives each test an empty MetaData node and a scratch path to write its chunk to. Tests attach
// children with add() and then compare either the raw bytes from write() or the decoded form from
// statements().
class MetadataChunk : public ::testing::Test {
protected:
    template <class T>
    T* add()
    {
        // Ownership passes to metaData_; the returned pointer is for filling in the child
        // afterwards. The order of the calls is the order in which the tests expect the
        // statements.
        return attachChild(metaData_, std::make_unique<T>());
    }
    Bytes write()
    {
        MetadataWrapper::writeMetadataChunk(metaData_, path_);
        return test::readWholeFile(path_);
    }
    std::vector<Statement> statements() { return decode(write()); }

    test::ScratchDir dir_;
    // Initialised from dir_, so dir_ has to stay declared before it: members are initialised in
    // declaration order.
    std::string path_ = dir_.file("metadata_temp.bin");
    MetaData metaData_;
};

TEST_F(MetadataChunk, AnEmptyNodeGivesTheNamespacesAndNoStatement)
{
    Bytes expected = header();
    // A statement count of zero still takes its four bytes, and they end the chunk.
    be32(expected, 0);
    EXPECT_EQ(write(), expected);
}

TEST_F(MetadataChunk, AFileStatementIsLaidOutTermByTerm)
{
    add<TypeMetaData>()->setText(u"Film");
    Bytes expected = header();
    be32(expected, 1);
    const std::string predicate = kM + "type";
    // Subject 6 bytes, predicate 4 + 2 + 40, object 4 + 23, context 6: 85 in total, without the
    // size field itself.
    be32(expected, static_cast<std::uint32_t>(6 + (6 + predicate.size()) + 27 + 6));
    expected.insert(expected.end(), {0, 0, 0, 2, 0, 1}); // subject: none
    be32(expected, static_cast<std::uint32_t>(2 + predicate.size()));
    be16(expected, 3);
    bytes(expected, predicate);
    // Length 0x17 = 23, kind 6, datatype length 0, language length 9. The 23 is made up of 10
    // fixed bytes, 9 of language and 4 of value.
    expected.insert(expected.end(), {0, 0, 0, 0x17, 0, 6, 0, 0, 0, 0, 0, 0, 0, 9}); // object
    // Language and value follow each other with no separator; the language length of 9 is what
    // splits them.
    bytes(expected, "x-defaultFilm");
    expected.insert(expected.end(), {0, 0, 0, 2, 0, 5}); // context
    EXPECT_EQ(write(), expected);
}

TEST_F(MetadataChunk, FileValuesAreOnePerPredicateAndLanguage)
{
    // The second "en" title replaces the first where it stands, so "Two" comes out ahead of "Un"
    // although it was added last. "fr" differs in language and keeps its own statement.
    const std::pair<const char16_t*, const char16_t*> titles[] = {{u"One", u"en"}, {u"Un", u"fr"}, {u"Two", u"en"}};
    for (auto [text, language] : titles) {
        auto* t = add<TitleMetaData>();
        t->setText(text);
        t->setLanguage(language);
    }
    add<PublisherMetaData>()->setText(u"P1");
    // Neither publisher has a language set, so both fall under "x-default" and the later one wins.
    add<PublisherMetaData>()->setText(u"P2");
    EXPECT_EQ(statements(), (std::vector<Statement>{{std::nullopt, kDC + "title", "en", "Two"},
                                                    {std::nullopt, kDC + "title", "fr", "Un"},
                                                    {std::nullopt, kDC + "publisher", "x-default", "P2"}}));
}

TEST_F(MetadataChunk, CastMembersAreNumberedBlankNodes)
{
    // Ann has no character set, and no character statement is expected for her: an unset cast
    // field is left out, not written empty. The number in the subject counts creator nodes from 0
    // in child order.
    auto* a = add<CreatorMetaData>();
    a->setName(u"Ann");
    a->setRole(u"Director");
    auto* b = add<CreatorMetaData>();
    b->setName(u"Bob");
    b->setRole(u"Actor");
    b->setCharacter(u"Hamlet");
    EXPECT_EQ(statements(), (std::vector<Statement>{{"_:cast/0", kC + "name", "x-default", "Ann"},
                                                    {"_:cast/0", kC + "role", "x-default", "Director"},
                                                    {"_:cast/1", kC + "name", "x-default", "Bob"},
                                                    {"_:cast/1", kC + "role", "x-default", "Actor"},
                                                    {"_:cast/1", kC + "character", "x-default", "Hamlet"}}));
}

TEST_F(MetadataChunk, TrackStatementsPrintTheirNumbersAsDocumented)
{
    // A resolution prints with an "x" after the height as well, a pixel aspect ratio doesn't. Both
    // forms are fixed by the expected texts below.
    auto* res = add<VideoResolutionMetaData>();
    res->setTrackID(u"00dc");
    res->setWidth(720);
    res->setHeight(576);
    auto* par = add<PixelAspectRatioMetaData>();
    par->setTrackID(u"00dc");
    par->setWidth(16);
    par->setHeight(11);
    auto* wide = add<VideoResolutionMetaData>();
    wide->setTrackID(u"00dc");
    // One more than 16 bits can hold: the low 16 bits of 65536 are zero, so the width prints as 0.
    wide->setWidth(65536);
    wide->setHeight(576);
    auto* frames = add<FrameTypeMetaData>();
    frames->setTrackID(u"00dc");
    // The pass becomes a further part of the subject, giving #track/00dc/2.
    frames->setPass(2);
    frames->setNumOfIFrames(10);
    frames->setNumOfBFrames(20);
    frames->setNumOfPFrames(30);
    // Wraps to 0 like the width above. The four counts print in the order I, B, P, S.
    frames->setNumOfSFrames(65536 + 0);
    auto* q = add<QuantizerMetaData>(); // as read from XML: pass 0
    q->setTrackID(u"00dc");
    // 65535 is the largest 16-bit value and prints unchanged; the zero between the others keeps
    // its place in the list.
    q->setQuantizerDistribution({3, 0, 65535});
    auto* settings = add<CodecSettingsMetaData>();
    settings->setTrackID(u"00dc");
    // Only the low 8 bits of the pass reach the subject: 257 is 256 + 1, so it ends in /1.
    settings->setPass(257);
    settings->setSettings(u"-q 2");
    auto* rate = add<FrameRateMetaData>();
    rate->setTrackID(u"00dc");
    rate->setRate(30000);
    rate->setScale(1001);
    auto* runtime = add<RuntimeMetaData>();
    runtime->setTrackID(u"01wb");
    // Printed as an unsigned 32-bit number, so -1 becomes 4294967295.
    runtime->setLength(-1);
    // This one node yields two statements, the name first and then the version.
    auto* codec = add<CodecInfoMetaData>();
    codec->setTrackID(u"00dc");
    codec->setName(u"Kova");
    codec->setCodecVersion(u"5.1");
    auto* input = add<InputSourceMetaData>();
    input->setTrackID(u"00dc");
    input->setText(u"DV");
    add<InputSourceMetaData>()->setTrackID(u"00dc"); // duplicates are kept, empty values too
    EXPECT_EQ(statements(), (std::vector<Statement>{
                                {"#track/00dc", kT + "resolution", "x-default", "720x576x"},
                                {"#track/00dc", kT + "pixelAspectRatio", "x-default", "16x11"},
                                {"#track/00dc", kT + "resolution", "x-default", "0x576x"},
                                {"#track/00dc/2", kT + "frameTypeDist", "x-default", "10,20,30,0"},
                                {"#track/00dc/0", kT + "quantizerDist", "x-default", "3,0,65535"},
                                {"#track/00dc/1", kT + "codecSettings", "x-default", "-q 2"},
                                {"#track/00dc", kT + "framePeriod", "x-default", "30000x1001x"},
                                {"#track/01wb", kT + "runtime", "x-default", "4294967295"},
                                {"#track/00dc", kT + "codecName", "x-default", "Kova"},
                                {"#track/00dc", kT + "codecVersion", "x-default", "5.1"},
                                {"#track/00dc", kT + "sourceInput", "x-default", "DV"},
                                {"#track/00dc", kT + "sourceInput", "x-default", ""},
                            }));
}

TEST_F(MetadataChunk, EveryFileLevelTypeHasItsPredicate)
{
    // Rights is the one type here whose language comes out empty when none is set; the others
    // print "x-default".
    add<RightsMetaData>()->setText(u"(c)");
    add<GenreMetaData>()->setText(u"Drama");
    add<EncoderNameMetaData>()->setText(u"Eve");
    add<EncoderURIMetaData>()->setText(u"mailto:eve");
    add<CreatorToolMetaData>()->setText(u"kovamux");
    add<CertLevelMetaData>()->setText(u"HT");
    // Covers the conversion from UTF-16 to UTF-8: the accented letter takes two bytes (C3 A9), and
    // the last character, a surrogate pair in UTF-16, takes four (F0 9F 98 80).
    add<FileIDMetaData>()->setText(u"\u00E9t\u00E9 \U0001F600");
    EXPECT_EQ(statements(),
              (std::vector<Statement>{
                  {std::nullopt, kDC + "rights", "", "(c)"},
                  {std::nullopt, kM + "genre", "x-default", "Drama"},
                  {std::nullopt, kM + "encoderPersonName", "x-default", "Eve"},
                  {std::nullopt, kM + "encoderPersonURI", "x-default", "mailto:eve"},
                  {std::nullopt, kM + "creatorToolName", "x-default", "kovamux"},
                  {std::nullopt, kM + "certificationLevel", "x-default", "HT"},
                  {std::nullopt, kM + "fileIdentifier", "x-default", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
              }));
}

TEST_F(MetadataChunk, AnotherChildTypeAbortsTheWholeChunk)
{
    add<GenreMetaData>()->setText(u"Drama");
    // MenuRectangle is a model node but not a metadata type. The valid genre ahead of it must not
    // lead to a partly filled file.
    add<MenuRectangle>();
    try {
        write();
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        // Nothing stands between the colon and "in", which is why the expected text has two spaces
        // there.
        EXPECT_EQ(e.message(), "Unhandled Metadata Type :  in MetadataWrapper::writeMetadataChunk");
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(MetadataChunk, LimitsAreRefusedNotTruncated)
{
    // 1024 characters is the longest value accepted here; the type text below is one longer and
    // makes the write throw.
    add<GenreMetaData>()->setText(std::u16string(1024, u'g'));
    EXPECT_NO_THROW(write());
    // Removes the file of the successful write, so that the check after the refused one can tell
    // whether that write left a file.
    std::filesystem::remove(path_);
    add<TypeMetaData>()->setText(std::u16string(1025, u't'));
    EXPECT_THROW(write(), KovaException);
    EXPECT_FALSE(std::filesystem::exists(path_));

    MetaData many;
    // The values are tiny, so it is the number of nodes, 1025, that goes over a limit.
    for (int i = 0; i < 1025; ++i) attachChild(many, std::make_unique<InputSourceMetaData>())->setTrackID(u"00dc");
    try {
        MetadataWrapper::writeMetadataChunk(many, path_);
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        // rfind with position 0 can match at the start alone, which makes this a prefix test; the
        // object ID after it is left open.
        EXPECT_EQ(e.message().rfind("Metadata does not fit the chunk limits: InputSourceMetaData objectID: ", 0), 0u)
            << e.message();
    }
    auto* language = attachChild(metaData_, std::make_unique<TitleMetaData>());
    language->setLanguage(std::u16string(65, u'l'));
    EXPECT_THROW(MetadataWrapper::writeMetadataChunk(metaData_, path_), KovaException);
}

TEST_F(MetadataChunk, AFileThatCannotBeWrittenIsAnError)
{
    // The directory "missing" isn't created, so the file can't be opened. The message has to name
    // the full path.
    const std::string bad = dir_.file("missing/metadata_temp.bin");
    try {
        MetadataWrapper::writeMetadataChunk(metaData_, bad);
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        EXPECT_EQ(e.message(), "Unable to write file : " + bad + " in MetadataWrapper::writeMetadataChunk");
    }
}

TEST(MetadataGraph, OperationsReportTheirStatus)
{
    // The graph functions report failure through a status value, so a null graph gives a code here
    // and no exception.
    EXPECT_EQ(addStatement(nullptr, nullptr, u"p", u"en", u"v"), kMetadataNoGraph);
    auto graph = createGraph();
    // ASSERT rather than EXPECT, because the next line indexes the vector.
    ASSERT_EQ(graph->namespaces.size(), 3u);
    EXPECT_EQ(graph->namespaces[0].prefix, u"kova");
    // The graph has no statements yet, so there is nothing to replace, and the call says so
    // instead of adding one.
    EXPECT_EQ(replaceFileValue(graph.get(), u"p", u"en", u"v"), kMetadataNoStatement);
    std::u16string id;
    // The graph keeps the counter: the first call writes "0" into id, the next "1".
    EXPECT_EQ(nextBlankId(graph.get(), id), kMetadataOk);
    EXPECT_EQ(id, u"0");
    nextBlankId(graph.get(), id);
    EXPECT_EQ(id, u"1");
    const std::u16string subject; // present but empty
    // An empty subject is accepted when added and is reported when the graph is serialized. A null
    // pointer in this place would mean no subject.
    EXPECT_EQ(addStatement(graph.get(), &subject, u"p", u"en", u"v"), kMetadataOk);
    Bytes out;
    EXPECT_EQ(serializeGraph(graph.get(), out), kMetadataEmptyTerm);
    // Takes the owning pointer by reference and leaves it null, so it can't be used by mistake
    // afterwards.
    freeGraph(graph);
    EXPECT_EQ(graph, nullptr);
}

} // namespace
} // namespace kova
