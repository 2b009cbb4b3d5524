// Reading XML: documents as the system writes them, the reader's quirks, every
// error it reports, and input that is broken or hostile.
#include "xml/DOMDocument.h"
#include "xml/DOMException.h"
#include "xml/DOMParser.h"
#include "xml/TextConvert.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace kova;

namespace {

// Passes on both ways of failing: a null pointer for text that cannot be decoded, and a
// DOMException for markup errors. The parser dies on return, so the tests also rely on the
// document outliving it.
std::unique_ptr<DOMDocument> parse(std::string_view utf8)
{
    DOMParser parser;
    return parser.parseBytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
}

std::u16string attribute(const DOMNode* element, const char16_t* name)
{
    const DOMNode* attr = element->getAttributes()->getNamedItem(name);
    return attr ? attr->getNodeValue() : u"<missing>";
}

// The text of the exception parsing xml throws; "" when it parses.
struct Failure {
    // Zero means that nothing was thrown; the error tables below expect 5, 8 or 14.
    int code = 0;
    std::string message;
};
// The document itself is dropped, so a null result looks the same as a successful parse: code 0
// and an empty message.
Failure failureOf(std::string_view xml)
{
    try {
        parse(xml);
    } catch (const DOMException& e) {
        return {e.getCode(), e.what()};
    }
    return {};
}

TEST(XmlReader, ModelDocumentWithDeclarationCommentsAndNesting)
{
    auto doc = parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<KovaMediaManager menuVersion=\"1\" objectID=\"0\" defaultMenuLanguage=\"en\" >\n"
                     "\t<!-- the menus -->\n"
                     "\t<LanguageMenus objectID=\"1\" languageCode=\"en\"  />\n"
                     "\t<Media objectID=\"2\" >\n"
                     "\t\t<MediaSource objectID=\"3\" mediaType=\"video\" location=\"a b.avi\" />\n"
                     "\t</Media>\n"
                     "</KovaMediaManager>\n");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getNodeType(), DOMNode::DOCUMENT_NODE);
    EXPECT_EQ(doc->getNodeName(), u"");
    ASSERT_EQ(doc->getChildNodes()->getLength(), 1u); // the declaration leaves no node
    const DOMNode* root = doc->getFirstChild();
    EXPECT_EQ(doc->getDocumentElement(), root);
    EXPECT_EQ(root->getNodeName(), u"KovaMediaManager");
    ASSERT_EQ(root->getAttributes()->itemCount(), 3u);
    EXPECT_EQ(root->getAttributes()->item(0)->getNodeName(), u"menuVersion");
    EXPECT_EQ(attribute(root, u"defaultMenuLanguage"), u"en");
    // The comment, LanguageMenus and Media: the line breaks and tabs between them leave no nodes,
    // which is why Media is item 2 below.
    ASSERT_EQ(root->getChildNodes()->getLength(), 3u);
    const DOMNode* comment = root->getChildNodes()->item(0);
    EXPECT_EQ(comment->getNodeType(), DOMNode::COMMENT_NODE);
    EXPECT_EQ(comment->getNodeValue(), u" the menus ");
    const DOMNode* media = root->getChildNodes()->item(2);
    EXPECT_EQ(media->getNodeName(), u"Media");
    EXPECT_EQ(attribute(media->getFirstChild(), u"location"), u"a b.avi");
    EXPECT_EQ(media->getFirstChild()->getParentNode(), media);
}

TEST(XmlReader, LeadingBytesAndByteOrderMarkAreIgnoredByTheFileLoader)
{
    kova::test::ScratchDir dir;
    const std::string bom = dir.file("bom.xml");
    const std::string junk = dir.file("junk.xml");
    kova::test::writeWholeFile(bom, {0xEF, 0xBB, 0xBF, '<', 'a', '/', '>'});
    // The 0xFF here would make the whole text undecodable, as InvalidOrEmptyTextGivesNoDocument
    // shows for parseBytes. The file loads only if the bytes before the first "<" are dropped
    // before decoding.
    kova::test::writeWholeFile(junk, {'j', 'u', 'n', 'k', 0xFF, 0x00, '\n', '<', 'a', '/', '>'});
    for (const auto& path : {bom, junk}) {
        auto doc = loadXmlDocument(path);
        ASSERT_NE(doc, nullptr) << path;
        ASSERT_EQ(doc->getChildNodes()->getLength(), 1u);
        EXPECT_EQ(doc->getFirstChild()->getNodeName(), u"a");
    }
    // A missing file, a directory and a file without any "<" all give a null pointer, not an
    // exception.
    EXPECT_EQ(loadXmlDocument(dir.file("missing.xml")), nullptr);
    EXPECT_EQ(loadXmlDocument(dir.path()), nullptr);
    const std::string noMarkup = dir.file("none.xml");
    kova::test::writeWholeFile(noMarkup, {'t', 'e', 'x', 't'});
    EXPECT_EQ(loadXmlDocument(noMarkup), nullptr);
}

TEST(XmlReader, TheLastTextRunIsTheElementValue)
{
    // Text makes no child node; it is stored as the value of the element around it. The run "y"
    // therefore replaces "x", and b is the only child.
    auto doc = parse("<a>x<b/>y</a>");
    const DOMNode* a = doc->getFirstChild();
    EXPECT_EQ(a->getNodeValue(), u"y");
    ASSERT_EQ(a->getChildNodes()->getLength(), 1u);
    EXPECT_EQ(a->getFirstChild()->getNodeName(), u"b");
    // Text is verbatim: no entity decoding, whitespace after the markup and
    // before the next '<' kept; whitespace-only runs are no text.
    doc = parse("<a>  one &amp; two \n</a><c>\n\t</c>");
    // The input has two top-level elements, and both are kept as children of the document; the
    // last child is c.
    EXPECT_EQ(doc->getFirstChild()->getNodeValue(), u"  one &amp; two \n");
    EXPECT_EQ(doc->getLastChild()->getNodeValue(), u"");
    // Text after the last markup runs to the end of the input.
    doc = parse("<a>tail text");
    EXPECT_EQ(doc->getFirstChild()->getNodeValue(), u"tail text");
}

TEST(XmlReader, AnElementLeftOpenAtTheEndIsClosedSilently)
{
    // Only the end of the input closes elements this way. An end tag that skips an open element,
    // as in <a><b></a>, is an error in the table further down.
    auto doc = parse("<a k=\"v\"><b>");
    ASSERT_NE(doc, nullptr);
    const DOMNode* a = doc->getFirstChild();
    EXPECT_EQ(attribute(a, u"k"), u"v");
    EXPECT_EQ(a->getFirstChild()->getNodeName(), u"b");
}

TEST(XmlReader, NamespacePrefixesResolveThroughDeclarations)
{
    // The prefix q is declared nowhere, yet q:x parses: prefixes are resolved for element names,
    // not for attribute names.
    auto doc = parse("<p:a xmlns:p=\"urn:u\"><p:b q:x=\"1\"/><c xmlns:r=\"urn:r\"><r:d/></c></p:a>");
    const DOMNode* a = doc->getFirstChild();
    EXPECT_EQ(a->getNodeName(), u"a");
    EXPECT_EQ(a->getPrefix(), u"p");
    EXPECT_EQ(a->getNamespaceURI(), u"urn:u");
    // A prefixed declaration goes to its own list, under the bare prefix as its name, and does not
    // count as an attribute.
    EXPECT_EQ(a->getAttributes()->getLength(), 0u);
    ASSERT_EQ(a->getNamespaceDeclarations()->itemCount(), 1u);
    EXPECT_EQ(a->getNamespaceDeclarations()->item(0)->getNodeName(), u"p");
    EXPECT_EQ(a->getNamespaceDeclarations()->item(0)->getNodeValue(), u"urn:u");
    const DOMNode* b = a->getFirstChild();
    EXPECT_EQ(b->getNamespaceURI(), u"urn:u");
    EXPECT_EQ(attribute(b, u"q:x"), u"1"); // attribute names are kept whole
    // Both declarations are open at this point; r is found on the parent c, not on the root.
    const DOMNode* d = a->getLastChild()->getFirstChild();
    EXPECT_EQ(d->getPrefix(), u"r");
    EXPECT_EQ(d->getNamespaceURI(), u"urn:r");
    // A plain xmlns attribute is an ordinary attribute.
    doc = parse("<a xmlns=\"urn:default\"/>");
    EXPECT_EQ(attribute(doc->getFirstChild(), u"xmlns"), u"urn:default");
    // A declaration goes out of scope with its element.
    EXPECT_EQ(failureOf("<a><b xmlns:p=\"u\"/><p:c/></a>").code, 14);
}

TEST(XmlReader, AttributeValueQuirks)
{
    struct Case {
        const char* xml;
        const char16_t* value;
    };
    // The rows are raw literals, so each backslash reaches the reader as written. Decoding once
    // means that "&amp;lt;" becomes "&lt;" and stops there, and a backslash before a letter, as in
    // the path row, stays.
    const Case cases[] = {
        // Every entity reference is decoded, once, left to right.
        {R"(<a x="Tom &amp; Jerry &amp; Co"/>)", u"Tom & Jerry & Co"},
        {R"(<a x="&lt;&lt;&gt;&gt;&quot;&quot;&apos;&apos;"/>)", u"<<>>\"\"''"},
        {R"(<a x="&amp;lt; stays &amp;amp;"/>)", u"&lt; stays &amp;"},
        {R"(<a x="&unknown; & &amp"/>)", u"&unknown; & &amp"},
        // A backslash before a double quote keeps the quote in the value.
        {R"(<a x="say \"hi\""/>)", u"say \"hi\""},
        // A backslash before markup is dropped, before anything else kept.
        {R"(<a x="a\<b\=c\ d\>e"/>)", u"a<b=c d>e"},
        {R"(<a x="C:\dir\file.avi"/>)", u"C:\\dir\\file.avi"},
        // A space between "=" and the quote makes the value a word, quotes included.
        {R"(<a x= "v" />)", u"\"v\""},
        {R"(<a x=word/>)", u"word"},
        // Apostrophes do not quote.
        {R"(<a x='v' />)", u"'v'"},
        {"<a x=\"multi\nline\ttext\"/>", u"multi\nline\ttext"},
        {"<a x=\"\"/>", u""},
    };
    for (const auto& c : cases) {
        auto doc = parse(c.xml);
        ASSERT_NE(doc, nullptr) << c.xml;
        // Both sides are turned into UTF-8 so that a failure prints readable text instead of
        // UTF-16 units.
        EXPECT_EQ(toUtf8(attribute(doc->getFirstChild(), u"x")), toUtf8(c.value)) << c.xml;
    }
}

TEST(XmlReader, CDataSectionsAndComments)
{
    auto doc = parse("<a><![CDATA[ <raw> & \"data\" ]]><!--x--></a>");
    const DOMNode* a = doc->getFirstChild();
    // Unlike plain text, a CDATA section is a child node of its own. Its value keeps the outer
    // spaces, the markup and the bare ampersand.
    ASSERT_EQ(a->getChildNodes()->getLength(), 2u);
    const DOMNode* cdata = a->getFirstChild();
    EXPECT_EQ(cdata->getNodeType(), DOMNode::CDATA_SECTION_NODE);
    EXPECT_EQ(cdata->getNodeName(), u"XMLcDataNode");
    EXPECT_EQ(cdata->getNodeValue(), u" <raw> & \"data\" ");
    EXPECT_EQ(a->getLastChild()->getNodeValue(), u"x");
}

TEST(XmlReader, InvalidOrEmptyTextGivesNoDocument)
{
    // No units to read, whether the input is empty or holds just a mark, gives null, and so does
    // text that fails to decode. A DOMException is left for text that decodes but has wrong
    // markup.
    EXPECT_EQ(parse(""), nullptr);
    EXPECT_EQ(parse("\xEF\xBB\xBF"), nullptr);
    EXPECT_EQ(parse("<a>\xFF</a>"), nullptr);
    EXPECT_EQ(parse("<a>\xE6\x97"), nullptr);
    // Valid text without any element is an empty document.
    auto doc = parse("   ");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->hasChildNodes());
}

TEST(XmlReaderErrors, EachErrorHasItsCodeAndMessage)
{
    struct Case {
        const char* xml;
        int code;
        const char* message;
    };
    // In these rows 14 is an undeclared prefix, 8 a missing "=" and 5 everything else. Messages
    // are compared whole, so spacing and spelling count. A mismatch in the prefix prints both full
    // names, "</q:a>" against "<p: a>", while one in the local name prints only the local names.
    // With no element open, the expected name is empty: "<>".
    const Case cases[] = {
        {"<!DOCTYPE html><html/>", 5, "Found <!DOCTYPE This is an HTML File"},
        {"<!doctype html>", 5, "Found <!doctype This is an HTML File"},
        {"<!DocType x>", 5, "Found <!DocType This is an HTML File"},
        {"<p:a xmlns:p=\"u\"></q:a>", 5, "</q:a> does not match: <p: a>"},
        {"<p:a xmlns:p=\"u\"></p:b>", 5, "</b> does not match: <a>"},
        {"<a></b>", 5, "</b> does not match: <a>"},
        {"<a><b></a>", 5, "</a> does not match: <b>"},
        {"</a>", 5, "</a> does not match: <>"},
        {"<a></a x>", 5, "After: </a expected >, found: x"},
        {"<a></a", 5, "After: </a expected >, found: "},
        {"<a x=\"1\"", 5, "Missing end delimeter for: a"},
        {"<a x=\"1\" <b/>", 8, "Element: a Token: = is missing after attribute name: <"},
        {"<p:a xmlns:p=\"u\" x=1", 5, "Missing end delimeter for: a"},
        {"<", 5, "Missing end delimeter for: "},
        {"<p:a/>", 14, "No namespaceUri defined for: p"},
        {"<a><p:b/></a>", 14, "No namespaceUri defined for: p"},
        {"<a x/>", 8, "Element: a Token: = is missing after attribute name: x"},
        {"<a x=\"1\" y>", 8, "Element: a Token: = is missing after attribute name: y"},
        {"<a><!-- open", 5, "After:  open expected --> , found: "},
        {"<a><!-- a \\-->\n</a>", 5, "After:  a \\ expected --> , found: --"},
        {"<a><![CDATA[xyz", 5, "After: xyz expected ]]> , found: "},
        {"<a x=\"never closed/>", 5, "Missing closing double quote for attribute: x"},
        {"<a x=\"ends with escape\\\"/>", 5, "Missing closing double quote for attribute: x"},
        {"<?xml version=\"1.0\"", 5, "Missing end delimeter for: ?xml"},
    };
    for (const auto& c : cases) {
        const Failure f = failureOf(c.xml);
        EXPECT_EQ(f.code, c.code) << c.xml;
        EXPECT_EQ(f.message, c.message) << c.xml;
    }
}

TEST(XmlReaderErrors, WordsLongerThanTheTerminatorSearchAreAnError)
{
    // 9998 characters are a word; one more has no terminator in reach.
    const std::string fits(9998, 'n');
    // The longest name that still works: the "/" that ends it lies just within reach.
    auto doc = parse("<" + fits + "/>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getFirstChild()->getNodeName().size(), 9998u);
    // One character more fails even though a space follows the word. Offset 3 is where the word
    // starts, right after "<a>".
    const Failure f = failureOf("<a>" + std::string(9999, 'w') + " more</a>");
    EXPECT_EQ(f.code, 5);
    EXPECT_EQ(f.message, "Token of more than 9998 characters at offset 3");
}

// Input that is broken, truncated or built to exhaust the reader. Each case
// must end in a document, no document, or a DOMException: never a crash, a
// hang or a runaway allocation.
enum class Outcome { Document, NoDocument, Error };

// Reserving the full size first spares the million-copy inputs repeated reallocation. A count of
// zero gives an empty string.
std::string repeat(const std::string& s, std::size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(XmlReaderHostile, TableOfBadInputs)
{
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
    };
    // The nested rows would exhaust the stack if the reader used a call per level. In the prefixed
    // row p is declared only on the outermost element, so its lookup must stay quick below 200000
    // others. Rows with NUL bytes give their length, because a plain literal would end at the
    // first one. The two backslash rows differ by the word limit: 5000 fit, 50000 do not.
    const Case cases[] = {
        {"million nested, never closed", repeat("<a>", 1000000), Outcome::Document},
        {"million nested, closed", repeat("<a>", 1000000) + repeat("</a>", 1000000), Outcome::Document},
        {"deep prefixed elements", "<p:a xmlns:p=\"u\">" + repeat("<p:a><q:b xmlns:q=\"v\">", 100000),
         Outcome::Document},
        {"many attributes", "<a " + repeat("x=\"1\" ", 200000) + "/>", Outcome::Document},
        {"many siblings", "<a>" + repeat("<b/>", 300000) + "</a>", Outcome::Document},
        {"unterminated comment", "<a><!--" + std::string(100000, '-'), Outcome::Error},
        {"unterminated CDATA", "<a><![CDATA[" + std::string(100000, ']'), Outcome::Error},
        {"unterminated attribute", "<a x=\"" + std::string(100000, 'v'), Outcome::Error},
        {"unterminated declaration", "<?xml " + repeat("v=\"1\" ", 1000), Outcome::Error},
        {"long unbroken text", "<a>" + std::string(200000, 'x'), Outcome::Error},
        {"escaped markup only", "<a>\\<\\<\\<b", Outcome::Document},
        {"backslashes everywhere", "<a>" + repeat("\\", 5000) + "</a>", Outcome::Document},
        {"one long word of backslashes", repeat("\\", 50000), Outcome::Error},
        {"lone end tags", repeat("</", 1000), Outcome::Error},
        {"stray closers", repeat("/>]]>-->", 1000), Outcome::Document},
        {"NUL characters", std::string("<a x=\"\0\">\0</a>", 14), Outcome::Document},
        {"garbage bytes", std::string("\x00\x9F\xFE\xFF<\x80", 6), Outcome::NoDocument},
        {"truncated multibyte", "<a>\xF0\x9F\x98", Outcome::NoDocument},
        {"overlong and surrogates", "<a x=\"\xC0\x80\xED\xA0\x80\"/>", Outcome::Document},
    };
    for (const auto& c : cases) {
        Outcome got;
        try {
            // The document is destroyed within this statement, so each row also tests tearing the
            // tree down, a million levels deep in the first two.
            got = parse(c.bytes) ? Outcome::Document : Outcome::NoDocument;
        } catch (const DOMException&) {
            // Only DOMException counts as a proper error; another exception type would escape the
            // loop and fail the test.
            got = Outcome::Error;
        }
        // Cast so that a failure shows plain numbers: 0 for a document, 1 for none, 2 for an
        // error.
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.outcome)) << c.name;
    }
}

TEST(XmlReaderHostile, MillionNestedElementsFormAChainOfThatDepth)
{
    auto doc = parse(repeat("<a>", 1000000) + "deepest" + repeat("</a>", 1000000));
    ASSERT_NE(doc, nullptr);
    int depth = 0;
    const DOMNode* last = nullptr;
    // The walk is a loop, since recursion would need a million frames. It ends at the innermost
    // element because its text is a value and not a child; last then holds the node to check.
    for (const DOMNode* n = doc->getFirstChild(); n; n = n->getFirstChild()) {
        ++depth;
        last = n;
    }
    EXPECT_EQ(depth, 1000000);
    EXPECT_EQ(last->getNodeValue(), u"deepest");
}

TEST(XmlReaderHostile, EveryTruncationOfAModelFileEndsCleanly)
{
    // The model has a mark, a declaration, a comment, entities, an escaped quote, characters of
    // two and four bytes and a CDATA section, so that cuts land inside each of them. A cut within
    // a character gives no document, and one within a tag throws.
    const std::string model = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
                              "<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\" >\n"
                              "\t<!-- c -->\n"
                              "\t<Title objectID=\"5\" defaultAudioTrack=\"01wb\" x=\"&amp;&lt;\\\"\" >\n"
                              "\t\t<Translation objectID=\"6\" languageCode=\"de\" value=\"Gr\xC3\xBC\xC3\x9F"
                              "e \xF0\x9F\x98\x80\" />\n"
                              "\t\t<![CDATA[ raw ]]>\n"
                              "\t</Title>\n"
                              "</KovaMediaManager>\n";
    int documents = 0;
    // The upper bound is inclusive: the lengths run from the empty input to the complete file.
    for (std::size_t n = 0; n <= model.size(); ++n) {
        try {
            if (parse(std::string_view(model).substr(0, n))) ++documents;
        } catch (const DOMException&) {}
    }
    // The loop accepts every outcome, so without this check a reader that refused all input would
    // pass.
    EXPECT_GT(documents, 0);
}

TEST(XmlReaderHostile, RandomTokenSoupNeverCrashesOrHangs)
{
    // Whole tokens rather than single characters, so that random joins get past the first
    // character of a construct. The \xFF piece is what makes some inputs undecodable; one of 60
    // pieces escapes it about one time in ten.
    const char* pieces[] = {"<", ">",     "</", "/>",   "<!--",     "-->",      "<![CDATA[", "]]>",
                            "=", "\"",    "\\", " ",    "\n",       "a",        "p:a",       "xmlns:p=\"u\"",
                            "x", "&amp;", "&",  "?xml", "!DOCTYPE", "\xC3\xA9", "\xFF",      "\t",
                            "b", ":"};
    // The fixed seed gives the same inputs on every run with one standard library. The
    // distributions may map the numbers differently in another, so a failing round need not have
    // the same number there.
    std::mt19937 random(12345);
    // The upper bound belongs to the range, hence the minus one to stay inside the array.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    int outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 5000; ++round) {
        std::string xml;
        const int n = length(random);
        for (int i = 0; i < n; ++i) xml += pieces[pick(random)];
        try {
            // The index is worked out first: if parse throws, neither of these counters moves and
            // the handler counts the round as an error.
            ++outcomes[parse(xml) ? 0 : 1];
        } catch (const DOMException&) {
            ++outcomes[2];
        }
    }
    // All three endings must occur, or the soup would be exercising only part of the reader.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

} // namespace
