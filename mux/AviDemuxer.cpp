/*
 * Walks an AVI file once, front to back, on behalf of several readers, and tells whether a chunk
 * is a key frame. Readers attach before the walk begins; next serves a reader from its own queue
 * or moves the shared walk on, queueing for other readers the chunks they asked for. A queued
 * chunk carries shared bytes, a copy in its reader's cache, or only a position to read later.
 * Key-frame queries load the idx1 chunk and the stream's OpenDML index on first use, and examine
 * the frame data when neither lists the chunk.
 */
#include "mux/AviDemuxer.h"

#include "avi/ByteOrder.h"
#include "mux/Mpeg4Video.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kova {

namespace {

// The two index forms mark key frames in opposite ways: idx1 sets its bit for a key frame, OpenDML
// sets its bit for any other frame.
constexpr std::uint32_t kIdx1KeyFrame = 0x10;
constexpr std::uint32_t kOdmlNotKeyFrame = 0x80000000u;
constexpr std::uint8_t kIndexOfIndexes = 0x00;
constexpr std::uint8_t kIndexOfChunks = 0x01;
// Index entries are read in blocks of this many bytes.
constexpr std::size_t kIndexBlock = 64 * 1024;
// Chunks of other readers up to this size are copied out when the walk
// meets them, up to the limit in all.
constexpr std::uint32_t kSmallChunk = 64 * 1024;
// Shared by the readers and measured by cachedBytes_. A chunk that no longer fits is still queued,
// by position only, and read from the file when its turn comes.
constexpr std::size_t kCacheLimit = 8 * 1024 * 1024;
constexpr std::size_t kMaxIndexChunks = 65536;

} // namespace

std::shared_ptr<AviDemuxer> AviDemuxer::open(const std::string& path)
{
    auto state = AviParseState::openAvi(path, true);
    if (!state) return nullptr;
    // Reaching the end of the walk does not end the reading: queued chunks may still have to be
    // fetched by position, and the indexes are loaded on demand.
    state->setKeepOpenAtEnd(true);
    std::shared_ptr<AviDemuxer> d(new AviDemuxer());
    d->path_ = path;
    d->state_ = std::move(state);
    // One slot per possible stream number. Streams beyond this range have no OpenDML lookup in
    // isKeyFrame.
    d->openDml_.resize(kMaxSuperIndexStreams);
    return d;
}

AviDemuxer::~AviDemuxer() = default;

// Returns the reader's index in readers_, which serves as its handle. typeMask has bit 1 << type
// set for each wanted chunk type, so types 1 and 3 give 0x0A.
int AviDemuxer::attach(int streamNumber, unsigned typeMask, bool shareBytes)
{
    // Chunks already passed by the walk are not revisited, so a late reader would miss them and is
    // refused with -1.
    if (walkBegun_) return -1;
    Reader r;
    r.stream = streamNumber;
    r.typeMask = typeMask;
    r.shareBytes = shareBytes;
    r.active = true;
    readers_.push_back(std::move(r));
    return static_cast<int>(readers_.size()) - 1;
}

// The slot stays in readers_, marked inactive, because removing it would shift the handles of the
// readers after it.
void AviDemuxer::detach(int reader)
{
    if (reader < 0 || reader >= static_cast<int>(readers_.size())) return;
    Reader& r = readers_[static_cast<std::size_t>(reader)];
    r.active = false;
    // Swapping with an empty container gives the memory back, which clear alone need not do.
    std::deque<AviChunkRef>().swap(r.queue);
    // Only unread bytes are subtracted: next has already taken off those before cacheHead.
    cachedBytes_ -= r.cache.size() - r.cacheHead;
    std::vector<std::uint8_t>().swap(r.cache);
    r.cacheHead = 0;
}

std::size_t AviDemuxer::queued(int reader) const
{
    if (reader < 0 || reader >= static_cast<int>(readers_.size())) return 0;
    return readers_[static_cast<std::size_t>(reader)].queue.size();
}

// Queues a chunk for another reader; a small one is copied out now.
void AviDemuxer::remember(Reader& r, AviChunkRef ref)
{
    ref.cached = false;
    // Sharing needs neither a copy nor cache space, so it is tried first; when it fails the chunk
    // goes on to the ordinary cache test.
    if (r.shareBytes && ref.size > 0 && state_->shareAt(ref.dataPosition, ref.size, ref.shared)) {
        r.queue.push_back(std::move(ref));
        return;
    }
    // The size is compared with the bytes left after dataPosition, once that is known not to
    // exceed the file size, so the subtraction cannot go negative and no sum can overflow.
    const std::int64_t fileSize = state_->fileSize();
    if (ref.size <= kSmallChunk && cachedBytes_ + ref.size <= kCacheLimit && ref.dataPosition <= fileSize &&
        static_cast<std::int64_t>(ref.size) <= fileSize - ref.dataPosition) {
        // Consumed bytes are dropped only once they make up at least half of the cache, so the
        // cost of moving the rest stays in proportion. With 600 of 1000 bytes read, 400 are moved
        // to the front.
        if (r.cacheHead > 0 && r.cacheHead >= r.cache.size() / 2) {
            r.cache.erase(r.cache.begin(), r.cache.begin() + static_cast<std::ptrdiff_t>(r.cacheHead));
            r.cacheHead = 0;
        }
        // Bytes are appended in queue order and no offset is stored with the chunk: next takes
        // them from cacheHead. Queue and cache must therefore keep the same order.
        const std::size_t at = r.cache.size();
        r.cache.resize(at + ref.size);
        // An empty chunk counts as cached without a read; next then delivers it from the cache
        // branch with size 0.
        if (ref.size == 0 ||
            state_->readAt(ref.dataPosition, r.cache.data() + at, ref.size) == static_cast<std::int64_t>(ref.size)) {
            ref.cached = true;
            cachedBytes_ += ref.size;
        } else {
            // A short read takes the added space back, so later chunks still line up with
            // cacheHead. The chunk stays queued by position.
            r.cache.resize(at);
        }
    }
    r.queue.push_back(ref);
}

// Delivers the reader's next chunk in file order, from its queue first and from the walk after
// that. Chunk and Short describe the data read, TooLarge a chunk above limit, End the end of the
// walk, and Broken a bad handle, an inactive reader or a walk that had to stop.
AviDemuxer::Next AviDemuxer::next(int reader, std::uint64_t limit, ChunkData& out, AviChunkRef& ref)
{
    out.size = 0;
    if (reader < 0 || reader >= static_cast<int>(readers_.size()) || !readers_[static_cast<std::size_t>(reader)].active)
        return Next::Broken;
    bool found = false;
    {
        Reader& me = readers_[static_cast<std::size_t>(reader)];
        if (!me.queue.empty()) {
            ref = std::move(me.queue.front());
            // The chunk leaves the queue before its size is tested, so one reported as TooLarge is
            // consumed and the following call goes on to its successor.
            me.queue.pop_front();
            found = true;
            if (ref.shared) {
                if (ref.size > limit) return Next::TooLarge;
                out.share(std::move(ref.shared), ref.size);
                return Next::Chunk;
            }
            if (ref.cached) {
                const std::uint8_t* data = me.cache.data() + me.cacheHead;
                // Position and total are moved on before the limit test, so a refused chunk also
                // frees its share of the cache.
                me.cacheHead += ref.size;
                cachedBytes_ -= ref.size;
                if (me.cacheHead == me.cache.size()) {
                    me.cache.clear();
                    me.cacheHead = 0;
                }
                if (ref.size > limit) return Next::TooLarge;
                std::uint8_t* dst = out.prepare(ref.size);
                if (ref.size) std::memcpy(dst, data, ref.size);
                return Next::Chunk;
            }
        }
    }
    // Closes the door to attach. A queued chunk without shared or cached bytes also comes this
    // way, but with found set, so it skips the walk and is read by position below.
    walkBegun_ = true;
    while (!found && walk_ == Walk::Running) {
        MoviChunkHeader h;
        Result r = state_->readNextChunkHeader(h);
        if (r == KOVAMUX_ENDFILE) {
            walk_ = Walk::Ended;
            break;
        }
        if (r != KOVAMUX_SUCCESS) {
            // Only a header that cannot be read fails here, and nothing
            // after it can be found.
            if (state_->readingStopped()) walk_ = Walk::Broken;
            continue;
        }
        // The type becomes a shift count for a 32-bit mask, so it must stay below 32; chunks
        // without a stream or a known type concern no reader.
        if (h.stream < 0 || h.type <= kChunkNone || h.type >= 32) continue;
        AviChunkRef met;
        // h.position is that of the chunk header; its fourcc and size field take 8 bytes, and the
        // data follows.
        met.dataPosition = h.position + 8;
        met.size = h.size;
        met.type = h.type;
        const unsigned bit = 1u << h.type;
        // The loop runs through the readers even after the caller's chunk is found, because others
        // may want the same chunk and the walk will not return to it.
        for (std::size_t k = 0; k < readers_.size(); ++k) {
            Reader& other = readers_[k];
            if (!other.active || other.stream != h.stream || !(other.typeMask & bit)) continue;
            if (static_cast<int>(k) == reader) {
                ref = met;
                found = true;
            } else {
                remember(other, met);
            }
        }
    }
    // walk_ keeps its final state, so later calls with an empty queue give the same answer without
    // reading on.
    if (!found) return walk_ == Walk::Ended ? Next::End : Next::Broken;
    if (ref.size > limit) return Next::TooLarge;
    return readData(ref, readers_[static_cast<std::size_t>(reader)].shareBytes, out) ? Next::Chunk : Next::Short;
}

bool AviDemuxer::readData(const AviChunkRef& ref, bool share, ChunkData& out)
{
    // Drops bytes shared by an earlier chunk, so a failed read cannot leave them behind in out.
    out.shared.reset();
    out.size = 0;
    const std::int64_t fileSize = state_->fileSize();
    // A chunk that claims more than the file holds cannot be read whole:
    // nothing is allocated for it.
    if (ref.dataPosition < 0 || ref.dataPosition > fileSize ||
        static_cast<std::int64_t>(ref.size) > fileSize - ref.dataPosition)
        return false;
    if (SharedBytes bytes; share && state_->shareAt(ref.dataPosition, ref.size, bytes)) {
        out.share(std::move(bytes), ref.size);
        return true;
    }
    std::uint8_t* dst = out.prepare(ref.size);
    if (ref.size == 0) return true;
    std::int64_t got = state_->readAt(ref.dataPosition, dst, ref.size);
    if (got != static_cast<std::int64_t>(ref.size)) {
        // prepare has already set up the full size; it is reset so that partly read data is not
        // taken for a chunk.
        out.size = 0;
        return false;
    }
    return true;
}

// --- key frames ----------------------------------------------------------------

bool AviDemuxer::isKeyFrame(int streamNumber, const AviChunkRef& ref, const std::uint8_t* data, std::size_t size)
{
    // Both indexes are searched by the position of the chunk header, 8 bytes before the data.
    const std::int64_t headerPos = ref.dataPosition - 8;
    if (!idx1Loaded_) loadIdx1();
    // A flag of -1 means the index does not list this chunk, and the next source is asked; 0 or 1
    // settles the question.
    int flag = idx1KeyFlag(streamNumber, headerPos);
    if (flag >= 0) return flag != 0;
    if (streamNumber >= 0 && streamNumber < static_cast<int>(openDml_.size())) {
        if (!openDml_[static_cast<std::size_t>(streamNumber)].loaded) loadOpenDml(streamNumber);
        flag = openDmlKeyFlag(streamNumber, headerPos);
        if (flag >= 0) return flag != 0;
    }
    // With no index entry the frame's own bytes decide, using a layer description that holds only
    // its defaults.
    Mpeg4LayerInfo unknown;
    return classifyMpeg4Frame(data, size, unknown) == Mpeg4Picture::Key;
}

// Reads the idx1 chunk once. Its offsets count from the "movi" fourcc of
// the first movi list, or, in some files, from the start of the file: the
// first entry tells which by naming the chunk found at that place.
void AviDemuxer::loadIdx1()
{
    // Set before the early returns, so a missing or unreadable index is not tried again for each
    // frame.
    idx1Loaded_ = true;
    AviParseState& s = *state_;
    const std::int64_t pos = s.idx1Position();
    if (pos <= 0) return;
    std::uint8_t head[8];
    if (s.readAt(pos, head, sizeof head) != 8) return;
    // Limits the claimed size to what the file still holds. A chunk claiming 1600 bytes with 1000
    // left yields 62 entries of 16 bytes instead of 100.
    const std::int64_t inFile = std::max<std::int64_t>(0, s.fileSize() - (pos + 8));
    const std::int64_t count = std::min<std::int64_t>(getLE32(head + 4), inFile) / 16;
    if (count == 0) return;

    // moviPosition lies just after the "movi" fourcc. If it is 4100 the base is 4096, and an entry
    // with offset 4 names the chunk header at 4100.
    const std::int64_t relativeBase = s.moviPosition() - 4;
    std::int64_t base = relativeBase;
    std::vector<std::uint8_t> block(std::min<std::size_t>(kIndexBlock, static_cast<std::size_t>(count) * 16));
    const std::size_t perBlock = block.size() / 16;
    for (std::int64_t first = 0; first < count; first += static_cast<std::int64_t>(perBlock)) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(perBlock), count - first));
        // A failed block ends the loading, but the entries gathered so far are kept and still
        // sorted below.
        if (s.readAt(pos + 8 + first * 16, block.data(), n * 16) != static_cast<std::int64_t>(n * 16)) break;
        if (first == 0) {
            const FourCC id = getLE32(block.data());
            const std::int64_t offset = getLE32(block.data() + 8);
            // An entry names a chunk by its id, or a list ("rec ") by its type.
            auto namesPlace = [&](std::int64_t at) {
                std::uint8_t h[12];
                const std::int64_t got = s.readAt(at, h, sizeof h);
                if (got >= 4 && getLE32(h) == id) return true;
                return got == 12 && getLE32(h) == fcc("LIST") && getLE32(h + 8) == id;
            };
            if (namesPlace(relativeBase + offset))
                base = relativeBase;
            else if (namesPlace(offset))
                base = 0;
            else
                base = offset >= s.moviPosition() ? 0 : relativeBase;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* e = block.data() + i * 16;
            const int stream = streamNumberOf(getLE32(e), true);
            const int type = chunkTypeOf(getLE32(e), true);
            // Counted ahead of the video test below, so indexedChunks can answer for streams of
            // other kinds too. The bounds keep both subscripts inside idx1Counts_.
            if (stream >= 0 && stream < 100 && type > kChunkNone && type < 8)
                ++idx1Counts_[static_cast<std::size_t>(stream)][static_cast<std::size_t>(type)];
            if (stream < 0 || s.streamKind(stream) != kStreamVideo) continue;
            const std::uint64_t headerPos = static_cast<std::uint64_t>(base + getLE32(e + 8));
            const bool key = (getLE32(e + 4) & kIdx1KeyFrame) != 0;
            // Packs an entry into one sortable number: header position, then seven bits of stream
            // number, then the key bit. Position 0x1000 in stream 1 with a key frame becomes
            // 0x100003.
            idx1_.push_back((headerPos << 8) | (static_cast<std::uint64_t>(stream) << 1) | (key ? 1u : 0u));
        }
    }
    // idx1KeyFlag uses a binary search, which needs sorted entries; the check spares the sort when
    // the index is already in order.
    if (!std::is_sorted(idx1_.begin(), idx1_.end())) std::sort(idx1_.begin(), idx1_.end());
}

// Adds up the idx1 counts of the types set in typeMask, loading the index if needed. The result is
// 0 for an unknown stream or a file whose idx1 could not be used.
std::uint32_t AviDemuxer::indexedChunks(int streamNumber, unsigned typeMask)
{
    if (!idx1Loaded_) loadIdx1();
    if (streamNumber < 0 || streamNumber >= static_cast<int>(idx1Counts_.size())) return 0;
    const auto& counts = idx1Counts_[static_cast<std::size_t>(streamNumber)];
    std::uint32_t n = 0;
    for (std::size_t type = 0; type < counts.size(); ++type)
        if (typeMask & (1u << type)) n += counts[type];
    return n;
}

int AviDemuxer::idx1KeyFlag(int streamNumber, std::int64_t headerPos) const
{
    if (headerPos < 0 || streamNumber < 0) return -1;
    // With the low eight bits zero this is the smallest value an entry at this position can have,
    // so the search lands on the first of them and the loop then looks for the stream.
    const std::uint64_t key = static_cast<std::uint64_t>(headerPos) << 8;
    for (auto it = std::lower_bound(idx1_.begin(), idx1_.end(), key);
         it != idx1_.end() && (*it >> 8) == static_cast<std::uint64_t>(headerPos); ++it)
        if (static_cast<int>((*it >> 1) & 0x7F) == streamNumber) return static_cast<int>(*it & 1);
    return -1;
}

// Reads the OpenDML index of a stream once: the entries of its super index
// name standard index chunks, whose entries give each chunk's data position
// (base offset + offset) and size, bit 31 of the size marking chunks that
// are not key frames.
void AviDemuxer::loadOpenDml(int streamNumber)
{
    OpenDmlIndex& index = openDml_[static_cast<std::size_t>(streamNumber)];
    // Marked first, so a stream without a usable index is examined only once.
    index.loaded = true;
    AviParseState& s = *state_;
    const SuperIndexHeader& super = s.superIndex(streamNumber);
    // An entry needs at least four 32-bit words: a 64-bit position, a size and a duration. The
    // size test keeps size - 24 in the next lines from wrapping round.
    if (super.position <= 0 || super.indexType != kIndexOfIndexes || super.longsPerEntry < 4 || super.size < 24) return;
    const std::size_t superEntrySize = static_cast<std::size_t>(super.longsPerEntry) * 4;
    // Trusts the entry count only as far as the chunk size can hold it: a size of 56 with 16-byte
    // entries leaves room for (56 - 24) / 16 = 2.
    const std::uint64_t superEntries = std::min<std::uint64_t>(super.entriesInUse, (super.size - 24) / superEntrySize);
    const std::int64_t fileSize = s.fileSize();
    // Every chunk has at least its 8-byte header: more entries than that
    // come from a damaged index, and so do more standard indexes than a
    // file of any size has.
    const std::uint64_t entryLimit = static_cast<std::uint64_t>(fileSize) / 8;
    std::set<std::int64_t> seen;
    std::vector<std::int64_t> ixPositions;
    {
        // The super index entries: position (64 bits), size, duration.
        const std::size_t perBlock = std::max<std::size_t>(1, kIndexBlock / superEntrySize);
        std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(perBlock, superEntries)) *
                                        superEntrySize);
        for (std::uint64_t first = 0; first < superEntries && ixPositions.size() < kMaxIndexChunks; first += perBlock) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(perBlock, superEntries - first));
            const std::int64_t at = super.position + 32 + static_cast<std::int64_t>(first * superEntrySize);
            if (s.readAt(at, block.data(), n * superEntrySize) != static_cast<std::int64_t>(n * superEntrySize)) break;
            for (std::size_t i = 0; i < n && ixPositions.size() < kMaxIndexChunks; ++i) {
                const std::int64_t ixPos = static_cast<std::int64_t>(getLE64(block.data() + i * superEntrySize));
                // The position must leave room for the 32-byte header read below. A repeated
                // position is dropped, so the same index chunk is not loaded twice.
                if (ixPos <= 0 || ixPos > fileSize - 32 || !seen.insert(ixPos).second) continue;
                ixPositions.push_back(ixPos);
            }
        }
    }
    std::vector<std::uint8_t> block;
    for (const std::int64_t ixPos : ixPositions) {
        std::uint8_t h[32];
        // An unreadable or unsuitable index chunk is skipped on its own; the others can still
        // contribute.
        if (s.readAt(ixPos, h, sizeof h) != 32) continue;
        const std::uint32_t chunkSize = getLE32(h + 4);
        const std::uint16_t longs = getLE16(h + 8);
        const std::uint8_t indexType = h[11];
        const std::uint32_t inUse = getLE32(h + 12);
        const FourCC chunkId = getLE32(h + 16);
        const std::uint64_t baseOffset = getLE64(h + 20);
        if (indexType != kIndexOfChunks || longs < 2 || chunkSize < 24) continue;
        // The chunk id stored in the index has to belong to this stream, or its positions would be
        // filed under the wrong one.
        if (streamNumberOf(chunkId, true) != streamNumber) continue;
        // Entries may be longer than two words; stepping by the declared length passes over the
        // rest, as only the first two words are used.
        const std::size_t entrySize = static_cast<std::size_t>(longs) * 4;
        std::uint64_t entries = std::min<std::uint64_t>(inUse, (chunkSize - 24) / entrySize);
        // Entries start 32 bytes into the index chunk, and those that would lie beyond the end of
        // the file are not counted.
        entries = std::min<std::uint64_t>(entries, static_cast<std::uint64_t>(fileSize - (ixPos + 32)) / entrySize);
        if (entries == 0) continue;
        const std::size_t perBlock = std::max<std::size_t>(1, kIndexBlock / entrySize);
        block.resize(std::min<std::uint64_t>(perBlock, entries) * entrySize);
        for (std::uint64_t first = 0; first < entries; first += perBlock) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(perBlock, entries - first));
            const std::int64_t at = ixPos + 32 + static_cast<std::int64_t>(first * entrySize);
            if (s.readAt(at, block.data(), n * entrySize) != static_cast<std::int64_t>(n * entrySize)) break;
            for (std::size_t i = 0; i < n; ++i) {
                if (index.entries.size() >= entryLimit) break;
                const std::uint8_t* e = block.data() + i * entrySize;
                const std::uint64_t dataPos = baseOffset + getLE32(e);
                // A position below 8 leaves no room for a chunk header and would wrap in the
                // subtraction below.
                if (dataPos < 8 || dataPos > static_cast<std::uint64_t>(fileSize)) continue;
                const bool key = (getLE32(e + 4) & kOdmlNotKeyFrame) == 0;
                // Stores the header position, shifted left by one, with the key bit lowest: data
                // at 0x1008 in a key frame becomes 0x2001. The list belongs to one stream, so no
                // stream number is packed in.
                index.entries.push_back(((dataPos - 8) << 1) | (key ? 1u : 0u));
            }
        }
        if (index.entries.size() >= entryLimit) break;
    }
    if (!std::is_sorted(index.entries.begin(), index.entries.end()))
        std::sort(index.entries.begin(), index.entries.end());
}

// Returns 1 for a key frame, 0 for another frame and -1 when the position is not listed, which
// includes an index that was never filled.
int AviDemuxer::openDmlKeyFlag(int streamNumber, std::int64_t headerPos) const
{
    if (headerPos < 0 || streamNumber < 0 || streamNumber >= static_cast<int>(openDml_.size())) return -1;
    const auto& entries = openDml_[static_cast<std::size_t>(streamNumber)].entries;
    const std::uint64_t key = static_cast<std::uint64_t>(headerPos) << 1;
    auto it = std::lower_bound(entries.begin(), entries.end(), key);
    if (it == entries.end() || (*it >> 1) != static_cast<std::uint64_t>(headerPos)) return -1;
    // With duplicate entries for one position, a key-frame entry wins.
    auto last = it;
    while (last + 1 != entries.end() && (*(last + 1) >> 1) == static_cast<std::uint64_t>(headerPos)) ++last;
    // The key bit is the lowest, so among entries of equal position those with it set sort last,
    // and the last entry carries it if any does.
    return static_cast<int>(*last & 1);
}

} // namespace kova
