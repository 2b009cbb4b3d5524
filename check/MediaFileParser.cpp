/*
 * Turns a RIFF media file into a tree of nodes with a log, and decodes header chunks on request.
 * MediaFileParser is the root: create opens the file, parse walks the top-level chunks, and
 * container nodes walk their own children by recursion; the queries and read functions need that
 * finished tree. Nodes keep offsets and sizes, not payload, and read through the root, which owns
 * the file handle. Messages are stored on the nodes, and allMessages gathers them in tree order.
 */
#include "check/MediaFileParser.h"
#include "check/FormatText.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "avi/ByteOrder.h"

namespace kova {

namespace {

// A size field with this value is taken as "up to the end of the file", not as a length, so it has
// to be tested before any sum or range check.
constexpr std::uint32_t kSizeToEnd = 0xFFFFFFFFu;

long long sll(std::uint64_t v) { return static_cast<long long>(v); }
unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// Compares exactly four bytes without regard to ASCII case, so "movi" equals "MOVI". No terminator
// is needed, which lets callers pass raw header bytes. The folding is done by hand and does not
// depend on the locale.
bool sameTag(const char* a, const char* b)
{
    for (int i = 0; i < 4; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The tag as the log shows it: cut at a zero byte, other control bytes as '?'.
std::string tagText(const char tag[4])
{
    std::string out;
    for (int i = 0; i < 4 && tag[i] != '\0'; ++i) {
        // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
        // fall under the control-byte test.
        const auto c = static_cast<unsigned char>(tag[i]);
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    return out;
}

// The structure-log line of a node; empty for kinds that log elsewhere.
std::string structureLine(const ChunkNode& n)
{
    const char* t = n.tag().c_str();
    const auto o = n.dataOffset();
    const auto s = n.size();
    const char* tagged = nullptr; // "...Tag: %s  Offset: ...  Size: ..." forms
    switch (n.kind()) {
    case ChunkKind::TitleSegment:
        return formatText("Title Riff - Type:%s Offset: 0x%llx(%lld)   Size: 0x%llx(%lld)", t, ull(o), sll(o), ull(s),
                          sll(s));
    case ChunkKind::MenuVideo:
        return formatText("MRIF - Type:%s Offset: 0x%llx(%lld)   Size: 0x%llx(%lld)", t, ull(o), sll(o), ull(s),
                          sll(s));
    case ChunkKind::MenuSegment:
        return formatText("MENU Riff - Type:%s Offset: 0x%llx(%lld)   Size: 0x%llx(%lld)", t, ull(o), sll(o), ull(s),
                          sll(s));
    case ChunkKind::HeaderList: tagged = "Header List Chunk - Tag: "; break;
    case ChunkKind::StreamList: tagged = "Stream List Chunk - Tag: "; break;
    case ChunkKind::OdmlList: tagged = "ODML List Chunk - Tag: "; break;
    case ChunkKind::MoviList: tagged = "Movi List Chunk - Tag: "; break;
    case ChunkKind::MenuList: tagged = "KMNU List Chunk - Tag: "; break;
    case ChunkKind::DataList: tagged = "KVDT List Chunk - Tag: "; break;
    case ChunkKind::MainHeader: tagged = "AVI Header - Tag: "; break;
    case ChunkKind::StreamHeader: tagged = "Stream Header - Tag: "; break;
    case ChunkKind::StreamFormat: tagged = "Stream Format Header - Tag: "; break;
    case ChunkKind::StreamName: tagged = "Stream Name Header - Tag: "; break;
    case ChunkKind::StreamData: tagged = "Stream Data Header - Tag: "; break;
    case ChunkKind::ExtendedHeader: tagged = "DML Header- Tag: "; break;
    case ChunkKind::Junk:
        return formatText("Junk Chunk - Offset: 0x%llx(%lld) Size: 0x%llx(%lld)", ull(o), sll(o), ull(s), sll(s));
    case ChunkKind::Index:
        return formatText("Index Chunk - FourCC:%s  Offset: 0x%llx(%lld)   Length: 0x%llx(%lld)", t, ull(o), sll(o),
                          ull(s), sll(s));
    case ChunkKind::MenuChunk:
        return formatText("MENU Chunk - FourCC:%s  Offset: 0x%llx(%lld)   Length: 0x%llx(%lld)", t, ull(o), sll(o),
                          ull(s), sll(s));
    case ChunkKind::MetadataChunk:
        return formatText("MTDA Chunk - FourCC:%s  Offset: 0x%llx(%lld)   Length: 0x%llx(%lld)", t, ull(o), sll(o),
                          ull(s), sll(s));
    // Unknown nodes get their message from whoever creates them, and the root writes its own "File
    // Opened" line.
    case ChunkKind::Root:
    case ChunkKind::Unknown: return {};
    }
    if (tagged == nullptr) return {};
    return tagged + formatText("%s  Offset: 0x%llx(%lld)  Size: 0x%llx(%lld)", t, ull(o), sll(o), ull(s), sll(s));
}

// Decides which nodes parse their children. A movi list is left out: it is logged but stays a
// leaf, so its media chunks do not become nodes, and the checks walk them separately.
bool isContainer(ChunkKind k)
{
    switch (k) {
    case ChunkKind::TitleSegment:
    case ChunkKind::MenuSegment:
    case ChunkKind::MenuVideo:
    case ChunkKind::HeaderList:
    case ChunkKind::StreamList:
    case ChunkKind::OdmlList:
    case ChunkKind::MenuList:
    case ChunkKind::DataList: return true;
    default: return false;
    }
}

// List kinds by list type; Unknown for a type that is not a list of ours.
ChunkKind listKind(const char type[4])
{
    if (sameTag(type, "strl")) return ChunkKind::StreamList;
    if (sameTag(type, "hdrl")) return ChunkKind::HeaderList;
    if (sameTag(type, "odml")) return ChunkKind::OdmlList;
    if (sameTag(type, "movi")) return ChunkKind::MoviList;
    if (sameTag(type, "KMNU")) return ChunkKind::MenuList;
    if (sameTag(type, "KVDT")) return ChunkKind::DataList;
    return ChunkKind::Unknown;
}

// The prefix and the gaps are parameters because the log lines differ in their spacing.
std::string tagOffsetSize(const char* prefix, const char* tag, std::uint64_t o, std::uint64_t s,
                          const char* gapBeforeOffset, const char* gapBeforeSize)
{
    return prefix + formatText("%s%sOffset: 0x%llx(%lld)%sSize: 0x%llx(%lld)", tag, gapBeforeOffset, ull(o), sll(o),
                               gapBeforeSize, ull(s), sll(s));
}

} // namespace

// The low byte comes first, as the id was read little-endian: 0x63643030 gives "00dc".
std::string fourccText(std::uint32_t value)
{
    char c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return tagText(c);
}

// The tag is stored as display text, so control bytes are already replaced and a zero byte
// shortens it. A null tag, as the root passes, gives an empty string.
ChunkNode::ChunkNode(ChunkKind kind, const char tag[4], std::uint64_t dataOffset, std::uint64_t size,
                     MediaFileParser* file, int depth)
    : kind_(kind), tag_(tag ? tagText(tag) : std::string()), dataOffset_(dataOffset), size_(size), file_(file),
      depth_(depth)
{}

void ChunkNode::addMessage(int status, std::string text)
{
    messages_.push_back(ParseMessage{"Parser", status, std::move(text), 0});
}

// Returns the number of bytes read; 0 also covers a node without a file. Callers compare the
// result with the count they asked for.
std::size_t ChunkNode::read(std::uint64_t offset, std::size_t count, void* buffer) const
{
    return file_ ? file_->readAt(offset, count, buffer) : 0;
}

std::uint64_t ChunkNode::fileSize() const { return file_ ? file_->fileSize() : 0; }

// Takes ownership and sets the parent link that ancestorOfKind follows. The returned pointer stays
// valid when children_ grows, since the vector moves the owning pointers and not the nodes.
ChunkNode* ChunkNode::adopt(std::unique_ptr<ChunkNode> child)
{
    child->parent_ = this;
    children_.push_back(std::move(child));
    return children_.back().get();
}

// Logs the node and descends only into containers. A nonzero result means the walk cannot go on,
// and the callers pass it up to stop the whole parse.
int ChunkNode::parse()
{
    if (kind_ == ChunkKind::Unknown) return 0;
    addMessage(kStatusInformation, structureLine(*this));
    if (!isContainer(kind_)) return 0;
    return parseContainer();
}

// Walks the children from just after the list type to the end of this node: read a header, choose
// the child's kind from this node's kind and the tag, check the size against the file, build and
// parse the child, step on. Returns -1 when reading must stop for the whole file. Too deep a
// nesting ends this container alone, with 0 as the return value and -2 in result_.
int ChunkNode::parseContainer()
{
    // A size of 0xFFFFFFFF (a part whose writer never finished it) reaches
    // to the end of the file.
    const std::uint64_t end = size_ == kSizeToEnd ? std::max(fileSize(), dataOffset_) : dataEnd();
    std::uint64_t pos = dataOffset_ + 4; // after the form or list type
    // In these two lists alone an odd-sized child is followed by one extra byte; elsewhere the
    // next child starts right at the end of the previous one.
    const bool roundOdd = kind_ == ChunkKind::MenuList || kind_ == ChunkKind::DataList;
    const bool segment = kind_ == ChunkKind::TitleSegment || kind_ == ChunkKind::MenuVideo;

    while (pos < end) {
        std::uint8_t head[12];
        std::size_t got = read(pos, 8, head);
        if (got < 8) {
            addMessage(kStatusError,
                       formatText("Read Failed at Offset: 0x%llx(%lld) with : %lld bytes not read in the chunk ",
                                  ull(pos), sll(pos), sll(8 - got)));
            return -1;
        }
        const char* id = reinterpret_cast<const char*>(head);
        const std::uint32_t size = getLE32(head + 4);
        const std::uint64_t data = pos + 8;
        const bool isList = sameTag(id, "LIST");
        // MRIF is a list in all but name: it carries a type after its size as LIST does, but is
        // recognised only inside a menu list.
        const bool isRiffLike = kind_ == ChunkKind::MenuList && sameTag(id, "MRIF");
        const char* tag = id;
        if (isList || isRiffLike) {
            got = read(data, 4, head + 8);
            if (got < 4) {
                addMessage(kStatusError,
                           formatText("Read Failed at Offset: 0x%llx(%lld) with : %lld bytes not read in the chunk ",
                                      ull(data), sll(data), sll(4 - got)));
                return -1;
            }
            // From here on the tag of a list is its type, such as "hdrl", while id still holds
            // "LIST" or "MRIF".
            tag = reinterpret_cast<const char*>(head + 8);
        }

        ChunkKind childKind = ChunkKind::Unknown;
        // The default is an error. Only a list of unrecognised type is lowered to information
        // below; a known list in the wrong place stays an error.
        int unknownStatus = kStatusError;
        std::string unknownText;
        const std::string shown = tagText(tag);
        const char* st = shown.c_str();

        if (isList) {
            const ChunkKind lk = listKind(tag);
            bool accepted = false;
            // Segments take any known list, a header list only stream and ODML lists, and the
            // remaining containers none.
            switch (kind_) {
            case ChunkKind::TitleSegment:
            case ChunkKind::MenuVideo:
            case ChunkKind::MenuSegment: accepted = lk != ChunkKind::Unknown; break;
            case ChunkKind::HeaderList: accepted = lk == ChunkKind::StreamList || lk == ChunkKind::OdmlList; break;
            default: accepted = false;
            }
            if (accepted) {
                childKind = lk;
            } else if (lk == ChunkKind::Unknown) {
                unknownStatus = kStatusInformation;
                unknownText = tagOffsetSize("Unrecognized List Chunk Encountered - Tag:", st, data, size, " ", "   ");
            }
        } else {
            switch (kind_) {
            case ChunkKind::TitleSegment:
            case ChunkKind::MenuVideo:
                if (sameTag(id, "JUNK"))
                    childKind = ChunkKind::Junk;
                else if (sameTag(id, "idx1") || sameTag(id, "1idx"))
                    childKind = ChunkKind::Index;
                break;
            case ChunkKind::HeaderList:
                if (sameTag(id, "avih"))
                    childKind = ChunkKind::MainHeader;
                else if (sameTag(id, "JUNK"))
                    childKind = ChunkKind::Junk;
                break;
            case ChunkKind::StreamList:
                if (sameTag(id, "strh"))
                    childKind = ChunkKind::StreamHeader;
                else if (sameTag(id, "strf"))
                    childKind = ChunkKind::StreamFormat;
                else if (sameTag(id, "strn"))
                    childKind = ChunkKind::StreamName;
                else if (sameTag(id, "strd"))
                    childKind = ChunkKind::StreamData;
                else if (sameTag(id, "JUNK"))
                    childKind = ChunkKind::Junk;
                break;
            case ChunkKind::OdmlList:
                if (sameTag(id, "dmlh")) childKind = ChunkKind::ExtendedHeader;
                break;
            case ChunkKind::MenuList:
                if (sameTag(id, "MENU"))
                    childKind = ChunkKind::MenuChunk;
                else if (isRiffLike)
                    childKind = ChunkKind::MenuVideo;
                else if (sameTag(id, "JUNK"))
                    childKind = ChunkKind::Junk;
                break;
            case ChunkKind::DataList:
                if (sameTag(id, "MTDA"))
                    childKind = ChunkKind::MetadataChunk;
                else if (sameTag(id, "KVPC"))
                    childKind = ChunkKind::Root; // skipped without a node
                break;
            default: break;
            }
        }

        // Reached with empty text by known lists in the wrong place and by unexpected plain
        // chunks. An unrecognised list already has its text and keeps it.
        if (childKind == ChunkKind::Unknown && unknownText.empty()) {
            switch (kind_) {
            case ChunkKind::TitleSegment:
            case ChunkKind::MenuVideo:
            case ChunkKind::MenuSegment:
                unknownText = tagOffsetSize("Unexpected Item encountered in Riff - Tag:", st, data, size, "  ", "  ");
                break;
            case ChunkKind::HeaderList:
                unknownText = tagOffsetSize("Unexpected Chunk encountered - Tag: ", st, data, size, "  ", "  ");
                break;
            case ChunkKind::StreamList:
                unknownText =
                    tagOffsetSize("Unexpected Item encountered in header list - Tag:", st, data, size, "  ", "  ");
                break;
            case ChunkKind::OdmlList:
                unknownText = formatText("Unknown item encountered in ODML List - Tag:%s  Offset: 0x%llx(%lld)", st,
                                         ull(data), sll(data));
                break;
            default:
                unknownText = tagOffsetSize("Unexpected List Chunk Encountered - Tag: ", st, data, size, "  ", "  ");
                break;
            }
        }

        // A chunk that claims more than the file holds: the file is cut short
        // (or the size is damaged); what is missing cannot be read.
        if (size != kSizeToEnd && data + size > fileSize()) {
            addMessage(kStatusError,
                       formatText("Read Failed at Offset: 0x%llx(%lld) with : %lld bytes not read in the chunk ",
                                  ull(data), sll(data), sll(data + size - fileSize())));
            return -1;
        }

        if (childKind != ChunkKind::Root) { // KVPC leaves no node
            // The limit bounds the recursion, which a file could otherwise drive as deep as it
            // likes. Leaves do not recurse and are not held to it.
            if (isContainer(childKind) && depth_ + 1 > kMaxChunkDepth) {
                // Nested beyond any real file: the item is not built.
                const char* text = "Unexpected List Chunk encountered - Tag: ";
                if (segment)
                    text = "Unable to process item encountered in MRIF- Tag:";
                else if (kind_ == ChunkKind::MenuSegment)
                    text = "Unexpected Item Encountered - Tag: ";
                else if (kind_ == ChunkKind::HeaderList)
                    text = "Unexpected Header Encountered - Tag: ";
                addMessage(kStatusError, tagOffsetSize(text, st, data, size, "  ", "  "));
                result_ = -2;
                // The 0 lets the parent carry on with its next child; what remains of this
                // container is left unread.
                return 0;
            }
            // Only containers add a level: a title at depth 1 holds a header list at 2, a stream
            // list in it is at 3, and the stream header in that is at 3 too.
            auto child = std::make_unique<ChunkNode>(childKind, tag, data, size, file_,
                                                     isContainer(childKind) ? depth_ + 1 : depth_);
            // The message has to be added here, as parse() returns at once for an Unknown node and
            // logs nothing.
            if (childKind == ChunkKind::Unknown) {
                child->setStatus(unknownStatus);
                child->addMessage(unknownStatus, unknownText);
            }
            // Adopted before it is parsed, so a child that fails stays in the tree with its
            // messages.
            if (adopt(std::move(child))->parse() != 0) return -1;
        }
        // Even a chunk of size 0 moves pos on by its 8 header bytes, so the loop always advances.
        pos = size == kSizeToEnd ? std::max(fileSize(), data) : data + size;
        if (roundOdd && (size & 1u)) ++pos;
    }

    // The total includes the four type bytes, as size_ does. With data at 12 and size 20 the node
    // ends at 32; an empty child whose header starts at 28 takes pos to 36, so the total is 24 and
    // is reported. The parse still counts as successful.
    const std::uint64_t total = pos - dataOffset_;
    if (size_ != kSizeToEnd && total > size_)
        addMessage(
            kStatusError,
            formatText(
                "Size of parent chunk %s : 0x%llx(%lld) is less than the total size of it's children: 0x%llx(%lld)",
                tag_.c_str(), ull(size_), sll(size_), ull(total), sll(total)));
    return 0;
}

// Searches depth first and returns the outermost matching node on the way to the range, which must
// lie wholly inside every node passed. The root is always entered but never returned.
const ChunkNode* ChunkNode::findContaining(ChunkKind kind, std::uint64_t offset, std::uint64_t length) const
{
    // Arranged so that no sum can overflow. For data at 100 and size 50, a range at 140 of length
    // 10 fits (40 <= 40) and one of length 11 does not (40 <= 39 fails).
    const bool contains = kind_ == ChunkKind::Root ||
                          (offset >= dataOffset_ && length <= size_ && offset - dataOffset_ <= size_ - length);
    if (!contains) return nullptr;
    if (kind_ == kind && kind_ != ChunkKind::Root) return this;
    for (const auto& c : children_)
        if (const ChunkNode* hit = c->findContaining(kind, offset, length)) return hit;
    return nullptr;
}

// Appends matches in file order, parents before their children, without clearing out first. The
// node itself is not tested, and the result counts only what this call added.
int ChunkNode::collectByKind(ChunkKind kind, std::vector<const ChunkNode*>& out) const
{
    int n = 0;
    for (const auto& c : children_) {
        if (c->kind_ == kind) {
            out.push_back(c.get());
            ++n;
        }
        n += c->collectByKind(kind, out);
    }
    return n;
}

// The search starts with the node itself, so a node already of that kind returns itself; null
// means that none was found up to the root.
const ChunkNode* ChunkNode::ancestorOfKind(ChunkKind kind) const
{
    for (const ChunkNode* n = this; n != nullptr; n = n->parent_)
        if (n->kind_ == kind) return n;
    return nullptr;
}

MediaFileParser::MediaFileParser(std::string path, std::FILE* file, std::uint64_t size)
    : ChunkNode(ChunkKind::Root, nullptr, 0, size, nullptr, 0), path_(std::move(path)), handle_(file), fileSize_(size)
{
    // The base is built with a null file, and this assignment makes read() on the root work like
    // read() on its descendants.
    file_ = this;
}

MediaFileParser::~MediaFileParser()
{
    if (handle_ != nullptr) std::fclose(handle_);
}

// Returns null when the file cannot be opened or measured, or is empty. On success the parser
// takes over the handle and closes it in its destructor; nothing is parsed until parse() is
// called.
std::unique_ptr<MediaFileParser> MediaFileParser::create(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return nullptr;
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
    }
    const off_t size = ftello(f);
    if (size <= 0) {
        std::fclose(f);
        return nullptr;
    }
    return std::unique_ptr<MediaFileParser>(new MediaFileParser(path, f, static_cast<std::uint64_t>(size)));
}

// A range that reaches past the end yields 0, not the part that exists: 8 bytes at offset 95 of a
// 100-byte file read nothing. Since all nodes share one file position, each read seeks first, and
// two threads must not read through the same parser at once.
std::size_t MediaFileParser::readAt(std::uint64_t offset, std::size_t count, void* buffer)
{
    if (offset > fileSize_ || count > fileSize_ - offset) return 0;
    if (fseeko(handle_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, count, handle_);
}

// Walks the top-level chunks as parseContainer does for a list, but sizes are not checked against
// the file here. A segment cut short therefore still gets its node, and the failure is found while
// its children are read. The result is that of the last chunk parsed, 0 or -1.
int MediaFileParser::parse()
{
    addMessage(kStatusInformation, "File Opened: " + path_ + "    Size - " + std::to_string(fileSize_));
    std::uint64_t pos = 0;
    int rc = 0;
    while (pos < fileSize_) {
        std::uint8_t head[12];
        const std::size_t got = readAt(pos, 8, head);
        if (got < 8) {
            addMessage(kStatusError,
                       formatText("Read Failed at Offset: 0x%llx(%lld) with : %lld bytes not read in the chunk ",
                                  ull(pos), sll(pos), sll(8 - got)));
            return -1;
        }
        const char* id = reinterpret_cast<const char*>(head);
        const std::uint32_t size = getLE32(head + 4);
        const std::uint64_t data = pos + 8;
        std::unique_ptr<ChunkNode> child;
        if (sameTag(id, "RIFF")) {
            if (readAt(data, 4, head + 8) < 4) {
                addMessage(kStatusError,
                           formatText("Read Failed at Offset: 0x%llx(%lld) with : %lld bytes not read in the chunk ",
                                      ull(data), sll(data), 4LL));
                return -1;
            }
            const char* form = reinterpret_cast<const char*>(head + 8);
            if (sameTag(form, "AVI ")) {
                child = std::make_unique<ChunkNode>(ChunkKind::TitleSegment, form, data, size, this, 1);
            } else if (sameTag(form, "MENU")) {
                child = std::make_unique<ChunkNode>(ChunkKind::MenuSegment, form, data, size, this, 1);
            } else {
                child = std::make_unique<ChunkNode>(ChunkKind::Unknown, form, data, size, this, 1);
                child->addMessage(kStatusInformation, tagOffsetSize("Unrecognized Riff Chunk Encountered - Tag:",
                                                                    tagText(form).c_str(), data, size, " ", "   "));
            }
        } else if (sameTag(id, "JUNK")) {
            child = std::make_unique<ChunkNode>(ChunkKind::Junk, id, data, size, this, 1);
            // The warning goes on the root, so in allMessages it comes before the junk chunk's own
            // line.
            addMessage(kStatusWarning, "Warning: Junk Chunk detected at top most file level");
        } else {
            child = std::make_unique<ChunkNode>(ChunkKind::Unknown, id, data, size, this, 1);
            child->setStatus(kStatusError);
            child->addMessage(kStatusError, tagOffsetSize("Unexpected Item encountered in KMF File - Tag:",
                                                          tagText(id).c_str(), data, size, "  ", "  "));
        }
        rc = adopt(std::move(child))->parse();
        // A size running past the end takes pos beyond fileSize_ and so ends the loop.
        pos = size == kSizeToEnd ? fileSize_ : data + size;
        if (rc != 0) break;
    }
    return rc;
}

// A node's own messages come before those of its children. The pointers lead into the nodes, so
// they are good only while the parser exists and no further message is added.
std::vector<const ParseMessage*> MediaFileParser::allMessages() const
{
    std::vector<const ParseMessage*> out;
    struct Walk {
        static void visit(const ChunkNode& n, std::vector<const ParseMessage*>& out)
        {
            for (const auto& m : n.messages()) out.push_back(&m);
            for (const auto& c : n.children()) visit(*c, out);
        }
    };
    Walk::visit(*this, out);
    return out;
}

// Looks for the two kind letters in the second half ("00dc") or the first ("dc00"). Case matters
// here, and the other two characters are not checked.
bool isMediaChunkId(const char id[4])
{
    auto kindAt = [&](int i) {
        const char a = id[i], b = id[i + 1];
        return (a == 'w' && b == 'b') || (a == 'd' && b == 'c') || (a == 's' && b == 'b') || (a == 'd' && b == 'd');
    };
    return kindAt(2) || kindAt(0);
}

// Accepts the forms above and also ids stored back to front.
bool isMediaChunkId(std::uint32_t id)
{
    char c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    return isMediaChunkId(c) || isByteReversedMediaChunkId(id);
}

// The value 0x30306463 lies in the file as "cd00", which is "00dc" reversed. This form demands
// digits in the other two places. Reversed dd ids are not matched here, but "dd" reads the same
// both ways and isMediaChunkId finds it in the first half.
bool isByteReversedMediaChunkId(std::uint32_t id)
{
    char c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    const char a = c[1], b = c[0];
    const bool kind = (a == 'w' && b == 'b') || (a == 'd' && b == 'c') || (a == 's' && b == 'b');
    return kind && c[2] >= '0' && c[2] <= '9' && c[3] >= '0' && c[3] <= '9';
}

namespace {

// Up to max bytes of the node's data, zero-filled to max; false when the
// node is empty or its data cannot be read.
bool readRecord(const ChunkNode& node, std::uint8_t* out, std::size_t max)
{
    std::memset(out, 0, max);
    // A record shorter than max is read as far as it goes, and the zeros already set stand for its
    // missing fields.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(node.size(), max));
    if (want == 0) return false;
    return node.read(node.dataOffset(), want, out) == want;
}

} // namespace

// A header shorter than 56 bytes is still decoded, with its missing fields as 0; only an empty or
// unreadable chunk gives no result.
std::optional<MainHeader> readMainHeader(const ChunkNode& node)
{
    std::uint8_t b[56];
    if (!readRecord(node, b, sizeof b)) return std::nullopt;
    return decodeMainHeader(b);
}

std::optional<StreamHeader> readStreamHeader(const ChunkNode& node)
{
    std::uint8_t b[56];
    if (!readRecord(node, b, sizeof b)) return std::nullopt;
    return decodeStreamHeader(b);
}

std::optional<BitmapInfoHeader> readBitmapInfoHeader(const ChunkNode& node)
{
    std::uint8_t b[40];
    if (!readRecord(node, b, sizeof b)) return std::nullopt;
    return decodeBitmapInfoHeader(b);
}

// Accepts the short 16-byte form too. The buffer has room for the 18 fixed bytes and the largest
// extra part that is kept.
std::optional<WaveFormat> readWaveFormat(const ChunkNode& node)
{
    std::uint8_t b[18 + kMaxWaveExtra];
    if (!readRecord(node, b, sizeof b)) return std::nullopt;
    WaveFormat w;
    w.formatTag = getLE16(b);
    w.channels = getLE16(b + 2);
    w.samplesPerSec = getLE32(b + 4);
    w.avgBytesPerSec = getLE32(b + 8);
    w.blockAlign = getLE16(b + 12);
    w.bitsPerSample = getLE16(b + 14);
    // The extra size sits in bytes 16 and 17, so a node under 18 bytes has none.
    w.extraSize = node.size() >= 18 ? getLE16(b + 16) : 0;
    // extraSize keeps the stated value while the copy is capped, so users of extra must apply the
    // same limit. If the node ends earlier, the rest is zeros: 20 bytes stating 10 extra give 2
    // bytes from the file and 8 zeros.
    const std::size_t extra = std::min<std::size_t>(w.extraSize, kMaxWaveExtra);
    std::memcpy(w.extra, b + 18, extra);
    return w;
}

// An empty chunk gives an empty name, unlike the readers above, which return nothing for it. At
// most 4096 bytes are read, and the text ends at the first zero byte, if there is one.
std::optional<std::string> readStreamNameText(const ChunkNode& node)
{
    constexpr std::size_t kMaxName = 4096;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(node.size(), kMaxName));
    std::string text(want, '\0');
    if (want > 0 && node.read(node.dataOffset(), want, text.data()) != want) return std::nullopt;
    const auto zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

} // namespace kova
