/*
 * Holds the output tracks of a title and passes their chunks towards one AVI writer. Tracks are
 * added first; open() then creates the writer and gives each track its stream, after which
 * chooseNext() names a track to read and push() hands it the chunk. At a join, tracks are held at
 * the boundary until crossBoundary() starts the next part. The tracks share context_, which
 * carries the writer, the video tracks and a failure flag; once that flag is set, push() and
 * writeNow() refuse work and close() reports failure.
 */
#include "mux/OutputStage.h"

#include "mux/SubtitleTrack.h"
#include "mux/VideoTrack.h"

#include <new>

namespace kova {

// --- set-up ------------------------------------------------------------------

OutputStage::OutputStage() = default;
OutputStage::~OutputStage() = default;

OutputKind OutputStage::kind(int t) const { return track(t).kind(); }

// Takes ownership and returns the track's index. The typed pointers in context_.videos and
// subtitles_ do not own; they stay valid when tracks_ grows because the track objects themselves
// do not move. The casts rely on kind() telling the true class, and have to come before t is moved
// from.
int OutputStage::add(std::unique_ptr<OutputTrack> t)
{
    if (t->kind() == OutputKind::Video) context_.videos.push_back(static_cast<const VideoTrack*>(t.get()));
    if (t->kind() == OutputKind::Subtitle) subtitles_.push_back(static_cast<SubtitleTrack*>(t.get()));
    tracks_.push_back(std::move(t));
    return trackCount() - 1;
}

// The track gets context_ while it has no writer yet; open() fills that in later.
int OutputStage::addVideoTrack(const VideoStreamInfo& info, Duration frameDuration, double startOffset)
{
    return add(std::make_unique<VideoTrack>(context_, info, frameDuration, startOffset));
}

int OutputStage::addAudioTrack(const AudioStreamInfo& info, const AudioTiming& timing, Duration period)
{
    return add(makeAudioTrack(info, timing, period, context_));
}

int OutputStage::addSubtitleTrack(const SubtitleStreamInfo& info)
{
    return add(std::make_unique<SubtitleTrack>(context_, info));
}

int OutputStage::addTrack(const OutputTrackPlan& plan) { return add(makeOutputTrack(plan, context_)); }

// Null for a track of another kind, which makes dropLateCues() do nothing and lateCues() return 0
// for it.
SubtitleTrack* OutputStage::subtitleTrack(int i) const
{
    const OutputTrack& t = track(i);
    return t.kind() == OutputKind::Subtitle ? static_cast<SubtitleTrack*>(tracks_[static_cast<std::size_t>(i)].get())
                                            : nullptr;
}

void OutputStage::dropLateCues(int t)
{
    if (SubtitleTrack* s = subtitleTrack(t)) s->dropLateCues();
}

int OutputStage::lateCues(int t) const
{
    const SubtitleTrack* s = subtitleTrack(t);
    return s ? s->lateCues() : 0;
}

Result OutputStage::open(const OpenOptions& options)
{
    context_.writer = AviWriter::create(options.path, options.append);
    AviWriter* writer = context_.writer.get();
    if (!writer) return KOVAMUX_OPEN_FAILURE;
    // Set as soon as the writer exists, so it stays true when a later step of open() fails.
    created_ = true;
    writer->setReversedIds(options.reversedIds);
    if (!options.firstAttached.empty() && writer->attachFirstFile(options.firstAttached) != 0)
        return KOVAMUX_OPEN_FAILURE;
    if (!options.secondAttached.empty() && writer->attachSecondFile(options.secondAttached) != 0)
        return KOVAMUX_OPEN_FAILURE;

    // Settled before the tracks are given streams and opened, so that they find it in the shared
    // context.
    context_.hasVideo = !context_.videos.empty();
    // Two passes: all streams are added to the writer, in track order, before the first track is
    // opened. A failure in either pass leaves the writer in place for close() or abandon() to end.
    for (auto& t : tracks_)
        if (t->addStream(*writer) != 0) return KOVAMUX_MAXSTREAMS;

    try {
        for (auto& t : tracks_)
            if (Result r = t->open(); r != KOVAMUX_SUCCESS) return r;
    } catch (const std::bad_alloc&) {
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
}

int OutputStage::setMetadata(const std::uint8_t* data, std::size_t size)
{
    if (!context_.writer) return 1;
    return context_.writer->setMetadata(data, size);
}

// --- tracks --------------------------------------------------------------------

double OutputStage::bufferedTime(int t) const { return track(t).buffered(); }
double OutputStage::writtenTime(int t) const { return track(t).written(); }
int OutputStage::periodsWritten(int t) const { return track(t).periods(); }
bool OutputStage::started(int t) const { return track(t).started(); }
bool OutputStage::finished(int t) const { return track(t).finished(); }
bool OutputStage::atBoundary(int t) const { return track(t).atBoundary(); }

// --- choosing the track to read ----------------------------------------------------

// The last track with room for a chunk, unless one must be read first.
int OutputStage::chooseNext() const
{
    int choice = -1;
    // With tracks 0 and 2 wanting a chunk the choice is 2, but if track 1 must be read first, 1 is
    // returned at once. The result is -1 when no track can take a chunk, for example when all are
    // finished or waiting at a join.
    for (int i = 0; i < trackCount(); ++i) {
        const OutputTrack& t = track(i);
        if (t.finished() || t.atBoundary()) continue;
        if (t.readsFirst()) return i;
        if (t.wantsChunk()) choice = i;
    }
    return choice;
}

// --- taking chunks in ------------------------------------------------------------------

Result OutputStage::push(int index, ChunkData& chunk, bool keyFrame, bool protection)
{
    if (context_.failed || !context_.writer || index < 0 || index >= trackCount()) return KOVAMUX_DISKSPACE;
    OutputTrack& t = track(index);
    if (t.finished()) return KOVAMUX_SUCCESS; // audio cut at the end of the video
    // An unshared chunk cannot claim more bytes than its data holds. The upper limit keeps the
    // size within the 32 bits used for writing.
    if ((!chunk.shared && chunk.size > chunk.data.size()) || chunk.size > 0xFFFFFFF0u) return KOVAMUX_DISKSPACE;
    try {
        return t.take(chunk, keyFrame, protection);
    } catch (const std::bad_alloc&) {
        // The chunk may be only partly taken in, so the failure is kept in the context rather than
        // just returned.
        context_.failed = true;
        return KOVAMUX_DISKSPACE;
    }
}

void OutputStage::finishTrack(int index) { track(index).finish(); }

// --- joins ---------------------------------------------------------------------------

void OutputStage::holdAtBoundary(int index)
{
    OutputTrack& t = track(index);
    if (t.finished()) return;
    t.holdAtBoundary();
    // Only the first video track fixes where the part ends; any other track is simply held.
    if (&t == context_.firstVideo()) {
        // The video's end is known: audio taken in past it is cut now, so
        // that what is queued can be written.
        for (auto& a : tracks_)
            if (!a->finished()) a->trimToVideo();
    }
}

// Trimming comes before padding, so audio past the video's end is cut back before any shortfall is
// filled.
void OutputStage::crossBoundary()
{
    try {
        for (auto& t : tracks_) {
            if (t->finished()) continue;
            t->trimToVideo();
            t->padToVideo();
        }
    } catch (const std::bad_alloc&) {
        context_.failed = true;
    }
    // Done for finished tracks as well, and also after an allocation failure, which this function
    // can report only through context_.failed.
    for (auto& t : tracks_) t->beginNextPart();
}

// Audio waiting at a join while the video goes on is kept level with it.
void OutputStage::padWaitingAudio()
{
    for (auto& t : tracks_)
        if (t->atBoundary()) t->padToVideo();
}

// --- subtitles -------------------------------------------------------------------------

Result OutputStage::writeDueSubtitles(double videoTime)
{
    // Cues are judged against the planned length of the video, since its real end is not known
    // while writing goes on.
    const double expectedEnd = videoSeconds(expectedVideoFrames_);
    for (SubtitleTrack* s : subtitles_)
        if (Result r = s->writeDue(videoTime, expectedEnd); r != KOVAMUX_SUCCESS) return r;
    return KOVAMUX_SUCCESS;
}

// For example, 250 frames of 0.04 seconds give 10 seconds. Without a video track the result is 0.
double OutputStage::videoSeconds(std::uint64_t frames) const
{
    const VideoTrack* video = context_.firstVideo();
    return video ? static_cast<double>(frames) * video->periodSeconds() : 0;
}

void OutputStage::dropLateQueuedCues()
{
    const VideoTrack* video = context_.firstVideo();
    if (!video) return;
    // Here the end comes from the frames the video track has counted, not from the expected number
    // used in writeDueSubtitles().
    const double end = videoSeconds(video->frames());
    for (SubtitleTrack* s : subtitles_) s->dropQueuedLateCues(end);
}

// --- writing outside the interleaving, closing --------------------------------------

Result OutputStage::writeNow(int index, const ChunkData& chunk, bool keyFrame)
{
    if (context_.failed || !context_.writer) return KOVAMUX_DISKSPACE;
    return context_.writeChunk(track(index).stream(), keyFrame ? kWriteKeyFrame : 0u, chunk.bytes(),
                               static_cast<std::uint32_t>(chunk.size), chunk.shared.owner);
}

Result OutputStage::close()
{
    if (!context_.writer) return KOVAMUX_DISKSPACE;
    // The writer is closed even after an earlier failure, but context_.failed still turns the
    // result into KOVAMUX_DISKSPACE. A second call finds no writer and returns the same code.
    const int r = context_.writer->close();
    context_.writer.reset();
    return r == 0 && !context_.failed ? KOVAMUX_SUCCESS : KOVAMUX_DISKSPACE;
}

// Ends the output without reporting a result. With no writer it does nothing, so it can follow a
// failed open() or a close().
void OutputStage::abandon()
{
    if (context_.writer) context_.writer->close();
    context_.writer.reset();
}

} // namespace kova
