#pragma once
// One track of the output as the output stage keeps it: its queue of chunks,
// the count of periods written for the interleaving, and the rules of its
// kind for reading, cutting, timing and writing. One class per kind:
//   VideoTrack.h              one chunk per frame, protection chunks with it
//   ConstantRateAudioTrack.h  audio re-cut into chunks of one period
//   FrameBasedAudioTrack.h    MPEG audio cut along its frames
//   SubtitleTrack.h           chunks written by their display time
// OutputTrackFactory.h decides which kind an input track becomes.
#include "avi/AviWriter.h"
#include "core/ResultCodes.h"
#include "mux/ChunkQueue.h"
#include "mux/InputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Comparisons of times in seconds allow for rounding.
inline constexpr double kTimeSlack = 1e-9;
// Extra time the video is read ahead of writing.
inline constexpr double kReadAhead = 0.5;
// Zero padding of short audio is written in chunks of at most this size,
// taken from these zero bytes.
inline constexpr std::size_t kPaddingChunk = 10000;
inline constexpr std::uint8_t kPaddingZeros[kPaddingChunk] = {};

class VideoTrack;

// What the tracks of one output share: the writer, the spare buffers, and
// the video tracks by which the others are timed.
struct OutputContext {
    std::unique_ptr<AviWriter> writer;
    BufferPool pool;
    std::vector<const VideoTrack*> videos; // in track order
    bool hasVideo = false;                 // known once the output is open
    bool failed = false;                   // a write or an allocation failed

    // Writes one chunk (see AviWriter::writeChunk); a failed write marks the
    // output failed and gives KOVAMUX_DISKSPACE.
    Result writeChunk(int stream, unsigned flags, const void* data, std::uint32_t size,
                      const std::shared_ptr<const void>& owner = {});

    const VideoTrack* firstVideo() const { return videos.empty() ? nullptr : videos.front(); }
    // The video track whose end (written plus buffered time) is the latest,
    // among the finished ones when finishedOnly; null when there is none.
    const VideoTrack* latestVideoEnd(bool finishedOnly) const;
};

class OutputTrack {
public:
    OutputTrack(OutputKind kind, OutputContext& context, Duration period);
    virtual ~OutputTrack();
    OutputTrack(const OutputTrack&) = delete;
    OutputTrack& operator=(const OutputTrack&) = delete;

    OutputKind kind() const { return kind_; }
    int stream() const { return stream_; }
    Duration period() const { return period_; }
    double periodSeconds() const { return periodSeconds_; }
    double startOffset() const { return startOffset_; }
    int periods() const { return periods_; }
    bool started() const { return started_; }
    bool finished() const { return finished_; }
    bool atBoundary() const { return atBoundary_; }

    // --- opening ------------------------------------------------------------

    // Registers the track's stream with the writer: 0, or the writer's
    // refusal.
    virtual int addStream(AviWriter& writer) = 0;
    // Once every stream is registered: what the track queues before its
    // first chunk. KOVAMUX_INVALIDFORMAT when that cannot be made.
    virtual Result open() { return KOVAMUX_SUCCESS; }

    // --- reading ------------------------------------------------------------

    // Whether the track must be read before any other.
    virtual bool readsFirst() const { return false; }
    // Whether the track has room for another chunk of its input.
    virtual bool wantsChunk() const = 0;
    // Takes one chunk in (its buffer may be exchanged for a spare one).
    virtual Result take(ChunkData& chunk, bool keyFrame, bool protection) = 0;
    // The input has ended: what is left of it is queued.
    void finish();
    // Marks the end of the input's part at a join.
    void holdAtBoundary();

    // --- joins --------------------------------------------------------------

    // Cuts what was taken in past the video read so far.
    virtual void trimToVideo() {}
    // Fills the track with silence up to the video read so far.
    virtual void padToVideo() {}
    // All tracks have crossed the boundary: the next part begins.
    virtual void beginNextPart() { atBoundary_ = false; }

    // --- writing ------------------------------------------------------------

    // Seconds queued and seconds written.
    virtual double buffered() const = 0;
    virtual double written() const = 0;
    // Whether the track holds one period to write.
    virtual bool holdsPeriod() const = 0;
    // Whether the track is written period by period with the others.
    virtual bool interleaved() const { return true; }
    // Whether a finished track still takes part in the order of writing.
    virtual bool ordersWhenFinished() const { return false; }
    // With further parts to come: whether the next period may be written now.
    virtual bool periodWithinVideo() const { return true; }
    // Whether everything waits for the track's preload.
    virtual bool awaitsPreload() const { return false; }
    virtual bool preloadReady() const { return true; }
    // Writes the first period, the one covering the preload.
    virtual Result writePreload() { return KOVAMUX_SUCCESS; }
    // Writes one period; the caller counts it.
    virtual Result writePeriod() = 0;
    void countPeriod() { ++periods_; }
    bool hasQueued() const { return !queue_.empty(); }
    // Writes everything queued.
    virtual Result writeQueued();
    // At the end: silence up to the end of the video.
    virtual Result padToVideoEnd() { return KOVAMUX_SUCCESS; }

protected:
    using Entry = QueuedChunk;

    // What finish() and holdAtBoundary() leave to the kind.
    virtual void endInput() {}
    virtual void reachBoundary() {}
    // Keeps the counters of what was written: the entry's size, whether it
    // was a frame (not protection data) and its duration.
    virtual void noteWritten(std::uint32_t size, bool frame, double duration) = 0;

    void queueEntry(Entry& e);
    Result writeEntry(Entry& e);
    // Writes the front entry of the queue and keeps the counters.
    Result writeFront();
    // Writes a chunk that was never queued (padding).
    Result writeDirect(const std::uint8_t* data, std::uint32_t size);

    const VideoTrack* firstVideo() const { return context_.firstVideo(); }

    OutputContext& context_;
    ChunkQueue queue_;
    int stream_ = -1;
    Duration period_;
    double periodSeconds_ = 0;
    double startOffset_ = 0;
    int periods_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool atBoundary_ = false; // waiting for the others at a join

private:
    OutputKind kind_;
};

} // namespace kova
