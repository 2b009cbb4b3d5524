#pragma once
// The stage between the multiplexer engine and the AVI writer. It keeps one
// queue of chunks per output stream, cuts constant-rate audio into chunks of
// one video frame's duration and frame-based MPEG audio along its frame
// boundaries, tells the engine which track must be read next and writes the
// buffered chunks period by period in the order of the track that is furthest
// behind. Subtitles are written by their display time.
//
// Chunk buffers are recycled: a chunk handed over in a ChunkData is either
// swapped into the queue (the ChunkData gets a spare buffer back) or copied
// into a spare buffer, and written buffers return to the spare list, so no
// heap allocation happens per chunk once the buffers have grown.
#include "avi/AviWriter.h"
#include "avi/StreamInfo.h"
#include "core/ResultCodes.h"
#include "mux/InputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

// Kinds of output tracks.
enum class OutputKind : int {
    Audio = 1,
    Video = 3,
    Subtitle = 5,
};

// A duration in seconds as an exact fraction.
struct Duration {
    std::uint64_t num = 0;
    std::uint64_t den = 1;
    double seconds() const { return den ? static_cast<double>(num) / static_cast<double>(den) : 0.0; }
};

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
    std::size_t spareBuffers() const { return spare_.size(); }
    // Tuning for tests: the writer's RIFF split size.
    AviWriter* writer() { return writer_.get(); }

private:
    struct Entry {
        std::vector<std::uint8_t> buf;
        std::uint32_t size = 0;
        bool key = true;
        bool protection = false;
        double start = 0;
        double duration = 0;
    };

    // A queue over a vector that only grows: no allocation in steady state.
    class EntryQueue {
    public:
        bool empty() const { return count_ == 0; }
        std::size_t size() const { return count_; }
        Entry& front() { return slots_[head_]; }
        const Entry& front() const { return slots_[head_]; }
        Entry& at(std::size_t i) { return slots_[(head_ + i) % slots_.size()]; }
        Entry& back() { return at(count_ - 1); }
        Entry& pushBack();       // a cleared slot at the back
        void popFront();         // the front slot's buffer must have been taken
        void popBack();          // the same for the back slot
    private:
        std::vector<Entry> slots_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    struct Track {
        OutputKind kind = OutputKind::Video;
        int stream = -1;
        VideoStreamInfo video;
        AudioStreamInfo audio;
        SubtitleStreamInfo subtitle;

        Duration period;          // exact period length
        double periodSeconds = 0;
        double preload = 0.5;
        double startOffset = 0;

        EntryQueue queue;
        int periods = 0;
        bool started = false;
        bool finished = false;
        bool atBoundary = false;          // waiting for the others at a join

        // video
        std::uint64_t queuedFrames = 0;
        std::uint64_t writtenFrames = 0;

        // constant-rate audio
        bool frameBased = false;
        std::uint64_t byteRate = 0;
        std::uint64_t periodBase = 0;     // whole bytes per period
        std::uint64_t periodRem = 0;      // fractional part, in 1/period.den
        std::uint64_t accumulated = 0;
        Entry pending;                    // the chunk being filled
        bool pendingOpen = false;
        std::uint32_t pendingTarget = 0;
        bool firstCut = false;            // the preload chunk has been begun
        bool firstQueued = false;         // ... and is complete in the queue
        bool zeroChunkQueued = false;     // the zero bytes of a positive offset lead the queue
        std::uint64_t queuedBytes = 0;
        std::uint64_t writtenBytes = 0;
        std::uint32_t sampleBytes = 1;
        bool wholeChunks = false;
        bool partCut = false;                 // the rest of the part is cut
        std::vector<std::uint64_t> chunkEnds; // ends of the chunks taken in, in bytes

        // frame-based audio
        double frameDuration = 0;
        std::vector<std::uint8_t> hold;   // holding buffer for cutting frames
        std::size_t holdBegin = 0;
        std::size_t holdEnd = 0;
        double cutTime = 0;
        double drift = 0;
        double target = 0;
        std::uint8_t frameHeader[4] = {}; // header of the last whole frame taken in
        bool haveFrameHeader = false;

        // subtitles
        double queuedDuration = 0;
    };

    Track& track(int i) { return tracks_[static_cast<std::size_t>(i)]; }
    const Track& track(int i) const { return tracks_[static_cast<std::size_t>(i)]; }
    const Track* firstVideo() const;
    Track* firstVideo();
    double buffered(const Track& t) const;
    double written(const Track& t) const;
    bool holdsPeriod(const Track& t) const;

    std::vector<std::uint8_t> takeSpare(std::size_t minSize);
    std::vector<std::uint8_t> takeLargestSpare();
    void giveSpare(std::vector<std::uint8_t>&& buf);
    void adopt(ChunkData& chunk, Entry& e);
    void copyInto(const std::uint8_t* data, std::size_t size, Entry& e);

    void queueEntry(Track& t, Entry& e);
    void pushConstantRate(Track& t, const std::uint8_t* data, std::size_t size);
    std::uint32_t nextPeriodBytes(Track& t);
    void closePending(Track& t);
    void pushFrameBased(Track& t, ChunkData& chunk, bool keyFrame);
    void cutFrames(Track& t, std::size_t incoming);
    void queueFrame(Track& t, const std::uint8_t* data, std::size_t size);
    bool frameFitsSegment(const Track& t) const;
    void noteFrameHeader(Track& t, const std::uint8_t* frame);
    std::uint64_t bytesTakenIn(const Track& t) const;
    std::uint64_t partEndBytes(const Track& t) const;
    void noteChunkEnd(Track& t);
    void padToVideo(Track& t);
    void trimToVideo(Track& t);
    void padWaitingAudio();
    bool periodWithinVideo(const Track& t) const;

    Result writeEntry(Track& t, Entry& e);
    Result writeFront(Track& t);
    void dropQueue(Track& t);
    Result writeFirstPeriod(Track& t);
    Result writePeriod(Track& t);
    Result writeVideoPeriod(Track& t);
    Result writeConstantRateChunk(Track& t, bool& cut);
    Result writeDueSubtitles(double videoTime);
    bool videoEnd(bool finishedOnly, const Track*& endTrack) const;
    bool chunkPassesVideoEnd(const Track& audio, std::uint32_t size) const;
    std::uint64_t videoEndBytes(const Track& audio) const;
    int selectByPeriods() const;

    std::vector<Track> tracks_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::unique_ptr<AviWriter> writer_;
    bool hasVideo_ = false;
    bool partsFollow_ = false;
    bool failed_ = false;
    bool created_ = false;
};

} // namespace kova
