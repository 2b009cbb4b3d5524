/*
 * Writes an AVI file front to back, returning to the header block to fill in totals as they become
 * known. Streams, metadata and the first attached file are gathered up front; the first writeChunk
 * call writes the header block and opens the first "movi" list. From then on a chunk goes to the
 * end of the file while its size and position feed the idx1 table, the stream header and the frame
 * counters. When a part has grown enough, finishRiffPart closes its lists, rewrites the header
 * block and returns to the end, where beginRiffPart opens the next one; close() finishes the last.
 * Helpers collect errors in err, and a failure while writing sets failed_, which blocks further
 * chunks.
 */
#include "avi/AviWriter.h"

#include "avi/ByteOrder.h"
#include "avi/FourCC.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace kova {

namespace {

constexpr std::size_t kHeaderAlignment = 2048;
// copyAttached patches bytes 20 to 27 of its first block, so this must stay at least 28.
constexpr std::size_t kCopyBlock = 64 * 1024;
// Chunks are gathered in memory and written in blocks of up to this size:
// some 256 system calls per GiB, from a buffer on huge pages (see IoBuffer).
constexpr std::size_t kWriteBuffer = 4 * 1024 * 1024;
// Chunk data held by an owner is referenced rather than copied from this size
// on; smaller chunks cost less to copy than a gather entry of their own.
constexpr std::uint32_t kShareFrom = 4096;
// At 16 bytes an entry, a full batch is a 64 KiB block.
constexpr std::size_t kIdx1WriteBatch = 4096; // entries per write
constexpr std::uint32_t kIdx1KeyFrame = 0x10;
constexpr std::uint32_t kIdx1Protection = 0x100;
constexpr std::uint32_t kMainHeaderFlags = 0x110;
// Payload size of the "dmlh" chunk: its first four bytes carry the frame total and the rest stay
// zero.
constexpr std::uint32_t kDmlhSize = 244;

// The array reference accepts four characters plus a terminator, and the fifth element is ignored.
FourCC fourccOf(const char (&chars)[5]) { return makeFourCC(chars[0], chars[1], chars[2], chars[3]); }

// The codec's own names replace the generic ones in the output.
FourCC videoHandler(FourCC handler)
{
    // The two spellings are compared exactly, so a mixed-case handler passes through unchanged.
    return (handler == fcc("xvid") || handler == fcc("XVID")) ? fcc("kova") : handler;
}

FourCC videoCompression(FourCC compression)
{
    return (compression == fcc("xvid") || compression == fcc("XVID")) ? fcc("KV50") : compression;
}

// Gives the bytes of one uncompressed frame from the pixel count: at 640x480 (307200 pixels), I420
// gives 460800, YUY2 614400, and a code not listed here 921600. The product is taken in 64 bits so
// that it cannot overflow a 32-bit int before the final cast.
std::uint32_t videoImageSize(FourCC compression, std::int32_t width, std::int32_t height)
{
    std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    std::int64_t bytes;
    if (compression == fcc("IYUV") || compression == fcc("YV12") || compression == fcc("I420"))
        bytes = pixels * 3 / 2;
    else if (compression == fcc("UYVY") || compression == fcc("YUY2") || compression == fcc("YUYV") ||
             compression == fcc("V422"))
        bytes = pixels * 2;
    else
        bytes = pixels * 3;
    return static_cast<std::uint32_t>(bytes);
}

} // namespace

std::unique_ptr<AviWriter> AviWriter::create(const std::string& path, bool append)
{
    auto file = RiffFile::open(path, append ? OpenMode::Update : OpenMode::WriteNew);
    if (!file) return nullptr;
    file->setWriteBuffer(kWriteBuffer);
    // In append mode this is the old end of the file. It becomes headerStart_, to which later
    // header rewrites seek, so the existing content is left in place.
    std::int64_t start = file->tell();
    if (start < 0) return nullptr;
    // The constructor is private, which rules out make_unique; the nothrow form turns a failed
    // allocation into a null result.
    std::unique_ptr<AviWriter> w(new (std::nothrow) AviWriter(std::move(file)));
    if (!w) return nullptr;
    w->headerStart_ = start;
    w->position_ = start;
    return w;
}

AviWriter::AviWriter(std::unique_ptr<RiffFile> file) : file_(std::move(file)) {}

// The result of close() is lost here, so a caller that needs to know whether the file is complete
// must call close() itself.
AviWriter::~AviWriter() { close(); }

// --- setup -------------------------------------------------------------------

int AviWriter::attachFirstFile(const std::string& path)
{
    // The first file is copied while the header block is first written;
    // attaching it later could only overwrite stream data.
    if (closed_ || headerWritten()) return 1;
    // Opened into a local first, so a failed open keeps a file attached earlier.
    auto in = RiffFile::open(path, OpenMode::Read);
    if (!in) return 1;
    firstAttached_ = std::move(in);
    return 0;
}

int AviWriter::attachSecondFile(const std::string& path)
{
    // There is no header check here, unlike for the first file: this one is read when a part is
    // finished, so it may be attached while chunks are being written.
    if (closed_) return 1;
    auto in = RiffFile::open(path, OpenMode::Read);
    if (!in) return 1;
    secondAttached_ = std::move(in);
    return 0;
}

// Appends the common stream record. Callers reserve the slot in streams_ beforehand, so the
// push_back does not have to reallocate after the kind's own array has already grown.
int AviWriter::addStream(int kind, int index, const StreamHeader& header)
{
    Stream s;
    s.header = header;
    s.kind = kind;
    s.index = index;
    int number = static_cast<int>(streams_.size());
    // Ids are built once per chunk type, and writeChunk picks one by using the type as the index.
    // The loop relies on the chunk type constants being consecutive.
    for (int type = kChunkAudio; type <= kChunkSubtitle; ++type) s.ids[type] = makeChunkId(number, type, false);
    streams_.push_back(s);
    return number;
}

// Streams change the size of the header block, which is rewritten in place;
// they can only be added before the first chunk.
int AviWriter::addVideoStream(const VideoStreamInfo& info, int& streamNumber)
{
    if (closed_ || headerWritten()) return 1;
    // Both limits are needed: the limits by kind add up to 26, more than the 19 streams allowed in
    // all.
    if (video_.size() >= kMaxVideoStreams || streams_.size() >= kMaxStreams) return 1;
    try {
        StreamHeader h;
        h.type = fcc("vids");
        h.handler = videoHandler(fourccOf(info.handler));
        h.scale = info.scale;
        h.rate = info.rate;
        h.quality = info.quality;
        // The header rectangle holds 16-bit values; the size is also written from info, without
        // this narrowing, into the bitmap header by writeStreamList.
        h.right = static_cast<std::int16_t>(info.width);
        h.bottom = static_cast<std::int16_t>(info.height);
        // Reserving first keeps the two arrays in step: if either allocation throws, no entry has
        // been added to video_ or streams_.
        streams_.reserve(streams_.size() + 1);
        video_.push_back(info);
        // The index within the kind and the stream number differ: after one video and one audio
        // stream, a second audio stream has index 1 but number 2.
        streamNumber = addStream(kStreamVideo, static_cast<int>(video_.size() - 1), h);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int AviWriter::addAudioStream(const AudioStreamInfo& info, int& streamNumber)
{
    if (closed_ || headerWritten()) return 1;
    if (audio_.size() >= kMaxAudioStreams || streams_.size() >= kMaxStreams) return 1;
    try {
        StreamHeader h;
        h.type = fcc("auds");
        h.initialFrames = info.initialFrames;
        h.scale = info.scale;
        h.rate = info.rate;
        h.start = info.start;
        h.quality = 0xFFFFFFFFu;
        // Decides how writeChunk counts the stream's length: zero counts chunks, another value
        // counts blocks of that many bytes.
        h.sampleSize = info.sampleSize;
        streams_.reserve(streams_.size() + 1);
        audio_.push_back(info);
        streamNumber = addStream(kStreamAudio, static_cast<int>(audio_.size() - 1), h);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int AviWriter::addSubtitleStream(const SubtitleStreamInfo& info, int& streamNumber)
{
    if (closed_ || headerWritten()) return 1;
    if (subtitles_.size() >= kMaxSubtitleStreams || streams_.size() >= kMaxStreams) return 1;
    try {
        StreamHeader h;
        // Subtitles are stored as a video stream of 4-bit bitmaps, so the type cannot tell them
        // from real video. Code here goes by Stream::kind instead.
        h.type = fcc("vids");
        h.handler = fourccOf(info.handler);
        h.flags = 1; // disabled
        h.scale = info.scale;
        h.rate = info.rate;
        h.quality = info.quality;
        h.right = static_cast<std::int16_t>(info.width);
        h.bottom = static_cast<std::int16_t>(info.height);
        streams_.reserve(streams_.size() + 1);
        subtitles_.push_back(info);
        streamNumber = addStream(kStreamSubtitle, static_cast<int>(subtitles_.size() - 1), h);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int AviWriter::setMetadata(const void* data, std::size_t size)
{
    if (closed_ || headerWritten()) return 1;
    if (size > 0 && !data) return 1;
    // The limit keeps the sizes within 32 bits: at most 0xFFFFFFF0 bytes, plus the 8-byte "MTDA"
    // header and the 4-byte list type, make 0xFFFFFFFC.
    if (size > 0xFFFFFFF0u) return 1;
    try {
        // The copy is built aside and moved in at the end, so running out of memory leaves earlier
        // metadata intact. Five bytes become six here.
        std::vector<std::uint8_t> copy(size + (size & 1), 0);
        if (size) std::copy_n(static_cast<const std::uint8_t*>(data), size, copy.begin());
        metadata_ = std::move(copy);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Kept apart from the vector's size, so that an empty block still produces a "KVDT" list with
    // a zero-length "MTDA" chunk.
    hasMetadata_ = true;
    return 0;
}

// --- header block --------------------------------------------------------------

void AviWriter::writeStreamList(const Stream& s, std::uint32_t& err)
{
    RiffFile& f = *file_;
    // The returned position is handed to endChunk, which completes the list's size once its
    // content is written. Between rewrites only values in s.header change, so the list keeps its
    // length.
    std::int64_t strl = beginList(f, fcc("strl"), err);
    writeStrh(f, s.header, err);
    switch (s.kind) {
    case kStreamVideo: {
        const VideoStreamInfo& v = video_[s.index];
        BitmapInfoHeader bih;
        bih.size = 40;
        bih.width = v.width;
        bih.height = v.height;
        bih.planes = 1;
        bih.bitCount = 24;
        bih.compression = videoCompression(fourccOf(v.compression));
        // Uses the caller's code rather than the replaced one; both fall into the
        // three-bytes-per-pixel case when a replacement took place.
        bih.imageSize = videoImageSize(fourccOf(v.compression), v.width, v.height);
        writeVideoStrf(f, bih, err, v.setupData);
        if (v.strdPresent) {
            StreamData d;
            d.value = v.strdValue;
            d.data = v.strdData;
            writeStrd(f, &d, err);
        }
        writeStrn(f, v.name, err);
        break;
    }
    case kStreamAudio: {
        const AudioStreamInfo& a = audio_[s.index];
        writeAudioStrf(f, a.format, err);
        writeStrn(f, a.name, err);
        break;
    }
    case kStreamSubtitle: {
        const SubtitleStreamInfo& t = subtitles_[s.index];
        BitmapInfoHeader bih;
        bih.size = 40;
        bih.width = t.width;
        bih.height = t.height;
        bih.planes = 1;
        bih.bitCount = 4;
        bih.compression = fourccOf(t.compression);
        // Four bits per pixel put two pixels in a byte: 720x480 gives 172800 bytes.
        bih.imageSize = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.width) * t.height / 2);
        writeVideoStrf(f, bih, err);
        writeStrn(f, t.name, err);
        break;
    }
    default: break;
    }
    endChunk(f, strl, err);
}

void AviWriter::writeHeaderBlock(std::uint32_t& err)
{
    RiffFile& f = *file_;
    // Runs before the first chunk and again whenever a part is finished. A rewrite leaves the file
    // position just behind the block, so finishRiffPart has to seek back to the end afterwards.
    err |= static_cast<std::uint32_t>(f.seek(headerStart_, 0));

    mainHeader_.microSecPerFrame = 0;
    mainHeader_.width = 0;
    mainHeader_.height = 0;
    if (!video_.empty()) {
        // The main header describes the first video stream and stays zero without one. The frame
        // time is rounded to the nearest microsecond: scale 1001 and rate 30000 give 33367, where
        // plain division would give 33366. A zero rate leaves it at 0.
        const VideoStreamInfo& v = video_.front();
        if (v.rate != 0)
            mainHeader_.microSecPerFrame =
                static_cast<std::uint32_t>((static_cast<std::uint64_t>(v.scale) * 1000000u + v.rate / 2) / v.rate);
        mainHeader_.width = static_cast<std::uint32_t>(v.width);
        mainHeader_.height = static_cast<std::uint32_t>(v.height);
    }
    // totalFrames is not reset with these fields, because writeChunk accumulates it between
    // rewrites.
    mainHeader_.maxBytesPerSec = 0;
    mainHeader_.paddingGranularity = 0;
    mainHeader_.flags = kMainHeaderFlags;
    mainHeader_.initialFrames = 0;
    mainHeader_.streams = static_cast<std::uint32_t>(streams_.size());
    mainHeader_.suggestedBufferSize = 0;

    // A rewrite also replaces the RIFF size already stored here, which is why finishRiffPart has
    // to complete it again afterwards.
    firstRiffSizePos_ = beginRiff(f, fcc("AVI "), err);
    std::int64_t hdrl = beginList(f, fcc("hdrl"), err);
    if (writeAvih(f, mainHeader_, err) < 0) err |= 1;
    for (const Stream& s : streams_) writeStreamList(s, err);

    std::int64_t odml = beginList(f, fcc("odml"), err);
    std::array<std::uint8_t, 8 + kDmlhSize> dmlh{};
    putLE32(dmlh.data(), fcc("dmlh"));
    putLE32(dmlh.data() + 4, kDmlhSize);
    putLE32(dmlh.data() + 8, odmlTotalFrames_);
    err |= static_cast<std::uint32_t>(writeBytes(f, dmlh.data(), dmlh.size()));
    // Inner before outer: "odml" lies inside "hdrl", whose size must include it.
    endChunk(f, odml, err);
    endChunk(f, hdrl, err);

    writeJunk(f, kHeaderAlignment, err);

    if (hasMetadata_) {
        std::int64_t kvdt = beginList(f, fcc("KVDT"), err);
        std::uint8_t head[8];
        putLE32(head, fcc("MTDA"));
        putLE32(head + 4, static_cast<std::uint32_t>(metadata_.size()));
        RiffFile::Span spans[2] = {{head, 8}, {metadata_.data(), metadata_.size()}};
        if (f.writeSpans(spans, 2) != static_cast<std::int64_t>(8 + metadata_.size())) err |= 1;
        endChunk(f, kvdt, err);
    }

    // The rewrite must cover exactly the bytes of the first writing.
    std::int64_t end = f.tell();
    if (end < 0) err |= 1;
    // The first pass records the end and later ones must match it. A longer block would overwrite
    // what follows, and a shorter one would leave stale bytes before it. The mark is taken before
    // the attached file is copied, so that copy lies outside the rewritten range.
    if (headerEnd_ < 0)
        headerEnd_ = end;
    else if (end != headerEnd_)
        err |= 1;

    if (firstAttached_ && !firstCopied_) {
        // Set before copying, so a rewrite does not copy the file a second time over the stream
        // data behind the header.
        firstCopied_ = true;
        copyAttached(*firstAttached_, err);
    }
}

// Copies the rest of an attached file to the current output position. The 8
// bytes at offset 20 of the copy hold the output position where it began.
void AviWriter::copyAttached(RiffFile& in, std::uint32_t& err)
{
    RiffFile& f = *file_;
    std::int64_t start = f.tell();
    if (start < 0) {
        err |= 1;
        return;
    }
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(kCopyBlock);
    } catch (const std::bad_alloc&) {
        err |= 1;
        return;
    }
    bool first = true;
    for (;;) {
        std::int64_t n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            err |= 1;
            return;
        }
        // End of input; a file with nothing left to read adds no bytes.
        if (n == 0) return;
        if (first) {
            // The buffer has its full size even when the read was short, so the patch stays within
            // it. Just n bytes are written, though: a 24-byte file receives only the low four
            // bytes of the position.
            putLE64(buffer.data() + 20, static_cast<std::uint64_t>(start));
            first = false;
        }
        err |= static_cast<std::uint32_t>(writeBytes(f, buffer.data(), static_cast<std::size_t>(n)));
        // An error the caller passed in also stops the copy, after one block.
        if (err) return;
    }
}

// --- RIFF parts ----------------------------------------------------------------

void AviWriter::beginRiffPart(std::uint32_t& err)
{
    RiffFile& f = *file_;
    // Goes from -1 to 0 for the first part, from which point headerWritten() is true and streams
    // can no longer be added. That part lies in the RIFF chunk opened by writeHeaderBlock, so only
    // later ones open their own.
    ++riffIndex_;
    chunksInRiff_ = 0;
    if (riffIndex_ >= 1) avixSizePos_ = beginRiff(f, fcc("AVIX"), err);
    moviSizePos_ = beginList(f, fcc("movi"), err);
    if (riffIndex_ == 0) firstMoviSizePos_ = moviSizePos_;
    // Read from the file once per part; writeChunk then advances it by the bytes it has written.
    position_ = f.tell();
    if (position_ < 0) err |= 1;
}

void AviWriter::writeIdx1(std::uint32_t& err)
{
    RiffFile& f = *file_;
    // The chunk size precedes the entries, so they are counted first. The loop that writes them
    // must skip the same type, or the size would not match.
    std::size_t count = 0;
    for (const Idx1Entry& e : idx1_)
        if (e.type != kChunkIndex) ++count;

    std::uint8_t head[8];
    putLE32(head, reversedIds_ ? fcc("1idx") : fcc("idx1"));
    putLE32(head + 4, static_cast<std::uint32_t>(count * 16));
    err |= static_cast<std::uint32_t>(writeBytes(f, head, 8));

    // Offsets count from the "movi" fourcc of the first movi list.
    const std::int64_t base = firstMoviSizePos_ + 4;
    std::vector<std::uint8_t> block;
    try {
        block.resize(std::min(count, kIdx1WriteBatch) * 16);
    } catch (const std::bad_alloc&) {
        err |= 1;
        return;
    }
    std::size_t filled = 0;
    for (const Idx1Entry& e : idx1_) {
        if (e.type == kChunkIndex) continue;
        std::uint8_t* p = block.data() + filled * 16;
        putLE32(p, e.id);
        putLE32(p + 4, e.flags);
        // With the "movi" list at 2048, its size field is at 2052 and the fourcc at 2056, so a
        // first chunk at 2060 gets offset 4.
        putLE32(p + 8, static_cast<std::uint32_t>(e.position - base));
        putLE32(p + 12, e.size);
        if (++filled == kIdx1WriteBatch) {
            err |= static_cast<std::uint32_t>(writeBytes(f, block.data(), filled * 16));
            filled = 0;
            if (err) return;
        }
    }
    if (filled) err |= static_cast<std::uint32_t>(writeBytes(f, block.data(), filled * 16));
}

void AviWriter::finishRiffPart(std::uint32_t& err)
{
    RiffFile& f = *file_;
    // Copied before the list is closed, so that its bytes count towards the "movi" size.
    if (secondAttached_) copyAttached(*secondAttached_, err);
    endChunk(f, moviSizePos_, err);
    if (riffIndex_ == 0) {
        writeIdx1(err);
        // The idx1 chunk belongs to the first RIFF chunk, so the end is taken after it. It is kept
        // because the size is completed again after later parts too.
        firstRiffEnd_ = f.tell();
        if (firstRiffEnd_ < 0) err |= 1;
        // The table is not needed any more; later parts have no idx1.
        idx1_.release();
    } else {
        endChunk(f, avixSizePos_, err);
    }
    // After an error the header block is not rewritten and keeps its earlier counts.
    if (err) return;

    writeHeaderBlock(err);
    // endChunk takes no size and works from the current position, so the file must stand at the
    // end of the first RIFF chunk, even when an "AVIX" part was just closed.
    err |= static_cast<std::uint32_t>(f.seek(firstRiffEnd_, 0));
    endChunk(f, firstRiffSizePos_, err);
    err |= static_cast<std::uint32_t>(f.seek(0, 2));
    position_ = f.tell();
    if (position_ < 0) err |= 1;
}

bool AviWriter::Idx1Table::add(const Idx1Entry& e, std::size_t capacity)
{
    if (count_ >= capacity) return false;
    if (count_ == room_) {
        // The first entry maps room for all; where so much address space
        // cannot be had, as much as can, and the table moves when full.
        std::size_t want = std::min({capacity, SIZE_MAX / sizeof(Idx1Entry), count_ == 0 ? capacity : 2 * room_});
        // Each failed attempt halves the room asked for beyond count_: with 1000 entries held,
        // 2000 is followed by 1500, then 1250. The loop gives up when no extra entry would fit,
        // leaving grown empty.
        IoBuffer grown;
        while (want > count_ && (grown = IoBuffer(want * sizeof(Idx1Entry))).empty())
            want = count_ + (want - count_) / 2;
        if (grown.empty()) return false;
        // The old entries are copied before mem_ is replaced, since the move assignment gives up
        // the old memory.
        if (count_) std::memcpy(grown.data(), mem_.data(), count_ * sizeof(Idx1Entry));
        mem_ = std::move(grown);
        room_ = want;
    }
    // The buffer is raw bytes; placement new creates the entry in it, and begin() later reads it
    // through std::launder.
    new (mem_.data() + count_ * sizeof(Idx1Entry)) Idx1Entry(e);
    ++count_;
    return true;
}

// --- chunks --------------------------------------------------------------------

int AviWriter::writeChunk(int streamNumber, unsigned flags, const void* data, std::uint32_t size,
                          const std::shared_ptr<const void>& owner)
{
    if (closed_ || failed_) return 1;
    if (streamNumber < 0 || streamNumber >= static_cast<int>(streams_.size())) return 1;
    if (size > 0 && !data) return 1;

    // The header is written as late as possible, so streams and metadata have to be set before the
    // first accepted chunk. The checks above come first, so a rejected call does not trigger it.
    if (riffIndex_ < 0) {
        std::uint32_t err = 0;
        writeHeaderBlock(err);
        if (!err) beginRiffPart(err);
        if (err) {
            fail();
            return 1;
        }
    }

    // The reference stays valid because no stream can be added once the header is written.
    Stream& s = streams_[static_cast<std::size_t>(streamNumber)];
    const bool protection = (flags & kWriteProtection) != 0;
    int type;
    // Protection takes precedence when kWriteUncompressed is set as well.
    if (protection)
        type = kChunkProtection;
    else if (flags & kWriteUncompressed)
        type = kChunkVideoRaw;
    else
        type = s.kind == kStreamVideo ? kChunkVideo : s.kind == kStreamAudio ? kChunkAudio : kChunkSubtitle;
    FourCC id = reversedIds_ ? reverseFourCC(s.ids[type]) : s.ids[type];
    std::uint32_t idxFlags = ((flags & kWriteKeyFrame) ? kIdx1KeyFrame : 0) | (protection ? kIdx1Protection : 0);

    // Recorded before the write, while position_ still points at the chunk's header. Once the
    // capacity is reached, chunks are still written but get no idx1 entry; checking the size first
    // means a false from add() stands for missing memory, not a full table.
    if (riffIndex_ == 0 && idx1_.size() < idx1Capacity_ &&
        !idx1_.add(Idx1Entry{id, idxFlags, size, type, position_}, idx1Capacity_)) {
        fail();
        return 1;
    }

    std::uint8_t head[8];
    putLE32(head, id);
    putLE32(head + 4, size);
    static const std::uint8_t kPad = 0;
    // RIFF chunks start at even offsets, so an odd size gets one zero byte that the size field
    // does not count. For an even size the third span is empty.
    RiffFile::Span spans[3] = {
        {head, 8}, {data, size, owner && size >= kShareFrom ? &owner : nullptr}, {&kPad, size & 1u}};
    // A 5-byte chunk takes 8 + 5 + 1 = 14 bytes.
    const std::int64_t total = 8 + static_cast<std::int64_t>(size) + (size & 1u);
    if (file_->writeSpans(spans, 3) != total) {
        fail();
        return 1;
    }
    position_ += total;
    ++chunksInRiff_;
    ++chunksWritten_;

    StreamHeader& h = s.header;
    // Without a sample size a chunk counts as one unit, even an empty one. Otherwise blocks are
    // counted, rounded up: 1000 bytes at a sample size of 384 add 3. Protection data does not add
    // to the length.
    if (!protection) {
        if (h.sampleSize == 0)
            h.length += 1;
        else
            h.length +=
                static_cast<std::uint32_t>((static_cast<std::uint64_t>(size) + h.sampleSize - 1) / h.sampleSize);
    }
    h.suggestedBufferSize = std::max(h.suggestedBufferSize, size);

    const bool videoFrame = s.kind == kStreamVideo && !protection;
    if (videoFrame) {
        // The main header counts the frames of the first part, while the "dmlh" total covers all
        // parts.
        if (riffIndex_ == 0) ++mainHeader_.totalFrames;
        ++odmlTotalFrames_;
    }
    // Parts are split after a video frame; a file without video is split
    // after any chunk, so its RIFF sizes cannot overflow either.
    if (videoFrame || (video_.empty() && !protection)) {
        const std::int64_t riffSizePos = riffIndex_ == 0 ? firstRiffSizePos_ : avixSizePos_;
        // Distance from the size field of the current RIFF chunk to the end of the data written so
        // far.
        std::uint64_t distance = static_cast<std::uint64_t>(position_ - riffSizePos);
        if (riffIndex_ == 0) {
            // The first part still takes its idx1; once that outgrows the
            // room left above the split size, its excess brings the split
            // forward so the part's size field cannot overflow.
            const std::uint64_t idx1Bytes = 8 + 16 * static_cast<std::uint64_t>(idx1_.size());
            // With the default reserve of 14680063 bytes, 917503 entries (14680056 bytes) still
            // fit. One more makes 14680072, which adds 9 bytes to the distance.
            if (idx1Bytes > idx1Reserve_) distance += idx1Bytes - idx1Reserve_;
        }
        if (distance >= splitSize_) {
            std::uint32_t err = 0;
            finishRiffPart(err);
            if (!err) beginRiffPart(err);
            if (err) {
                fail();
                return 1;
            }
        }
        // The chunk has been written and failed_ stays clear, so close() can still finish the
        // file.
        if (static_cast<std::uint64_t>(position_) >= kPositionLimit) return 4;
    }
    return 0;
}

int AviWriter::close()
{
    if (closed_) return closeResult_;
    closed_ = true;
    int result = failed_ ? 1 : 0;
    // A part after the first is finished even without chunks, because beginRiffPart has already
    // written its "AVIX" and "movi" headers, whose sizes need completing.
    if (!failed_ && riffIndex_ >= 0 && (chunksInRiff_ > 0 || riffIndex_ > 0)) {
        std::uint32_t err = 0;
        finishRiffPart(err);
        if (err) {
            failed_ = true;
            result = 1;
        }
    }
    // What is still gathered must reach the file for the result to hold.
    if (file_ && file_->flush() != 0) {
        failed_ = true;
        result = 1;
    }
    // Releases the files and the large buffers at once; streams_ is kept, so streamCount() still
    // answers after closing.
    file_.reset();
    firstAttached_.reset();
    secondAttached_.reset();
    idx1_.release();
    metadata_.clear();
    closeResult_ = result;
    return result;
}

} // namespace kova
