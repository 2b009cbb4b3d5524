/*
 * Turns XML text into a tree and a tree back into text, tracking open elements in data instead of
 * on the call stack. Reading decodes bytes to UTF-16, loads the member tokenizer and runs one
 * loop: node handlers append start tags, comments and sections, while the loop itself deals with
 * end tags and text. Writing walks depth first and asks the same handlers for markup. On both
 * paths a NamespaceScope follows the open elements, so its pushes and pops must stay paired. The
 * tokenizer belongs to the parser object, so one object can run one parse at a time.
 */
#include "xml/DOMParser.h"

#include "xml/DOMException.h"
#include "xml/TextConvert.h"
#include "xml/XmlStrings.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace kova {

DOMParser::DOMParser() = default;
DOMParser::~DOMParser() = default;

std::unique_ptr<DOMDocument> DOMParser::parseBytes(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0) return nullptr;
    // UTF-8 never needs more UTF-16 units than it has bytes.
    std::u16string text(count, u'\0');
    bool byteOrderMark = false;
    const std::ptrdiff_t units = utf8ToUtf16(bytes, count, text.data(), text.size(), &byteOrderMark);
    // Zero means the input was a byte-order mark and nothing else; a negative count means decoding
    // failed.
    if (units <= 0) return nullptr;
    text.resize(static_cast<std::size_t>(units));
    return parseOwnedText(std::move(text));
}

std::unique_ptr<DOMDocument> DOMParser::parseText(const char16_t* text, std::size_t length)
{
    // The text is copied, so the caller's buffer has to live only for this call. Empty text is not
    // turned away here as it is in parseBytes.
    return parseOwnedText(std::u16string(text, length));
}

std::unique_ptr<DOMDocument> DOMParser::parseOwnedText(std::u16string text)
{
    // The tokenizer takes over the string; the error path below reads it back through text() to
    // work out the line.
    tokenizer_.reset(std::move(text));
    auto document = std::make_unique<DOMDocument>();
    document_ = document.get();
    try {
        parseContent(*document, tokenizer_);
    } catch (DOMException& e) {
        // The tree is destroyed when the exception leaves this function, so the raw pointer is
        // cleared first.
        document_ = nullptr;
        // The position of the token the parser was at.
        const std::u16string& parsed = tokenizer_.text();
        // Clamped so that the newline count below cannot index past the end of the text.
        const std::size_t at = std::min(tokenizer_.position(), parsed.size());
        int line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (parsed[i] == u'\n') {
                ++line;
                lineStart = i + 1;
            }
        if (e.line() == 0) e.setPosition(line, static_cast<int>(at - lineStart) + 1);
        throw;
    } catch (...) {
        document_ = nullptr;
        throw;
    }
    document_ = nullptr;
    return document;
}

// Expects "</" to be consumed already. For a node with prefix b and name item, "b:item" splits at
// the colon, the prefix is compared, and "item" is left to match the node name. An end name
// without a colon is compared whole, and so is every end name when the node has no prefix.
void DOMParser::parseEndTag(const DOMNode& node, XmlTokenizer& tokenizer)
{
    const std::u16string endName = tokenizer.peekToken();
    std::u16string localName = endName;
    const std::u16string& prefix = node.getPrefix();
    if (!prefix.empty()) {
        const std::size_t colon = endName.find(u':');
        if (colon != std::u16string::npos && colon > 0) {
            if (endName.compare(0, colon, prefix) != 0) {
                throw DOMException(DOMException::INVALID_CHARACTER_ERR, u"</" + endName + u"> does not match: <" +
                                                                            prefix + u": " + node.getNodeName() + u">");
            }
            localName = endName.substr(colon + 1);
        }
    }
    if (localName != node.getNodeName()) {
        throw DOMException(DOMException::INVALID_CHARACTER_ERR,
                           u"</" + localName + u"> does not match: <" + node.getNodeName() + u">");
    }
    // Consumed only after the name has matched; what follows must be the closing bracket.
    tokenizer.consume();
    const std::u16string close = tokenizer.peekToken();
    tokenizer.consume();
    if (close != u">") {
        throw DOMException(DOMException::INVALID_CHARACTER_ERR,
                           u"After: " + (u"</" + endName) + u" expected >, found: " + close);
    }
}

void DOMParser::parseContent(DOMNode& node, XmlTokenizer& tokenizer)
{
    // The open elements are current and its ancestors up to node; their
    // namespace declarations are in scope.
    NamespaceScope scope(node.getNodeType() == DOMNode::ELEMENT_NODE ? &node : nullptr);
    DOMNode* current = &node;
    for (;;) {
        const std::u16string token = tokenizer.peekToken();
        if (token == u"<") {
            tokenizer.consume();
            const std::u16string name = tokenizer.peekToken();
            tokenizer.consume();
            if (name == u"?xml") {
                // The XML declaration is skipped whatever it holds.
                for (;;) {
                    const std::u16string t = tokenizer.peekToken();
                    tokenizer.consume();
                    if (t == u">") break;
                    // An empty token marks the end of the input; without this test an unclosed
                    // declaration would loop forever.
                    if (t.empty()) {
                        throw DOMException(DOMException::INVALID_CHARACTER_ERR, u"Missing end delimeter for: ?xml");
                    }
                }
            } else if (asciiLower(name) == u"!doctype") {
                // The lower-case comparison catches the keyword in any ASCII casing, while the
                // message shows it as it was written.
                throw DOMException(DOMException::INVALID_CHARACTER_ERR, u"Found <" + name + u" This is an HTML File");
            } else if (DOMNode* opened = elementHandler_.parse(*current, tokenizer, name, scope)) {
                current = opened;
            }
        } else if (token == u"</") {
            tokenizer.consume();
            parseEndTag(*current, tokenizer);
            // The end tag of node itself finishes the job. This test must come before the pop,
            // because node was given to the scope as its outer node and was not pushed.
            if (current == &node) return;
            scope.pop();
            current = current->getParentNode();
        } else if (token == u"<!--") {
            tokenizer.consume();
            commentHandler_.parse(*current, tokenizer, {}, scope);
        } else if (token == u"<![CDATA[") {
            tokenizer.consume();
            cdataHandler_.parse(*current, tokenizer, {}, scope);
        } else if (token.empty()) {
            // End of the input: elements still open are closed as they are.
            tokenizer.consume();
            return;
        } else {
            // Text, verbatim up to the next '<'. A later run in the same
            // element replaces an earlier one.
            std::u16string text = tokenizer.peekUntil(u"<");
            if (tokenizer.lookahead() == tokenizer.position()) {
                // The '<' here was escaped by a backslash and is text.
                text.assign(1, tokenizer.peekChar());
                tokenizer.consume();
                text += tokenizer.peekUntil(u"<");
            }
            tokenizer.consume();
            current->setNodeValue(std::move(text));
        }
    }
}

void DOMParser::writeNode(const DOMNode* node, std::u16string& out, int indent, bool pretty)
{
    if (!node) return;
    // Walks the tree with an explicit stack so that any depth can be written.
    struct Frame {
        const DOMNode* node;
        int indent;
        std::size_t next;
        bool element;
    };
    std::vector<Frame> stack;
    // Starting at the parent lets a subtree be written with the declarations above it taken as
    // visible.
    NamespaceScope scope(node->getParentNode());
    auto visit = [&](const DOMNode* n, int level) {
        switch (n->getNodeType()) {
        case DOMNode::ELEMENT_NODE:
            elementHandler_.write(*n, out, level, pretty, scope);
            if (n->hasChildNodes()) {
                // Pushed after write, which needs the scope as seen from the parent; the matching
                // pop follows writeEnd below.
                scope.push(*n);
                stack.push_back({n, level, 0, true});
            }
            break;
        case DOMNode::CDATA_SECTION_NODE: cdataHandler_.write(*n, out, level, pretty, scope); break;
        case DOMNode::COMMENT_NODE: commentHandler_.write(*n, out, level, pretty, scope); break;
        case DOMNode::DOCUMENT_NODE:
            documentHandler_.write(*n, out, level, pretty, scope);
            stack.push_back({n, level, 0, false});
            break;
        default: break;
        }
    };
    visit(node, indent);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const DOMNodeList* children = top.node->getChildNodes();
        if (top.next < children->getLength()) {
            const DOMNode* child = children->item(top.next++);
            // A document adds no level, so its children keep its own indent. An element at indent
            // 2 puts its children at 3.
            const int level = top.element ? top.indent + 1 : top.indent;
            // visit may push a frame and reallocate the stack, which leaves top dangling. The
            // index is advanced and the level computed beforehand, and top is not touched
            // afterwards.
            visit(child, level);
        } else {
            if (top.element) {
                elementHandler_.writeEnd(*top.node, out, top.indent, pretty);
                scope.pop();
            }
            stack.pop_back();
        }
    }
}

std::unique_ptr<DOMDocument> loadXmlDocument(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return nullptr;
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        return nullptr;
    }
    const auto first = std::find(bytes.begin(), bytes.end(), static_cast<std::uint8_t>('<'));
    // With no '<' in the file, skip equals the size and parseBytes gets a count of zero, which
    // yields null.
    const std::size_t skip = static_cast<std::size_t>(first - bytes.begin());
    DOMParser parser;
    return parser.parseBytes(bytes.data() + skip, bytes.size() - skip);
}

} // namespace kova
