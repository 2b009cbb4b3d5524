#pragma once
// The track readers of AVI inputs: one video, audio or subtitle stream of an
// AVI file, delivered one chunk per call. The readers of one file may share
// one AviDemuxer (AviInputFile makes them so); a reader made with a path
// opens its own.
#include "mux/AviDemuxer.h"
#include "mux/InputFile.h"
#include "mux/Mpeg4Video.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kova {

// What the three readers have in common: opening, the chunk loop, failures.
class AviTrackReader : public InputFile {
public:
    ~AviTrackReader() override;

    // Takes the stream's description from the file (opening it first when
    // the reader has no shared demuxer). 0, 7 (KOVAMUX_PARSE_FAILURE) or 9
    // (KOVAMUX_INVALIDFORMAT).
    Result parse() override;
    // 0 with the next chunk of the stream, KOVAMUX_ENDFILE at the end, or
    // KOVAMUX_READ_FAILURE (after "<reader>::GetNextChunk FAILURE\n") when
    // the chunk is larger than the kind allows or the file is damaged.
    Result getNextChunk(ChunkData& out) override;
    // Audio and subtitle chunks are always key frames.
    bool isKeyFrame() override { return true; }

    // The largest chunk this reader accepts; a larger one is a read failure.
    virtual std::uint64_t chunkLimit() const = 0;

protected:
    AviTrackReader(TrackKind kind, std::string path, int streamNumber);
    AviTrackReader(TrackKind kind, std::shared_ptr<AviDemuxer> demuxer, int streamNumber);

    // Copies and checks the stream's description.
    virtual Result parseStream(AviParseState& state) = 0;
    // Class name used in messages.
    virtual const char* messageName() const = 0;
    // Bits (1u << ChunkType) of the chunk types delivered.
    virtual unsigned acceptedTypes() const = 0;
    // Called for every chunk delivered, with its data.
    virtual void onDelivered(const AviChunkRef&, const ChunkData&) {}
    // Chunks delivered that count as the track's frames.
    virtual int framesDelivered() const { return delivered(); }

    AviDemuxer* demuxer() const { return demuxer_.get(); }

private:
    Result fail(ChunkData& out);
    // Prints a warning when the file's index lists more chunks of the track
    // than were delivered.
    void warnIfChunksMissing();
    // Says how much of a file that was cut short, or written to a pipe, was
    // read.
    void reportFileEnd();

    std::shared_ptr<AviDemuxer> demuxer_;
    int reader_ = -1;
    bool failed_ = false;
};

// A video stream ("dc" frames and "dd" protection chunks). Streams with
// protection (strd) data report themselves as AviDRMInputFile.
class AviVideoInputFile final : public AviTrackReader {
public:
    AviVideoInputFile(std::string path, int streamNumber);
    AviVideoInputFile(std::shared_ptr<AviDemuxer> demuxer, int streamNumber);

    // For the chunk returned last.
    bool isKeyFrame() override { return lastKey_; }
    bool lastWasProtectionChunk() override { return lastType_ == kChunkProtection; }
    // The stream's strd data (also in video.strdData); result 1 when the
    // stream has none.
    Result protectionData(const std::uint8_t*& data, std::size_t& length) const;

    // Eight bytes per pixel of the frame size.
    std::uint64_t chunkLimit() const override;

protected:
    Result parseStream(AviParseState& state) override;
    const char* messageName() const override;
    unsigned acceptedTypes() const override { return (1u << kChunkVideo) | (1u << kChunkProtection); }
    void onDelivered(const AviChunkRef& ref, const ChunkData& data) override;
    // Frames only, without protection chunks.
    int framesDelivered() const override { return frames_; }

private:
    int frames_ = 0;
    int lastType_ = kChunkVideo;
    bool lastKey_ = false;
    Mpeg4LayerInfo layer_; // of the set-up bytes, then of the latest frame that has one
};

// An audio stream ("wb" chunks). Format tags 0x0055, 0x0050, 0x2000 and
// 0x0001 are accepted, and WAVE_FORMAT_EXTENSIBLE (0xFFFE) whose sub-format
// is one of them; such a track takes the plain tag, without extra bytes.
class AviAudioInputFile final : public AviTrackReader {
public:
    AviAudioInputFile(std::string path, int streamNumber);
    AviAudioInputFile(std::shared_ptr<AviDemuxer> demuxer, int streamNumber);

    static constexpr std::uint64_t kChunkLimit = 800000;
    std::uint64_t chunkLimit() const override { return kChunkLimit; }

protected:
    Result parseStream(AviParseState& state) override;
    const char* messageName() const override { return "AviAudioInputFile"; }
    unsigned acceptedTypes() const override { return 1u << kChunkAudio; }
};

// A bitmap subtitle stream ("sb" chunks) with handler "kova" and
// compression "KVSB".
class AviSubtitleInputFile final : public AviTrackReader {
public:
    AviSubtitleInputFile(std::string path, int streamNumber);
    AviSubtitleInputFile(std::shared_ptr<AviDemuxer> demuxer, int streamNumber);

    static constexpr std::uint64_t kChunkLimit = 2764800;
    std::uint64_t chunkLimit() const override { return kChunkLimit; }

protected:
    Result parseStream(AviParseState& state) override;
    const char* messageName() const override { return "AviSubtitleInputFile"; }
    unsigned acceptedTypes() const override { return 1u << kChunkSubtitle; }
};

// The reader for a stream of the given StreamKind (kStreamVideo,
// kStreamAudio, kStreamSubtitle) on a shared demuxer; null for other kinds.
// The reader still has to parse itself.
std::unique_ptr<AviTrackReader> createAviTrackReader(int streamKind, std::shared_ptr<AviDemuxer> demuxer,
                                                     int streamNumber);

// Opens one track of an AVI file for the -v, -a and -s inputs: kind is
// TrackKind::AviVideo, AviAudio or AviSubtitle; trackNumber -1 or 0 selects
// the first track of that kind, n the n-th (counting from 1). The tracks of
// the file are its video, audio and subtitle streams. Results:
//   0   out holds the parsed reader;
//   5   KOVAMUX_OPEN_FAILURE, after "AviInputFile::Parse() Open failure\n";
//   13  KOVAMUX_NO_TRACK: trackNumber not smaller than the number of
//       tracks, or no such track of that kind;
//   7, 9  the reader's own parse result.
// With subtitleSizeFromMainHeader a subtitle track takes its frame size
// from the main header.
Result openAviTrack(const std::string& path, TrackKind kind, int trackNumber, std::unique_ptr<InputFile>& out,
                    bool subtitleSizeFromMainHeader = false);

} // namespace kova
