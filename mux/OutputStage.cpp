#include "mux/OutputStage.h"

#include "mux/MpegHeader.h"

#include <algorithm>
#include <new>

namespace kova {

namespace {

using u128 = unsigned __int128;

} // namespace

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
        // A negative offset counts as none; a positive one is the whole
        // silent frames nearest to it. The preload is at least a frame.
        t.startOffset = std::max(0.0, timing.startOffset);
        t.offsetFrames = offsetFrameCount(timing);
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
        for (Track& t : tracks_)
            if (Result r = queueOffsetSilence(t); r != KOVAMUX_SUCCESS) return r;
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

// --- tracks --------------------------------------------------------------------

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

double OutputStage::bufferedTime(int t) const { return track(t).buffered(); }
double OutputStage::writtenTime(int t) const { return track(t).written(); }
int OutputStage::periodsWritten(int t) const { return track(t).periods; }
bool OutputStage::started(int t) const { return track(t).started; }
bool OutputStage::finished(int t) const { return track(t).finished; }
bool OutputStage::atBoundary(int t) const { return track(t).atBoundary; }

// The end of the video: written plus buffered time of the video tracks
// (only the finished ones when finishedOnly), the track with the latest end
// in endTrack. False when there is no such track.
bool OutputStage::videoEnd(bool finishedOnly, const Track*& endTrack) const
{
    endTrack = nullptr;
    double best = -1;
    for (const Track& t : tracks_) {
        if (t.kind != OutputKind::Video || (finishedOnly && !t.finished)) continue;
        const double end = t.written() + t.buffered();
        if (end > best) {
            best = end;
            endTrack = &t;
        }
    }
    return endTrack != nullptr;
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
                if (t.buffered() <= t.periodSeconds + kTimeSlack &&
                    video->buffered() > t.periodSeconds + kReadAhead + kTimeSlack)
                    fits = true;
                else if (video->finished || video->atBoundary)
                    fits = t.buffered() <= t.periodSeconds + kTimeSlack;
                else
                    // Audio that starts early is read ahead of the video, by
                    // no more than its offset.
                    fits = t.startOffset < 0 && t.buffered() <= t.periodSeconds - t.startOffset + kTimeSlack;
            } else {
                fits = t.buffered() <= t.periodSeconds + kTimeSlack;
            }
            break;
        case OutputKind::Video: fits = t.buffered() <= t.periodSeconds + kReadAhead + kTimeSlack; break;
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
    slot.shared = std::move(e.shared);
    slot.size = e.size;
    slot.key = e.key;
    slot.protection = e.protection;
    slot.start = e.start;
    slot.duration = e.duration;
    pool_.give(std::move(e.buf));
}

Result OutputStage::push(int index, ChunkData& chunk, bool keyFrame, bool protection)
{
    if (failed_ || !writer_ || index < 0 || index >= trackCount()) return KOVAMUX_DISKSPACE;
    Track& t = track(index);
    if (t.finished) return KOVAMUX_SUCCESS;   // audio cut at the end of the video
    if ((!chunk.shared && chunk.size > chunk.data.size()) || chunk.size > 0xFFFFFFF0u) return KOVAMUX_DISKSPACE;
    try {
        switch (t.kind) {
        case OutputKind::Video: {
            Entry e;
            pool_.adopt(chunk, e);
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
                pushConstantRateChunk(t, chunk);
            }
            break;
        case OutputKind::Subtitle: return pushSubtitle(t, chunk, keyFrame);
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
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

// --- writing outside the interleaving, closing --------------------------------------

Result OutputStage::writeNow(int index, const ChunkData& chunk, bool keyFrame)
{
    if (failed_ || !writer_) return KOVAMUX_DISKSPACE;
    const int r = writer_->writeChunk(track(index).stream, keyFrame ? kWriteKeyFrame : 0u, chunk.bytes(),
                                      static_cast<std::uint32_t>(chunk.size), chunk.shared.owner);
    if (r != 0) {
        failed_ = true;
        return KOVAMUX_DISKSPACE;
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
