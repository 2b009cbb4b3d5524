#pragma once
// Reads XML text into a document tree and writes trees back as indented text.
// The XML is the small subset the system's own files use: elements with
// attributes and namespace prefixes, text, comments and CDATA sections. An
// XML declaration is skipped; a document type declaration is refused.
#include "xml/DOMDocument.h"
#include "xml/NodeHandlers.h"
#include "xml/XmlTokenizer.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kova {

class DOMParser {
public:
    DOMParser();
    virtual ~DOMParser();
    DOMParser(const DOMParser&) = delete;
    DOMParser& operator=(const DOMParser&) = delete;

    // Decodes UTF-8 (a leading byte-order mark is dropped) and parses it.
    // Null when the bytes are not valid UTF-8 or decode to nothing. Throws
    // DOMException on malformed XML.
    std::unique_ptr<DOMDocument> parseBytes(const std::uint8_t* bytes, std::size_t count);
    // Parses text into a new document, which the caller owns. Throws
    // DOMException on malformed XML.
    std::unique_ptr<DOMDocument> parseText(const char16_t* text, std::size_t length);

    // Reads the content of node up to its end tag (to the end of the input
    // for a document) and appends it to node. Nesting of any depth is read
    // without recursion.
    virtual void parseContent(DOMNode& node, XmlTokenizer& tokenizer);
    // Appends node and everything below it to out: elements, comments and
    // CDATA sections (attributes, text nodes and document types write
    // nothing; a document writes its children). With pretty set each node
    // goes on its own line, indented by one tab per level from indent.
    virtual void writeNode(const DOMNode* node, std::u16string& out, int indent, bool pretty);

private:
    std::unique_ptr<DOMDocument> parseOwnedText(std::u16string text);
    void parseEndTag(const DOMNode& node, XmlTokenizer& tokenizer);

    DOMDocument* document_ = nullptr; // the document being built
    XmlTokenizer tokenizer_;
    ElementHandler elementHandler_;
    DocumentHandler documentHandler_;
    CommentHandler commentHandler_;
    CDataHandler cdataHandler_;
};

// Reads the whole file and parses it from its first '<' on (anything before,
// such as a byte-order mark, is ignored). Null when the file cannot be read
// or holds no valid UTF-8 text. Throws DOMException on malformed XML.
std::unique_ptr<DOMDocument> loadXmlDocument(const std::filesystem::path& path);

} // namespace kova
