#include "mux/ConstantRateAudioTrack.h"

#include "mux/MpegHeader.h"
#include "mux/SilentAudio.h"
#include "mux/VideoTrack.h"

#include <algorithm>
#include <cstring>

namespace kova {

namespace {

// Constant-rate chunks are begun with at most this much room.
constexpr std::size_t kInitialChunkRoom = 1u << 20;

using u128 = unsigned __int128;

} // namespace

ConstantRateAudioTrack::ConstantRateAudioTrack(OutputContext& context, const AudioStreamInfo& info,
                                               const AudioTiming& timing, Duration period)
    : AudioTrack(context, info, period)
{
    byteRate_ = timing.byteRate;
    sampleBytes_ = std::max<std::uint32_t>(1, timing.sampleBytes);
    wholeChunks_ = timing.wholeChunks;
    startOffset_ = timing.startOffset;
    preload_ = timing.preloadTime;
    const u128 perPeriod = static_cast<u128>(timing.byteRate) * period.num;
    periodBase_ = static_cast<std::uint64_t>(perPeriod / period.den);
    periodRem_ = static_cast<std::uint64_t>(perPeriod % period.den);
    if (periodBase_ == 0) {
        // Less than a byte per period cannot be cut; the engine refuses
        // such rates, this only keeps the cutting finite.
        periodBase_ = 1;
        periodRem_ = 0;
    }
}

double ConstantRateAudioTrack::buffered() const
{
    return static_cast<double>(queuedBytes_) / static_cast<double>(byteRate_);
}

double ConstantRateAudioTrack::written() const
{
    return static_cast<double>(writtenBytes_) / static_cast<double>(byteRate_);
}

// --- silence -------------------------------------------------------------------------

// A positive offset: that much silence as one chunk in front of the audio,
// zero bytes. AC-3 gets whole silent frames of its own format instead, as
// many as come nearest to the offset, since its decoders take zero bytes
// for broken frames; the format is known only from the first frame, so that
// chunk is queued when the first frame arrives (nothing of the track is
// queued before it).
Result ConstantRateAudioTrack::open()
{
    if (startOffset_ <= 0) return KOVAMUX_SUCCESS;
    const auto zeros = static_cast<std::uint64_t>(startOffset_ * static_cast<double>(byteRate_));
    if (zeros == 0) return KOVAMUX_SUCCESS;
    if (zeros > 0xFFFFFFF0u) return KOVAMUX_INVALIDFORMAT;
    if (wholeChunks_ && info_.format.formatTag == 0x2000) {
        offsetSilencePending_ = true;
        return KOVAMUX_SUCCESS;
    }
    queueSilenceChunk(zeros, {});
    return KOVAMUX_SUCCESS;
}

// A silent AC-3 frame in the track's format, from the frames taken in so
// far; empty when there is none yet, or no source of silent frames.
std::vector<std::uint8_t> ConstantRateAudioTrack::silentAc3Frame() const
{
    if (!wholeChunks_ || !haveAc3Header_) return {};
    return kova::silentAc3Frame(ac3Header_);
}

// One chunk of `bytes` bytes of silence at the head of the queue: zero bytes,
// or the silent frame repeated when one is given.
void ConstantRateAudioTrack::queueSilenceChunk(std::uint64_t bytes, const std::vector<std::uint8_t>& frame)
{
    Entry e;
    e.buf = context_.pool.take(static_cast<std::size_t>(bytes));
    if (frame.empty()) {
        std::memset(e.buf.data(), 0, static_cast<std::size_t>(bytes));
    } else {
        for (std::uint64_t at = 0; at < bytes; at += frame.size())
            std::memcpy(e.buf.data() + at, frame.data(), frame.size());
    }
    e.size = static_cast<std::uint32_t>(bytes);
    e.duration = static_cast<double>(bytes) / static_cast<double>(byteRate_);
    queuedBytes_ += bytes;
    queueEntry(e);
    zeroChunkQueued_ = true;
}

// The offset's silence of AC-3, once its first chunk is in: the whole silent
// frames nearest to the offset, or zero bytes when the chunk gives no format
// to make them from.
void ConstantRateAudioTrack::queuePendingOffsetSilence()
{
    offsetSilencePending_ = false;
    const auto bytes = static_cast<std::uint64_t>(startOffset_ * static_cast<double>(byteRate_));
    const std::vector<std::uint8_t> frame = silentAc3Frame();
    if (frame.empty()) {
        queueSilenceChunk(bytes, {});
        return;
    }
    const std::uint64_t frames = (bytes + frame.size() / 2) / frame.size();
    if (frames > 0) queueSilenceChunk(frames * frame.size(), frame);
}

// --- cutting -------------------------------------------------------------------------

// One chunk of constant-rate audio taken in. Once the video's part has ended,
// the bytes past its end are cut.
Result ConstantRateAudioTrack::take(ChunkData& chunk, bool, bool)
{
    std::size_t size = chunk.size;
    const VideoTrack* video = firstVideo();
    if (video && video->atBoundary()) {
        const std::uint64_t end = partEndBytes();
        const std::uint64_t in = bytesTakenIn();
        if (partCut_ || in + size > end) {
            size = wholeChunks_ || in >= end ? 0 : static_cast<std::size_t>(end - in);
            partCut_ = true;
        }
    }
    // MPEG audio stored as a byte stream: the header of a chunk that begins
    // with a frame gives the format of the silence that may pad it.
    MpegFrameHeader header;
    if (size > 0 && (info_.format.formatTag == 0x0055 || info_.format.formatTag == 0x0050) &&
        parseMpegHeader(chunk.bytes(), size, header)) {
        std::memcpy(frameHeader_, chunk.bytes(), sizeof frameHeader_);
        haveFrameHeader_ = true;
    }
    // AC-3 likewise: the start of a frame gives the format of silent frames.
    if (size >= sizeof ac3Header_ && info_.format.formatTag == 0x2000 && chunk.bytes()[0] == 0x0B &&
        chunk.bytes()[1] == 0x77) {
        std::memcpy(ac3Header_, chunk.bytes(), sizeof ac3Header_);
        haveAc3Header_ = true;
    }
    if (offsetSilencePending_) queuePendingOffsetSilence();
    append(chunk.bytes(), size);
    // Compressed audio may end only where a chunk (a whole frame) ends.
    if (wholeChunks_) noteChunkEnd();
    return KOVAMUX_SUCCESS;
}

std::uint32_t ConstantRateAudioTrack::nextPeriodBytes()
{
    std::uint64_t bytes = periodBase_;
    accumulated_ += periodRem_;
    if (accumulated_ >= period_.den) {
        accumulated_ -= period_.den;
        ++bytes;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(wholeSampleFrames(bytes), 0xFFFFFFF0u));
}

// PCM chunks hold whole sample frames: the bytes of a part frame are held
// over to the next chunk. Other audio is cut anywhere.
std::uint64_t ConstantRateAudioTrack::wholeSampleFrames(std::uint64_t bytes)
{
    if (wholeChunks_ || sampleBytes_ <= 1) return bytes;
    bytes += sampleCarry_;
    sampleCarry_ = bytes % sampleBytes_;
    return std::max<std::uint64_t>(bytes - sampleCarry_, sampleBytes_);
}

// Appends the bytes to the chunk being filled; each chunk is queued once it
// has its size: the preload time for the first, one period after that.
void ConstantRateAudioTrack::append(const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    while (pos < size) {
        if (!pendingOpen_) {
            std::uint64_t target = 0;
            if (!firstCut_) {
                firstCut_ = true;
                target = static_cast<std::uint64_t>(preload_ * static_cast<double>(byteRate_));
                target = std::min<std::uint64_t>(wholeSampleFrames(target), 0xFFFFFFF0u);
            }
            if (target == 0) target = nextPeriodBytes();
            pendingTarget_ = static_cast<std::uint32_t>(target);
            context_.pool.give(std::move(pending_.buf));
            pending_.buf = context_.pool.take(std::min<std::size_t>(pendingTarget_, kInitialChunkRoom));
            pending_.size = 0;
            pendingOpen_ = true;
        }
        Entry& p = pending_;
        const std::size_t n = std::min<std::size_t>(pendingTarget_ - p.size, size - pos);
        if (p.buf.size() < p.size + n) p.buf.resize(p.size + n);
        std::memcpy(p.buf.data() + p.size, data + pos, n);
        p.size += static_cast<std::uint32_t>(n);
        pos += n;
        if (p.size == pendingTarget_) closePending();
    }
}

void ConstantRateAudioTrack::closePending()
{
    Entry& p = pending_;
    p.key = true;
    p.duration = static_cast<double>(p.size) / static_cast<double>(byteRate_);
    queuedBytes_ += p.size;
    queueEntry(p);
    pendingOpen_ = false;
    firstQueued_ = true;
}

// The last chunk may be shorter.
void ConstantRateAudioTrack::endInput()
{
    if (!pendingOpen_) return;
    if (pending_.size > 0)
        closePending();
    else
        pendingOpen_ = false;
}

// Bytes taken in so far, written or not.
std::uint64_t ConstantRateAudioTrack::bytesTakenIn() const
{
    return writtenBytes_ + queuedBytes_ + (pendingOpen_ ? pending_.size : 0);
}

// Compressed constant-rate audio remembers where its chunks ended, the
// places where it may be cut at a join; those already written are dropped.
void ConstantRateAudioTrack::noteChunkEnd()
{
    if (chunkEnds_.size() >= 4096) {
        const auto written = std::lower_bound(chunkEnds_.begin(), chunkEnds_.end(), writtenBytes_);
        chunkEnds_.erase(chunkEnds_.begin(), written);
    }
    const std::uint64_t end = bytesTakenIn();
    if (chunkEnds_.empty() || chunkEnds_.back() < end) chunkEnds_.push_back(end);
}

// The end of the first chunk of compressed audio taken in that ends at or
// after the byte position (the end of what was taken in when none does).
std::uint64_t ConstantRateAudioTrack::wholeFrameEndAfter(std::uint64_t position) const
{
    const auto at = std::lower_bound(chunkEnds_.begin(), chunkEnds_.end(), position);
    return at != chunkEnds_.end() ? *at : bytesTakenIn();
}

// --- the video's end -----------------------------------------------------------------

// The bytes that reach the end of the video taken in so far, in whole sample
// frames.
std::uint64_t ConstantRateAudioTrack::partEndBytes() const
{
    const std::uint64_t end = videoEndBytes();
    return end - end % sampleBytes_;
}

// Bytes that reach the end of the video, rounded down.
std::uint64_t ConstantRateAudioTrack::videoEndBytes() const
{
    const VideoTrack* v = context_.latestVideoEnd(false);
    if (!v || v->period().den == 0) return 0;
    return static_cast<std::uint64_t>(static_cast<u128>(v->frames()) * v->period().num * byteRate_ / v->period().den);
}

// Whether a chunk of this size would end after the end of a finished video
// (compared exactly, in bytes against frames).
bool ConstantRateAudioTrack::chunkPassesVideoEnd(std::uint32_t size) const
{
    const VideoTrack* v = context_.latestVideoEnd(true);
    if (!v) return false;
    const u128 audioEnd = static_cast<u128>(writtenBytes_ + size) * v->period().den;
    const u128 end = static_cast<u128>(v->frames()) * v->period().num * byteRate_;
    return audioEnd > end;
}

// Whether the next chunk ends within the video read so far.
bool ConstantRateAudioTrack::periodWithinVideo() const
{
    const VideoTrack* video = firstVideo();
    if (!video || video->finished() || queue_.empty()) return true;
    return writtenBytes_ + queue_.front().size <= videoEndBytes();
}

// --- writing -------------------------------------------------------------------------

void ConstantRateAudioTrack::noteWritten(std::uint32_t size, bool, double)
{
    queuedBytes_ -= size;
    writtenBytes_ += size;
}

// The zero bytes of an offset, then the chunk covering the preload time.
Result ConstantRateAudioTrack::writePreload()
{
    started_ = true;
    periods_ = 1;
    const int count = zeroChunkQueued_ ? 2 : 1;
    zeroChunkQueued_ = false;
    for (int i = 0; i < count && !queue_.empty(); ++i)
        if (Result r = writeChunk(); r != KOVAMUX_SUCCESS) return r;
    return KOVAMUX_SUCCESS;
}

Result ConstantRateAudioTrack::writeQueued()
{
    while (!queue_.empty())
        if (Result r = writeChunk(); r != KOVAMUX_SUCCESS) return r;
    return KOVAMUX_SUCCESS;
}

Result ConstantRateAudioTrack::writeChunk()
{
    if (!chunkPassesVideoEnd(queue_.front().size)) return writeFront();
    // The audio is cut where the video ends and the rest of the queue goes.
    // PCM ends there; compressed audio ends with the frame (input chunk)
    // that reaches past the video's end, so that no frame is cut.
    const std::uint64_t end = wholeChunks_ ? wholeFrameEndAfter(videoEndBytes()) : writtenBytes_;
    Result r = KOVAMUX_SUCCESS;
    while (r == KOVAMUX_SUCCESS && writtenBytes_ < end) {
        // The frame may reach into the chunk still being filled.
        if (queue_.empty() && pendingOpen_ && pending_.size > 0) closePending();
        if (queue_.empty()) break;
        Entry& front = queue_.front();
        if (writtenBytes_ + front.size > end) {
            const auto keep = static_cast<std::uint32_t>(end - writtenBytes_);
            queuedBytes_ -= front.size - keep;
            front.size = keep;
            front.duration = static_cast<double>(keep) / static_cast<double>(byteRate_);
        }
        r = writeFront();
    }
    finished_ = true;
    dropQueue();
    return r;
}

void ConstantRateAudioTrack::dropQueue()
{
    while (!queue_.empty()) {
        context_.pool.give(std::move(queue_.front().buf));
        queue_.popFront();
    }
    queuedBytes_ = 0;
    if (pendingOpen_) {
        context_.pool.give(std::move(pending_.buf));
        pendingOpen_ = false;
    }
}

// Audio that ends before the video: silence up to its end. MPEG audio, and
// AC-3 where a source of silent frames is installed, get silent frames of
// their own format while a whole one fits; other audio zero bytes (PCM in
// whole sample frames).
Result ConstantRateAudioTrack::padToVideoEnd()
{
    const std::uint64_t end = partEndBytes();
    const bool mpeg = haveFrameHeader_ && wholeChunks_;
    const std::vector<std::uint8_t> silent = mpeg ? silentMpegFrame(frameHeader_) : silentAc3Frame();
    if (mpeg || !silent.empty()) {
        while (!silent.empty() && writtenBytes_ + silent.size() <= end) {
            if (Result r = writeDirect(silent.data(), static_cast<std::uint32_t>(silent.size())); r != KOVAMUX_SUCCESS)
                return r;
            writtenBytes_ += silent.size();
        }
        return KOVAMUX_SUCCESS;
    }
    while (writtenBytes_ < end) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - writtenBytes_, kPaddingChunk));
        if (Result r = writeDirect(kPaddingZeros, n); r != KOVAMUX_SUCCESS) return r;
        writtenBytes_ += n;
    }
    return KOVAMUX_SUCCESS;
}

// --- joins ---------------------------------------------------------------------------

// Audio taken in past the end of the video before the video reached the
// join (audio read ahead) is cut as far as it has not been written.
void ConstantRateAudioTrack::trimToVideo()
{
    if (!firstVideo()) return;
    std::uint64_t end = partEndBytes();
    const std::uint64_t in = bytesTakenIn();
    if (in <= end) return;
    if (wholeChunks_) {
        // Back to the end of the last chunk that fits; zero bytes follow.
        const auto after = std::upper_bound(chunkEnds_.begin(), chunkEnds_.end(), end);
        end = after == chunkEnds_.begin() ? writtenBytes_ : std::max(*(after - 1), writtenBytes_);
    }
    std::uint64_t excess = in - end;
    if (pendingOpen_) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(excess, pending_.size));
        pending_.size -= n;
        excess -= n;
    }
    // The chunk covering the preload stays whole until it is written.
    while (excess > 0 && started_ && !queue_.empty()) {
        Entry& last = queue_.back();
        if (last.size <= excess) {
            excess -= last.size;
            queuedBytes_ -= last.size;
            context_.pool.give(std::move(last.buf));
            queue_.popBack();
        } else {
            last.size -= static_cast<std::uint32_t>(excess);
            last.duration = static_cast<double>(last.size) / static_cast<double>(byteRate_);
            queuedBytes_ -= excess;
            excess = 0;
        }
    }
}

// Silence up to the video taken in so far. AC-3 gets whole silent frames of
// its own format (its decoders take zero bytes for broken frames): while the
// video's part is still coming, as many as fit; once it is complete, as many
// as come nearest to its end, so the next part begins within half a frame of
// its video. Other constant-rate audio gets zero bytes, to the sample.
void ConstantRateAudioTrack::padToVideo()
{
    const VideoTrack* video = firstVideo();
    if (!video || finished_) return;
    const std::uint64_t end = partEndBytes();
    std::uint64_t in = bytesTakenIn();
    const std::vector<std::uint8_t> silent = silentAc3Frame();
    if (!silent.empty()) {
        const std::uint64_t reach = end + (video->atBoundary() ? silent.size() / 2 : 0);
        for (; in + silent.size() <= reach; in += silent.size()) {
            append(silent.data(), silent.size());
            noteChunkEnd();
        }
        return;
    }
    while (in < end) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - in, kPaddingChunk));
        append(kPaddingZeros, n);
        in += n;
    }
}

void ConstantRateAudioTrack::beginNextPart()
{
    AudioTrack::beginNextPart();
    partCut_ = false;
    chunkEnds_.clear();
    if (wholeChunks_) noteChunkEnd();
}

} // namespace kova
