#pragma once
// Reads any file FFmpeg's libraries can open and turns its tracks into what a
// title holds, one chunk at a time: MPEG-4 Part 2 video and MP3, MP2 and
// AC-3 audio are handed over as they are; other video is decoded, scaled and
// encoded to MPEG-4 Part 2, other audio to MP3 (mono, stereo) or AC-3 (more
// channels). The tracks of one file share one converter: whichever track the
// engine asks for, packets are read on until that track has a chunk, and
// chunks of the other tracks wait in their queues.
#include "avi/StreamInfo.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class SubtitlePath;

struct TranscodeOptions {
    // Constant quantizer of the video encoder (2 to 31), used unless a bit
    // rate is given.
    int videoQuality = 4;
    // Average video bit rate, kbit/s; 0: the quantizer decides.
    int videoBitrate = 0;
};

// A stream of the input as the converter sees it.
struct SourceStream {
    int index = 0;           // in the input file
    int kind = 0;            // kStreamVideo, kStreamAudio, kStreamSubtitle, kStreamOther
    std::string codec;       // FFmpeg's short codec name
    std::string language;    // the language tag, as stored
    bool textSubtitle = false;
    // A subtitle stream a title can carry: text and bitmap subtitles drawn
    // as pictures, DVD sub-pictures as they are.
    bool carriedSubtitle = false;
};

// One converted chunk.
struct ConvertedChunk {
    std::vector<std::uint8_t> data;
    bool key = true;
};

class MediaConverter {
public:
    // Opens the file; null with FFmpeg's reason in `error`.
    static std::shared_ptr<MediaConverter> open(const std::string& path, const TranscodeOptions& options,
                                                std::string& error);
    ~MediaConverter();
    MediaConverter(const MediaConverter&) = delete;
    MediaConverter& operator=(const MediaConverter&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<SourceStream>& streams() const { return streams_; }
    // FFmpeg's name of the container format ("avi", "matroska,webm", ...).
    const std::string& formatName() const { return formatName_; }
    // Whether a track added below hands its packets over as they are (false:
    // they are decoded and encoded again).
    bool isCopied(int track) const;
    // The input's duration in seconds (0 when unknown).
    double duration() const;

    // Sets up a track for that input stream and returns its number, or -1
    // with the reason in `error`. The description is filled for the output.
    int addVideo(int streamIndex, VideoStreamInfo& info, double& frameRate, std::string& error);
    int addAudio(int streamIndex, AudioStreamInfo& info, bool& ac3, std::string& error);
    // A path for a subtitle stream, drawing on a plane of the title's
    // picture size; null with the reason in `error`.
    std::unique_ptr<SubtitlePath> subtitlePath(int streamIndex, int planeWidth, int planeHeight,
                                               std::string& error) const;
    // Feeds every packet of the paths' streams to them, in one pass over
    // the file, with its time from the title's start.
    bool readSubtitles(const std::vector<SubtitlePath*>& paths, std::string& error);

    // The next chunk of track `track`; false at its end. The first call
    // starts the thread that reads ahead: tracks are added before it.
    bool next(int track, ConvertedChunk& out);

    struct Impl;

private:
    MediaConverter() = default;

    std::string path_;
    std::string formatName_;
    TranscodeOptions options_;
    std::vector<SourceStream> streams_;
    std::unique_ptr<Impl> impl_;
};

} // namespace kova
