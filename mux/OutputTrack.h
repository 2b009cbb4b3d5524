#pragma once
// What the output stage keeps per output track: the stream's description,
// its queue of chunks, the period count of the interleaving, and the state of
// the rules that cut audio into chunks and time subtitles.
#include "avi/StreamInfo.h"
#include "mux/ChunkQueue.h"

#include <cstddef>
#include <cstdint>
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

struct OutputTrack {
    OutputKind kind = OutputKind::Video;
    int stream = -1;
    VideoStreamInfo video;
    AudioStreamInfo audio;
    SubtitleStreamInfo subtitle;

    Duration period;          // exact period length
    double periodSeconds = 0;
    double preload = 0.5;
    double startOffset = 0;

    ChunkQueue queue;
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
    QueuedChunk pending;              // the chunk being filled
    bool pendingOpen = false;
    std::uint32_t pendingTarget = 0;
    bool firstCut = false;            // the preload chunk has been begun
    bool firstQueued = false;         // ... and is complete in the queue
    bool zeroChunkQueued = false;     // the silence of a positive offset leads the queue
    bool offsetSilencePending = false; // ... and waits for the first frame to give its format
    std::uint64_t queuedBytes = 0;
    std::uint64_t writtenBytes = 0;
    std::uint32_t sampleBytes = 1;
    std::uint64_t sampleCarry = 0;    // bytes held over so chunks keep whole sample frames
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
    std::uint8_t frameHeader[4] = {}; // header of the last whole frame taken in (also of
    bool haveFrameHeader = false;     // MPEG audio stored as a byte stream)
    std::uint64_t offsetFrames = 0;   // silent frames of a positive offset, queued before the first frame
    std::uint8_t ac3Header[8] = {};   // start of the last AC-3 frame taken in
    bool haveAc3Header = false;

    // subtitles
    double queuedDuration = 0;
    bool dropsLateCues = false;   // cues that start at or after the video's end are left out
    int lateCues = 0;             // ... how many were

    // Seconds queued and seconds written.
    double buffered() const
    {
        switch (kind) {
        case OutputKind::Video: return static_cast<double>(queuedFrames) * periodSeconds;
        case OutputKind::Audio:
            if (frameBased) return static_cast<double>(queue.size()) * frameDuration;
            return static_cast<double>(queuedBytes) / static_cast<double>(byteRate);
        case OutputKind::Subtitle: return queuedDuration;
        }
        return 0;
    }
    double written() const
    {
        switch (kind) {
        case OutputKind::Video: return static_cast<double>(writtenFrames) * periodSeconds;
        case OutputKind::Audio:
            if (frameBased) return static_cast<double>(writtenFrames) * frameDuration;
            return static_cast<double>(writtenBytes) / static_cast<double>(byteRate);
        case OutputKind::Subtitle: return 0;
        }
        return 0;
    }
    // Whether the track holds one period to write.
    bool holdsPeriod() const
    {
        switch (kind) {
        case OutputKind::Video: return queuedFrames > 0;
        case OutputKind::Audio:
            if (frameBased) return !queue.empty() && buffered() + kTimeSlack >= periodSeconds;
            return !queue.empty();   // every queued chunk is one period
        case OutputKind::Subtitle: return false;
        }
        return false;
    }
};

} // namespace kova
