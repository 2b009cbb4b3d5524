/*
 * Converts a model tree to nested chunks and back. Writing goes depth first: writeHeaderAndFields
 * appends a node's header with size zero and its fields, the children follow, and patchSize fills
 * in the size once they are done. Reading mirrors this: parseOne checks one header, builds the
 * node and reports where its fields stop, and parseTree treats the bytes from there to the chunk's
 * end as children. Both walks keep their own stack instead of recursing. The field order in
 * writeHeaderAndFields and parseOne must stay the same, since the format carries no field names.
 */
#include "model/MenuChunkUtility.h"

#include "avi/ByteOrder.h"
#include "model/MenuException.h"
#include "model/ModelNodes.h"
#include "model/ModelXmlReader.h"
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

// The first four characters of a track ID, as the chunk stores them.
std::u16string trackCode(const std::u16string& trackID) { return trackID.substr(0, 4); }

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

    // The array reference makes the compiler reject literals that are not four characters long;
    // the terminating zero is not written.
    void code(const char (&c)[5]) { buffer_.append(c, 4); }
    void integer(std::int32_t v) { buffer_.appendLE32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) { buffer_.appendLE64(v); }
    void text(const std::u16string& t)
    {
        // Checked before the length goes out, with the same limit that readTextField applies when
        // reading.
        if (t.size() > MenuChunkUtility::kMaxTextUnits) {
            throw MenuException(u"MenuChunkUtility::writeChunk text size too large : " + decimal(static_cast<std::int64_t>(t.size())) + u"\n");
        }
        // The stored length counts bytes, not code units: "en" is written as 4 followed by four
        // bytes, eight in all. An empty text is just the zero length.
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
        // A shorter ID leaves zero bytes at the end, which FieldReader::track takes as the end of
        // the text: "ab" is stored as a, b, 0, 0 and read back as "ab".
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
    ChunkWriter w(buffer);
    // Puts the size field 4 bytes after the start of the chunk, where patchSize later overwrites
    // it. Each branch must call this before writing its fields, because the payload is counted
    // from 8 bytes after the chunk's start.
    auto header = [&](const char (&c)[5]) {
        w.code(c);
        w.integer(0);  // patched once the children are written
    };
    const std::int32_t id = node.getObjectID();
    const std::u16string& t = node.getTypeName();

    if (auto* n = nodeAs<KovaMediaManager>(&node, type::KovaMediaManager)) {
        header("MENU");
        w.u64(0);
        // Marks that a version number follows; parseOne looks for these three bytes right after
        // the 64-bit field. They also make the length of this chunk's own fields odd, so later
        // fields are not aligned to 4 bytes.
        buffer.append("VER", 3);
        w.integer(MenuChunkUtility::kSupportedMenuVersion);
        w.integer(id);
        w.integer(n->getStartingMenuID());
        w.text(n->getDefaultMenuLanguage());
    } else if (auto* n = nodeAs<LanguageMenus>(&node, type::LanguageMenus)) {
        header("LGMN");
        w.integer(id);
        w.text(n->getLanguageCode());
        w.integer(n->getStartingMenuID());
        w.integer(n->getRootMenuID());
    } else if (auto* n = nodeAs<KovaMediaMenu>(&node, type::KovaMediaMenu)) {
        header("WMEN");
        w.integer(id);
        w.integer(n->getBackgroundVideoID());
        w.integer(n->getBackgroundAudioID());
        w.integer(n->getStartingMenuItemID());
        w.integer(n->getEnterAction());
        w.integer(n->getExitAction());
        w.text(n->getMenuType());
        w.text(n->getMenuName());
    } else if (auto* n = nodeAs<ButtonMenu>(&node, type::ButtonMenu)) {
        header("BMEN");
        w.integer(id);
        w.integer(n->getOverlayID());
        w.integer(n->getUpAction());
        w.integer(n->getDownAction());
        w.integer(n->getLeftAction());
        w.integer(n->getRightAction());
        w.integer(n->getSelectAction());
        w.text(n->getText());
    } else if (auto* n = nodeAs<MenuRectangle>(&node, type::MenuRectangle)) {
        header("MREC");
        w.integer(id);
        w.integer(n->getLeft());
        w.integer(n->getTop());
        w.integer(n->getWidth());
        // A rectangle without children takes 28 bytes: 8 of header and five integers, which gives
        // a payload size of 20.
        w.integer(n->getHeight());
    } else if (auto* n = (t == type::PlayAction || t == type::PlayFromCurrentOffsetAction)
                             ? dynamic_cast<const PlayAction*>(&node)
                             : nullptr) {
        // Both type names share one class and one field layout, so the chunk code alone tells them
        // apart when the chunk is read.
        if (t == type::PlayAction) {
            header("PLAY");
        } else {
            header("PLY0");
        }
        w.integer(id);
        w.integer(n->getTitleID());
        w.integer(n->getMediaObjectID());
    } else if (auto* n = nodeAs<MenuTransitionAction>(&node, type::MenuTransitionAction)) {
        header("MNTX");
        w.integer(id);
        w.integer(n->getMenuID());
    } else if (auto* n = nodeAs<ButtonTransitionAction>(&node, type::ButtonTransitionAction)) {
        header("BNTX");
        w.integer(id);
        w.integer(n->getButtonMenuID());
    } else if (nodeAs<Media>(&node, type::Media)) {
        header("MDIA");
        w.integer(id);
    } else if (auto* n = nodeAs<MediaSource>(&node, type::MediaSource)) {
        header("MEDS");
        w.integer(id);
        w.integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(n->getEmbeddedSize())));
        w.u64(static_cast<std::uint64_t>(n->getEmbeddedOffset()));
    } else if (auto* n = nodeAs<MediaTrack>(&node, type::MediaTrack)) {
        header("MEDT");
        w.integer(id);
        w.integer(n->getMediaSourceID());
        // Cut to four characters before the unit is chosen, because parseOne has just the stored
        // characters to decide by. Testing the tail of a longer ID could pick a different unit
        // from the one used on reading.
        const std::u16string code = trackCode(n->getTrackID());
        w.track(code);
        // The same two integer slots hold frame numbers or milliseconds, depending on the track
        // code. For "00dc" a start frame of 240 is stored as 240; for "01wb" a start time of 1.5
        // seconds is stored as 1500.
        if (endsWith(code, u"dc") || endsWith(code, u"sb")) {
            w.integer(n->getStartFrame());
            w.integer(n->getEndFrame());
        } else {
            w.integer(toMilliseconds(n->getStartTime()));
            w.integer(toMilliseconds(n->getEndTime()));
        }
        w.text(n->getLanguageCode());
        w.integer(n->getTranslationLookupID());
        w.text(n->getType());
    } else if (nodeAs<Action>(&node, type::Action)) {
        header("ACTN");
        w.integer(id);
    } else if (auto* n = nodeAs<SubtitleSelectAction>(&node, type::SubtitleSelectAction)) {
        header("STAC");
        w.integer(id);
        w.integer(n->getTitleID());
        w.track(n->getTrackID());
    } else if (auto* n = nodeAs<AudioSelectAction>(&node, type::AudioSelectAction)) {
        header("ASAC");
        w.integer(id);
        w.integer(n->getTitleID());
        w.track(n->getTrackID());
    } else if (nodeAs<MenuTracks>(&node, type::MenuTracks)) {
        header("MNTK");
        w.integer(id);
    } else if (auto* n = nodeAs<Title>(&node, type::Title)) {
        header("TITL");
        w.integer(id);
        w.integer(n->getTranslationLookupID());
        w.text(n->getDefaultAudioTrack());
        w.text(n->getDefaultSubtitleTrack());
    } else if (auto* n = nodeAs<Chapter>(&node, type::Chapter)) {
        header("CHAP");
        w.integer(id);
        w.integer(n->getTranslationLookupID());
    } else if (nodeAs<TranslationTable>(&node, type::TranslationTable)) {
        header("TRTB");
        w.integer(id);
    } else if (nodeAs<TranslationLookup>(&node, type::TranslationLookup)) {
        header("TRLK");
        w.integer(id);
    } else if (auto* n = nodeAs<Translation>(&node, type::Translation)) {
        header("TRAN");
        w.integer(id);
        w.text(n->getLanguageCode());
        w.text(n->getValue());
    } else {
        unhandledNode(node);
    }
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
    {
    }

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

// What parseOne hands to parseTree. The bytes from childrenStart up to end belong to child chunks;
// when the two are equal the node has no children.
struct ParsedChunk {
    std::unique_ptr<ModelNode> node;
    std::size_t childrenStart = 0;  // offsets into the data
    std::size_t end = 0;
};

bool codeIs(const std::uint8_t* code, const char (&c)[5]) { return std::memcmp(code, c, 4) == 0; }

// Parses the header and fields of the chunk at offset; the chunk must lie
// within [offset, limit).
ParsedChunk parseOne(std::span<const std::uint8_t> data, std::size_t offset, std::size_t limit)
{
    // Expects offset to be no greater than limit, as the difference is unsigned. Passing this test
    // also guarantees that subtracting 8 in the size check below cannot wrap.
    if (limit - offset < 8) {
        throw MenuException(u"MenuChunkUtility::parseChunk truncated chunk at offset : " +
                            decimal(static_cast<std::int64_t>(offset)) + u"\n");
    }
    const std::uint8_t* code = data.data() + offset;
    const std::u16string codeName = codeText(code);
    const std::uint32_t size = getLE32(code + 4);
    // Compares with the space left rather than adding to offset, so a huge size cannot overflow
    // the sum. In a 28-byte range a size of 20 fits and 21 throws.
    if (size > limit - offset - 8) {
        throw MenuException(u"MenuChunkUtility::parseChunk chunk size past the end of its data : " + codeName + u"\n");
    }
    ParsedChunk out;
    out.end = offset + 8 + size;
    // The reader ends at this chunk's own end, so a field cannot take bytes from the chunk that
    // follows, even when those lie within data.
    FieldReader r(code + 8, data.data() + out.end, codeName);

    if (codeIs(code, "MENU")) {
        auto n = std::make_unique<KovaMediaManager>();
        n->setReserved(static_cast<std::int64_t>(r.u64()));
        // The version is optional: without the mark, the object ID comes directly after the 64-bit
        // field and no version check takes place.
        if (r.startsWith("VER", 3)) {
            r.skip(3);
            const std::int32_t version = r.integer();
            // Equal or lower versions go on. The check stands before the remaining fields are
            // read, so a newer chunk is reported as a version problem and not as a damaged field.
            if (version > MenuChunkUtility::kSupportedMenuVersion) {
                throw MenuVersionException(u"The menu version: " + decimal(version) +
                                           u" exceeds the currently supported version: " +
                                           decimal(MenuChunkUtility::kSupportedMenuVersion));
            }
        }
        n->setObjectID(r.integer());
        n->setStartingMenuID(r.integer());
        n->setDefaultMenuLanguage(r.text());
        out.node = std::move(n);
    } else if (codeIs(code, "LGMN")) {
        auto n = std::make_unique<LanguageMenus>();
        n->setObjectID(r.integer());
        n->setLanguageCode(r.text());
        n->setStartingMenuID(r.integer());
        n->setRootMenuID(r.integer());
        out.node = std::move(n);
    } else if (codeIs(code, "WMEN")) {
        auto n = std::make_unique<KovaMediaMenu>();
        n->setObjectID(r.integer());
        n->setBackgroundVideoID(r.integer());
        n->setBackgroundAudioID(r.integer());
        n->setStartingMenuItemID(r.integer());
        n->setEnterAction(r.integer());
        n->setExitAction(r.integer());
        n->setMenuType(r.text());
        n->setMenuName(r.text());
        out.node = std::move(n);
    } else if (codeIs(code, "BMEN")) {
        auto n = std::make_unique<ButtonMenu>();
        n->setObjectID(r.integer());
        n->setOverlayID(r.integer());
        n->setUpAction(r.integer());
        n->setDownAction(r.integer());
        n->setLeftAction(r.integer());
        n->setRightAction(r.integer());
        n->setSelectAction(r.integer());
        n->setText(r.text());
        out.node = std::move(n);
    } else if (codeIs(code, "MREC")) {
        auto n = std::make_unique<MenuRectangle>();
        n->setObjectID(r.integer());
        n->setLeft(r.integer());
        n->setTop(r.integer());
        n->setWidth(r.integer());
        n->setHeight(r.integer());
        out.node = std::move(n);
    } else if (codeIs(code, "PLAY") || codeIs(code, "PLY0")) {
        // Held by the base type so that the field reads below serve both codes; the object created
        // still has the type that writeHeaderAndFields turns back into the right code.
        std::unique_ptr<PlayAction> n;
        if (codeIs(code, "PLAY")) {
            n = std::make_unique<PlayAction>();
        } else {
            n = std::make_unique<PlayFromCurrentOffsetAction>();
        }
        n->setObjectID(r.integer());
        n->setTitleID(r.integer());
        n->setMediaObjectID(r.integer());
        out.node = std::move(n);
    } else if (codeIs(code, "MNTX")) {
        auto n = std::make_unique<MenuTransitionAction>();
        n->setObjectID(r.integer());
        n->setMenuID(r.integer());
        out.node = std::move(n);
    } else if (codeIs(code, "BNTX")) {
        auto n = std::make_unique<ButtonTransitionAction>();
        n->setObjectID(r.integer());
        n->setButtonMenuID(r.integer());
        // These chunks have the object ID as their sole field; whatever follows it is read as
        // child chunks.
        out.node = std::move(n);
    } else if (codeIs(code, "MDIA") || codeIs(code, "ACTN") || codeIs(code, "MNTK") || codeIs(code, "TRTB") ||
               codeIs(code, "TRLK")) {
        std::unique_ptr<ModelNode> n;
        if (codeIs(code, "MDIA")) {
            n = std::make_unique<Media>();
        } else if (codeIs(code, "ACTN")) {
            n = std::make_unique<Action>();
        } else if (codeIs(code, "MNTK")) {
            n = std::make_unique<MenuTracks>();
        } else if (codeIs(code, "TRTB")) {
            n = std::make_unique<TranslationTable>();
        } else {
            n = std::make_unique<TranslationLookup>();
        }
        n->setObjectID(r.integer());
        out.node = std::move(n);
    } else if (codeIs(code, "MEDS")) {
        auto n = std::make_unique<MediaSource>();
        n->setObjectID(r.integer());
        // Read as unsigned so that sizes from 2 GiB up stay positive: 0x80000000 becomes
        // 2147483648, where integer() would give a negative value.
        n->setEmbeddedSize(static_cast<std::int64_t>(r.u32()));
        n->setEmbeddedOffset(static_cast<std::int64_t>(r.u64()));
        out.node = std::move(n);
    } else if (codeIs(code, "MEDT")) {
        auto n = std::make_unique<MediaTrack>();
        n->setObjectID(r.integer());
        n->setMediaSourceID(r.integer());
        const std::u16string trackID = r.track();
        n->setTrackID(trackID);
        // The track code has to be read first, because it decides the unit of the next two
        // integers. Milliseconds become seconds again, so 1500 gives 1.5.
        if (endsWith(trackID, u"dc") || endsWith(trackID, u"sb")) {
            n->setStartFrame(r.integer());
            n->setEndFrame(r.integer());
        } else if (endsWith(trackID, u"wb")) {
            n->setStartTime(r.integer() * 0.001);
            n->setEndTime(r.integer() * 0.001);
        } else {
            throw MenuException(u"MenuChunkUtility::parseChunk Unhandled trackID : " + trackID + u"\n");
        }
        n->setLanguageCode(r.text());
        n->setTranslationLookupID(r.integer());
        n->setType(r.text());
        out.node = std::move(n);
    } else if (codeIs(code, "STAC")) {
        auto n = std::make_unique<SubtitleSelectAction>();
        n->setObjectID(r.integer());
        n->setTitleID(r.integer());
        n->setTrackID(r.track());
        out.node = std::move(n);
    } else if (codeIs(code, "ASAC")) {
        auto n = std::make_unique<AudioSelectAction>();
        n->setObjectID(r.integer());
        n->setTitleID(r.integer());
        n->setTrackID(r.track());
        out.node = std::move(n);
    } else if (codeIs(code, "TITL")) {
        auto n = std::make_unique<Title>();
        n->setObjectID(r.integer());
        n->setTranslationLookupID(r.integer());
        n->setDefaultAudioTrack(r.text());
        n->setDefaultSubtitleTrack(r.text());
        out.node = std::move(n);
    } else if (codeIs(code, "CHAP")) {
        auto n = std::make_unique<Chapter>();
        n->setObjectID(r.integer());
        n->setTranslationLookupID(r.integer());
        out.node = std::move(n);
    } else if (codeIs(code, "TRAN")) {
        auto n = std::make_unique<Translation>();
        n->setObjectID(r.integer());
        n->setLanguageCode(r.text());
        n->setValue(r.text());
        out.node = std::move(n);
    } else {
        // An unknown code ends the parse instead of being skipped. A new node type therefore needs
        // a branch here as well as in writeHeaderAndFields, or files that contain it cannot be
        // read.
        throw MenuException(u"MenuChunkUtility::parseChunk Unhandled chunk type : " + codeName + u"\n");
    }
    // Nothing separates fields from children, so a branch that reads too few fields would make
    // parseTree take the rest for a chunk header.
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
    // The node gets its owner before its children are parsed. If a nested chunk throws, the part
    // built so far stays with parent, or is destroyed along with the caller's owner.
    if (parent) {
        attachChild(*parent, std::move(first.node));
    } else {
        owner = std::move(first.node);
    }
    // Set before the nested chunks are parsed, so it already holds the chunk's full length if one
    // of them throws.
    consumed = first.end;

    struct Frame {
        ModelNode* node;
        std::size_t pos;  // next child chunk
        std::size_t end;  // end of this chunk
    };
    std::vector<Frame> stack{{top, first.childrenStart, first.end}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.pos >= frame.end) {
            stack.pop_back();
            continue;
        }
        // The limit is the end of the enclosing chunk, not of data, so a child that claims more
        // than its parent holds is refused.
        ParsedChunk child = parseOne(data, frame.pos, frame.end);
        // The stack holds the child's ancestors within this parse, starting with the top chunk at
        // level one. Nodes above a given parent are not counted.
        if (stack.size() >= kMaxModelDepth) {
            throw MenuException(u"MenuChunkUtility::parseChunk chunks nested deeper than " +
                                decimal(static_cast<std::int64_t>(kMaxModelDepth)) + u" levels : " +
                                codeText(data.data() + frame.pos) + u"\n");
        }
        // No pad byte is skipped, since writeChunk puts siblings directly after each other even
        // when a size is odd. The position must be stored before push_back, which may move the
        // frames and invalidate the reference.
        frame.pos = child.end;
        ModelNode* node = attachChild(*frame.node, std::move(child.node));
        stack.push_back({node, child.childrenStart, child.end});
    }
    return top;
}

} // namespace

// The chunk starts at the current end of buffer, so earlier content stays as it is. If a node or
// text is refused midway, the bytes appended until then remain, with the sizes of the open chunks
// still 0.
void MenuChunkUtility::writeChunk(const ModelNode& node, ChunkBuffer& buffer)
{
    if (skippedOnWrite(node)) return;
    struct Frame {
        const ModelNode* node;
        std::size_t offset;  // of the chunk's code in the buffer
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({&node, buffer.size(), 0});
    writeHeaderAndFields(node, buffer);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // The index advances before anything else, so a skipped child is not visited again and the
        // change is stored before push_back can move the frame. A null child marks the end of the
        // list.
        const ModelNode* child = frame.node->getChild(frame.next++);
        if (!child) {
            // Inner chunks are finished before the ones around them, so the buffer ends exactly
            // where this node's last descendant ends.
            patchSize(buffer, frame.offset, *frame.node);
            stack.pop_back();
            continue;
        }
        if (skippedOnWrite(*child)) continue;
        // Must be taken before the child is written, as it marks where the child's code will
        // stand.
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
