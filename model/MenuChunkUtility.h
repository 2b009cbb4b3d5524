#pragma once
// The MENU chunk: a model tree as nested RIFF-style chunks (little-endian).
// Every node is one chunk: a four-character code, the payload size, the
// node's fields, then the chunks of its children. Metadata is not stored.
#include "model/ChunkBuffer.h"
#include "model/ModelNode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kova {

class MenuChunkUtility {
public:
    // The newest MENU chunk version this reader accepts.
    static constexpr std::int32_t kSupportedMenuVersion = 1;
    // The longest text field, in UTF-16 code units.
    static constexpr std::size_t kMaxTextUnits = 1024;

    // Appends the chunk of node and of all its children. MetaData and
    // metadata nodes are skipped with their subtrees. Throws MenuException
    // for a node of another unknown type ("MenuChunkUtility::writeChunk
    // Unhandled menuNode: <type>\n") and for a text longer than
    // kMaxTextUnits, which could not be read back.
    static void writeChunk(const ModelNode& node, ChunkBuffer& buffer);

    // reservedPrefix zero bytes (for the caller's own header), the chunk of
    // root, and one zero byte when the total would be odd. The pad byte is
    // not counted in the chunk's size.
    static std::vector<std::uint8_t> serializeMenu(const ModelNode& root, std::size_t reservedPrefix);

    // Parses the chunk at the start of data and every chunk nested in it.
    // consumed is set to the chunk's size + 8. Every size, count and field is
    // checked against the chunk it lies in and against data: bad input
    // throws MenuException (MenuVersionException for a MENU chunk newer than
    // kSupportedMenuVersion), never reads outside data. Works without
    // recursion; nesting deeper than kMaxModelDepth is refused.
    static std::unique_ptr<ModelNode> parseChunk(std::span<const std::uint8_t> data, std::size_t& consumed);
    // The same, attaching the new node to parent (which owns it from then
    // on, also when parsing fails further down); returns the node.
    static ModelNode* parseChunk(ModelNode& parent, std::span<const std::uint8_t> data, std::size_t& consumed);
    // parseChunk without parent.
    static std::unique_ptr<ModelNode> parseMenu(std::span<const std::uint8_t> data);

    // Reads one text field at cursor (a byte count, then UTF-16LE units) and
    // moves the cursor past it. A count of 0 or below is the empty text.
    // Throws MenuException for more than kMaxTextUnits units and for a text
    // that runs past end.
    static std::u16string readTextField(const std::uint8_t*& cursor, const std::uint8_t* end);
};

} // namespace kova
