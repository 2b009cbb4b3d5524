// The AVI reader's second pass over a file: the header list with its stream
// lists, the OpenDML list and the private metadata and menu lists, up to the
// first movi list.
#include "avi/AviChunkWalk.h"
#include "avi/AviParseState.h"
#include "avi/ByteOrder.h"

namespace kova {

using namespace aviwalk;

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

} // namespace kova
