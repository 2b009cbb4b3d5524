/*
 * Reads and writes the markup of single nodes for the parser, which owns the walk over the tree.
 * On reading, a handler takes over after the opening markup, appends its node to the parent, and
 * tells the parser by its return value whether content follows. Attribute values pass through
 * quote handling, entity decoding and backslash removal on the way in, and through entity escaping
 * on the way out. The element handler shares the namespace scope with the parser: it pushes on
 * every start tag it reads and pops only for those that close themselves.
 */
#include "xml/NodeHandlers.h"

#include "xml/DOMAttr.h"
#include "xml/DOMCharacterData.h"
#include "xml/DOMElement.h"
#include "xml/DOMException.h"

#include <memory>

namespace kova {

namespace {

void writeIndent(std::u16string& out, int indent, bool pretty)
{
    // The test for a positive indent also keeps a negative one from becoming a huge count in the
    // cast.
    if (pretty && indent > 0) out.append(static_cast<std::size_t>(indent), u'\t');
}

void writeLineEnd(std::u16string& out, bool pretty)
{
    if (pretty) out.push_back(u'\n');
}

void writeAttribute(std::u16string& out, std::u16string_view name, std::u16string_view value)
{
    // The name goes out as it is; only the value is escaped, so a double quote inside it cannot
    // end the attribute early.
    out.append(name);
    out.append(u"=\"");
    out.append(escapeAttributeValue(value));
    out.push_back(u'"');
}

// Start and end tags both take their name from here, which keeps the two spellings identical.
void writeQualifiedName(std::u16string& out, const DOMNode& node)
{
    if (!node.getPrefix().empty()) {
        out.append(node.getPrefix());
        out.push_back(u':');
    }
    out.append(node.getNodeName());
}

// The value of a quoted attribute; the opening double quote is consumed.
// A backslash marks the next character: a marked double quote belongs to the
// value, any other marked character keeps one backslash in front of it.
std::u16string readQuotedValue(XmlTokenizer& tokenizer, const std::u16string& attributeName)
{
    std::u16string value;
    bool escaped = false;
    while (!tokenizer.atEnd()) {
        const char16_t c = tokenizer.peekChar();
        tokenizer.consume();
        if (c == u'\\') {
            // The backslash is held back until the next character decides its fate. Two in a row
            // just set the flag again, so a run of them shrinks to one.
            escaped = true;
        } else if (c == u'"') {
            // An unmarked quote closes the value. From a\"b" the result is a"b: the first quote is
            // marked and kept, the second ends the loop.
            if (!escaped) return value;
            value.push_back(c);
            escaped = false;
        } else {
            // Puts the held backslash back, so a\nb keeps all four characters; removeEscapes
            // decides later whether it stays.
            if (escaped) value.push_back(u'\\');
            value.push_back(c);
            escaped = false;
        }
    }
    throw DOMException(DOMException::INVALID_CHARACTER_ERR,
                       u"Missing closing double quote for attribute: " + attributeName);
}

// Reads the attributes of element up to (not including) ">", "/>" or the end.
void parseAttributes(DOMElement& element, XmlTokenizer& tokenizer)
{
    for (;;) {
        const std::u16string name = tokenizer.peekToken();
        // The ending token is only peeked at, because ElementHandler::parse has to see it to tell
        // an open element from a closed one.
        if (name.empty() || name == u">" || name == u"/>") return;
        tokenizer.consume();
        if (tokenizer.peekToken() != u"=") {
            throw DOMException(DOMException::NOT_FOUND_ERR, u"Element: " + element.getNodeName() + u" Token: " + u"=" +
                                                                u" is missing after attribute name: " + name);
        }
        tokenizer.consume();
        std::u16string value;
        // Only a double quote starts a quoted value; anything else is taken as a single token.
        if (tokenizer.peekChar() == u'"') {
            tokenizer.consume();
            value = readQuotedValue(tokenizer, name);
        } else {
            value = tokenizer.peekToken();
            tokenizer.consume();
        }
        // Entities go first, so a backslash in front of a reference is judged against the decoded
        // character. The decoded temporary lives until the end of this statement, long enough for
        // the view passed to removeEscapes.
        value = removeEscapes(decodeEntities(value), tokenizer);
        const std::size_t declaration = name.find(u"xmlns:");
        if (declaration != std::u16string::npos) {
            // For xmlns:a the declaration is stored under the bare prefix a, and the writer adds
            // xmlns: again. A plain xmlns has no colon and becomes an ordinary attribute.
            element.setAttributeNodeNS(std::make_unique<DOMAttr>(name.substr(6), std::move(value)));
        } else {
            element.setAttributeNode(std::make_unique<DOMAttr>(name, std::move(value)));
        }
    }
}

} // namespace

std::u16string decodeEntities(std::u16string_view value)
{
    static constexpr struct {
        std::u16string_view reference;
        char16_t character;
    } kEntities[] = {{u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&gt;", u'>'}, {u"&lt;", u'<'}, {u"&quot;", u'"'}};
    std::u16string out;
    out.reserve(value.size());
    // Only the input is scanned, not the output, so nothing is decoded twice: &amp;lt; gives '&',
    // i moves to 5, and the remaining "lt;" is copied, which makes &lt;.
    for (std::size_t i = 0; i < value.size();) {
        bool decoded = false;
        if (value[i] == u'&') {
            for (const auto& e : kEntities) {
                // substr shortens itself at the end of the value, so a reference that is cut off
                // there fails to match and is copied as text.
                if (value.substr(i, e.reference.size()) == e.reference) {
                    out.push_back(e.character);
                    i += e.reference.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out.push_back(value[i++]);
    }
    return out;
}

std::u16string removeEscapes(std::u16string_view value, const XmlTokenizer& tokenizer)
{
    auto escapable = [&](std::u16string_view rest) {
        for (const auto& d : tokenizer.markupDelimiters()) {
            if (rest.substr(0, d.size()) == d) return true;
        }
        for (const auto& t : tokenizer.wordTerminators()) {
            if (rest.substr(0, t.size()) == t) return true;
        }
        return false;
    };
    std::u16string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Drops the backslash alone; the next round copies the character behind it. For a
        // backslash in last place, i + 1 equals the size, which substr accepts and answers with an
        // empty view.
        if (value[i] == u'\\' && escapable(value.substr(i + 1))) continue;
        out.push_back(value[i]);
    }
    return out;
}

std::u16string escapeAttributeValue(std::u16string_view value)
{
    // The five characters replaced here are the ones decodeEntities restores, so the two lists
    // have to change together. The reserve is only a lower bound, since a single '<' grows to four
    // characters.
    std::u16string out;
    out.reserve(value.size());
    for (char16_t c : value) {
        switch (c) {
        case u'&': out.append(u"&amp;"); break;
        case u'"': out.append(u"&quot;"); break;
        case u'\'': out.append(u"&apos;"); break;
        case u'>': out.append(u"&gt;"); break;
        case u'<': out.append(u"&lt;"); break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

NodeHandler::~NodeHandler() = default;

// Does nothing for the kinds that complete their markup in write; an element with children
// overrides it to add its end tag.
void NodeHandler::writeEnd(const DOMNode&, std::u16string&, int, bool) {}

DOMNode* ElementHandler::parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string& name,
                               NamespaceScope& scope)
{
    // Appended before anything is read, so the parent owns the element from the start and this
    // pointer is just a view of it. A later throw leaves it in the tree.
    DOMElement* element = parent.appendChild(std::make_unique<DOMElement>());
    std::u16string localName = name;
    std::u16string prefix;
    const std::size_t colon = name.find(u':');
    // Splits at the first colon: a:b:c gives prefix a and local name b:c. A colon in first place
    // is no separator and stays in the name.
    if (colon != std::u16string::npos && colon > 0) {
        prefix = name.substr(0, colon);
        localName = name.substr(colon + 1);
    }
    element->setNodeName(localName);
    parseAttributes(*element, tokenizer);
    // The element's own declarations come first in the lookup of its prefix.
    scope.push(*element);
    if (!prefix.empty()) {
        std::optional<std::u16string> uri = scope.lookup(prefix);
        if (!uri) throw DOMException(DOMException::NAMESPACE_ERR, u"No namespaceUri defined for: " + prefix);
        element->setPrefix(prefix);
        element->setNamespaceURI(std::move(*uri));
    }
    const std::u16string end = tokenizer.peekToken();
    if (end == u">") {
        tokenizer.consume();
        // The scope entry stays open for the children; parseContent pops it at the end tag.
        return element;
    }
    if (end == u"/>") {
        tokenizer.consume();
        // No end tag will follow, so the push above is undone here.
        scope.pop();
        return nullptr;
    }
    throw DOMException(DOMException::INVALID_CHARACTER_ERR, u"Missing end delimeter for: " + localName);
}

void ElementHandler::write(const DOMNode& node, std::u16string& out, int indent, bool pretty,
                           const NamespaceScope& scope)
{
    writeIndent(out, indent, pretty);
    out.push_back(u'<');
    writeQualifiedName(out, node);
    out.push_back(u' ');
    // Declarations already visible from the parent are not repeated.
    if (const DOMNamedNodeMap* declarations = DOMNodeVirtual::namespaceDeclarationsOf(node)) {
        // The scope must not yet hold this element. Otherwise, below a parent, each declaration
        // would find itself in the lookup and be left out.
        for (std::size_t i = 0; i < declarations->itemCount(); ++i) {
            const DOMNode* d = declarations->item(i);
            if (!node.getParentNode() || !scope.lookup(d->getNodeName())) {
                writeAttribute(out, u"xmlns:" + d->getNodeName(), d->getNodeValue());
                out.push_back(u' ');
            }
        }
    }
    if (const DOMNamedNodeMap* attributes = DOMNodeVirtual::attributesOf(node)) {
        for (std::size_t i = 0; i < attributes->itemCount(); ++i) {
            const DOMNode* a = attributes->item(i);
            writeAttribute(out, a->getNodeName(), a->getNodeValue());
            if (i + 1 < attributes->itemCount()) out.push_back(u' ');
        }
    }
    // This test must agree with the one in writeNode, which calls writeEnd only for elements with
    // children; the other branches finish the element themselves. The space after the name is
    // already out, so an empty element a without attributes becomes "<a", two spaces and "/>".
    if (node.hasChildNodes()) {
        out.append(u" >");
        writeLineEnd(out, pretty);
    } else if (node.getNodeValue().empty()) {
        out.append(u" />");
        writeLineEnd(out, pretty);
    } else if (node.getNodeName() == u"![CDATA[") {
        out.append(node.getNodeValue());
        out.append(u"]]>");
        writeLineEnd(out, pretty);
    } else {
        // Text without children: between the start and end tag, as the
        // reader takes it back (verbatim, up to the next "<").
        out.append(u" >");
        out.append(node.getNodeValue());
        out.append(u"</");
        writeQualifiedName(out, node);
        out.push_back(u'>');
        writeLineEnd(out, pretty);
    }
}

void ElementHandler::writeEnd(const DOMNode& node, std::u16string& out, int indent, bool pretty)
{
    writeIndent(out, indent, pretty);
    out.append(u"</");
    writeQualifiedName(out, node);
    out.push_back(u'>');
    writeLineEnd(out, pretty);
}

DOMNode* DocumentHandler::parse(DOMNode&, XmlTokenizer&, const std::u16string&, NamespaceScope&) { return nullptr; }

void DocumentHandler::write(const DOMNode&, std::u16string&, int, bool, const NamespaceScope&) {}

DOMNode* CommentHandler::parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string&, NamespaceScope&)
{
    // The first consume moves past the text, the second past the marker. If the marker is missing,
    // the token read in its place differs and the comment is refused before a node is made.
    std::u16string text = tokenizer.peekUntil(u"-->");
    tokenizer.consume();
    const std::u16string token = tokenizer.peekToken();
    tokenizer.consume();
    if (token != u"-->") {
        throw DOMException(DOMException::INVALID_CHARACTER_ERR,
                           u"After: " + text + u" expected " + u"-->" + u" , found: " + token);
    }
    parent.appendChild(std::make_unique<DOMComment>(std::move(text)));
    return nullptr;
}

void CommentHandler::write(const DOMNode& node, std::u16string& out, int indent, bool pretty, const NamespaceScope&)
{
    writeIndent(out, indent, pretty);
    out.append(u"<!-- ");
    out.append(node.getNodeValue());
    out.append(u" -->");
    out.push_back(u'\n');
}

DOMNode* CDataHandler::parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string&, NamespaceScope&)
{
    std::u16string text = tokenizer.peekUntil(u"]]>");
    tokenizer.consume();
    const std::u16string token = tokenizer.peekToken();
    tokenizer.consume();
    if (token != u"]]>") {
        throw DOMException(DOMException::INVALID_CHARACTER_ERR,
                           u"After: " + text + u" expected " + u"]]>" + u" , found: " + token);
    }
    auto section = std::make_unique<DOMCDATASection>(std::move(text));
    section->setNodeName(u"XMLcDataNode");
    parent.appendChild(std::move(section));
    return nullptr;
}

void CDataHandler::write(const DOMNode& node, std::u16string& out, int indent, bool pretty, const NamespaceScope&)
{
    writeIndent(out, indent, pretty);
    out.append(u"<![CDATA[ ");
    out.append(node.getNodeValue());
    out.append(u" ]]>");
    writeLineEnd(out, pretty);
}

} // namespace kova
