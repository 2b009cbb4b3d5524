#include "mux/MuxEngine.h"

#include "avi/FileUtil.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "core/Interrupt.h"
#include "core/Version.h"
#include "mux/FrameBasedAudioTrack.h"
#include "mux/OutputTrackFactory.h"
#include "mux/RefusalText.h"
#include "mux/SRTInputFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kova {

namespace {

// The input whose chunk could not be had, for the line after the report
// (unless its reader said more already).
void noteInputFailure(const InputFile& in, Result r)
{
    noteFailureCause("Reading " + in.path() + " failed: " + resultDescription(r));
}

// Largest chunk accepted as the metadata chunk.
constexpr std::int64_t kMetadataLimit = 10240;
// The audio period when the title has no video track: one frame at 25 fps.
constexpr Duration kPeriodWithoutVideo{1, 25};

const char* reportHeading(TrackKind kind)
{
    switch (kind) {
    case TrackKind::AviVideo: return "  TrackId %d: Video Stream: From AVI\n";
    case TrackKind::AviAudio: return "  TrackId %d: Audio Stream: From AVI\n";
    case TrackKind::AviSubtitle: return "  TrackId %d: Subtitle Stream: From AVI\n";
    case TrackKind::Mp3: return "  TrackId %d: Audio Stream: From MP3\n";
    case TrackKind::Ac3: return "  TrackId %d: Audio Stream: From AC3\n";
    case TrackKind::Srt: return "  TrackId %d: Subtitle Stream: From SRT Format\n";
    case TrackKind::KovaText: return "  TrackId %d: Subtitle Stream: From Kova Text Format\n";
    case TrackKind::VobSub: return "  TrackId %d: Subtitle Stream: From VobSub Input\n";
    default: return nullptr;
    }
}

bool sameCategory(const InputFile& a, const InputFile& b)
{
    return a.isVideo() == b.isVideo() && a.isAudio() == b.isAudio() && a.isSubtitle() == b.isSubtitle();
}

} // namespace

MuxEngine::MuxEngine(std::string outputPath) : outputPath_(std::move(outputPath)) {}
MuxEngine::~MuxEngine() = default;

int MuxEngine::addTrack(std::unique_ptr<InputFile> track)
{
    if (!track || !(track->isVideo() || track->isAudio() || track->isSubtitle())) return -1;
    tracks_.push_back(Slot{std::move(track), false});
    return trackCount() - 1;
}

int MuxEngine::countTracks(bool (InputFile::*is)() const) const
{
    int n = 0;
    for (const Slot& s : tracks_)
        if (((*s.file).*is)()) ++n;
    return n;
}

void MuxEngine::addJoinFile(std::vector<std::unique_ptr<InputFile>> tracks)
{
    std::vector<Slot> slots;
    slots.reserve(tracks.size());
    for (auto& t : tracks) slots.push_back(Slot{std::move(t), false});
    joins_.push_back(std::move(slots));
}

// --- report and output set-up ---------------------------------------------------------

Result MuxEngine::setUp()
{
    Console& out = console();
    out.printf("KovaMux: Version %d.%d Build Num: %d\n", kVersionMajor, kVersionMinor, kVersionBuild);
    out.write("Output File Streams:\n\n");

    // Every period lasts one frame of the (first) video track.
    Duration period = kPeriodWithoutVideo;
    for (const Slot& s : tracks_) {
        if (s.file->isVideo()) {
            if (s.file->video.rate != 0 && s.file->video.scale != 0) period = {s.file->video.scale, s.file->video.rate};
            break;
        }
    }

    Result unusable = KOVAMUX_SUCCESS;
    auto refuse = [&](int index) {
        out.printf("  TrackId %d: the stream has no usable rate\n", index);
        unusable = KOVAMUX_INVALIDFORMAT;
    };

    for (int i = 0; i < trackCount(); ++i) {
        InputFile& t = track(i);
        out.printf(reportHeading(t.kind()), i);
        const OutputTrackPlan plan = planOutputTrack(t, period);
        switch (plan.kind) {
        case OutputKind::Video: {
            const VideoStreamInfo& info = plan.video;
            const double rate = info.scale ? static_cast<double>(info.rate) / info.scale : 0.0;
            out.printf("     Frame Rate: %f\n", rate);
            out.printf("     Resolution: %dx%d\n", info.width, info.height);
            if (info.strdPresent) out.write("     DRM Present\n");
            if (!plan.usable) refuse(i);
            break;
        }
        case OutputKind::Audio: {
            const AudioStreamInfo& info = plan.audio;
            if (t.kind() == TrackKind::AviAudio) out.printf("    Input TrackId %d\n", t.streamNumber());
            out.printf("    SamplesPerSec: %d\n", static_cast<int>(info.format.samplesPerSec));
            out.printf("    BlockAlign: %d\n", static_cast<int>(info.format.blockAlign));
            if (!plan.usable) refuse(i);
            if (plan.timing.frameBased && t.offsetMs() < 0) {
                beginWarning();
                out.printf("File: %s: the offset of %.0f ms is not applied: frame-based MPEG audio can only be "
                           "delayed; the track starts with the video \n",
                           t.path().c_str(), t.offsetMs());
            }
            if (const std::uint64_t frames = offsetFrameCount(plan.timing); frames > 0)
                out.printf("     Delay: %.0f ms, as %llu silent frames (%.0f ms)\n", t.offsetMs(),
                           static_cast<unsigned long long>(frames),
                           static_cast<double>(frames) * plan.timing.frameDuration * 1000.0);
            break;
        }
        case OutputKind::Subtitle:
            out.printf("     Resolution: %dx%d\n", plan.subtitle.width, plan.subtitle.height);
            break;
        }
        stage_.addTrack(plan);
    }

    if (fileTestWarnings_) warnOfFailingFileTests();

    if (reversedIds_) {
        out.write("\n");
        out.write("Using Reverse fourcc codes\n");
        out.write("\n");
    }
    if (unusable != KOVAMUX_SUCCESS) return unusable;

    OutputStage::OpenOptions options;
    // A temporary file is empty and locked: it is opened as it is, not
    // replaced, so the lock stays on the file being written.
    options.path = pending_.active() ? pending_.path() : outputPath_;
    options.append = append_ || inPlace_ || pending_.active();
    options.reversedIds = reversedIds_;
    options.firstAttached = firstAttached_;
    options.secondAttached = secondAttached_;
    return stage_.open(options);
}

// The title is written all the same, as it always was; the user learns
// that it will not pass the file tests, why, and what converts it.
void MuxEngine::warnOfFailingFileTests()
{
    Console& out = console();
    if (countTracks(&InputFile::isVideo) == 0 && trackCount() > 0) {
        beginWarning();
        out.printf("The title has no video stream: it will fail the file test \"Check exactly 1 video track.\", "
                   "which needs exactly one MPEG-4 Part 2 video stream; the option %s makes such a file conform\n",
                   kConversionOption);
    }
    for (int i = 0; i < trackCount(); ++i) {
        const InputFile& t = track(i);
        if (!t.isAudio() || t.audio.format.formatTag != 0x0001) continue;
        beginWarning();
        out.printf("File: %s TrackId %d: PCM audio is written as it is, but it will fail the file test "
                   "\"Check audio fourcc codes\", which takes MP3, MP2 or AC-3 audio only; the option %s converts it\n",
                   t.path().c_str(), t.streamNumber(), kConversionOption);
    }
}

// --- the run --------------------------------------------------------------------------------

Result MuxEngine::writeMetadata()
{
    const std::int64_t size = fileSize64(metadataPath_);
    if (size < 0) return KOVAMUX_READ_FAILURE;
    if (size > kMetadataLimit) {
        console().write("Metadata chunk to large\n");
        return KOVAMUX_DISKSPACE;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (size > 0 && readBlockAt(metadataPath_, 0, data.data(), data.size()) != size) return KOVAMUX_READ_FAILURE;
    if (stage_.setMetadata(data.data(), data.size()) != 0) console().write("problem writing metadata\n");
    return KOVAMUX_SUCCESS;
}

Result MuxEngine::preloadSubtitles()
{
    for (int i = 0; i < trackCount(); ++i) {
        Slot& s = tracks_[static_cast<std::size_t>(i)];
        const TrackKind kind = s.file->kind();
        if (kind != TrackKind::AviSubtitle && kind != TrackKind::KovaText) continue;
        for (;;) {
            if (interrupted()) return KOVAMUX_FAILURE;
            const Result r = s.file->getNextChunk(chunk_);
            if (r == KOVAMUX_ENDFILE) break;
            if (r != KOVAMUX_SUCCESS) {
                noteInputFailure(*s.file, r);
                return r;
            }
            if (stage_.writeNow(i, chunk_, s.file->isKeyFrame()) != KOVAMUX_SUCCESS) return KOVAMUX_DISKSPACE;
            ++chunksTaken_;
        }
        s.ended = true;
        stage_.finishTrack(i);
    }
    return KOVAMUX_SUCCESS;
}

// The source of a track in a join segment: the track at the same position in
// that file's list, of the same kind. Subtitle tracks are not joined. Null
// when there is none.
MuxEngine::Slot* MuxEngine::slotAt(int position, int segment)
{
    const auto pos = static_cast<std::size_t>(position);
    Slot& main = tracks_[pos];
    if (main.file->isSubtitle()) return segment == 0 ? &main : nullptr;
    if (segment > joinCount()) return nullptr;
    std::vector<Slot>& list = segment == 0 ? tracks_ : joins_[static_cast<std::size_t>(segment - 1)];
    if (pos >= list.size() || !sameCategory(*list[pos].file, *main.file)) return nullptr;
    return &list[pos];
}

// The source of a track in the current segment; null when it has none left.
MuxEngine::Slot* MuxEngine::sourceFor(int position)
{
    // Subtitles stay with the main input whatever part is being read.
    Slot* s = slotAt(position, tracks_[static_cast<std::size_t>(position)].file->isSubtitle() ? 0 : segment_);
    return s && !s->ended ? s : nullptr;
}

// A track has delivered all of the current segment. It goes on in the next
// join file once every other track has delivered its part too; a track that
// has no part in the next file is finished.
void MuxEngine::endOfPart(int position)
{
    if (slotAt(position, segment_ + 1) == nullptr)
        stage_.finishTrack(position);
    else
        stage_.holdAtBoundary(position);
    crossWhenGathered();
}

void MuxEngine::crossWhenGathered()
{
    bool waiting = false;
    for (int i = 0; i < trackCount(); ++i) {
        if (stage_.kind(i) == OutputKind::Subtitle || stage_.finished(i)) continue;
        if (!stage_.atBoundary(i)) return;
        waiting = true;
    }
    if (!waiting) return;
    stage_.crossBoundary();
    ++segment_;
    stage_.setPartsFollow(segment_ < joinCount());
}

// Text cues that start after the last video frame are not written; how
// many, is said per file.
std::int64_t MuxEngine::writtenMilliseconds() const
{
    const InputFile* video = nullptr;
    for (const Slot& s : tracks_)
        if (!video && s.file->isVideo()) video = s.file.get();
    if (!video || video->video.rate == 0) return -1;
    return static_cast<std::int64_t>(static_cast<double>(framesWritten_) * video->video.scale * 1000.0 /
                                     video->video.rate);
}

void MuxEngine::reportCuesLeft() const
{
    const std::int64_t ms = writtenMilliseconds();
    if (ms < 0) return;
    char end[32];
    std::snprintf(end, sizeof end, "%d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    for (int i = 0; i < trackCount(); ++i)
        if (const auto* text = dynamic_cast<const SRTInputFile*>(tracks_[static_cast<std::size_t>(i)].file.get()))
            text->reportCuesLeft(end, stage_.lateCues(i));
}

ProgressState MuxEngine::progressState() const
{
    ProgressState state;
    state.framesDone = framesWritten_;
    state.framesTotal = totalFrames_;
    state.bytesWritten = bytesTaken_;
    const std::int64_t ms = writtenMilliseconds();
    state.secondsWritten = ms > 0 ? static_cast<double>(ms) / 1000.0 : 0.0;
    for (const Slot& s : tracks_) state.converting = state.converting || s.file->converted();
    state.partBefore = progressBefore_;
    state.partShare = 1 - progressBefore_;
    return state;
}

void MuxEngine::reportProgress()
{
    if (progress_) {
        progress_(progressContext_, framesWritten_, totalFrames_, 0);
    } else if (ProgressReporter* reporter = progressReporter()) {
        reporter->update(progressState());
    } else {
        Console& out = console();
        out.write("\b\b\b\b\b\b\b\b\b\b\b");
        out.write(chunksHandled_ % 2 == 0 ? "...Muxing /" : "...Muxing \\");
    }
    ++chunksHandled_;
}

// A title needs a video frame, or without video at least one chunk: inputs
// that deliver nothing (their chunks unreadable or not where the file says)
// give no title, whatever their headers promise.
Result MuxEngine::checkNotEmpty()
{
    const bool hasVideo = countTracks(&InputFile::isVideo) > 0;
    if (hasVideo ? framesWritten_ > 0 : chunksTaken_ > 0) return KOVAMUX_SUCCESS;
    std::vector<std::string> named;
    for (const Slot& s : tracks_) {
        if (hasVideo && !s.file->isVideo()) continue;
        if (std::find(named.begin(), named.end(), s.file->path()) != named.end()) continue;
        named.push_back(s.file->path());
        console().printf("\nNo %s chunk could be read from %s\n", hasVideo ? "video" : "media", s.file->path().c_str());
    }
    return KOVAMUX_READ_FAILURE;
}

Result MuxEngine::run(bool menuMode)
{
    Console& out = console();
    // A title needs at least one track.
    if (tracks_.empty()) return KOVAMUX_NO_TRACK;

    if (menuMode) {
        const InputFile* video = nullptr;
        for (const Slot& s : tracks_)
            if (!video && s.file->isVideo()) video = s.file.get();
        if (video) {
            for (const Slot& s : tracks_) {
                const TrackKind k = s.file->kind();
                if (k != TrackKind::AviSubtitle && k != TrackKind::KovaText) continue;
                int w = 0;
                int h = 0;
                subtitleFrameSize(*s.file, w, h);
                if (w != std::abs(video->video.width) || h != std::abs(video->video.height)) {
                    failedInput_ = s.file->path();
                    failureMessage_ = "subtitle frame " + std::to_string(w) + "x" + std::to_string(h) +
                                      " differs from the menu video " + std::to_string(std::abs(video->video.width)) +
                                      "x" + std::to_string(std::abs(video->video.height));
                    return KOVAMUX_SUBTITLE_SIZE_MISMATCH;
                }
            }
        }
    }

    // The output's temporary file is made (and another run writing the same
    // output found) before anything is read or written.
    if (publish_ && !append_ && pending_.begin(outputPath_) != PendingOutput::Start::Ready) return KOVAMUX_OPEN_FAILURE;
    if (Result r = setUp(); r != KOVAMUX_SUCCESS) return r;
    out.write("\n");

    if (!metadataPath_.empty())
        if (Result r = writeMetadata(); r != KOVAMUX_SUCCESS) return r;
    if (preloadSubtitles_)
        if (Result r = preloadSubtitles(); r != KOVAMUX_SUCCESS) return r;

    totalFrames_ = 0;
    for (const Slot& s : tracks_)
        if (s.file->isVideo()) totalFrames_ += static_cast<std::int32_t>(s.file->frameCount());
    for (const auto& join : joins_)
        for (const Slot& s : join)
            if (s.file->isVideo()) totalFrames_ += static_cast<std::int32_t>(s.file->frameCount());
    stage_.setExpectedVideoFrames(static_cast<std::uint64_t>(std::max<std::int32_t>(0, totalFrames_)));
    ProgressReporter* reporter = progress_ ? nullptr : progressReporter();
    if (reporter) reporter->start();

    stage_.setPartsFollow(joinCount() > 0);
    for (;;) {
        if (interrupted()) return KOVAMUX_FAILURE;
        const int t = stage_.chooseNext();
        if (t < 0) break;
        Slot* source = sourceFor(t);
        if (!source) {
            stage_.finishTrack(t);
            crossWhenGathered();
            if (stage_.writeReady() != KOVAMUX_SUCCESS) return KOVAMUX_DISKSPACE;
            continue;
        }
        InputFile& in = *source->file;
        const Result r = in.getNextChunk(chunk_);
        if (r == KOVAMUX_ENDFILE) {
            source->ended = true;
            endOfPart(t);
            if (stage_.writeReady() != KOVAMUX_SUCCESS) return KOVAMUX_DISKSPACE;
            continue;
        }
        if (r != KOVAMUX_SUCCESS) {
            noteInputFailure(in, r);
            return r;
        }

        const bool video = stage_.kind(t) == OutputKind::Video;
        const bool protection = video && in.lastWasProtectionChunk();
        const bool key = in.isKeyFrame();
        if (video && !protection) ++framesWritten_;
        if (stage_.push(t, chunk_, key, protection) != KOVAMUX_SUCCESS) return KOVAMUX_DISKSPACE;
        ++chunksTaken_;
        bytesTaken_ += chunk_.size + 8;
        if (stage_.writeReady() != KOVAMUX_SUCCESS) return KOVAMUX_DISKSPACE;
        reportProgress();
    }

    if (reporter) reporter->finish(progressState());
    if (Result r = checkNotEmpty(); r != KOVAMUX_SUCCESS) return r;
    // The cues that start after the end are known once all is read.
    stage_.dropLateQueuedCues();
    reportCuesLeft();

    out.write("\n\n");
    out.write("Creating Index...\n");
    out.write("\n");
    if (stage_.flush() != KOVAMUX_SUCCESS) return KOVAMUX_DISKSPACE;
    return stage_.close();
}

Result MuxEngine::mux(bool menuMode)
{
    if (ran_) return KOVAMUX_FAILURE;
    ran_ = true;
    Result r;
    try {
        r = run(menuMode);
    } catch (const std::bad_alloc&) {
        r = KOVAMUX_DISKSPACE;
    }
    // A stop asked for while the title was finished still stops it: the
    // title is published only when nobody asked to stop.
    if (r == KOVAMUX_SUCCESS && interrupted()) r = KOVAMUX_FAILURE;
    if (r != KOVAMUX_SUCCESS) {
        // A failed run leaves no output behind that could pass for a title:
        // its temporary file goes, an existing output stays as it was. A
        // file written in place belongs to the caller.
        if (stage_.outputCreated()) {
            stage_.abandon();
            if (!append_ && !inPlace_ && !pending_.active()) deleteFile(outputPath_);
        }
        pending_.drop();
        return r;
    }
    if (pending_.active() && !pending_.publish()) return KOVAMUX_OPEN_FAILURE;
    return r;
}

} // namespace kova
