#pragma once
// The readers and writers of the node kinds: element, document, comment and
// CDATA section. The parser and writer walk the tree; each handler reads or
// writes the markup of one node.
#include "xml/DOMNode.h"
#include "xml/NamespaceScope.h"
#include "xml/XmlTokenizer.h"

#include <string>

namespace kova {

class NodeHandler {
public:
    virtual ~NodeHandler();

    // Reads one node whose opening markup has been consumed and appends it to
    // parent. Returns the node whose content follows (an element whose start
    // tag ended with ">"), or null when the node is complete. Throws
    // DOMException on malformed input.
    virtual DOMNode* parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string& name,
                           NamespaceScope& scope) = 0;

    // Writes the node's markup; for a node whose children follow, the part
    // before them. scope holds the declarations visible from its parent.
    virtual void write(const DOMNode& node, std::u16string& out, int indent, bool pretty,
                       const NamespaceScope& scope) = 0;
    // The part after the children.
    virtual void writeEnd(const DOMNode& node, std::u16string& out, int indent, bool pretty);
};

class ElementHandler : public NodeHandler {
public:
    DOMNode* parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string& name,
                   NamespaceScope& scope) override;
    void write(const DOMNode& node, std::u16string& out, int indent, bool pretty, const NamespaceScope& scope) override;
    void writeEnd(const DOMNode& node, std::u16string& out, int indent, bool pretty) override;
};

class DocumentHandler : public NodeHandler {
public:
    // Nothing to read: the document is the parser's starting point.
    DOMNode* parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string& name,
                   NamespaceScope& scope) override;
    // Nothing of its own: a document is written as its children.
    void write(const DOMNode& node, std::u16string& out, int indent, bool pretty, const NamespaceScope& scope) override;
};

class CommentHandler : public NodeHandler {
public:
    DOMNode* parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string& name,
                   NamespaceScope& scope) override;
    void write(const DOMNode& node, std::u16string& out, int indent, bool pretty, const NamespaceScope& scope) override;
};

class CDataHandler : public NodeHandler {
public:
    DOMNode* parse(DOMNode& parent, XmlTokenizer& tokenizer, const std::u16string& name,
                   NamespaceScope& scope) override;
    void write(const DOMNode& node, std::u16string& out, int indent, bool pretty, const NamespaceScope& scope) override;
};

// Attribute values as read: every entity reference (&amp; &apos; &gt; &lt;
// &quot;) decoded once, left to right; other ampersands stay.
std::u16string decodeEntities(std::u16string_view value);
// Attribute values as read: a backslash before a markup delimiter or word
// terminator of tokenizer is dropped; other backslashes stay.
std::u16string removeEscapes(std::u16string_view value, const XmlTokenizer& tokenizer);
// Attribute values as written: & " ' > < as entity references.
std::u16string escapeAttributeValue(std::u16string_view value);

} // namespace kova
