// The document model: node operations, maps and lists, namespaces, cloning,
// ownership and the operations that are not supported.
#include "xml/DOMDocument.h"
#include "xml/DOMException.h"
#include "xml/DOMImplementation.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kova;

namespace {

// Runs f and returns the DOMException it throws (code -1 if none).
DOMException thrownBy(const std::function<void()>& f)
{
    // Another exception type isn't caught here, so it leaves the helper and makes the running test
    // fail instead of being mistaken for a DOMException.
    try {
        f();
    } catch (const DOMException& e) {
        // Returned by value, since the caught object ends with the handler while the tests go on
        // reading its code and text.
        return e;
    }
    // The code -1 equals none of the codes the tests expect (1, 3, 5, 9, 14), so a call that fails
    // to throw shows up at the next getCode() check.
    return DOMException(-1, u"nothing thrown");
}

// Table-driven: a row pairs a call with the exact text its exception must carry. A new unsupported
// operation needs just one more row.
TEST(DomNotSupported, EveryUnsupportedOperationThrowsCode9WithItsMessage)
{
    DOMDocument doc;
    DOMElement element(u"e");
    // The text "c" gives the check after the loop something to compare, so that a replace, insert
    // or delete that edits first and throws afterwards is noticed.
    DOMComment comment(u"c");
    DOMNamedNodeMap map;
    struct Case {
        const char* message;
        // A std::function<void()> lets calls on different objects, with different arguments and
        // return types, share one table; the results are dropped.
        std::function<void()> call;
    };
    // The lambdas hold the four objects above by reference, so those must be declared first and
    // outlive the table. The whole message is compared, so a leading "* " or a closing bracket
    // present or absent in a row counts.
    const Case cases[] = {
        {"NOT_SUPPORTED_ERR DOMNodeVirtual::insertBefore()",
         [&] { element.insertBefore(std::make_unique<DOMElement>(), nullptr); }},
        {"NOT_SUPPORTED_ERR DOMNodeVirtual::replaceChild()",
         [&] { element.replaceChild(std::make_unique<DOMElement>(), nullptr); }},
        {"NOT_SUPPORTED_ERR DOMNodeVirtual::normalize()", [&] { element.normalize(); }},
        {"NOT_SUPPORTED_ERR DOMNodeVirtual::isSupported()", [&] { element.isSupported(u"Core", u"2.0"); }},
        {"NOT_SUPPORTED_ERR DOMNodeVirtual::release()", [&] { doc.release(); }},
        {"* NOT_SUPPORTED_ERR DOMElement::getAttribute", [&] { element.getAttribute(u"a"); }},
        {"* NOT_SUPPORTED_ERR DOMElement::getAttributeNS", [&] { element.getAttributeNS(u"u", u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::getAttributeNode", [&] { element.getAttributeNode(u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::getAttributeNodeNS", [&] { element.getAttributeNodeNS(u"u", u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::getElementsByTagName", [&] { element.getElementsByTagName(u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::getElementsByTagNameNS", [&] { element.getElementsByTagNameNS(u"u", u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::removeAttributeNode", [&] { element.removeAttributeNode(nullptr); }},
        {"NOT_SUPPORTED_ERR DOMElement::removeAttribute(", [&] { element.removeAttribute(u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::removeAttributeNS(", [&] { element.removeAttributeNS(u"u", u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::hasAttribute(", [&] { element.hasAttribute(u"a"); }},
        {"NOT_SUPPORTED_ERR DOMElement::hasAttributeNS(", [&] { element.hasAttributeNS(u"u", u"a"); }},
        {"NOT_SUPPORTED_ERR DOMCharacterData::replaceData()", [&] { comment.replaceData(0, 1, u"x"); }},
        {"NOT_SUPPORTED_ERR DOMCharacterData::insertData()", [&] { comment.insertData(0, u"x"); }},
        {"NOT_SUPPORTED_ERR DOMCharacterData::deleteData()", [&] { comment.deleteData(0, 1); }},
        {"NOT_SUPPORTED_ERR DOMNamedNodeMap::removeNamedItem()", [&] { map.removeNamedItem(u"a"); }},
        {"NOT_SUPPORTED_ERR DOMNamedNodeMap::removeNamedItemNS()", [&] { map.removeNamedItemNS(u"u", u"a"); }},
        {"NOT_SUPPORTED_ERR DOMNamedNodeMap::getNamedItemNS()", [&] { map.getNamedItemNS(u"u", u"a"); }},
        {"DOMDocument::importNode", [&] { doc.importNode(&element, true); }},
        {"DOMDocument::getElementsByTagName", [&] { doc.getElementsByTagName(u"a"); }},
        {"DOMDocument::getElementsByTagNameNS", [&] { doc.getElementsByTagNameNS(u"u", u"a"); }},
        {"DOMDocument::getElementById", [&] { doc.getElementById(u"a"); }},
        {"DOMDocument::createTextNode", [&] { doc.createTextNode(u"a"); }},
        {"DOMDocument::createProcessingInstruction", [&] { doc.createProcessingInstruction(u"a", u"b"); }},
        {"DOMDocument::createEntityReference", [&] { doc.createEntityReference(u"a"); }},
        {"DOMDocument::createDocumentFragment", [&] { doc.createDocumentFragment(); }},
        {"DOMDocument::createAttributeNS", [&] { doc.createAttributeNS(u"u", u"p:a"); }},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT is used on the result, so one wrong row doesn't hide the rows
        // after it.
        const DOMException e = thrownBy(c.call);
        // The code is the same number in all rows, so the expected message is streamed to tell
        // which row failed.
        EXPECT_EQ(e.getCode(), 9) << c.message;
        EXPECT_STREQ(e.what(), c.message);
    }
    // Nothing was changed by the failed calls.
    EXPECT_FALSE(element.hasChildNodes());
    EXPECT_EQ(comment.getData(), u"c");
}

TEST(DomSiblings, FirstLastOnlyAndParentlessNodes)
{
    DOMElement parent(u"p");
    // The parent takes the unique_ptr and hands back a plain pointer to the same node. That
    // pointer owns nothing and is good for as long as the node lives.
    DOMNode* a = parent.appendChild(std::make_unique<DOMElement>(u"a"));
    DOMNode* b = parent.appendChild(std::make_unique<DOMComment>(u"b"));
    DOMNode* c = parent.appendChild(std::make_unique<DOMElement>(u"c"));
    EXPECT_EQ(parent.getFirstChild(), a);
    EXPECT_EQ(parent.getLastChild(), c);
    EXPECT_EQ(a->getPreviousSibling(), nullptr);
    EXPECT_EQ(a->getNextSibling(), b);
    EXPECT_EQ(b->getPreviousSibling(), a);
    EXPECT_EQ(b->getNextSibling(), c);
    EXPECT_EQ(c->getNextSibling(), nullptr);
    EXPECT_EQ(a->getParentNode(), &parent);

    // Two edge cases: an only child, whose parent has no neighbour to offer, and a node with no
    // parent at all, where a sibling lookup must give null rather than follow the missing parent.
    DOMElement single(u"s");
    DOMNode* only = single.appendChild(std::make_unique<DOMElement>(u"o"));
    EXPECT_EQ(only->getPreviousSibling(), nullptr);
    EXPECT_EQ(only->getNextSibling(), nullptr);
    EXPECT_EQ(single.getPreviousSibling(), nullptr);
    EXPECT_EQ(single.getNextSibling(), nullptr);
    EXPECT_EQ(single.getParentNode(), nullptr);

    // Siblings stay right after a child in the middle is taken out.
    std::unique_ptr<DOMNode> taken = parent.removeChild(b);
    // Ownership comes back through the returned unique_ptr, so b still points to a live node here,
    // and its parent link must have been cleared.
    EXPECT_EQ(taken.get(), b);
    EXPECT_EQ(taken->getParentNode(), nullptr);
    // With b gone from a, b, c, the outer two become direct neighbours in both directions.
    EXPECT_EQ(a->getNextSibling(), c);
    EXPECT_EQ(c->getPreviousSibling(), a);
    EXPECT_EQ(parent.getChildNodes()->getLength(), 2u);
}

// Both containers throw for a bad index instead of returning null, and the object must be named in
// the message.
TEST(DomRanges, ItemPastTheEndThrowsCode1WithTheCount)
{
    DOMElement e(u"e");
    e.appendChild(std::make_unique<DOMElement>(u"a"));
    e.appendChild(std::make_unique<DOMElement>(u"b"));
    e.setAttribute(u"x", u"1");
    // Two children give the valid indices 0 and 1, so 2 is the first bad one. The upper figure in
    // the message is the count, not the last valid index.
    DOMException list = thrownBy([&] { e.getChildNodes()->item(2); });
    EXPECT_EQ(list.getCode(), 1);
    EXPECT_STREQ(list.what(), "DOMNodeList::item(2) out of range: 0 to 2");
    DOMException map = thrownBy([&] { e.getAttributes()->item(1); });
    EXPECT_EQ(map.getCode(), 1);
    EXPECT_STREQ(map.what(), "DOMNamedNodeMap::item(1) out of range: 0 to 1");
    // The cast gives the largest std::size_t. A bounds check that added one to the index would
    // wrap to 0 and let it through, as would one that compared it as a signed -1.
    DOMException huge = thrownBy([&] { e.getAttributes()->item(static_cast<std::size_t>(-1)); });
    EXPECT_EQ(huge.getCode(), 1);
}

TEST(DomRemoveChild, ANodeThatIsNotAChildThrowsAndChangesNothing)
{
    DOMElement parent(u"p");
    DOMNode* kept = parent.appendChild(std::make_unique<DOMElement>(u"kept"));
    // A node on the stack, outside the tree: removeChild must find it missing from the child list
    // before it takes ownership of anything. Its name ends up in the message.
    DOMElement stranger(u"stranger");
    DOMException e = thrownBy([&] { parent.removeChild(&stranger); });
    EXPECT_EQ(e.getCode(), 1);
    EXPECT_STREQ(e.what(), "Failed to remove node: stranger");
    ASSERT_EQ(parent.getChildNodes()->getLength(), 1u);
    EXPECT_EQ(parent.getFirstChild(), kept);
}

// Appending top below middle would make a cycle in which the nodes own each other, so the call
// must be refused before ownership moves.
TEST(DomAppendChild, ANodeCannotBeAppendedBelowItselfAndTheCallerKeepsIt)
{
    auto top = std::make_unique<DOMElement>(u"top");
    DOMElement* middle = top->appendChild(std::make_unique<DOMElement>(u"middle"));
    middle->appendChild(std::make_unique<DOMElement>(u"leaf"));
    // std::move only offers top. The callee must leave the pointer untouched until its checks
    // pass; a by-value parameter would empty top and free the whole tree while the exception
    // unwinds.
    DOMException e = thrownBy([&] { middle->appendChild(std::move(top)); });
    EXPECT_EQ(e.getCode(), 3);
    // ASSERT, because top is dereferenced below and middle lives inside the tree it owns.
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(middle->getChildNodes()->getLength(), 1u);
    EXPECT_EQ(top->getFirstChild(), middle);
}

// Setting x, y and x again keeps three nodes under two names: getLength() gives 2 and itemCount()
// gives 3. Loops over item() therefore have to run to itemCount().
TEST(DomNamedNodeMap, LengthCountsNamesItemsKeepEveryNode)
{
    DOMElement e(u"e");
    e.setAttribute(u"x", u"1");
    e.setAttribute(u"y", u"2");
    e.setAttribute(u"x", u"3");
    const DOMNamedNodeMap* map = e.getAttributes();
    EXPECT_EQ(map->getLength(), 2u);
    EXPECT_EQ(map->itemCount(), 3u);
    // With a repeated name the lookup gives the first node, value 1; the later value 3 is reached
    // by index.
    EXPECT_EQ(map->getNamedItem(u"x")->getNodeValue(), u"1");
    EXPECT_EQ(map->item(2)->getNodeValue(), u"3");
    EXPECT_EQ(map->getNamedItem(u"z"), nullptr);
    EXPECT_TRUE(e.hasAttributes());
    EXPECT_FALSE(DOMElement(u"bare").hasAttributes());
    // item() returns the base node type, and the cast is right because the entries made by
    // setAttribute are DOMAttr nodes.
    auto* attr = static_cast<DOMAttr*>(map->item(1));
    EXPECT_EQ(attr->getName(), u"y");
    EXPECT_EQ(attr->getValue(), u"2");
    EXPECT_TRUE(attr->getSpecified());
    EXPECT_EQ(attr->getNodeType(), DOMNode::ATTRIBUTE_NODE);
}

TEST(DomNamespaces, DeclarationsAreSeenFromBelowOnly)
{
    DOMElement root(u"root");
    // The part before the colon becomes the declared prefix and the value becomes its URI. The
    // stored node is named "p", as checked below; "anything" plays no part in the lookup.
    root.setAttributeNS(u"p:anything", u"urn:p");
    DOMElement* child = root.appendChild(std::make_unique<DOMElement>(u"child"));
    DOMElement* grandchild = child->appendChild(std::make_unique<DOMElement>(u"grandchild"));
    EXPECT_EQ(root.lookupNamespaceURI(u"p"), std::optional<std::u16string>(u"urn:p"));
    EXPECT_EQ(grandchild->lookupNamespaceURI(u"p"), std::optional<std::u16string>(u"urn:p"));
    // An undeclared prefix gives nullopt rather than an empty string, so the two can be told
    // apart.
    EXPECT_EQ(grandchild->lookupNamespaceURI(u"q"), std::nullopt);
    DOMElement unrelated(u"other");
    EXPECT_EQ(unrelated.lookupNamespaceURI(u"p"), std::nullopt);
    // A nearer declaration wins.
    child->setAttributeNodeNS(std::make_unique<DOMAttr>(u"p", u"urn:near"));
    // The lookup starts at the node and goes up: grandchild has no declaration, child now has
    // "urn:near", so root's "urn:p" is not reached.
    EXPECT_EQ(grandchild->lookupNamespaceURI(u"p"), std::optional<std::u16string>(u"urn:near"));

    // Declarations are kept apart from ordinary attributes, which is why hasAttributes() stays
    // false for root. The pointer is read again after the failing calls below, so it must keep
    // showing the element's own map.
    const DOMNamedNodeMap* declarations = root.getNamespaceDeclarations();
    ASSERT_EQ(declarations->itemCount(), 1u);
    EXPECT_EQ(declarations->item(0)->getNodeName(), u"p");
    EXPECT_FALSE(root.hasAttributes());

    // The two bad forms are no colon at all and a colon at index 0, which leaves the prefix empty.
    // Both get code 5 and the same message.
    for (const char16_t* bad : {u"noColon", u":first"}) {
        DOMException e = thrownBy([&] { root.setAttributeNS(bad, u"v"); });
        EXPECT_EQ(e.getCode(), 5);
        EXPECT_EQ(e.getMessage(),
                  u"DOMElement::setAttributeNS ':' not found in qualified name: " + std::u16string(bad));
    }
    EXPECT_EQ(declarations->itemCount(), 1u);
}

TEST(DomDocument, FactoriesAndQualifiedNames)
{
    DOMImplementation impl;
    EXPECT_FALSE(impl.hasFeature(u"Core", u"2.0"));
    // The qualified name is split at the colon, "m:Manager" into prefix "m" and node name
    // "Manager", and the document takes over the new doctype.
    auto doc = impl.createDocument(u"urn:m", u"m:Manager", impl.createDocumentType(u"doc", u"12345", u"6789"));
    EXPECT_EQ(doc->getNodeType(), DOMNode::DOCUMENT_NODE);
    EXPECT_EQ(doc->getNodeName(), u"Manager");
    EXPECT_EQ(doc->getPrefix(), u"m");
    EXPECT_EQ(doc->getNamespaceURI(), u"urn:m");
    ASSERT_NE(doc->getDoctype(), nullptr);
    EXPECT_EQ(doc->getDoctype()->getName(), u"doc");
    EXPECT_EQ(doc->getDoctype()->getPublicId(), u"12345");
    EXPECT_EQ(doc->getDoctype()->getSystemId(), u"6789");
    // A name without a colon is accepted here, unlike in createElementNS below, which throws code
    // 14 for one.
    EXPECT_EQ(impl.createDocument(u"", u"Plain", nullptr)->getNodeName(), u"Plain");

    EXPECT_EQ(doc->getDocumentElement(), nullptr);
    // A comment goes in first and a second element last, so getDocumentElement() has to skip nodes
    // that aren't elements and then stop at the first that is.
    doc->appendChild(doc->createComment(u"first"));
    DOMElement* root = doc->appendChild(doc->createElement(u"KovaMediaManager"));
    doc->appendChild(doc->createElement(u"second"));
    EXPECT_EQ(doc->getDocumentElement(), root);
    // createElement fills the node name; the tag name is a separate value and stays empty.
    EXPECT_EQ(root->getTagName(), u"");
    EXPECT_EQ(root->getNodeName(), u"KovaMediaManager");

    auto ns = doc->createElementNS(u"urn:x", u"x:item");
    EXPECT_EQ(ns->getPrefix(), u"x");
    EXPECT_EQ(ns->getNodeName(), u"item");
    EXPECT_EQ(ns->getLocalName(), u"item");
    EXPECT_EQ(ns->getNamespaceURI(), u"urn:x");
    // A leading colon passes here with an empty prefix, whereas setAttributeNS refuses it.
    auto emptyPrefix = doc->createElementNS(u"urn:x", u":item");
    EXPECT_EQ(emptyPrefix->getPrefix(), u"");
    EXPECT_EQ(emptyPrefix->getNodeName(), u"item");
    DOMException e = thrownBy([&] { doc->createElementNS(u"urn:x", u"item"); });
    EXPECT_EQ(e.getCode(), 14);
    EXPECT_STREQ(e.what(), "Improper qualifiedName: item");

    auto cdata = doc->createCDATASection(u"raw <data>");
    EXPECT_EQ(cdata->getNodeType(), DOMNode::CDATA_SECTION_NODE);
    EXPECT_EQ(cdata->getNodeValue(), u"raw <data>");
    auto comment = doc->createComment(u"note");
    EXPECT_EQ(comment->getNodeType(), DOMNode::COMMENT_NODE);
    EXPECT_EQ(comment->getData(), u"note");
    auto attr = doc->createAttribute(u"name");
    EXPECT_EQ(attr->getName(), u"name");
    EXPECT_EQ(attr->getValue(), u"");
    EXPECT_EQ(DOMText(u"t").getNodeType(), DOMNode::TEXT_NODE);
}

TEST(DomCharacterData, SubstringAndAppend)
{
    DOMComment c(u"hello");
    EXPECT_EQ(c.substringData(1, 3), u"ell");
    // A count past the end is cut short: from offset 3 of the five characters, 99 yields the
    // remaining two.
    EXPECT_EQ(c.substringData(3, 99), u"lo");
    // An offset equal to the length, 5, is still valid and gives an empty string; 6 is the first
    // that throws.
    EXPECT_EQ(c.substringData(5, 1), u"");
    EXPECT_EQ(thrownBy([&] { c.substringData(6, 1); }).getCode(), 1);
    c.appendData(u" world");
    EXPECT_EQ(c.getNodeValue(), u"hello world");
}

TEST(DomClone, ShallowIsTheNodeDeepIsAnIndependentTree)
{
    DOMElement e(u"item");
    e.setPrefix(u"p");
    e.setNamespaceURI(u"urn:p");
    e.setNodeValue(u"v");
    e.setAttribute(u"a", u"1");
    e.setAttribute(u"b", u"2");
    e.setAttributeNodeNS(std::make_unique<DOMAttr>(u"p", u"urn:p"));
    DOMElement* child = e.appendChild(std::make_unique<DOMElement>(u"c1"));
    child->setAttribute(u"deep", u"yes");
    child->appendChild(std::make_unique<DOMElement>(u"grand"));
    e.appendChild(std::make_unique<DOMComment>(u"c2"));
    e.appendChild(std::make_unique<DOMCDATASection>(u"c3"));
    // This is the fourth child, but a text node yields a null clone, so the deep copy below must
    // skip it and end with three children.
    e.appendChild(std::make_unique<DOMText>(u"texts give no clone"));

    // A shallow clone makes nothing new: node points back at the original and owned stays empty,
    // so the result must not outlive e.
    DOMClone shallow = e.cloneNode(false);
    EXPECT_EQ(shallow.node, &e);
    EXPECT_EQ(shallow.owned, nullptr);

    DOMClone deep = e.cloneNode(true);
    ASSERT_NE(deep.owned, nullptr);
    // For a deep clone, node is a plain view of the tree that owned holds; the copy dies with
    // deep.owned.
    ASSERT_EQ(deep.node, deep.owned.get());
    DOMNode* copy = deep.node;
    EXPECT_NE(copy, &e);
    EXPECT_EQ(copy->getNodeName(), u"item");
    EXPECT_EQ(copy->getPrefix(), u"p");
    EXPECT_EQ(copy->getNamespaceURI(), u"urn:p");
    EXPECT_EQ(copy->getNodeValue(), u"v");
    ASSERT_EQ(copy->getAttributes()->itemCount(), 2u);
    EXPECT_EQ(copy->getAttributes()->item(0)->getNodeName(), u"a");
    EXPECT_EQ(copy->getAttributes()->item(1)->getNodeValue(), u"2");
    // Equal values could also come from shared nodes, so the addresses are compared as well.
    EXPECT_NE(copy->getAttributes()->item(0), e.getAttributes()->item(0));
    ASSERT_EQ(copy->getNamespaceDeclarations()->itemCount(), 1u);
    EXPECT_EQ(copy->getNamespaceDeclarations()->item(0)->getNodeValue(), u"urn:p");
    const DOMNodeList* children = copy->getChildNodes();
    ASSERT_EQ(children->getLength(), 3u);
    EXPECT_EQ(children->item(0)->getNodeName(), u"c1");
    // Parent links must lead into the copy, not back to the original item.
    EXPECT_EQ(children->item(0)->getParentNode(), copy);
    EXPECT_EQ(children->item(0)->getAttributes()->getNamedItem(u"deep")->getNodeValue(), u"yes");
    EXPECT_EQ(children->item(0)->getFirstChild()->getNodeName(), u"grand");
    EXPECT_EQ(children->item(1)->getNodeType(), DOMNode::COMMENT_NODE);
    EXPECT_EQ(children->item(1)->getNodeValue(), u"c2");
    EXPECT_EQ(children->item(2)->getNodeType(), DOMNode::CDATA_SECTION_NODE);

    // Independent: changing the original leaves the copy alone.
    static_cast<DOMAttr*>(e.getAttributes()->item(0))->setValue(u"changed");
    child->setNodeName(u"renamed");
    EXPECT_EQ(copy->getAttributes()->item(0)->getNodeValue(), u"1");
    EXPECT_EQ(children->item(0)->getNodeName(), u"c1");

    DOMAttr attr(u"n", u"v");
    // The flag is true on the attribute checked in the map test, so false is used here to show
    // that a clone carries the flag over.
    attr.setSpecified(false);
    DOMClone attrCopy = attr.cloneNode(true);
    ASSERT_NE(attrCopy.owned, nullptr);
    EXPECT_EQ(static_cast<DOMAttr*>(attrCopy.node)->getName(), u"n");
    EXPECT_EQ(static_cast<DOMAttr*>(attrCopy.node)->getValue(), u"v");
    EXPECT_FALSE(static_cast<DOMAttr*>(attrCopy.node)->getSpecified());
    EXPECT_EQ(attr.cloneNode(false).node, &attr);

    DOMDocument doc;
    // Documents, texts and document types can't be cloned and report it with a null node instead
    // of an exception, so callers must test node before using it.
    EXPECT_EQ(doc.cloneNode(true).node, nullptr);
    EXPECT_EQ(doc.cloneNode(false).node, nullptr);
    DOMText textNode(u"t");
    EXPECT_EQ(textNode.cloneNode(false).node, nullptr);
    DOMDocumentType type(u"doc", u"1", u"2");
    EXPECT_EQ(type.cloneNode(true).node, nullptr);
}

TEST(DomOwnership, VeryDeepTreesAreClonedAndFreedWithoutRecursion)
{
    // At a million levels, one stack frame per level would overflow a usual thread stack, so
    // cloning and freeing have to work with loops.
    constexpr int kDepth = 1000000;
    auto doc = std::make_unique<DOMDocument>();
    DOMNode* at = doc.get();
    for (int i = 0; i < kDepth; ++i) {
        // One append per level: if it walked up to the root each time, this loop would need about
        // 500 billion steps, so the cost of appendChild matters here too.
        DOMElement* e = at->appendChild(std::make_unique<DOMElement>(u"e"));
        // One level in a thousand, 1000 nodes in all, also carries an attribute and a declaration,
        // so both maps are cloned and freed at depth without slowing the test much.
        if (i % 1000 == 0) {
            e->setAttribute(u"i", u"x");
            e->setAttributeNS(u"p:x", u"urn:p");
        }
        at = e;
    }
    // The clone starts at the first element because a document itself gives a null clone. The
    // chain below it therefore has exactly kDepth nodes.
    DOMClone copy = doc->getFirstChild()->cloneNode(true);
    ASSERT_NE(copy.owned, nullptr);
    int depth = 0;
    for (const DOMNode* n = copy.node; n; n = n->getFirstChild()) ++depth;
    EXPECT_EQ(depth, kDepth);
    // Freed explicitly, the copy first and then the original, so a stack overflow in a destructor
    // happens at these lines inside the test.
    copy.owned.reset();
    doc.reset();
}

} // namespace
