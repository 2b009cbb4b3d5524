// Constant-rate audio: the bytes are re-cut into one chunk covering the
// preload time, then chunks of one period each. A period is rarely a whole
// number of bytes: each chunk has the whole bytes of a period, and the
// fractions carried from chunk to chunk add a byte whenever they make one.
#include "mux/OutputStage.h"

#include "mux/MpegHeader.h"
#include "mux/SilentAudio.h"

#include <algorithm>
#include <cstring>

namespace kova {

namespace {

// Constant-rate chunks are begun with at most this much room.
constexpr std::size_t kInitialChunkRoom = 1u << 20;

using u128 = unsigned __int128;

} // namespace

// A positive offset: that much silence as one chunk in front of the audio,
// zero bytes. AC-3 gets whole silent frames of its own format instead, as
// many as come nearest to the offset, since its decoders take zero bytes
// for broken frames; the format is known only from the first frame, so that
// chunk is queued when the first frame arrives (nothing of the track is
// queued before it).
Result OutputStage::queueOffsetSilence(Track& t)
{
    if (t.kind != OutputKind::Audio || t.frameBased || t.startOffset <= 0) return KOVAMUX_SUCCESS;
    const auto zeros = static_cast<std::uint64_t>(t.startOffset * static_cast<double>(t.byteRate));
    if (zeros == 0) return KOVAMUX_SUCCESS;
    if (zeros > 0xFFFFFFF0u) return KOVAMUX_INVALIDFORMAT;
    if (t.wholeChunks && t.audio.format.formatTag == 0x2000) {
        t.offsetSilencePending = true;
        return KOVAMUX_SUCCESS;
    }
    queueSilenceChunk(t, zeros, {});
    return KOVAMUX_SUCCESS;
}

// A silent AC-3 frame in the track's format, from the frames taken in so
// far; empty when there is none yet, or no source of silent frames.
std::vector<std::uint8_t> OutputStage::silentAc3FrameOf(const Track& t)
{
    if (!t.wholeChunks || !t.haveAc3Header) return {};
    return silentAc3Frame(t.ac3Header);
}

// One chunk of `bytes` bytes of silence at the head of the queue: zero bytes,
// or the silent frame repeated when one is given.
void OutputStage::queueSilenceChunk(Track& t, std::uint64_t bytes, const std::vector<std::uint8_t>& frame)
{
    Entry e;
    e.buf = pool_.take(static_cast<std::size_t>(bytes));
    if (frame.empty()) {
        std::memset(e.buf.data(), 0, static_cast<std::size_t>(bytes));
    } else {
        for (std::uint64_t at = 0; at < bytes; at += frame.size())
            std::memcpy(e.buf.data() + at, frame.data(), frame.size());
    }
    e.size = static_cast<std::uint32_t>(bytes);
    e.duration = static_cast<double>(bytes) / static_cast<double>(t.byteRate);
    t.queuedBytes += bytes;
    queueEntry(t, e);
    t.zeroChunkQueued = true;
}

// The offset's silence of AC-3, once its first chunk is in: the whole silent
// frames nearest to the offset, or zero bytes when the chunk gives no format
// to make them from.
void OutputStage::queuePendingOffsetSilence(Track& t)
{
    t.offsetSilencePending = false;
    const auto bytes = static_cast<std::uint64_t>(t.startOffset * static_cast<double>(t.byteRate));
    const std::vector<std::uint8_t> frame = silentAc3FrameOf(t);
    if (frame.empty()) {
        queueSilenceChunk(t, bytes, {});
        return;
    }
    const std::uint64_t frames = (bytes + frame.size() / 2) / frame.size();
    if (frames > 0) queueSilenceChunk(t, frames * frame.size(), frame);
}

// One chunk of constant-rate audio taken in. Once the video's part has ended,
// the bytes past its end are cut.
void OutputStage::pushConstantRateChunk(Track& t, ChunkData& chunk)
{
    std::size_t size = chunk.size;
    const Track* video = firstVideo();
    if (video && video->atBoundary) {
        const std::uint64_t end = partEndBytes(t);
        const std::uint64_t in = bytesTakenIn(t);
        if (t.partCut || in + size > end) {
            size = t.wholeChunks || in >= end ? 0 : static_cast<std::size_t>(end - in);
            t.partCut = true;
        }
    }
    // MPEG audio stored as a byte stream: the header of a chunk that begins
    // with a frame gives the format of the silence that may pad it.
    MpegFrameHeader header;
    if (size > 0 && (t.audio.format.formatTag == 0x0055 || t.audio.format.formatTag == 0x0050) &&
        parseMpegHeader(chunk.bytes(), size, header)) {
        std::memcpy(t.frameHeader, chunk.bytes(), sizeof t.frameHeader);
        t.haveFrameHeader = true;
    }
    // AC-3 likewise: the start of a frame gives the format of silent frames.
    if (size >= sizeof t.ac3Header && t.audio.format.formatTag == 0x2000 && chunk.bytes()[0] == 0x0B &&
        chunk.bytes()[1] == 0x77) {
        std::memcpy(t.ac3Header, chunk.bytes(), sizeof t.ac3Header);
        t.haveAc3Header = true;
    }
    if (t.offsetSilencePending) queuePendingOffsetSilence(t);
    pushConstantRate(t, chunk.bytes(), size);
    // Compressed audio may end only where a chunk (a whole frame) ends.
    if (t.wholeChunks) noteChunkEnd(t);
}

std::uint32_t OutputStage::nextPeriodBytes(Track& t)
{
    std::uint64_t bytes = t.periodBase;
    t.accumulated += t.periodRem;
    if (t.accumulated >= t.period.den) {
        t.accumulated -= t.period.den;
        ++bytes;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(wholeSampleFrames(t, bytes), 0xFFFFFFF0u));
}

// PCM chunks hold whole sample frames: the bytes of a part frame are held
// over to the next chunk. Other audio is cut anywhere.
std::uint64_t OutputStage::wholeSampleFrames(Track& t, std::uint64_t bytes)
{
    if (t.wholeChunks || t.sampleBytes <= 1) return bytes;
    bytes += t.sampleCarry;
    t.sampleCarry = bytes % t.sampleBytes;
    return std::max<std::uint64_t>(bytes - t.sampleCarry, t.sampleBytes);
}

// Appends the bytes to the chunk being filled; each chunk is queued once it
// has its size: the preload time for the first, one period after that.
void OutputStage::pushConstantRate(Track& t, const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    while (pos < size) {
        if (!t.pendingOpen) {
            std::uint64_t target = 0;
            if (!t.firstCut) {
                t.firstCut = true;
                target = static_cast<std::uint64_t>(t.preload * static_cast<double>(t.byteRate));
                target = std::min<std::uint64_t>(wholeSampleFrames(t, target), 0xFFFFFFF0u);
            }
            if (target == 0) target = nextPeriodBytes(t);
            t.pendingTarget = static_cast<std::uint32_t>(target);
            pool_.give(std::move(t.pending.buf));
            t.pending.buf = pool_.take(std::min<std::size_t>(t.pendingTarget, kInitialChunkRoom));
            t.pending.size = 0;
            t.pendingOpen = true;
        }
        Entry& p = t.pending;
        const std::size_t n = std::min<std::size_t>(t.pendingTarget - p.size, size - pos);
        if (p.buf.size() < p.size + n) p.buf.resize(p.size + n);
        std::memcpy(p.buf.data() + p.size, data + pos, n);
        p.size += static_cast<std::uint32_t>(n);
        pos += n;
        if (p.size == t.pendingTarget) closePending(t);
    }
}

void OutputStage::closePending(Track& t)
{
    Entry& p = t.pending;
    p.key = true;
    p.duration = static_cast<double>(p.size) / static_cast<double>(t.byteRate);
    t.queuedBytes += p.size;
    queueEntry(t, p);
    t.pendingOpen = false;
    t.firstQueued = true;
}

// Bytes of a constant-rate track taken in so far, written or not.
std::uint64_t OutputStage::bytesTakenIn(const Track& t) const
{
    return t.writtenBytes + t.queuedBytes + (t.pendingOpen ? t.pending.size : 0);
}

// The bytes of a constant-rate track that reach the end of the video taken
// in so far, in whole sample frames.
std::uint64_t OutputStage::partEndBytes(const Track& t) const
{
    const std::uint64_t end = videoEndBytes(t);
    return end - end % t.sampleBytes;
}

// Compressed constant-rate audio remembers where its chunks ended, the
// places where it may be cut at a join; those already written are dropped.
void OutputStage::noteChunkEnd(Track& t)
{
    if (t.chunkEnds.size() >= 4096) {
        const auto written = std::lower_bound(t.chunkEnds.begin(), t.chunkEnds.end(), t.writtenBytes);
        t.chunkEnds.erase(t.chunkEnds.begin(), written);
    }
    const std::uint64_t end = bytesTakenIn(t);
    if (t.chunkEnds.empty() || t.chunkEnds.back() < end) t.chunkEnds.push_back(end);
}

// --- the video's end ---------------------------------------------------------------

// Whether a constant-rate chunk of this size would end after the end of a
// finished video (compared exactly, in bytes against frames).
bool OutputStage::chunkPassesVideoEnd(const Track& audio, std::uint32_t size) const
{
    const Track* v = nullptr;
    if (!videoEnd(true, v)) return false;
    const std::uint64_t frames = v->writtenFrames + v->queuedFrames;
    const u128 audioEnd = static_cast<u128>(audio.writtenBytes + size) * v->period.den;
    const u128 end = static_cast<u128>(frames) * v->period.num * audio.byteRate;
    return audioEnd > end;
}

// Bytes of a constant-rate track that reach the end of the video, rounded down.
std::uint64_t OutputStage::videoEndBytes(const Track& audio) const
{
    const Track* v = nullptr;
    if (!videoEnd(false, v) || v->period.den == 0) return 0;
    const std::uint64_t frames = v->writtenFrames + v->queuedFrames;
    return static_cast<std::uint64_t>(static_cast<u128>(frames) * v->period.num * audio.byteRate / v->period.den);
}

Result OutputStage::writeConstantRateChunk(Track& t)
{
    if (!chunkPassesVideoEnd(t, t.queue.front().size)) return writeFront(t);
    // The audio is cut where the video ends and the rest of the queue goes.
    // PCM ends there; compressed audio ends with the frame (input chunk)
    // that reaches past the video's end, so that no frame is cut.
    const std::uint64_t end = t.wholeChunks ? wholeFrameEndAfter(t, videoEndBytes(t)) : t.writtenBytes;
    Result r = KOVAMUX_SUCCESS;
    while (r == KOVAMUX_SUCCESS && t.writtenBytes < end) {
        // The frame may reach into the chunk still being filled.
        if (t.queue.empty() && t.pendingOpen && t.pending.size > 0) closePending(t);
        if (t.queue.empty()) break;
        Entry& front = t.queue.front();
        if (t.writtenBytes + front.size > end) {
            const auto keep = static_cast<std::uint32_t>(end - t.writtenBytes);
            t.queuedBytes -= front.size - keep;
            front.size = keep;
            front.duration = static_cast<double>(keep) / static_cast<double>(t.byteRate);
        }
        r = writeFront(t);
    }
    t.finished = true;
    dropQueue(t);
    return r;
}

// The end of the first chunk of compressed audio taken in that ends at or
// after the byte position (the end of what was taken in when none does).
std::uint64_t OutputStage::wholeFrameEndAfter(const Track& t, std::uint64_t position) const
{
    const auto at = std::lower_bound(t.chunkEnds.begin(), t.chunkEnds.end(), position);
    return at != t.chunkEnds.end() ? *at : bytesTakenIn(t);
}

} // namespace kova
