#pragma once
// The stage between the multiplexer engine and the AVI writer. It keeps one
// queue of chunks per output stream, cuts constant-rate audio into chunks of
// one video frame's duration and frame-based MPEG audio along its frame
// boundaries, tells the engine which track must be read next and writes the
// buffered chunks period by period in the order of the track that is furthest
// behind. Subtitles are written by their display time.
//
// The class is defined over several files, one per concern:
//   OutputStage.cpp        set-up, choosing the track to read, taking chunks in
//   OutputWriteOrder.cpp   the order of writing, the preload, the final padding
//   ConstantRateAudio.cpp  constant-rate audio re-cut into periods
//   FrameBasedAudio.cpp    frame-based audio cut into frames, the drift rule
//   SubtitleTiming.cpp     subtitles queued and written by display time
//   OutputJoins.cpp        the parts of a join: cutting and padding at boundaries
// The queues and the spare buffers are in ChunkQueue.h, the per-track state
// in OutputTrack.h.
#include "avi/AviWriter.h"
#include "avi/StreamInfo.h"
#include "core/ResultCodes.h"
#include "mux/ChunkQueue.h"
#include "mux/InputFile.h"
#include "mux/OutputTrack.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

// How an audio track is timed in the output.
struct AudioTiming {
    // Frame-based MPEG audio (block align 1152 or 576): one compressed frame
    // per chunk, each lasting frameDuration. Otherwise constant-rate audio
    // of byteRate bytes per second, re-cut into periods.
    bool frameBased = false;
    std::uint64_t byteRate = 0;
    double frameDuration = 0;
    double preloadTime = 0.5;   // the first chunk written covers this much
    // Where constant-rate audio may be cut at a join: PCM at whole sample
    // frames of this many bytes; compressed audio only between the chunks
    // it came in (whole frames), the rest of the part filled with zero bytes.
    std::uint32_t sampleBytes = 1;
    bool wholeChunks = false;
    double startOffset = 0;     // seconds; positive: leading zero bytes
};

// The silent frames that delay frame-based audio by its positive offset:
// as many as come nearest to it.
std::uint64_t offsetFrameCount(const AudioTiming& timing);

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
    int trackCount() const { return static_cast<int>(tracks_.size()); }
    OutputKind kind(int track) const;

    struct OpenOptions {
        std::string path;
        bool append = false;
        bool reversedIds = false;
        std::string firstAttached;    // copied after the header block
        std::string secondAttached;   // copied at the end of each movi list
    };
    // Creates the writer and registers the streams in track order.
    // KOVAMUX_OPEN_FAILURE when the output or an attached file cannot be
    // opened, KOVAMUX_MAXSTREAMS when the writer refuses a stream.
    Result open(const OpenOptions& options);
    bool isOpen() const { return writer_ != nullptr; }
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
    void dropLateCues(int track) { this->track(track).dropsLateCues = true; }
    void setExpectedVideoFrames(std::uint64_t frames) { expectedVideoFrames_ = frames; }
    // Once everything is read: the queued cues that start at or after the
    // end of the video there is are left out (flush does it too).
    void dropLateQueuedCues();
    // The cues of the track left out so far.
    int lateCues(int track) const { return this->track(track).lateCues; }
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
    std::size_t spareBuffers() const { return pool_.size(); }
    // Tuning for tests: the writer's RIFF split size.
    AviWriter* writer() { return writer_.get(); }

private:
    using Track = OutputTrack;
    using Entry = QueuedChunk;

    Track& track(int i) { return tracks_[static_cast<std::size_t>(i)]; }
    const Track& track(int i) const { return tracks_[static_cast<std::size_t>(i)]; }
    const Track* firstVideo() const;
    Track* firstVideo();
    void queueEntry(Track& t, Entry& e);
    bool videoEnd(bool finishedOnly, const Track*& endTrack) const;

    // constant-rate audio (ConstantRateAudio.cpp)
    Result queueOffsetSilence(Track& t);
    void queuePendingOffsetSilence(Track& t);
    void queueSilenceChunk(Track& t, std::uint64_t bytes, const std::vector<std::uint8_t>& frame);
    static std::vector<std::uint8_t> silentAc3FrameOf(const Track& t);
    void pushConstantRateChunk(Track& t, ChunkData& chunk);
    void pushConstantRate(Track& t, const std::uint8_t* data, std::size_t size);
    std::uint32_t nextPeriodBytes(Track& t);
    std::uint64_t wholeSampleFrames(Track& t, std::uint64_t bytes);
    std::uint64_t wholeFrameEndAfter(const Track& t, std::uint64_t position) const;
    void closePending(Track& t);
    std::uint64_t bytesTakenIn(const Track& t) const;
    std::uint64_t partEndBytes(const Track& t) const;
    void noteChunkEnd(Track& t);
    bool chunkPassesVideoEnd(const Track& audio, std::uint32_t size) const;
    std::uint64_t videoEndBytes(const Track& audio) const;
    Result writeConstantRateChunk(Track& t);

    // frame-based audio (FrameBasedAudio.cpp)
    void pushFrameBased(Track& t, ChunkData& chunk, bool keyFrame);
    void cutFrames(Track& t, std::size_t incoming);
    void queueFrame(Track& t, const std::uint8_t* data, std::size_t size);
    bool frameFitsSegment(const Track& t) const;
    void noteFrameHeader(Track& t, const std::uint8_t* frame);
    void queueOffsetFrames(Track& t, const std::uint8_t* firstFrame, std::size_t size);
    Result writeFramePeriod(Track& t);

    // subtitles (SubtitleTiming.cpp)
    Result pushSubtitle(Track& t, ChunkData& chunk, bool keyFrame);
    Result writeDueSubtitles(double videoTime);
    bool startsAfter(const Entry& cue, double seconds) const;
    double videoSeconds(std::uint64_t frames) const;

    // joins (OutputJoins.cpp)
    void padToVideo(Track& t);
    void trimToVideo(Track& t);
    void padWaitingAudio();
    bool periodWithinVideo(const Track& t) const;

    // write order (OutputWriteOrder.cpp)
    Result writeEntry(Track& t, Entry& e);
    Result writeFront(Track& t);
    void dropQueue(Track& t);
    Result writeFirstPeriod(Track& t);
    Result writePeriod(Track& t);
    Result writeVideoPeriod(Track& t);
    Result padAudioToVideoEnd();
    int selectByPeriods() const;

    std::vector<Track> tracks_;
    BufferPool pool_;
    std::unique_ptr<AviWriter> writer_;
    bool hasVideo_ = false;
    std::uint64_t expectedVideoFrames_ = 0;
    bool partsFollow_ = false;
    bool failed_ = false;
    bool created_ = false;
};

} // namespace kova
