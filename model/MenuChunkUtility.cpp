#include "model/MenuChunkUtility.h"

#include "avi/ByteOrder.h"
#include "model/MenuException.h"
#include "model/ModelNodes.h"
#include "model/ModelXmlReader.h"
#include "model/NodeFields.h"
#include "xml/TextConvert.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kova {

namespace {

std::u16string decimal(std::int64_t v) { return toUtf16(std::to_string(v)); }

// The four code bytes as text, each byte one character.
std::u16string codeText(const std::uint8_t* code)
{
    // Used for error messages. The bytes are unsigned, so values from 0x80 up become U+0080 to
    // U+00FF and any code can be shown.
    std::u16string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char16_t>(code[i]));
    return out;
}

bool endsWith(std::u16string_view text, std::u16string_view tail)
{
    // The length test must come first: for a shorter text the subtraction would wrap and substr
    // would throw. A one-character track ID therefore simply does not match.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Seconds as whole milliseconds, truncated toward zero; values beyond 32 bits
// saturate, a value that is not a number is 0.
std::int32_t toMilliseconds(double seconds)
{
    // Scaling comes before truncation so that the milliseconds survive: 1.2345 becomes 1234.5 and
    // then 1234, and -0.0015 becomes -1.5 and then -1.
    const double ms = std::trunc(seconds * 1000.0);
    // NaN compares false with everything, so it would slip through both range tests below and
    // reach the cast.
    if (std::isnan(ms)) return 0;
    // The range is tested while the value is still a double, because casting one that does not fit
    // in 32 bits is undefined behaviour. 3000000 seconds would be 3000000000 ms and is stored as
    // 2147483647; infinities end at the limits in the same way.
    if (ms >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (ms <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(ms);
}

// ---------------------------------------------------------------- writing

class ChunkWriter {
public:
    explicit ChunkWriter(ChunkBuffer& buffer) : buffer_(buffer) {}

    void integer(std::int32_t v) { buffer_.appendLE32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) { buffer_.appendLE64(v); }
    void text(const std::u16string& t)
    {
        if (t.size() > MenuChunkUtility::kMaxTextUnits) {
            throw MenuException(u"MenuChunkUtility::writeChunk text size too large : " +
                                decimal(static_cast<std::int64_t>(t.size())) + u"\n");
        }
        buffer_.appendLE32(static_cast<std::uint32_t>(t.size() * 2));
        for (char16_t c : t) {
            std::uint8_t b[2];
            putLE16(b, c);
            buffer_.append(b, 2);
        }
    }
    // Exactly four bytes: the low byte of each of the first four characters.
    void track(const std::u16string& trackID)
    {
        std::uint8_t b[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < 4 && i < trackID.size(); ++i) b[i] = static_cast<std::uint8_t>(trackID[i]);
        buffer_.append(b, 4);
    }

private:
    ChunkBuffer& buffer_;
};

// Asked both for the node passed to writeChunk and for each child, before any byte of it is
// written, so a skipped subtree leaves no trace in the buffer.
bool skippedOnWrite(const ModelNode& node)
{
    return node.getTypeName() == type::MetaData || type::isMetadataType(node.getTypeName());
}

[[noreturn]] void unhandledNode(const ModelNode& node)
{
    throw MenuException(u"MenuChunkUtility::writeChunk Unhandled menuNode: " + node.getTypeName() + u"\n");
}

// Writes the header (size left 0) and the fields of node.
void writeHeaderAndFields(const ModelNode& node, ChunkBuffer& buffer)
{
    const fields::NodeFields* table = fields::fieldsOf(node);
    if (!table || table->chunkCode.size() != 4) unhandledNode(node);
    ChunkWriter w(buffer);
    buffer.append(table->chunkCode.data(), 4);
    w.integer(0); // patched once the children are written
    table->forEachChunkField(node, [&](const fields::Field& f) {
        const fields::Value v = f.get(node);
        switch (f.chunk.coding) {
        case fields::Coding::Int32: w.integer(static_cast<std::int32_t>(std::get<std::int64_t>(v))); break;
        case fields::Coding::UInt32: buffer.appendLE32(static_cast<std::uint32_t>(std::get<std::int64_t>(v))); break;
        case fields::Coding::UInt64: w.u64(static_cast<std::uint64_t>(std::get<std::int64_t>(v))); break;
        case fields::Coding::Zero64: w.u64(0); break;
        case fields::Coding::VersionMark:
            buffer.append("VER", 3);
            w.integer(MenuChunkUtility::kSupportedMenuVersion);
            break;
        case fields::Coding::Text: w.text(std::get<std::u16string>(v)); break;
        case fields::Coding::Track:
        case fields::Coding::TimedTrack: w.track(std::get<std::u16string>(v)); break;
        case fields::Coding::Milliseconds: w.integer(toMilliseconds(std::get<double>(v))); break;
        case fields::Coding::None: break;
        }
    });
}

void patchSize(ChunkBuffer& buffer, std::size_t chunkOffset, const ModelNode& node)
{
    // Correct only once all children are in the buffer, as everything after the header counts as
    // payload. A chunk at offset 100 in a buffer of 128 bytes gets size 20, written at offset 104.
    const std::size_t payload = buffer.size() - (chunkOffset + 8);
    // The size field has 32 bits, so a larger payload has to be refused before the narrowing cast
    // would cut it.
    if (payload > std::numeric_limits<std::uint32_t>::max()) {
        throw MenuException(u"MenuChunkUtility::writeChunk chunk too large : " + node.getTypeName() + u"\n");
    }
    buffer.patchLE32(chunkOffset + 4, static_cast<std::uint32_t>(payload));
}

// ---------------------------------------------------------------- reading

// Reads the fields of one chunk, never past its end.
class FieldReader {
public:
    FieldReader(const std::uint8_t* pos, const std::uint8_t* end, std::u16string code)
        : pos_(pos), end_(end), code_(std::move(code))
    {}

    const std::uint8_t* position() const { return pos_; }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }

    std::int32_t integer() { return static_cast<std::int32_t>(getLE32(take(4))); }
    std::uint32_t u32() { return getLE32(take(4)); }
    std::uint64_t u64() { return getLE64(take(8)); }
    // Hands over pos_ by reference, so readTextField itself moves this reader past the text, and
    // end_ keeps it within the chunk.
    std::u16string text() { return MenuChunkUtility::readTextField(pos_, end_); }
    // Four bytes, each one character; the text ends at the first zero byte.
    std::u16string track()
    {
        const std::uint8_t* b = take(4);
        std::u16string out;
        for (int i = 0; i < 4 && b[i] != 0; ++i) out.push_back(static_cast<char16_t>(b[i]));
        return out;
    }
    bool startsWith(const char* bytes, std::size_t count) const
    {
        // Looks without moving the position, and answers false instead of throwing when fewer
        // bytes are left.
        return remaining() >= count && std::memcmp(pos_, bytes, count) == 0;
    }
    void skip(std::size_t count) { take(count); }

private:
    // The numeric reads, track and skip all go through here. The count is compared with what
    // remains before the pointer moves, so pos_ cannot pass end_, and a failed read leaves it
    // unchanged.
    const std::uint8_t* take(std::size_t count)
    {
        if (remaining() < count) {
            throw MenuException(u"MenuChunkUtility::parseChunk field past the end of chunk : " + code_ + u"\n");
        }
        const std::uint8_t* p = pos_;
        pos_ += count;
        return p;
    }

    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    std::u16string code_;
};

struct ParsedChunk {
    std::unique_ptr<ModelNode> node;
    std::size_t childrenStart = 0; // offsets into the data
    std::size_t end = 0;
};

// Parses the header and fields of the chunk at offset; the chunk must lie
// within [offset, limit).
ParsedChunk parseOne(std::span<const std::uint8_t> data, std::size_t offset, std::size_t limit)
{
    if (limit - offset < 8) {
        throw MenuException(u"MenuChunkUtility::parseChunk truncated chunk at offset : " +
                            decimal(static_cast<std::int64_t>(offset)) + u"\n");
    }
    const std::uint8_t* code = data.data() + offset;
    const std::u16string codeName = codeText(code);
    const std::uint32_t size = getLE32(code + 4);
    if (size > limit - offset - 8) {
        throw MenuException(u"MenuChunkUtility::parseChunk chunk size past the end of its data : " + codeName + u"\n");
    }
    ParsedChunk out;
    out.end = offset + 8 + size;
    FieldReader r(code + 8, data.data() + out.end, codeName);

    const fields::NodeFields* table = fields::fieldsForChunkCode(code);
    if (!table) throw MenuException(u"MenuChunkUtility::parseChunk Unhandled chunk type : " + codeName + u"\n");
    out.node = table->make();
    ModelNode& node = *out.node;
    table->forEachChunkField(node, [&](const fields::Field& f) {
        switch (f.chunk.coding) {
        case fields::Coding::Int32: f.set(node, std::int64_t{r.integer()}); break;
        case fields::Coding::UInt32: f.set(node, std::int64_t{r.u32()}); break;
        case fields::Coding::UInt64:
        case fields::Coding::Zero64: f.set(node, static_cast<std::int64_t>(r.u64())); break;
        case fields::Coding::VersionMark:
            if (r.startsWith("VER", 3)) {
                r.skip(3);
                const std::int32_t version = r.integer();
                if (version > MenuChunkUtility::kSupportedMenuVersion) {
                    throw MenuVersionException(u"The menu version: " + decimal(version) +
                                               u" exceeds the currently supported version: " +
                                               decimal(MenuChunkUtility::kSupportedMenuVersion));
                }
                f.set(node, std::int64_t{version});
            }
            break;
        case fields::Coding::Text: f.set(node, r.text()); break;
        case fields::Coding::Track: f.set(node, r.track()); break;
        case fields::Coding::TimedTrack: {
            std::u16string trackID = r.track();
            if (!endsWith(trackID, u"dc") && !endsWith(trackID, u"sb") && !endsWith(trackID, u"wb")) {
                throw MenuException(u"MenuChunkUtility::parseChunk Unhandled trackID : " + trackID + u"\n");
            }
            f.set(node, std::move(trackID));
            break;
        }
        case fields::Coding::Milliseconds: f.set(node, r.integer() * 0.001); break;
        case fields::Coding::None: break;
        }
    });
    out.childrenStart = static_cast<std::size_t>(r.position() - data.data());
    return out;
}

// Parses the chunk at the start of data with everything nested in it and
// attaches it to parent when one is given.
ModelNode* parseTree(ModelNode* parent, std::span<const std::uint8_t> data, std::size_t& consumed,
                     std::unique_ptr<ModelNode>& owner)
{
    ParsedChunk first = parseOne(data, 0, data.size());
    ModelNode* top = first.node.get();
    if (parent) {
        attachChild(*parent, std::move(first.node));
    } else {
        owner = std::move(first.node);
    }
    consumed = first.end;

    struct Frame {
        ModelNode* node;
        std::size_t pos; // next child chunk
        std::size_t end; // end of this chunk
    };
    std::vector<Frame> stack{{top, first.childrenStart, first.end}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.pos >= frame.end) {
            stack.pop_back();
            continue;
        }
        ParsedChunk child = parseOne(data, frame.pos, frame.end);
        if (stack.size() >= kMaxModelDepth) {
            throw MenuException(u"MenuChunkUtility::parseChunk chunks nested deeper than " +
                                decimal(static_cast<std::int64_t>(kMaxModelDepth)) + u" levels : " +
                                codeText(data.data() + frame.pos) + u"\n");
        }
        frame.pos = child.end;
        ModelNode* node = attachChild(*frame.node, std::move(child.node));
        stack.push_back({node, child.childrenStart, child.end});
    }
    return top;
}

} // namespace

void MenuChunkUtility::writeChunk(const ModelNode& node, ChunkBuffer& buffer)
{
    if (skippedOnWrite(node)) return;
    struct Frame {
        const ModelNode* node;
        std::size_t offset; // of the chunk's code in the buffer
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({&node, buffer.size(), 0});
    writeHeaderAndFields(node, buffer);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const ModelNode* child = frame.node->getChild(frame.next++);
        if (!child) {
            patchSize(buffer, frame.offset, *frame.node);
            stack.pop_back();
            continue;
        }
        if (skippedOnWrite(*child)) continue;
        const std::size_t offset = buffer.size();
        writeHeaderAndFields(*child, buffer);
        stack.push_back({child, offset, 0});
    }
}

std::vector<std::uint8_t> MenuChunkUtility::serializeMenu(const ModelNode& root, std::size_t reservedPrefix)
{
    ChunkBuffer buffer;
    buffer.setSize(reservedPrefix);
    writeChunk(root, buffer);
    // The prefix counts towards the parity. A childless MENU chunk with language "en" takes 39
    // bytes, size field 31: without a prefix it is padded to 40, with a prefix of 1 the total is
    // already even.
    if (buffer.size() % 2 != 0) buffer.setSize(buffer.size() + 1);
    return buffer.release();
}

std::unique_ptr<ModelNode> MenuChunkUtility::parseChunk(std::span<const std::uint8_t> data, std::size_t& consumed)
{
    std::unique_ptr<ModelNode> owner;
    parseTree(nullptr, data, consumed, owner);
    return owner;
}

ModelNode* MenuChunkUtility::parseChunk(ModelNode& parent, std::span<const std::uint8_t> data, std::size_t& consumed)
{
    // Stays empty, because with a parent given the node goes to that parent.
    std::unique_ptr<ModelNode> unused;
    return parseTree(&parent, data, consumed, unused);
}

std::unique_ptr<ModelNode> MenuChunkUtility::parseMenu(std::span<const std::uint8_t> data)
{
    // The length is dropped, so bytes after the chunk, such as the pad byte from serializeMenu,
    // are ignored without an error.
    std::size_t consumed = 0;
    return parseChunk(data, consumed);
}

std::u16string MenuChunkUtility::readTextField(const std::uint8_t*& cursor, const std::uint8_t* end)
{
    if (end - cursor < 4) {
        throw MenuException(u"MenuChunkUtility::readTextField text past the end of the data : 0\n");
    }
    // Read as signed, so a length with the top bit set counts as negative and gives the empty
    // text. The cursor has moved past the four length bytes by then.
    const auto count = static_cast<std::int32_t>(getLE32(cursor));
    cursor += 4;
    if (count <= 0) return {};
    const std::size_t units = static_cast<std::size_t>(count) / 2;
    // Tested before the string is allocated, so a damaged length cannot ask for a large block of
    // memory. A length of 2048 bytes is 1024 units and still passes.
    if (units > kMaxTextUnits) {
        throw MenuException(u"MenuChunkUtility::readTextField text size too large : " +
                            decimal(static_cast<std::int64_t>(units)) + u"\n");
    }
    if (static_cast<std::size_t>(end - cursor) < units * 2) {
        throw MenuException(u"MenuChunkUtility::readTextField text past the end of the data : " +
                            decimal(static_cast<std::int64_t>(units)) + u"\n");
    }
    std::u16string text(units, u'\0');
    // Units are put together byte by byte, which works at odd addresses and does not depend on the
    // byte order of the machine.
    for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(getLE16(cursor + 2 * i));
    cursor += units * 2;
    return text;
}

} // namespace kova
