#include "mux/OutputStage.h"

#include "mux/MpegHeader.h"
#include "subtitles/SubtitlePacket.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace kova {

namespace {

// Comparisons of times in seconds allow for rounding.
constexpr double kTimeSlack = 1e-9;
// Extra time the video is read ahead of writing.
constexpr double kReadAhead = 0.5;
// Display times of subtitles are brought forward by this much.
constexpr double kSubtitleLead = 0.5;
// Holding buffer for cutting frame-based audio into frames.
constexpr std::size_t kHoldCapacity = 50000;
// Zero padding of short audio is written in chunks of at most this size.
constexpr std::size_t kPaddingChunk = 10000;
// A buffer handed over is kept as it is unless it is much larger than its
// chunk (a reader that sizes its buffer for the largest possible chunk):
// such a chunk is copied into a buffer of its own size instead.
constexpr std::size_t kOversizeSlack = 65536;
// Constant-rate chunks are begun with at most this much room.
constexpr std::size_t kInitialChunkRoom = 1u << 20;

using u128 = unsigned __int128;

} // namespace

// --- queue -------------------------------------------------------------------

OutputStage::Entry& OutputStage::EntryQueue::pushBack()
{
    if (count_ == slots_.size()) {
        std::vector<Entry> grown(slots_.empty() ? 16 : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(grown);
        head_ = 0;
    }
    Entry& e = slots_[(head_ + count_) % slots_.size()];
    ++count_;
    e.size = 0;
    e.key = true;
    e.protection = false;
    e.start = 0;
    e.duration = 0;
    return e;
}

void OutputStage::EntryQueue::popFront()
{
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

void OutputStage::EntryQueue::popBack() { --count_; }

// --- set-up ------------------------------------------------------------------

OutputStage::OutputStage() = default;
OutputStage::~OutputStage() = default;

OutputKind OutputStage::kind(int t) const { return track(t).kind; }

int OutputStage::addVideoTrack(const VideoStreamInfo& info, Duration frameDuration, double startOffset)
{
    Track t;
    t.kind = OutputKind::Video;
    t.video = info;
    t.period = frameDuration;
    t.periodSeconds = frameDuration.seconds();
    t.startOffset = startOffset;
    // The video counts its first period as written: the audio's preload
    // chunk comes first.
    t.periods = 1;
    t.started = true;
    tracks_.push_back(std::move(t));
    return trackCount() - 1;
}

int OutputStage::addAudioTrack(const AudioStreamInfo& info, const AudioTiming& timing, Duration period)
{
    Track t;
    t.kind = OutputKind::Audio;
    t.audio = info;
    t.period = period;
    t.periodSeconds = period.seconds();
    t.frameBased = timing.frameBased;
    if (t.frameBased) {
        t.frameDuration = timing.frameDuration;
        // Silence for joins is made in the stream's format; the frames
        // taken in give the header once there are any.
        const int layer = info.format.formatTag == 0x0055 ? 3 : info.format.formatTag == 0x0050 ? 2 : 0;
        t.haveFrameHeader = makeMpegHeader(layer, static_cast<int>(info.format.samplesPerSec),
                                           static_cast<int>(info.format.avgBytesPerSec / 125),
                                           info.format.channels, t.frameHeader);
        // A negative offset counts as none; the preload is at least a frame.
        t.startOffset = std::max(0.0, timing.startOffset);
        t.preload = std::max(timing.preloadTime, timing.frameDuration);
        t.target = t.periodSeconds;
    } else {
        t.byteRate = timing.byteRate;
        t.sampleBytes = std::max<std::uint32_t>(1, timing.sampleBytes);
        t.wholeChunks = timing.wholeChunks;
        t.startOffset = timing.startOffset;
        t.preload = timing.preloadTime;
        const u128 perPeriod = static_cast<u128>(timing.byteRate) * period.num;
        t.periodBase = static_cast<std::uint64_t>(perPeriod / period.den);
        t.periodRem = static_cast<std::uint64_t>(perPeriod % period.den);
        if (t.periodBase == 0) {
            // Less than a byte per period cannot be cut; the engine refuses
            // such rates, this only keeps the cutting finite.
            t.periodBase = 1;
            t.periodRem = 0;
        }
    }
    tracks_.push_back(std::move(t));
    return trackCount() - 1;
}

int OutputStage::addSubtitleTrack(const SubtitleStreamInfo& info)
{
    Track t;
    t.kind = OutputKind::Subtitle;
    t.subtitle = info;
    tracks_.push_back(std::move(t));
    return trackCount() - 1;
}

Result OutputStage::open(const OpenOptions& options)
{
    writer_ = AviWriter::create(options.path, options.append);
    if (!writer_) return KOVAMUX_OPEN_FAILURE;
    created_ = true;
    writer_->setReversedIds(options.reversedIds);
    if (!options.firstAttached.empty() && writer_->attachFirstFile(options.firstAttached) != 0)
        return KOVAMUX_OPEN_FAILURE;
    if (!options.secondAttached.empty() && writer_->attachSecondFile(options.secondAttached) != 0)
        return KOVAMUX_OPEN_FAILURE;

    hasVideo_ = false;
    for (Track& t : tracks_) {
        int stream = -1;
        int r = 1;
        switch (t.kind) {
        case OutputKind::Video:
            r = writer_->addVideoStream(t.video, stream);
            hasVideo_ = true;
            break;
        case OutputKind::Audio: r = writer_->addAudioStream(t.audio, stream); break;
        case OutputKind::Subtitle: r = writer_->addSubtitleStream(t.subtitle, stream); break;
        }
        if (r != 0) return KOVAMUX_MAXSTREAMS;
        t.stream = stream;
    }

    try {
        for (Track& t : tracks_) {
            if (t.kind != OutputKind::Audio || t.frameBased || t.startOffset <= 0) continue;
            // A positive offset: that much silence as one chunk of zero bytes
            // in front of the audio.
            const auto zeros = static_cast<std::uint64_t>(t.startOffset * static_cast<double>(t.byteRate));
            if (zeros == 0) continue;
            if (zeros > 0xFFFFFFF0u) return KOVAMUX_INVALIDFORMAT;
            Entry e;
            e.buf = takeSpare(static_cast<std::size_t>(zeros));
            std::memset(e.buf.data(), 0, static_cast<std::size_t>(zeros));
            e.size = static_cast<std::uint32_t>(zeros);
            e.duration = static_cast<double>(zeros) / static_cast<double>(t.byteRate);
            t.queuedBytes += zeros;
            queueEntry(t, e);
            t.zeroChunkQueued = true;
        }
    } catch (const std::bad_alloc&) {
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
}

int OutputStage::setMetadata(const std::uint8_t* data, std::size_t size)
{
    if (!writer_) return 1;
    return writer_->setMetadata(data, size);
}

// --- spare buffers -------------------------------------------------------------

std::vector<std::uint8_t> OutputStage::takeSpare(std::size_t minSize)
{
    std::size_t best = spare_.size();
    std::size_t largest = spare_.size();
    for (std::size_t i = 0; i < spare_.size(); ++i) {
        const std::size_t n = spare_[i].size();
        if (n >= minSize && (best == spare_.size() || n < spare_[best].size())) best = i;
        if (largest == spare_.size() || n > spare_[largest].size()) largest = i;
    }
    if (best == spare_.size()) best = largest;
    std::vector<std::uint8_t> out;
    if (best < spare_.size()) {
        out.swap(spare_[best]);
        if (best != spare_.size() - 1) spare_[best].swap(spare_.back());
        spare_.pop_back();
    }
    if (out.size() < minSize) out.resize(minSize);
    return out;
}

std::vector<std::uint8_t> OutputStage::takeLargestSpare()
{
    if (spare_.empty()) return {};
    std::size_t largest = 0;
    for (std::size_t i = 1; i < spare_.size(); ++i)
        if (spare_[i].size() > spare_[largest].size()) largest = i;
    std::vector<std::uint8_t> out;
    out.swap(spare_[largest]);
    if (largest != spare_.size() - 1) spare_[largest].swap(spare_.back());
    spare_.pop_back();
    return out;
}

void OutputStage::giveSpare(std::vector<std::uint8_t>&& buf)
{
    if (buf.empty()) return;
    spare_.push_back(std::move(buf));
    buf = std::vector<std::uint8_t>();
}

void OutputStage::adopt(ChunkData& chunk, Entry& e)
{
    const std::size_t n = chunk.size;
    if (chunk.data.size() <= 2 * n + kOversizeSlack) {
        e.buf.swap(chunk.data);
        giveSpare(std::move(chunk.data));   // whatever the entry held before
        chunk.data = takeLargestSpare();
    } else {
        copyInto(chunk.bytes(), n, e);
    }
    e.size = static_cast<std::uint32_t>(n);
}

void OutputStage::copyInto(const std::uint8_t* data, std::size_t size, Entry& e)
{
    giveSpare(std::move(e.buf));
    e.buf = takeSpare(size);
    if (size) std::memcpy(e.buf.data(), data, size);
    e.size = static_cast<std::uint32_t>(size);
}

// --- timing ----------------------------------------------------------------------

const OutputStage::Track* OutputStage::firstVideo() const
{
    for (const Track& t : tracks_)
        if (t.kind == OutputKind::Video) return &t;
    return nullptr;
}

OutputStage::Track* OutputStage::firstVideo()
{
    for (Track& t : tracks_)
        if (t.kind == OutputKind::Video) return &t;
    return nullptr;
}

double OutputStage::buffered(const Track& t) const
{
    switch (t.kind) {
    case OutputKind::Video: return static_cast<double>(t.queuedFrames) * t.periodSeconds;
    case OutputKind::Audio:
        if (t.frameBased) return static_cast<double>(t.queue.size()) * t.frameDuration;
        return static_cast<double>(t.queuedBytes) / static_cast<double>(t.byteRate);
    case OutputKind::Subtitle: return t.queuedDuration;
    }
    return 0;
}

double OutputStage::written(const Track& t) const
{
    switch (t.kind) {
    case OutputKind::Video: return static_cast<double>(t.writtenFrames) * t.periodSeconds;
    case OutputKind::Audio:
        if (t.frameBased) return static_cast<double>(t.writtenFrames) * t.frameDuration;
        return static_cast<double>(t.writtenBytes) / static_cast<double>(t.byteRate);
    case OutputKind::Subtitle: return 0;
    }
    return 0;
}

double OutputStage::bufferedTime(int t) const { return buffered(track(t)); }
double OutputStage::writtenTime(int t) const { return written(track(t)); }
int OutputStage::periodsWritten(int t) const { return track(t).periods; }
bool OutputStage::started(int t) const { return track(t).started; }
bool OutputStage::finished(int t) const { return track(t).finished; }
bool OutputStage::atBoundary(int t) const { return track(t).atBoundary; }

// Whether a track holds one period to write.
bool OutputStage::holdsPeriod(const Track& t) const
{
    switch (t.kind) {
    case OutputKind::Video: return t.queuedFrames > 0;
    case OutputKind::Audio:
        if (t.frameBased) return !t.queue.empty() && buffered(t) + kTimeSlack >= t.periodSeconds;
        return !t.queue.empty();   // every queued chunk is one period
    case OutputKind::Subtitle: return false;
    }
    return false;
}

// --- choosing the track to read ----------------------------------------------------

int OutputStage::chooseNext() const
{
    const Track* video = firstVideo();
    int choice = -1;
    for (int i = 0; i < trackCount(); ++i) {
        const Track& t = track(i);
        if (t.finished || t.atBoundary) continue;
        bool fits = false;
        switch (t.kind) {
        case OutputKind::Audio:
            if (!t.started) return i;
            if (video) {
                if (buffered(t) <= t.periodSeconds + kTimeSlack &&
                    buffered(*video) > t.periodSeconds + kReadAhead + kTimeSlack)
                    fits = true;
                else if (video->finished || video->atBoundary)
                    fits = buffered(t) <= t.periodSeconds + kTimeSlack;
                else
                    // Audio that starts early is read ahead of the video, by
                    // no more than its offset.
                    fits = t.startOffset < 0 && buffered(t) <= t.periodSeconds - t.startOffset + kTimeSlack;
            } else {
                fits = buffered(t) <= t.periodSeconds + kTimeSlack;
            }
            break;
        case OutputKind::Video: fits = buffered(t) <= t.periodSeconds + kReadAhead + kTimeSlack; break;
        case OutputKind::Subtitle: fits = t.queue.empty(); break;
        }
        if (fits) choice = i;
    }
    return choice;
}

// --- taking chunks in ------------------------------------------------------------------

void OutputStage::queueEntry(Track& t, Entry& e)
{
    Entry& slot = t.queue.pushBack();
    slot.buf.swap(e.buf);
    slot.size = e.size;
    slot.key = e.key;
    slot.protection = e.protection;
    slot.start = e.start;
    slot.duration = e.duration;
    giveSpare(std::move(e.buf));
}

Result OutputStage::push(int index, ChunkData& chunk, bool keyFrame, bool protection)
{
    if (failed_ || !writer_ || index < 0 || index >= trackCount()) return KOVAMUX_DISKSPACE;
    Track& t = track(index);
    if (t.finished) return KOVAMUX_SUCCESS;   // audio cut at the end of the video
    if (chunk.size > chunk.data.size() || chunk.size > 0xFFFFFFF0u) return KOVAMUX_DISKSPACE;
    try {
        switch (t.kind) {
        case OutputKind::Video: {
            Entry e;
            adopt(chunk, e);
            e.key = keyFrame;
            e.protection = protection;
            e.duration = protection ? 0 : t.periodSeconds;
            queueEntry(t, e);
            if (!protection) ++t.queuedFrames;
            break;
        }
        case OutputKind::Audio:
            if (t.frameBased) {
                pushFrameBased(t, chunk, keyFrame);
            } else {
                std::size_t size = chunk.size;
                const Track* video = firstVideo();
                if (video && video->atBoundary) {
                    // The video's part has ended: bytes past its end are cut.
                    const std::uint64_t end = partEndBytes(t);
                    const std::uint64_t in = bytesTakenIn(t);
                    if (t.partCut || in + size > end) {
                        size = t.wholeChunks || in >= end ? 0 : static_cast<std::size_t>(end - in);
                        t.partCut = true;
                    }
                }
                pushConstantRate(t, chunk.bytes(), size);
                if (partsFollow_ && t.wholeChunks) noteChunkEnd(t);
            }
            break;
        case OutputKind::Subtitle: {
            Entry e;
            adopt(chunk, e);
            e.key = keyFrame;
            double start = 0;
            double end = 0;
            const std::size_t textLength = std::min<std::size_t>(e.size, kSubtitleTimeTextLength);
            parseSubtitleTimestamp(std::string_view(reinterpret_cast<const char*>(e.buf.data()), textLength), start,
                                   end);
            e.start = std::max(0.0, start - kSubtitleLead);
            e.duration = std::max(0.0, end - start);
            t.queuedDuration += e.duration;
            queueEntry(t, e);
            if (!hasVideo_) {
                // Without a video there is nothing to wait for.
                while (!t.queue.empty())
                    if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
            }
            break;
        }
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
}

std::uint32_t OutputStage::nextPeriodBytes(Track& t)
{
    std::uint64_t bytes = t.periodBase;
    t.accumulated += t.periodRem;
    if (t.accumulated >= t.period.den) {
        t.accumulated -= t.period.den;
        ++bytes;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFF0u));
}

// Constant-rate audio: the bytes are re-cut into one chunk covering the
// preload time, then chunks of one period each.
void OutputStage::pushConstantRate(Track& t, const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    while (pos < size) {
        if (!t.pendingOpen) {
            std::uint64_t target = 0;
            if (!t.firstCut) {
                t.firstCut = true;
                target = static_cast<std::uint64_t>(t.preload * static_cast<double>(t.byteRate));
                target = std::min<std::uint64_t>(target, 0xFFFFFFF0u);
            }
            if (target == 0) target = nextPeriodBytes(t);
            t.pendingTarget = static_cast<std::uint32_t>(target);
            giveSpare(std::move(t.pending.buf));
            t.pending.buf = takeSpare(std::min<std::size_t>(t.pendingTarget, kInitialChunkRoom));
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

void OutputStage::queueFrame(Track& t, const std::uint8_t* data, std::size_t size)
{
    if (!frameFitsSegment(t)) return;
    Entry e;
    copyInto(data, size, e);
    e.start = t.cutTime;
    e.duration = t.frameDuration;
    t.cutTime += t.frameDuration;
    queueEntry(t, e);
}

// Frame-based MPEG audio: one frame per chunk. With a video track, chunks
// that are not exactly one frame are gathered in the holding buffer and cut
// along the frame headers.
void OutputStage::pushFrameBased(Track& t, ChunkData& chunk, bool)
{
    const std::size_t size = chunk.size;
    bool whole = !hasVideo_;
    if (!whole && t.holdBegin == t.holdEnd) {
        MpegFrameHeader h;
        whole = parseMpegHeader(chunk.bytes(), size, h) && static_cast<std::size_t>(h.frameLength) == size;
    }
    if (whole) {
        if (!frameFitsSegment(t)) return;
        if (hasVideo_) noteFrameHeader(t, chunk.bytes());
        Entry e;
        adopt(chunk, e);
        e.start = t.cutTime;
        e.duration = t.frameDuration;
        t.cutTime += t.frameDuration;
        queueEntry(t, e);
        return;
    }
    if (t.hold.size() < kHoldCapacity) t.hold.resize(kHoldCapacity);
    // A chunk larger than the room left is taken in pieces, so no byte is
    // lost; each piece counts as an incoming chunk of its own.
    std::size_t pos = 0;
    while (pos < size) {
        if (t.holdBegin > 0) {
            const std::size_t held = t.holdEnd - t.holdBegin;
            std::memmove(t.hold.data(), t.hold.data() + t.holdBegin, held);
            t.holdBegin = 0;
            t.holdEnd = held;
        }
        const std::size_t n = std::min(size - pos, kHoldCapacity - t.holdEnd);
        std::memcpy(t.hold.data() + t.holdEnd, chunk.bytes() + pos, n);
        t.holdEnd += n;
        pos += n;
        cutFrames(t, n);
    }
}

void OutputStage::cutFrames(Track& t, std::size_t incoming)
{
    while (t.holdEnd > t.holdBegin) {
        const std::size_t held = t.holdEnd - t.holdBegin;
        const std::uint8_t* front = t.hold.data() + t.holdBegin;
        MpegFrameHeader h;
        if (parseMpegHeader(front, held, h) && h.frameLength >= 4) {
            const auto length = static_cast<std::size_t>(h.frameLength);
            if (length > held) break;   // wait for the rest of the frame
            noteFrameHeader(t, front);
            queueFrame(t, front, length);
            t.holdBegin += length;
            continue;
        }
        // No frame starts here: pass on as many bytes as came in.
        const std::size_t n = std::min(incoming, held);
        if (n == 0) break;
        queueFrame(t, front, n);
        t.holdBegin += n;
        break;
    }
    if (t.holdBegin == t.holdEnd) t.holdBegin = t.holdEnd = 0;
}

void OutputStage::finishTrack(int index)
{
    Track& t = track(index);
    if (t.finished) return;
    t.finished = true;
    t.atBoundary = false;
    if (t.kind != OutputKind::Audio) return;
    try {
        if (!t.frameBased && t.pendingOpen) {
            if (t.pending.size > 0)
                closePending(t);   // the last chunk may be shorter
            else
                t.pendingOpen = false;
        }
        if (t.frameBased && t.holdEnd > t.holdBegin) {
            // The bytes of an incomplete last frame are kept as a chunk.
            queueFrame(t, t.hold.data() + t.holdBegin, t.holdEnd - t.holdBegin);
            t.holdBegin = t.holdEnd = 0;
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
}

// --- joins ---------------------------------------------------------------------------

void OutputStage::holdAtBoundary(int index)
{
    Track& t = track(index);
    if (t.finished) return;
    t.atBoundary = true;
    if (t.kind == OutputKind::Video && &t == firstVideo()) {
        // The video's end is known: audio taken in past it is cut now, so
        // that what is queued can be written.
        for (Track& a : tracks_)
            if (a.kind == OutputKind::Audio && !a.finished) trimToVideo(a);
        return;
    }
    if (t.kind == OutputKind::Audio && t.frameBased && t.holdEnd > t.holdBegin) {
        // The bytes of an incomplete last frame of the part are kept as a
        // chunk, as at the end of the title; the next part starts afresh.
        try {
            queueFrame(t, t.hold.data() + t.holdBegin, t.holdEnd - t.holdBegin);
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
        t.holdBegin = t.holdEnd = 0;
    }
}

void OutputStage::crossBoundary()
{
    try {
        for (Track& t : tracks_) {
            if (t.kind != OutputKind::Audio || t.finished) continue;
            trimToVideo(t);
            padToVideo(t);
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
    for (Track& t : tracks_) {
        t.atBoundary = false;
        t.partCut = false;
        t.chunkEnds.clear();
        if (t.kind == OutputKind::Audio && !t.frameBased && t.wholeChunks) noteChunkEnd(t);
    }
}

// Whether a frame of frame-based audio taken in now still starts before the
// end of the video's part. Once the video has reached a join, the frames that
// would leave the audio one frame or more past it are cut.
bool OutputStage::frameFitsSegment(const Track& t) const
{
    const Track* video = firstVideo();
    if (!video || !video->atBoundary) return true;
    return t.cutTime + kTimeSlack < written(*video) + buffered(*video);
}

void OutputStage::noteFrameHeader(Track& t, const std::uint8_t* frame)
{
    std::memcpy(t.frameHeader, frame, sizeof t.frameHeader);
    t.haveFrameHeader = true;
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

// Silence up to the video taken in so far: zero bytes for constant-rate
// audio, silent frames of the track's own format for frame-based audio
// while it lacks one frame or more.
void OutputStage::padToVideo(Track& t)
{
    const Track* video = firstVideo();
    if (!video || t.finished) return;
    if (!t.frameBased) {
        static const std::uint8_t kZeros[kPaddingChunk] = {};
        const std::uint64_t end = partEndBytes(t);
        for (std::uint64_t in = bytesTakenIn(t); in < end;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - in, kPaddingChunk));
            pushConstantRate(t, kZeros, n);
            in += n;
        }
        return;
    }
    if (!t.haveFrameHeader || t.frameDuration <= 0) return;
    const double end = written(*video) + buffered(*video);
    if (end - t.cutTime + kTimeSlack < t.frameDuration) return;
    const std::vector<std::uint8_t> silent = silentMpegFrame(t.frameHeader);
    if (silent.empty()) return;
    while (end - t.cutTime + kTimeSlack >= t.frameDuration) queueFrame(t, silent.data(), silent.size());
}

// Audio taken in past the end of the video before the video reached the
// join (audio read ahead) is cut as far as it has not been written.
void OutputStage::trimToVideo(Track& t)
{
    const Track* video = firstVideo();
    if (!video) return;
    if (t.frameBased) {
        const double end = written(*video) + buffered(*video);
        while (!t.queue.empty() && t.cutTime - end + kTimeSlack >= t.frameDuration) {
            giveSpare(std::move(t.queue.back().buf));
            t.queue.popBack();
            t.cutTime -= t.frameDuration;
        }
        return;
    }
    std::uint64_t end = partEndBytes(t);
    const std::uint64_t in = bytesTakenIn(t);
    if (in <= end) return;
    if (t.wholeChunks) {
        // Back to the end of the last chunk that fits; zero bytes follow.
        const auto after = std::upper_bound(t.chunkEnds.begin(), t.chunkEnds.end(), end);
        end = after == t.chunkEnds.begin() ? t.writtenBytes : std::max(*(after - 1), t.writtenBytes);
    }
    std::uint64_t excess = in - end;
    if (t.pendingOpen) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(excess, t.pending.size));
        t.pending.size -= n;
        excess -= n;
    }
    // The chunk covering the preload stays whole until it is written.
    while (excess > 0 && t.started && !t.queue.empty()) {
        Entry& last = t.queue.back();
        if (last.size <= excess) {
            excess -= last.size;
            t.queuedBytes -= last.size;
            giveSpare(std::move(last.buf));
            t.queue.popBack();
        } else {
            last.size -= static_cast<std::uint32_t>(excess);
            last.duration = static_cast<double>(last.size) / static_cast<double>(t.byteRate);
            t.queuedBytes -= excess;
            excess = 0;
        }
    }
}

// Whether the next period of an audio track ends within the video read so
// far (for frame-based audio: its last frame starts before the video's end).
bool OutputStage::periodWithinVideo(const Track& t) const
{
    const Track* video = firstVideo();
    if (t.kind != OutputKind::Audio || !video || video->finished || t.queue.empty()) return true;
    if (!t.frameBased) return t.writtenBytes + t.queue.front().size <= videoEndBytes(t);
    if (t.frameDuration <= 0) return true;
    double covered = 0;
    while (covered + kTimeSlack < t.target) covered += t.frameDuration;
    return written(t) + covered - t.frameDuration + kTimeSlack < written(*video) + buffered(*video);
}

// Audio waiting at a join while the video goes on is kept level with it.
void OutputStage::padWaitingAudio()
{
    for (Track& t : tracks_)
        if (t.kind == OutputKind::Audio && t.atBoundary) padToVideo(t);
}

// --- writing -----------------------------------------------------------------------

Result OutputStage::writeEntry(Track& t, Entry& e)
{
    unsigned flags = 0;
    if (e.key) flags |= kWriteKeyFrame;
    if (e.protection) flags |= kWriteProtection;
    const int r = writer_->writeChunk(t.stream, flags, e.buf.data(), e.size);
    giveSpare(std::move(e.buf));
    if (r != 0) {
        failed_ = true;
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
}

// Writes the front entry of a queue and keeps the counters.
Result OutputStage::writeFront(Track& t)
{
    Entry& e = t.queue.front();
    const std::uint32_t size = e.size;
    const bool frame = !e.protection;
    const double duration = e.duration;
    Result r = writeEntry(t, e);
    t.queue.popFront();
    switch (t.kind) {
    case OutputKind::Video:
        if (frame) {
            --t.queuedFrames;
            ++t.writtenFrames;
        }
        break;
    case OutputKind::Audio:
        if (t.frameBased) {
            ++t.writtenFrames;
        } else {
            t.queuedBytes -= size;
            t.writtenBytes += size;
        }
        break;
    case OutputKind::Subtitle:
        t.queuedDuration = t.queue.empty() ? 0 : std::max(0.0, t.queuedDuration - duration);
        break;
    }
    return r;
}

void OutputStage::dropQueue(Track& t)
{
    while (!t.queue.empty()) {
        giveSpare(std::move(t.queue.front().buf));
        t.queue.popFront();
    }
    t.queuedBytes = 0;
    t.queuedDuration = 0;
    if (t.pendingOpen) {
        giveSpare(std::move(t.pending.buf));
        t.pendingOpen = false;
    }
    t.holdBegin = t.holdEnd = 0;
}

// The end of the video: written plus buffered time of the video tracks
// (only the finished ones when finishedOnly), the track with the latest end
// in endTrack. False when there is no such track.
bool OutputStage::videoEnd(bool finishedOnly, const Track*& endTrack) const
{
    endTrack = nullptr;
    double best = -1;
    for (const Track& t : tracks_) {
        if (t.kind != OutputKind::Video || (finishedOnly && !t.finished)) continue;
        const double end = written(t) + buffered(t);
        if (end > best) {
            best = end;
            endTrack = &t;
        }
    }
    return endTrack != nullptr;
}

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

Result OutputStage::writeConstantRateChunk(Track& t, bool& cut)
{
    cut = false;
    if (chunkPassesVideoEnd(t, t.queue.front().size)) {
        // The audio is cut where the video ends.
        t.finished = true;
        dropQueue(t);
        cut = true;
        return KOVAMUX_SUCCESS;
    }
    return writeFront(t);
}

Result OutputStage::writeFirstPeriod(Track& t)
{
    t.started = true;
    t.periods = 1;
    if (t.frameBased) {
        double covered = 0;
        while (!t.queue.empty() && covered + kTimeSlack < t.preload) {
            covered += t.queue.front().duration;
            if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
        }
        return KOVAMUX_SUCCESS;
    }
    // The zero bytes of an offset, then the chunk covering the preload time.
    const int count = t.zeroChunkQueued ? 2 : 1;
    t.zeroChunkQueued = false;
    for (int i = 0; i < count && !t.queue.empty(); ++i) {
        bool cut = false;
        if (Result r = writeConstantRateChunk(t, cut); r != KOVAMUX_SUCCESS) return r;
        if (cut) break;
    }
    return KOVAMUX_SUCCESS;
}

Result OutputStage::writeDueSubtitles(double videoTime)
{
    for (Track& s : tracks_) {
        if (s.kind != OutputKind::Subtitle) continue;
        while (!s.queue.empty() && s.queue.front().start <= videoTime + kTimeSlack)
            if (Result r = writeFront(s); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

// One video frame with the protection chunks that follow it in the input.
Result OutputStage::writeVideoPeriod(Track& t)
{
    while (!t.queue.empty() && t.queue.front().protection)
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    if (!t.queue.empty())
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    while (!t.queue.empty() && t.queue.front().protection)
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    return writeDueSubtitles(written(t));
}

Result OutputStage::writePeriod(Track& t)
{
    if (t.kind == OutputKind::Video) return writeVideoPeriod(t);
    if (!t.frameBased) {
        bool cut = false;
        return writeConstantRateChunk(t, cut);
    }
    // Whole frames until they last at least this period's target; the drift
    // against the period decides the next target.
    const Track* video = firstVideo();
    const double target = video ? t.target : t.periodSeconds;
    double covered = 0;
    while (!t.queue.empty() && covered + kTimeSlack < target) {
        covered += t.queue.front().duration;
        if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) return r;
    }
    if (video) {
        const double frame = video->periodSeconds;
        t.drift += covered - t.periodSeconds;
        t.target = t.drift > frame ? t.periodSeconds - frame / 2 : t.periodSeconds;
    }
    return KOVAMUX_SUCCESS;
}

// The track to write next: the one with the fewest periods written.
int OutputStage::selectByPeriods() const
{
    int fewest = -1;
    int last = -1;
    int minPeriods = 0;
    for (int i = 0; i < trackCount(); ++i) {
        const Track& t = track(i);
        if (t.kind == OutputKind::Subtitle) continue;
        if (t.finished && !(t.kind == OutputKind::Audio && !t.frameBased)) continue;
        // A track waiting at a join takes part only with what it still holds.
        if (t.atBoundary && !holdsPeriod(t)) continue;
        if (partsFollow_ && !t.finished && !periodWithinVideo(t)) continue;
        if (fewest < 0 || t.periods < minPeriods) {
            fewest = i;
            minPeriods = t.periods;
        }
        last = i;
    }
    if (last >= 0 && track(last).periods == minPeriods) return last;
    return fewest;
}

Result OutputStage::writeReady()
{
    if (failed_ || !writer_) return KOVAMUX_DISKSPACE;
    for (;;) {
        try {
            padWaitingAudio();
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return KOVAMUX_DISKSPACE;
        }
        // The first audio track that has not started holds everything back
        // until its preload is buffered.
        Track* waiting = nullptr;
        for (Track& t : tracks_) {
            if (t.kind == OutputKind::Audio && !t.started) {
                waiting = &t;
                break;
            }
        }
        if (waiting) {
            const bool ready = waiting->finished || (waiting->frameBased
                                                         ? buffered(*waiting) + kTimeSlack >= waiting->preload
                                                         : waiting->firstQueued);
            if (!ready) return KOVAMUX_SUCCESS;
            if (Result r = writeFirstPeriod(*waiting); r != KOVAMUX_SUCCESS) return r;
            continue;
        }

        const int selected = selectByPeriods();
        if (selected < 0) return KOVAMUX_SUCCESS;
        Track& t = track(selected);
        if (holdsPeriod(t)) {
            if (Result r = writePeriod(t); r != KOVAMUX_SUCCESS) return r;
            ++t.periods;
            continue;
        }
        const Track* video = firstVideo();
        if (t.kind == OutputKind::Audio && t.finished && video &&
            buffered(*video) > video->periodSeconds + kReadAhead + kTimeSlack) {
            // A finished audio track that holds less than a period: the rest
            // goes out as one period.
            const bool any = !t.queue.empty();
            while (!t.queue.empty()) {
                bool cut = false;
                if (Result r = writeConstantRateChunk(t, cut); r != KOVAMUX_SUCCESS) return r;
            }
            ++t.periods;
            if (any) continue;
            bool others = false;
            for (const Track& o : tracks_)
                if (o.kind != OutputKind::Subtitle && !o.finished) others = true;
            if (others) continue;
        }
        return KOVAMUX_SUCCESS;
    }
}

Result OutputStage::writeNow(int index, const ChunkData& chunk, bool keyFrame)
{
    if (failed_ || !writer_) return KOVAMUX_DISKSPACE;
    const int r = writer_->writeChunk(track(index).stream, keyFrame ? kWriteKeyFrame : 0u, chunk.bytes(),
                                      static_cast<std::uint32_t>(chunk.size));
    if (r != 0) {
        failed_ = true;
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
}

Result OutputStage::flush()
{
    if (failed_ || !writer_) return KOVAMUX_DISKSPACE;
    for (int i = 0; i < trackCount(); ++i) finishTrack(i);
    if (failed_) return KOVAMUX_DISKSPACE;

    // Audio that never started begins with its preload chunk.
    for (Track& t : tracks_)
        if (t.kind == OutputKind::Audio && !t.started)
            if (Result r = writeFirstPeriod(t); r != KOVAMUX_SUCCESS) return r;

    // Everything but the video.
    for (Track& t : tracks_) {
        if (t.kind == OutputKind::Video) continue;
        while (!t.queue.empty()) {
            if (t.kind == OutputKind::Audio && !t.frameBased) {
                bool cut = false;
                if (Result r = writeConstantRateChunk(t, cut); r != KOVAMUX_SUCCESS) return r;
            } else if (Result r = writeFront(t); r != KOVAMUX_SUCCESS) {
                return r;
            }
        }
    }

    // Constant-rate audio that ends before the video: zero bytes up to its end.
    static const std::uint8_t kZeros[kPaddingChunk] = {};
    for (Track& t : tracks_) {
        if (t.kind != OutputKind::Audio || t.frameBased) continue;
        const std::uint64_t end = videoEndBytes(t);
        while (t.writtenBytes < end) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - t.writtenBytes, kPaddingChunk));
            if (writer_->writeChunk(t.stream, kWriteKeyFrame, kZeros, n) != 0) {
                failed_ = true;
                return KOVAMUX_DISKSPACE;
            }
            t.writtenBytes += n;
        }
    }

    // The rest of the video, each frame with its protection chunks.
    for (Track& t : tracks_) {
        if (t.kind != OutputKind::Video) continue;
        while (!t.queue.empty())
            if (Result r = writeVideoPeriod(t); r != KOVAMUX_SUCCESS) return r;
    }
    return KOVAMUX_SUCCESS;
}

Result OutputStage::close()
{
    if (!writer_) return KOVAMUX_DISKSPACE;
    const int r = writer_->close();
    writer_.reset();
    return r == 0 && !failed_ ? KOVAMUX_SUCCESS : KOVAMUX_DISKSPACE;
}

void OutputStage::abandon()
{
    if (writer_) writer_->close();
    writer_.reset();
}

} // namespace kova
