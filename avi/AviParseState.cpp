#include "avi/AviParseState.h"

#include "avi/ByteOrder.h"
#include "avi/IoBuffer.h"

#include <algorithm>
#include <cstring>

namespace kova {

namespace {

// Reading windows: most chunks of a movi list are served from memory, so a
// chunk costs a system call only every window's worth of data. A movi
// window fills one huge page (see IoBuffer).
constexpr std::size_t kMoviWindow = 2 * 1024 * 1024;
constexpr std::size_t kIdx1Window = 16 * 1024;

constexpr FourCC kList = fcc("LIST");
constexpr FourCC kRecList = fcc("rec ");

bool isIdx1Id(FourCC id) { return id == fcc("idx1") || id == fcc("1idx"); }

// End of a chunk (first byte after it) from its cursor.
std::int64_t chunkEnd(const ChunkCursor& c) { return c.start + 8 + static_cast<std::int64_t>(c.size); }

// Takes the next sub-chunk of c; pos receives its header position and size
// its size field. The file is left at the sub-chunk's header. False on a
// read error (c.error is set as well).
bool nextChunk(ChunkCursor& c, FourCC& id, std::int64_t& pos, std::uint32_t& size)
{
    pos = c.next;
    size = 0;
    id = nextChunkId(c, &size);
    return c.error == 0;
}

// A size field that a writer to a pipe never filled in.
bool unfilledSize(std::uint64_t size) { return size == 0 || size == 0xFFFFFFFFu; }

// Makes a RIFF part or movi list whose size was never filled in, or runs
// past the end of the file, end with the file. The end it claimed is
// returned (for an unfilled size: the file's end).
std::int64_t clampToFile(ChunkCursor& c, std::int64_t fileSize)
{
    const std::int64_t room = std::max<std::int64_t>(4, fileSize - (c.start + 8));
    if (unfilledSize(c.size)) {
        c.size = static_cast<std::uint64_t>(room);
        return fileSize;
    }
    const std::int64_t claimed = chunkEnd(c);
    if (claimed > fileSize) c.size = static_cast<std::uint64_t>(room);
    return claimed;
}

// Opens a cursor on the RIFF part at offset; null unless its id is "RIFF" or
// "MRIF" and its form type "AVI ". A size that was never filled in, or runs
// past the end of the file, ends with the file.
std::unique_ptr<ChunkCursor> openAviPart(RiffFile& f, std::int64_t offset, std::int64_t fileSize,
                                         std::uint64_t* sizeField = nullptr)
{
    if (offset < 0 || f.seek(offset, 0)) return nullptr;
    std::unique_ptr<ChunkCursor> none;
    auto c = openCursor(none, f);
    if (!c) return nullptr;
    if (!fourccEqualNoCase(c->id, fcc("RIFF")) && !fourccEqualNoCase(c->id, fcc("MRIF"))) return nullptr;
    if (!fourccEqualNoCase(c->type, fcc("AVI "))) return nullptr;
    if (sizeField) *sizeField = c->size;
    clampToFile(*c, fileSize);
    return c;
}

} // namespace

// A read-ahead window over the file, made of two blocks: the current one
// and the one before it, kept so that data met shortly before the reading
// point (chunks of other streams read a little later) is still in memory.
// Requests inside a block are copied from memory. A request that starts
// inside the current block (or right at its end) takes what the block holds
// and continues after it: the rest is read straight into the caller's
// buffer when it is half a window or more, otherwise the next block is
// loaded. Other misses load a block at the requested position, or, when the
// caller asks for no refill, are read straight into its buffer. Every byte
// of a sequential walk is thus read from the file once. Reads are
// positional and leave the file position alone.
//
// Bytes that lie whole inside a block can also be shared instead of copied:
// the sharer holds the block, which is then never loaded again. A shared
// block that leaves the window waits among the retired ones until every
// share is gone, and is then loaded again in place of a new one. Sharing
// stops while kMaxSharedBlocks retired blocks are still held, which bounds
// the memory that sharers can keep.
class AviParseState::WindowReader {
public:
    // The window never exceeds the file (a small file gets a small window).
    WindowReader(std::size_t capacity, std::int64_t fileSize)
        : capacity_(std::max<std::size_t>(64, std::min<std::size_t>(capacity, static_cast<std::size_t>(std::max<std::int64_t>(fileSize, 0)))))
    {
    }

    // Copies up to n bytes at pos into out. Returns the number available
    // (fewer at the end of the file) or -1 when the file cannot be read.
    // mayRefill false: a request away from the current block does not move
    // the window.
    std::int64_t read(RiffFile& f, std::int64_t pos, void* out, std::size_t n,
                      bool mayRefill = true)
    {
        if (n == 0) return 0;
        auto* dst = static_cast<std::uint8_t*>(out);
        if (cur_.holds(pos, n)) return cur_.copy(pos, dst, n);
        if (prev_.holds(pos, n)) return prev_.copy(pos, dst, n);
        if (prev_.start >= 0 && cur_.start >= 0 && prev_.end() == cur_.start && pos >= prev_.start &&
            pos + static_cast<std::int64_t>(n) <= cur_.end()) {
            std::size_t k = static_cast<std::size_t>(prev_.end() - pos);
            prev_.copy(pos, dst, k);
            cur_.copy(cur_.start, dst + k, n - k);
            return static_cast<std::int64_t>(n);
        }
        const bool continues = cur_.start >= 0 && pos >= cur_.start && pos <= cur_.end();
        if (!continues && !mayRefill) return direct(f, pos, dst, n);

        std::size_t done = 0;
        if (continues) done = cur_.copy(pos, dst, static_cast<std::size_t>(cur_.end() - pos));
        const std::int64_t p = pos + static_cast<std::int64_t>(done);
        const std::size_t rest = n - done;
        // The next block is loaded into the previous block's memory, unless
        // that is shared; the current block stays as the previous one.
        if (rest < capacity_ / 2 && (!prev_.mem || prev_.mem.use_count() > 1)) prev_.mem = freeBlock(std::move(prev_.mem));
        if (rest >= capacity_ / 2 || !prev_.mem) {
            // A long rest (or no memory for a block) goes straight into the
            // caller's buffer.
            std::int64_t got = direct(f, p, dst + done, rest);
            if (got < 0) return done ? static_cast<std::int64_t>(done) : -1;
            return static_cast<std::int64_t>(done) + got;
        }
        std::swap(prev_, cur_);
        cur_.start = -1;
        cur_.length = 0;
        std::int64_t got = direct(f, p, cur_.mem->data(), capacity_);
        if (got < 0) return done ? static_cast<std::int64_t>(done) : -1;
        cur_.start = p;
        cur_.length = static_cast<std::size_t>(got);
        std::size_t k = std::min(rest, cur_.length);
        if (k) std::memcpy(dst + done, cur_.mem->data(), k);
        return static_cast<std::int64_t>(done + k);
    }

    // Shares the n bytes at pos when one block holds them all and sharing
    // is open; false otherwise (nothing is read).
    bool share(std::int64_t pos, std::size_t n, SharedBytes& out)
    {
        const Block* b = cur_.holds(pos, n) ? &cur_ : prev_.holds(pos, n) ? &prev_ : nullptr;
        if (!b || n == 0) return false;
        std::size_t held = 0;
        for (const auto& r : retired_) held += r.use_count() > 1 ? 1 : 0;
        if (held >= kMaxSharedBlocks) return false;
        out.owner = b->mem;
        out.data = b->mem->data() + (pos - b->start);
        return true;
    }

private:
    static constexpr std::size_t kMaxSharedBlocks = 6;

    struct Block {
        std::shared_ptr<IoBuffer> mem;
        std::int64_t start = -1;   // file position of the first byte held; -1 when empty
        std::size_t length = 0;

        std::int64_t end() const { return start + static_cast<std::int64_t>(length); }
        bool holds(std::int64_t pos, std::size_t n) const
        {
            return start >= 0 && pos >= start && static_cast<std::uint64_t>(pos - start) + n <= length;
        }
        std::size_t copy(std::int64_t pos, std::uint8_t* dst, std::size_t n) const
        {
            if (n) std::memcpy(dst, mem->data() + (pos - start), n);
            return n;
        }
    };

    // Memory for a block to be loaded, in place of old (null, or shared and
    // so retired): a retired block that nobody holds any more, else a new
    // one. Null when no memory can be had.
    std::shared_ptr<IoBuffer> freeBlock(std::shared_ptr<IoBuffer> old)
    {
        std::shared_ptr<IoBuffer> found;
        for (auto& r : retired_) {
            if (r.use_count() == 1) {
                found = std::move(r);
                r = std::move(old);   // old, if any, takes its place
                break;
            }
        }
        if (old) retired_.push_back(std::move(old));
        retired_.erase(std::remove(retired_.begin(), retired_.end(), nullptr), retired_.end());
        if (found) return found;
        auto mem = std::make_shared<IoBuffer>(capacity_);
        return mem->empty() ? nullptr : mem;
    }

    static std::int64_t direct(RiffFile& f, std::int64_t pos, void* out, std::size_t n)
    {
        return f.readAt(pos, out, n);
    }

    std::size_t capacity_;
    Block cur_;
    Block prev_;
    std::vector<std::shared_ptr<IoBuffer>> retired_;
};

// --- opening -----------------------------------------------------------------

std::unique_ptr<AviParseState> AviParseState::openAvi(const std::string& path, bool allowReversed)
{
    return openAviAt(path, allowReversed, 0);
}

std::unique_ptr<AviParseState> AviParseState::openAviAt(const std::string& path, bool allowReversed,
                                                        std::int64_t offset)
{
    std::unique_ptr<AviParseState> state(new AviParseState());
    state->allowReversed_ = allowReversed;
    if (!state->parseAt(path, offset)) return nullptr;
    return state;
}

AviParseState::~AviParseState() = default;

bool AviParseState::parseAt(const std::string& path, std::int64_t offset)
{
    if (offset < 0) return false;
    file_ = RiffFile::open(path, OpenMode::Read);
    if (!file_) return false;
    // The movi data is walked from start to end.
    file_->adviseSequential();
    fileSize_ = file_->size();
    if (fileSize_ < 0) return false;
    if (!findIdx1(offset)) return false;
    bool ok = readTopLevel(offset);
    return ok;
}

// First pass: the position of the first top-level idx1 chunk, wherever it
// stands. A read error simply ends the search.
bool AviParseState::findIdx1(std::int64_t offset)
{
    auto top = openAviPart(*file_, offset, fileSize_);
    if (!top) return false;
    while (!atEnd(*top)) {
        FourCC id = 0;
        std::int64_t pos = 0;
        std::uint32_t size = 0;
        if (!nextChunk(*top, id, pos, size)) break;
        if (isIdx1Id(id)) {
            idx1Position_ = pos;
            break;
        }
    }
    return true;
}

// Second pass: the header list and the private lists, up to the first movi
// list, where the cursor stays for reading.
bool AviParseState::readTopLevel(std::int64_t offset)
{
    std::uint64_t riffSize = 0;
    auto top = openAviPart(*file_, offset, fileSize_, &riffSize);
    if (!top) return false;
    sizes_.unfilled = unfilledSize(riffSize);
    if (!sizes_.unfilled) sizes_.claimedEnd = offset + 8 + static_cast<std::int64_t>(riffSize);
    bool haveHeader = false;
    while (!atEnd(*top)) {
        FourCC id = 0;
        std::int64_t pos = 0;
        std::uint32_t size = 0;
        if (!nextChunk(*top, id, pos, size)) return false;
        if (id != kList) continue;
        auto list = openCursor(top, *file_);
        if (!list) return false;
        bool ok = true;
        if (list->type == fcc("movi")) {
            // A file without a header list describes no streams; one with an
            // empty movi list has nothing to read.
            if (!haveHeader) return false;
            takeMoviList(*list);
            // A list that ends with the file may hold nothing yet.
            if (atEnd(*list) && !openEnded_) return false;
            moviPosition_ = list->next;
            cursor_ = std::move(list);
            return true;
        }
        if (list->type == fcc("KVDT")) {
            metadataListPosition_ = pos;
            ok = readMetadataList(*list);
        } else if (list->type == fcc("KMNU")) {
            menuListPosition_ = pos;
            ok = readMenuList(*list);
        } else if (list->type == fcc("hdrl")) {
            ok = readHeaderList(list);
            haveHeader = haveHeader || ok;
        }
        top = closeCursor(std::move(list));
        if (!ok) return false;
    }
    return false; // the RIFF part ended without a movi list
}

bool AviParseState::readHeaderList(std::unique_ptr<ChunkCursor>& hdrl)
{
    if (atEnd(*hdrl)) return false;
    FourCC id = 0;
    std::int64_t pos = 0;
    std::uint32_t size = 0;
    // Every record and list of the header list must lie inside it; one that
    // runs past its end makes the header list corrupt.
    const std::int64_t listEnd = chunkEnd(*hdrl);
    if (!nextChunk(*hdrl, id, pos, size)) return false;
    if (readAvih(*file_, mainHeader_)) return false; // the first chunk must be avih
    if (pos + 8 + static_cast<std::int64_t>(size) > listEnd) return false;
    while (!atEnd(*hdrl)) {
        if (!nextChunk(*hdrl, id, pos, size)) return false;
        if (id != kList) continue;
        if (pos + 8 + static_cast<std::int64_t>(size) > listEnd) return false;
        auto list = openCursor(hdrl, *file_);
        if (!list) return false;
        bool ok = true;
        if (list->type == fcc("strl"))
            ok = readStreamList(*list);
        else if (list->type == fcc("odml"))
            ok = readOdmlList(*list);
        hdrl = closeCursor(std::move(list));
        if (!ok) return false;
    }
    return true;
}

// True when the chunk at the current position lies inside the list and has
// the given id. The position is kept.
bool AviParseState::nextRecordIs(FourCC id, std::int64_t listEnd)
{
    std::int64_t pos = file_->tell();
    if (pos < 0 || pos + 8 > listEnd) return false;
    ChunkHeader h;
    if (peekHeader(*file_, h)) return false;
    return fourccEqualNoCase(h.id, id);
}

bool AviParseState::readStreamList(ChunkCursor& strl)
{
    if (static_cast<int>(streams_.size()) >= kMaxAviStreams) return false;
    // The list must at least hold its strh, and no record may run past its
    // end: such a list is corrupt.
    if (atEnd(strl)) return false;
    const std::int64_t listEnd = chunkEnd(strl);
    auto insideList = [&]() {
        std::int64_t pos = file_->tell();
        return pos >= 0 && pos <= listEnd;
    };
    StreamSlot slot;
    if (readStrh(*file_, slot.header) || !insideList()) return false;
    const StreamHeader& h = slot.header;

    if (h.type == fcc("auds")) {
        if (static_cast<int>(audio_.size()) >= kMaxAviStreamsPerKind) return false;
        AudioStreamInfo a;
        if (readAudioStrf(*file_, a.format) || !insideList()) return false;
        a.initialFrames = h.initialFrames;
        a.scale = h.scale;
        a.rate = h.rate;
        a.start = h.start;
        a.sampleSize = h.sampleSize;
        if (nextRecordIs(fcc("strn"), listEnd) && (readStrn(*file_, a.name) || !insideList())) return false;
        if (nextRecordIs(fcc("indx"), listEnd) && (!recordSuperIndex() || !insideList())) return false;
        slot.kind = kStreamAudio;
        slot.index = static_cast<int>(audio_.size());
        audio_.push_back(std::move(a));
    } else if (h.type == fcc("vids")) {
        BitmapInfoHeader bih;
        std::vector<std::uint8_t> setup;
        if (readVideoStrf(*file_, bih, &setup) || !insideList()) return false;
        VideoStreamInfo v;
        v.rate = h.rate;
        v.scale = h.scale;
        v.width = bih.width;
        v.height = bih.height;
        v.quality = h.quality;
        splitFourCC(h.handler, v.handler);
        splitFourCC(bih.compression, v.compression);
        if (bih.compression == fcc("KVSB")) {
            // A subtitle stream: nothing else of the list is read.
            if (static_cast<int>(subtitle_.size()) >= kMaxAviStreamsPerKind) return false;
            slot.kind = kStreamSubtitle;
            slot.index = static_cast<int>(subtitle_.size());
            subtitle_.push_back(std::move(v));
        } else {
            if (static_cast<int>(video_.size()) >= kMaxAviStreamsPerKind) return false;
            v.setupData = std::move(setup);
            if (nextRecordIs(fcc("strd"), listEnd)) {
                StreamData d;
                if (readStrd(*file_, d) || !insideList()) return false;
                v.strdPresent = true;
                v.strdValue = d.value;
                v.strdPosition = d.position;
                v.strdData = std::move(d.data);
            }
            if (nextRecordIs(fcc("strn"), listEnd) && (readStrn(*file_, v.name) || !insideList())) return false;
            if (nextRecordIs(fcc("indx"), listEnd) && (!recordSuperIndex() || !insideList())) return false;
            slot.kind = kStreamVideo;
            slot.index = static_cast<int>(video_.size());
            video_.push_back(std::move(v));
        }
    }
    streams_.push_back(slot);
    return true;
}

// Records the header of the "indx" chunk at the current position under the
// stream number of the chunk id it indexes, and moves past the chunk.
bool AviParseState::recordSuperIndex()
{
    std::int64_t pos = file_->tell();
    std::uint8_t b[32];
    if (pos < 0 || readBytes(*file_, b, sizeof b)) return false;
    SuperIndexHeader h;
    h.position = pos;
    h.id = getLE32(b);
    h.size = getLE32(b + 4);
    h.longsPerEntry = getLE16(b + 8);
    h.subType = b[10];
    h.indexType = b[11];
    h.entriesInUse = getLE32(b + 12);
    h.chunkId = getLE32(b + 16);
    for (int i = 0; i < 3; ++i) h.reserved[i] = getLE32(b + 20 + 4 * i);
    // Only a complete header whose chunk id names a stream we can hold is
    // kept; the chunk is skipped either way.
    int number = streamNumberOf(h.chunkId, allowReversed_);
    if (h.size >= 24 && number >= 0 && number < kMaxSuperIndexStreams) superIndex_[number] = h;
    std::int64_t end = pos + 8 + static_cast<std::int64_t>(h.size) + (h.size & 1);
    return file_->seek(end, 0) == 0;
}

bool AviParseState::readOdmlList(ChunkCursor& odml)
{
    if (atEnd(odml)) return true;
    FourCC id = 0;
    std::int64_t pos = 0;
    std::uint32_t size = 0;
    if (!nextChunk(odml, id, pos, size)) return false;
    if (!fourccEqualNoCase(id, fcc("dmlh")) || size < 4) return true;
    std::uint32_t frames = 0;
    if (file_->seek(pos + 8, 0) || readU32(*file_, frames)) return false;
    odmlTotalFrames_ = frames;
    return true;
}

bool AviParseState::readMetadataList(ChunkCursor& list)
{
    while (!atEnd(list)) {
        FourCC id = 0;
        std::int64_t pos = 0;
        std::uint32_t size = 0;
        if (!nextChunk(list, id, pos, size)) return false;
        if (id != fcc("MTDA")) continue;
        metadataPresent_ = true;
        // The buffer is sized by the chunk: refuse a size the file cannot hold.
        const std::int64_t data = pos + 8;
        if (data > fileSize_ || static_cast<std::int64_t>(size) > fileSize_ - data) return false;
        metadata_.assign(size, 0);
        if (file_->seek(data, 0) || (size && readBytes(*file_, metadata_.data(), size))) return false;
        return true;
    }
    return true;
}

bool AviParseState::readMenuList(ChunkCursor& list)
{
    while (!atEnd(list)) {
        FourCC id = 0;
        std::int64_t pos = 0;
        std::uint32_t size = 0;
        if (!nextChunk(list, id, pos, size)) return false;
        if (id != fcc("MENU")) continue;
        // The whole chunk from its id ("MENU", the size field, the size
        // payload bytes) in a zero-filled buffer of size + 10 bytes.
        const std::int64_t whole = 8 + static_cast<std::int64_t>(size);
        if (whole > fileSize_ - pos) return false;
        menuPresent_ = true;
        menuSize_ = size;
        menu_.assign(static_cast<std::size_t>(size) + 10, 0);
        if (file_->seek(pos, 0) || readBytes(*file_, menu_.data(), static_cast<std::size_t>(whole))) return false;
        return true;
    }
    return true;
}

void AviParseState::close()
{
    cursor_.reset();
    moviReader_.reset();
    idx1Reader_.reset();
    file_.reset();
    video_.clear();
    audio_.clear();
    subtitle_.clear();
    streams_.clear();
    menu_.clear();
    menuPresent_ = false;
    menuSize_ = 0;
    metadata_.clear();
    metadataPresent_ = false;
}

// --- stream descriptions -----------------------------------------------------

AviStreamCounts AviParseState::streamCounts() const
{
    AviStreamCounts c;
    c.total = static_cast<int>(streams_.size());
    for (const auto& v : video_)
        if (v.strdPresent) ++c.videoWithStrd;
    return c;
}

int AviParseState::streamKind(int number) const
{
    if (number < 0 || number >= static_cast<int>(streams_.size())) return kStreamOther;
    return streams_[static_cast<std::size_t>(number)].kind;
}

const StreamHeader* AviParseState::streamHeader(int number) const
{
    if (number < 0 || number >= static_cast<int>(streams_.size())) return nullptr;
    return &streams_[static_cast<std::size_t>(number)].header;
}

Result AviParseState::videoInfo(int number, VideoStreamInfo& out, std::uint32_t* strhLength) const
{
    if (streamKind(number) != kStreamVideo) return KOVAMUX_FAILURE;
    const StreamSlot& s = streams_[static_cast<std::size_t>(number)];
    out = video_[static_cast<std::size_t>(s.index)];
    if (strhLength) *strhLength = s.header.length;
    return KOVAMUX_SUCCESS;
}

Result AviParseState::audioInfo(int number, AudioStreamInfo& out) const
{
    if (streamKind(number) != kStreamAudio) return KOVAMUX_FAILURE;
    out = audio_[static_cast<std::size_t>(streams_[static_cast<std::size_t>(number)].index)];
    return KOVAMUX_SUCCESS;
}

Result AviParseState::subtitleInfo(int number, SubtitleStreamInfo& out, std::uint32_t* strhLength) const
{
    if (streamKind(number) != kStreamSubtitle) return KOVAMUX_FAILURE;
    const StreamSlot& s = streams_[static_cast<std::size_t>(number)];
    out = subtitle_[static_cast<std::size_t>(s.index)];
    if (strhLength) *strhLength = s.header.length;
    return KOVAMUX_SUCCESS;
}

Result AviParseState::protectionData(int number, const std::uint8_t*& data, std::size_t& length) const
{
    if (streamKind(number) != kStreamVideo) return KOVAMUX_FAILURE;
    const VideoStreamInfo& v = video_[static_cast<std::size_t>(streams_[static_cast<std::size_t>(number)].index)];
    if (!v.strdPresent) return KOVAMUX_FAILURE;
    data = v.strdData.data();
    length = v.strdData.size();
    return KOVAMUX_SUCCESS;
}

const SuperIndexHeader& AviParseState::superIndex(int number) const
{
    static const SuperIndexHeader kNone{};
    if (number < 0 || number >= kMaxSuperIndexStreams) return kNone;
    return superIndex_[number];
}

// --- reading -----------------------------------------------------------------

// A movi list whose size was never filled in, or runs past the end of the
// file, ends with the file; the walk then stops at the last whole chunk.
void AviParseState::takeMoviList(ChunkCursor& movi)
{
    const bool unfilled = unfilledSize(movi.size);
    const std::int64_t claimed = clampToFile(movi, fileSize_);
    if (unfilled) {
        sizes_.unfilled = true;
        openEnded_ = true;
    } else if (claimed > fileSize_ + 1) {
        // (One byte more is the pad byte of an odd last chunk, left out by
        // some writers: nothing is missing then.)
        sizes_.claimedEnd = std::max(sizes_.claimedEnd, claimed);
        sizes_.pastEnd = true;
        openEnded_ = true;
    } else {
        openEnded_ = false;
    }
}

// The walk is over: the read window goes (bytes shared from it stay with
// their holders) and the file is closed unless asked to stay open; the
// descriptions stay.
Result AviParseState::finishReading()
{
    cursor_.reset();
    moviReader_.reset();
    if (keepOpenAtEnd_) return KOVAMUX_ENDFILE;
    idx1Reader_.reset();
    file_.reset();
    return KOVAMUX_ENDFILE;
}

// The movi list of the current part is exhausted: continue with the movi
// list of the next "AVIX" RIFF part, or end.
Result AviParseState::enterNextPart()
{
    const ChunkCursor* part = cursor_->parent ? cursor_->parent.get() : cursor_.get();
    const std::int64_t nextPart = chunkEnd(*part);
    cursor_.reset();

    std::unique_ptr<ChunkCursor> riff;
    if (file_->seek(nextPart, 0) == 0) {
        std::unique_ptr<ChunkCursor> none;
        riff = openCursor(none, *file_);
    }
    if (riff && fourccEqualNoCase(riff->type, fcc("AVIX")) && !atEnd(*riff)) {
        FourCC id = 0;
        std::int64_t pos = 0;
        std::uint32_t size = 0;
        if (nextChunk(*riff, id, pos, size) && id == kList) {
            auto movi = openCursor(riff, *file_);
            if (movi && movi->type == fcc("movi")) {
                clampToFile(*movi->parent, fileSize_);
                takeMoviList(*movi);
                cursor_ = std::move(movi);
                return KOVAMUX_SUCCESS;
            }
        }
    }
    return finishReading();
}

// Takes the next chunk header of the movi lists, entering further "AVIX"
// parts as needed, and moves the cursor past the chunk.
Result AviParseState::nextMoviHeader(std::int64_t& pos, FourCC& id, std::uint32_t& size)
{
    // Each step either returns, moves to a later RIFF part or steps into a
    // "rec " list, so the walk always advances.
    for (;;) {
        if (!cursor_ || !file_) return KOVAMUX_FAILURE;
        // An empty chunk may end the list: only less than a chunk header
        // left ends it.
        if (cursor_->next + 8 > chunkEnd(*cursor_)) {
            Result r = enterNextPart();
            if (r != KOVAMUX_SUCCESS) return r;
            continue;
        }
        if (!moviReader_) moviReader_ = std::make_unique<WindowReader>(kMoviWindow, fileSize_);

        ChunkCursor& c = *cursor_;
        pos = c.next;
        std::uint8_t head[12];
        const std::int64_t got = moviReader_->read(*file_, pos, head, sizeof head);
        if (got < 8 && openEnded_ && got >= 0) {
            // The file ends inside a chunk header of a list that claimed more.
            sizes_.cutChunk = true;
            return finishReading();
        }
        if (got < 8) {
            // No chunk header where the list says one is: the file is cut short
            // or unreadable, and nothing after this point can be found.
            c.error |= 1;
            cursor_.reset();
            return KOVAMUX_FAILURE;
        }
        id = getLE32(head);
        size = getLE32(head + 4);
        // Interleaving tools group chunks in LIST "rec " lists: their chunks
        // are read in file order as if they stood in the movi list itself.
        if (id == kList && size >= 4 && got == 12 && fourccEqualNoCase(getLE32(head + 8), kRecList)) {
            c.next = pos + 12;
            continue;
        }
        // A list that claimed more than the file holds ends at its last
        // whole chunk: a chunk cut by the end of the file is dropped.
        if (openEnded_ && static_cast<std::int64_t>(size) > fileSize_ - (pos + 8)) {
            sizes_.cutChunk = true;
            return finishReading();
        }
        c.next = pos + 8 + static_cast<std::int64_t>(size) + (size & 1);
        return KOVAMUX_SUCCESS;
    }
}

Result AviParseState::readNextChunk(std::uint8_t* buffer, std::size_t capacity, int& outType, int& outStream,
                                    std::uint32_t& outBytes, char* outId)
{
    outType = kChunkNone;
    outStream = -1;
    outBytes = 0;
    if (outId) std::memset(outId, 0, 5);

    std::int64_t pos = 0;
    FourCC id = 0;
    std::uint32_t size = 0;
    Result r = nextMoviHeader(pos, id, size);
    if (r != KOVAMUX_SUCCESS) return r;

    outType = chunkTypeOf(id, allowReversed_);
    outStream = streamNumberOf(id, allowReversed_);
    if (outId) splitFourCC(id, outId);
    if (size > capacity) return KOVAMUX_FAILURE; // left unread; the next call goes on after it

    std::int64_t got = size ? moviReader_->read(*file_, pos + 8, buffer, size) : 0;
    if (got < 0) got = 0;
    outBytes = static_cast<std::uint32_t>(got);
    return got == static_cast<std::int64_t>(size) ? KOVAMUX_SUCCESS : KOVAMUX_FAILURE;
}

Result AviParseState::readNextChunkHeader(MoviChunkHeader& out)
{
    out = MoviChunkHeader{};
    std::int64_t pos = 0;
    FourCC id = 0;
    std::uint32_t size = 0;
    Result r = nextMoviHeader(pos, id, size);
    if (r != KOVAMUX_SUCCESS) return r;
    out.id = id;
    out.type = chunkTypeOf(id, allowReversed_);
    out.stream = streamNumberOf(id, allowReversed_);
    out.size = size;
    out.position = pos;
    return KOVAMUX_SUCCESS;
}

bool AviParseState::shareAt(std::int64_t position, std::size_t count, SharedBytes& out)
{
    return file_ && moviReader_ && position >= 0 && moviReader_->share(position, count, out);
}

std::int64_t AviParseState::readAt(std::int64_t position, void* buffer, std::size_t count)
{
    if (!file_ || position < 0) return -1;
    if (count == 0) return 0;
    if (!moviReader_) moviReader_ = std::make_unique<WindowReader>(kMoviWindow, fileSize_);
    return moviReader_->read(*file_, position, buffer, count, false);
}

bool AviParseState::readIdx1Header()
{
    if (idx1Size_ >= 0) return true;
    if (!idx1Reader_) idx1Reader_ = std::make_unique<WindowReader>(kIdx1Window, fileSize_);
    std::uint8_t head[8];
    if (idx1Reader_->read(*file_, idx1Position_, head, sizeof head) != static_cast<std::int64_t>(sizeof head))
        return false;
    idx1Size_ = getLE32(head + 4);
    return true;
}

std::uint32_t AviParseState::idx1EntryCount()
{
    if (!file_ || idx1Position_ == 0 || !readIdx1Header()) return 0;
    // Whole entries of the chunk that the file actually holds.
    std::int64_t inFile = std::max<std::int64_t>(0, fileSize_ - (idx1Position_ + 8));
    return static_cast<std::uint32_t>(std::min(idx1Size_, inFile) / 16);
}

Result AviParseState::idx1Entry(std::uint32_t n, Idx1Entry& out)
{
    if (!file_ || idx1Position_ == 0 || !readIdx1Header()) return KOVAMUX_FAILURE;
    // The whole entry must lie inside the chunk.
    const std::int64_t offset = static_cast<std::int64_t>(n) * 16;
    if (offset + 16 > idx1Size_) return KOVAMUX_FAILURE;
    std::uint8_t e[16];
    if (idx1Reader_->read(*file_, idx1Position_ + 8 + offset, e, sizeof e) != static_cast<std::int64_t>(sizeof e))
        return KOVAMUX_FAILURE;
    const FourCC id = getLE32(e);
    out.streamNumber = streamNumberOf(id, allowReversed_);
    out.chunkType = chunkTypeOf(id, allowReversed_);
    out.keyFrame = (getLE32(e + 4) & 0x10u) != 0;
    out.size = getLE32(e + 12);
    return KOVAMUX_SUCCESS;
}

} // namespace kova
