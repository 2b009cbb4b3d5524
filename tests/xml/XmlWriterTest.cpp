// Writing trees as XML text, and reading what was written.
#include "xml/DOMDocument.h"
#include "xml/DOMException.h"
#include "xml/DOMImplementation.h"
#include "xml/DOMParser.h"
#include "xml/TextConvert.h"
#include "xml/XmlWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace kova;

namespace {

// Trees built by hand are written as text and compared character by character, blanks and line
// ends included, since the round trips rely on that exact form. Nodes are handed over as
// unique_ptr, and appendChild returns a plain pointer through which the test goes on filling the
// child. This helper turns the UTF-16 result of writeNode into UTF-8 for comparison. The later
// tests feed written text back to DOMParser and check which values survive and which gain blanks.
std::string written(const DOMNode* node, int indent = 0, bool pretty = true)
{
    return toUtf8(writeNode(node, indent, pretty));
}

// Reads the UTF-16 text directly, without going through bytes. The result may be null and is not
// checked here.
std::unique_ptr<DOMDocument> reparse(const std::u16string& text)
{
    DOMParser parser;
    return parser.parseText(text.data(), text.size());
}

TEST(XmlWriter, ElementWithEscapedAttributeAndNoChildren)
{
    DOMElement a(u"a");
    a.setAttribute(u"x", u"<&>");
    // An element with neither children nor text is closed in its start tag, with a blank before
    // the slash.
    EXPECT_EQ(written(&a), "<a x=\"&lt;&amp;&gt;\" />\n");
}

TEST(XmlWriter, ElementWithOneChildIsIndentedAndClosed)
{
    DOMElement a(u"a");
    a.setAttribute(u"x", u"<&>");
    a.appendChild(std::make_unique<DOMElement>(u"b"));
    EXPECT_EQ(written(&a), "<a x=\"&lt;&amp;&gt;\" >\n\t<b  />\n</a>\n");
    // The indent is the level of the outer element: two tabs for its tags and three for the child.
    // In the next check, with pretty off, the same indent adds nothing.
    EXPECT_EQ(written(&a, 2), "\t\t<a x=\"&lt;&amp;&gt;\" >\n\t\t\t<b  />\n\t\t</a>\n");
    EXPECT_EQ(written(&a, 2, false), "<a x=\"&lt;&amp;&gt;\" ><b  /></a>");
}

TEST(XmlWriter, AttributesAreSeparatedByOneSpaceAndEveryMarkupCharacterIsEscaped)
{
    DOMElement e(u"e");
    e.setAttribute(u"one", u"1");
    e.setAttribute(u"two", u"\"quoted\" & 'single' <tag>");
    e.setAttribute(u"three", u"");
    // One blank follows the name and another precedes the end of the tag, with the attributes
    // between them. Without attributes both remain, which is why other tests expect two blanks in
    // a row.
    EXPECT_EQ(written(&e), "<e one=\"1\" two=\"&quot;quoted&quot; &amp; &apos;single&apos; &lt;tag&gt;\" "
                           "three=\"\" />\n");
}

TEST(XmlWriter, CommentsCDataAndCDataNamedElements)
{
    DOMElement a(u"a");
    a.appendChild(std::make_unique<DOMComment>(u"note"));
    a.appendChild(std::make_unique<DOMCDATASection>(u"raw <x>"));
    // An element with this name is written as a CDATA section from its node value, without
    // escaping. It gets a blank only in front, while a real section gets one at each end.
    DOMElement* raw = a.appendChild(std::make_unique<DOMElement>(u"![CDATA["));
    raw->setNodeValue(u"kept <as> is");
    EXPECT_EQ(written(&a), "<a  >\n\t<!-- note -->\n\t<![CDATA[ raw <x> ]]>\n\t<![CDATA[ kept <as> is]]>\n</a>\n");
    // A comment always ends its line.
    EXPECT_EQ(written(&a, 0, false), "<a  ><!-- note -->\n<![CDATA[ raw <x> ]]><![CDATA[ kept <as> is]]></a>");
}

TEST(XmlWriter, DocumentsWriteTheirChildrenAndOtherNodesWriteNothing)
{
    DOMImplementation impl;
    auto doc = impl.createDocument(u"", u"KovaMediaManager", impl.createDocumentType(u"doc", u"12345", u"6789"));
    // The name given to createDocument does not create an element; the output holds only the root
    // appended here.
    DOMElement* root = doc->appendChild(doc->createElement(u"KovaMediaManager"));
    root->setAttribute(u"objectID", u"0");
    // The text node writes nothing but still counts as a child, so the root gets separate start
    // and end tags and not the short form.
    root->appendChild(std::make_unique<DOMText>(u"text nodes are not written"));
    doc->appendChild(doc->createComment(u"after"));
    EXPECT_EQ(written(doc.get()), "<KovaMediaManager objectID=\"0\" >\n</KovaMediaManager>\n<!-- after -->\n");
    // An attribute on its own, a document type and a null node all give an empty string.
    DOMAttr attr(u"a", u"b");
    EXPECT_EQ(written(&attr), "");
    EXPECT_EQ(written(doc->getDoctype()), "");
    EXPECT_EQ(written(nullptr), "");
}

TEST(XmlWriter, NamespaceDeclarationsAreWrittenWhereTheyAreNotYetVisible)
{
    DOMElement root(u"root");
    root.setPrefix(u"p");
    // Declares the prefix in front of the colon: p:x is written as xmlns:p, and the x does not
    // appear. The ampersand shows that the URI is escaped like an attribute value.
    root.setAttributeNS(u"p:x", u"urn:p&");
    DOMElement* same = root.appendChild(std::make_unique<DOMElement>(u"same"));
    same->setPrefix(u"p");
    // Repeats the declaration of the root with the same URI, so the writer leaves it out.
    same->setAttributeNS(u"p:x", u"urn:p&");
    DOMElement* other = root.appendChild(std::make_unique<DOMElement>(u"other"));
    other->setAttributeNS(u"q:x", u"urn:q");
    other->setAttribute(u"k", u"v");
    EXPECT_EQ(written(&root), "<p:root xmlns:p=\"urn:p&amp;\"  >\n"
                              "\t<p:same  />\n"
                              "\t<other xmlns:q=\"urn:q\" k=\"v\" />\n"
                              "</p:root>\n");
    // Written from below, a declaration visible from the parent is still not repeated.
    EXPECT_EQ(written(same), "<p:same  />\n");
}

TEST(XmlWriter, ElementTextWithoutChildrenReadsBackAsTheSameElement)
{
    DOMElement a(u"a");
    a.setAttribute(u"k", u"v");
    // Element text is written without escaping, and the reader does not decode entities in text.
    // Both sides have to agree: if only the writer escaped, the ampersand would come back as
    // &amp;.
    a.setNodeValue(u" some text & more ");
    const std::u16string text = writeNode(&a);
    EXPECT_EQ(toUtf8(text), "<a k=\"v\" > some text & more </a>\n");
    auto doc = reparse(text);
    const DOMNode* back = doc->getFirstChild();
    EXPECT_EQ(back->getNodeName(), u"a");
    EXPECT_EQ(back->getNodeValue(), u" some text & more ");
    EXPECT_FALSE(back->hasChildNodes());
}

TEST(XmlWriter, VeryDeepTreesAreWrittenWithoutRecursion)
{
    constexpr int kDepth = 1000000;
    // The tree is also destroyed at this depth when the test ends.
    DOMDocument doc;
    DOMNode* at = &doc;
    // Each new element becomes the parent of the next, which gives a single chain.
    for (int i = 0; i < kDepth; ++i) at = at->appendChild(std::make_unique<DOMElement>(u"e"));
    const std::u16string text = writeNode(&doc, 0, false);
    // "<e  >" and "</e>" per level, "<e  />" at the bottom.
    EXPECT_EQ(text.size(), static_cast<std::size_t>(kDepth - 1) * 9 + 6);
    EXPECT_EQ(text.substr(0, 12), u"<e  ><e  ><e");
    // The start tags above the innermost element take (1000000 - 1) * 5 characters. Then come the
    // 6 of the innermost element and the 4 of the first end tag, together the 10 compared here.
    EXPECT_EQ(text.substr(static_cast<std::size_t>(kDepth - 1) * 5, 10), u"<e  /></e>");
    EXPECT_EQ(text.substr(text.size() - 8), u"</e></e>");
}

// Round trips: text written, read and written again is the same text, and the
// attribute values survive exactly.
TEST(XmlRoundTrip, ParseWriteParseKeepsEverything)
{
    // Values with entities, markup, backslashes, line breaks and the ends of comments, sections
    // and tags, none of which may end the value early. The empty one must come back as a present
    // attribute, because its node is used without a null check.
    const std::u16string hard[] = {
        u"Tom & Jerry & Co",
        u"&amp; &lt; &gt; &quot; &apos; written literally",
        u"<tag attr=\"v\">'it''s'</tag>",
        u"Grüße, 日本語, Ελληνικά, 😀 and \u00A0",
        u"C:\\media\\titles\\one.avi",
        u"a=b c-->d ]]> e/>f",
        u"tabs\tand\nnew lines",
        u"",
    };
    DOMImplementation impl;
    auto doc = impl.createDocument(u"", u"KovaMediaManager", nullptr);
    DOMElement* root = doc->appendChild(doc->createElement(u"KovaMediaManager"));
    // Declared once on the root, so the inner elements can use the prefix without a declaration of
    // their own.
    root->setAttributeNS(u"m:x", u"urn:model&more");
    int id = 0;
    for (const auto& value : hard) {
        DOMElement* child = root->appendChild(doc->createElement(u"Translation"));
        child->setAttribute(u"objectID", toUtf16(std::to_string(id++)));
        child->setAttribute(u"value", value);
        // The URI comes first here and the name second, the reverse of setAttributeNS above.
        DOMElement* inner = child->appendChild(doc->createElementNS(u"urn:model&more", u"m:Note"));
        inner->setAttribute(u"text", value);
    }
    root->appendChild(doc->createCDATASection(u"keep <this> & that"));

    const std::u16string first = writeNode(doc.get());
    std::string utf8;
    // The strict conversion fails on an unpaired high surrogate, where toUtf8 would replace it and
    // change the text unnoticed.
    ASSERT_TRUE(utf16ToUtf8(first, utf8));
    DOMParser parser;
    auto back = parser.parseBytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    ASSERT_NE(back, nullptr);
    const DOMNode* root2 = back->getDocumentElement();
    ASSERT_NE(root2, nullptr);
    // One child for each value plus the CDATA section, 8 + 1 = 9.
    ASSERT_EQ(root2->getChildNodes()->getLength(), std::size(hard) + 1);
    for (std::size_t i = 0; i < std::size(hard); ++i) {
        const DOMNode* child = root2->getChildNodes()->item(i);
        EXPECT_EQ(toUtf8(child->getAttributes()->getNamedItem(u"value")->getNodeValue()), toUtf8(hard[i])) << i;
        const DOMNode* inner = child->getFirstChild();
        EXPECT_EQ(inner->getPrefix(), u"m");
        EXPECT_EQ(inner->getNamespaceURI(), u"urn:model&more");
        EXPECT_EQ(toUtf8(inner->getAttributes()->getNamedItem(u"text")->getNodeValue()), toUtf8(hard[i])) << i;
    }
    // The CDATA section has gained a space at each end; written again it
    // gains two more, everything else is unchanged.
    EXPECT_EQ(root2->getLastChild()->getNodeValue(), u" keep <this> & that ");
    const std::u16string second = writeNode(back.get());
    std::u16string expected = first;
    const std::u16string cdata = u"<![CDATA[ keep <this> & that ]]>";
    // Everything but this section must match the first text. The search cannot hit an attribute
    // value, as '<' is escaped there. If the section is not found, replace throws
    // std::out_of_range.
    expected.replace(expected.find(cdata), cdata.size(), u"<![CDATA[  keep <this> & that  ]]>");
    EXPECT_EQ(second, expected);
}

TEST(XmlRoundTrip, CommentsGainASpaceAtEachEnd)
{
    DOMDocument doc;
    doc.appendChild(doc.createComment(u"note"));
    // The writer puts a blank on each side of the comment text, and the reader takes both as part
    // of the value.
    auto back = reparse(writeNode(&doc));
    EXPECT_EQ(back->getFirstChild()->getNodeValue(), u" note ");
}

} // namespace
