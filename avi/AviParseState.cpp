#include "avi/AviParseState.h"

#include "avi/AviChunkWalk.h"
#include "avi/ByteOrder.h"
#include "avi/IoBuffer.h"
#include "avi/WindowReader.h"

#include <algorithm>
#include <cstring>

namespace kova {

using namespace aviwalk;

namespace {

// Reading windows: most chunks of a movi list are served from memory, so a
// chunk costs a system call only every window's worth of data. A movi
// window fills one huge page (see IoBuffer).
constexpr std::size_t kMoviWindow = 2 * 1024 * 1024;
constexpr std::size_t kIdx1Window = 16 * 1024;

} // namespace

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
