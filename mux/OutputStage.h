#pragma once
// The stage between the multiplexer engine and the AVI writer. It holds one
// output track per stream (OutputTrack.h: each kind keeps its own queue and
// timing rules), tells the engine which track must be read next, and writes
// the buffered chunks period by period in the order of the track that is
// furthest behind, each video frame followed by the subtitles due by then.
//
//   OutputStage.cpp        set-up, choosing the track to read, taking chunks
//                          in, the boundaries of joins, the writer
//   OutputWriteOrder.cpp   the order of writing, the preload, the end
// The kinds of tracks are made by OutputTrackFactory.h.
#include "avi/AviWriter.h"
#include "avi/StreamInfo.h"
#include "core/ResultCodes.h"
#include "mux/AudioTrack.h"
#include "mux/ChunkQueue.h"
#include "mux/InputFile.h"
#include "mux/OutputTrack.h"
#include "mux/OutputTrackFactory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class SubtitleTrack;

class OutputStage {
public:
    OutputStage();
    ~OutputStage();
    OutputStage(const OutputStage&) = delete;
    OutputStage& operator=(const OutputStage&) = delete;

    // --- set-up, before open(); the returned index is the writer's stream number

    // One chunk per period; the period is the frame duration.
    int addVideoTrack(const VideoStreamInfo& info, Duration frameDuration, double startOffset);
    // period: one video frame's duration (the info is written as given).
    int addAudioTrack(const AudioStreamInfo& info, const AudioTiming& timing, Duration period);
    int addSubtitleTrack(const SubtitleStreamInfo& info);
    // The track an input's plan describes.
    int addTrack(const OutputTrackPlan& plan);
    int trackCount() const { return static_cast<int>(tracks_.size()); }
    OutputKind kind(int track) const;

    struct OpenOptions {
        std::string path;
        bool append = false;
        bool reversedIds = false;
        std::string firstAttached;  // copied after the header block
        std::string secondAttached; // copied at the end of each movi list
    };
    // Creates the writer and registers the streams in track order.
    // KOVAMUX_OPEN_FAILURE when the output or an attached file cannot be
    // opened, KOVAMUX_MAXSTREAMS when the writer refuses a stream.
    Result open(const OpenOptions& options);
    bool isOpen() const { return context_.writer != nullptr; }
    // Whether open() created (or opened for appending) the output file.
    bool outputCreated() const { return created_; }

    // The metadata chunk, before any media chunk. 0, or 1 when the writer
    // does not keep it.
    int setMetadata(const std::uint8_t* data, std::size_t size);

    // --- running ------------------------------------------------------------

    // The output track whose input must be read next, or -1 when none.
    int chooseNext() const;

    // Hands over one chunk of a track. The chunk's buffer may be exchanged
    // for a spare one. `protection` marks protection data of a video track,
    // written right after the frame it follows. KOVAMUX_DISKSPACE when the
    // chunk cannot be kept or a write fails.
    Result push(int track, ChunkData& chunk, bool keyFrame, bool protection = false);
    // The track's input has ended: its last partial chunk is queued.
    void finishTrack(int track);
    bool finished(int track) const;

    // Joins. A track whose input has delivered everything of the current
    // segment waits at the boundary: it is not read, and what it holds is
    // written as the interleaving allows. Audio read on after the video has
    // reached the boundary is cut at the video's end; audio waiting at the
    // boundary is filled with silence up to the video read so far.
    void holdAtBoundary(int track);
    bool atBoundary(int track) const;
    // Every track has reached the boundary: each audio track is brought to
    // the video's end (constant-rate audio to the byte, frame-based audio to
    // less than one of its frames) and all tracks go on with the next segment.
    void crossBoundary();
    // Whether further parts follow the one being read. Audio is then written
    // no further than the video read so far, so that what runs past the
    // video's end can still be cut when the video's part turns out to end.
    void setPartsFollow(bool on) { partsFollow_ = on; }
    // Writes whatever the interleaving rules allow. KOVAMUX_DISKSPACE when a
    // write fails.
    Result writeReady();
    // Text subtitles: a cue that starts at or after the end of the video is
    // not written. The frames the video is expected to have (all parts; 0
    // when unknown) keep such a cue from being written early, by its lead;
    // whether it is late is decided against the frames there are once all
    // is read.
    void dropLateCues(int track);
    void setExpectedVideoFrames(std::uint64_t frames) { expectedVideoFrames_ = frames; }
    // Once everything is read: the queued cues that start at or after the
    // end of the video there is are left out (flush does it too).
    void dropLateQueuedCues();
    // The cues of the track left out so far.
    int lateCues(int track) const;
    // Writes a chunk at once, outside the interleaving (preloaded subtitles).
    Result writeNow(int track, const ChunkData& chunk, bool keyFrame);
    // Writes every queued chunk, pads short constant-rate audio with zero
    // bytes up to the end of the video, then the rest of the video.
    Result flush();
    // Closes the writer (index and header rewrite). KOVAMUX_DISKSPACE when
    // that fails.
    Result close();
    // Closes the writer after a failure, whatever state it is in.
    void abandon();

    // --- inspection (tests) ---------------------------------------------------

    double bufferedTime(int track) const;
    double writtenTime(int track) const;
    int periodsWritten(int track) const;
    bool started(int track) const;
    std::size_t spareBuffers() const { return context_.pool.size(); }
    // Tuning for tests: the writer's RIFF split size.
    AviWriter* writer() { return context_.writer.get(); }

private:
    int add(std::unique_ptr<OutputTrack> track);
    OutputTrack& track(int i) { return *tracks_[static_cast<std::size_t>(i)]; }
    const OutputTrack& track(int i) const { return *tracks_[static_cast<std::size_t>(i)]; }
    SubtitleTrack* subtitleTrack(int i) const;

    // joins
    void padWaitingAudio();

    // subtitles
    Result writeDueSubtitles(double videoTime);
    double videoSeconds(std::uint64_t frames) const;

    // write order (OutputWriteOrder.cpp)
    Result writeVideoPeriod(OutputTrack& video);
    int selectByPeriods() const;

    OutputContext context_;
    std::vector<std::unique_ptr<OutputTrack>> tracks_;
    std::vector<SubtitleTrack*> subtitles_;
    std::uint64_t expectedVideoFrames_ = 0;
    bool partsFollow_ = false;
    bool created_ = false;
};

} // namespace kova
