#pragma once
// Reads any file FFmpeg's libraries can open and turns its tracks into what a
// title holds, one chunk at a time: MPEG-4 Part 2 video and MP3, MP2 and
// AC-3 audio are handed over as they are; other video is decoded, scaled and
// encoded to MPEG-4 Part 2, other audio to MP3 (mono, stereo) or AC-3 (more
// channels). The tracks of one file share one converter, which wires the
// stages: a Demuxer read on a thread of its own, a path per track
// (VideoPath, AudioPath) and the queues the engine takes the chunks from.
#include "avi/StreamInfo.h"
#include "subtitles/KSConverter.h"
#include "subtitles/VobSubReader.h"
#include "transcode/SourceStream.h"

#include <memory>
#include <string>
#include <vector>

namespace kova {

class Demuxer;

class MediaConverter {
public:
    // Opens the file; null with the cause in `error`.
    static std::shared_ptr<MediaConverter> open(const std::string& path, const TranscodeOptions& options,
                                                std::string& error);
    // A converter over an input opened already.
    static std::shared_ptr<MediaConverter> open(std::shared_ptr<Demuxer> input, const TranscodeOptions& options);
    ~MediaConverter();
    MediaConverter(const MediaConverter&) = delete;
    MediaConverter& operator=(const MediaConverter&) = delete;

    const std::string& path() const;
    const std::vector<SourceStream>& streams() const;
    // FFmpeg's name of the container format ("avi", "matroska,webm", ...).
    const std::string& formatName() const;
    // Whether a track added below hands its packets over as they are (false:
    // they are decoded and encoded again).
    bool isCopied(int track) const;
    // The input's duration in seconds (0 when unknown).
    double duration() const;
    // The chapters the input marks.
    int chapterCount() const;
    // The input, for passes over its streams (Demuxer::forEachPacket).
    Demuxer& input() const;

    // Sets up a track for that input stream and returns its number, or -1
    // with the reason in `error`. The description is filled for the output.
    int addVideo(int streamIndex, VideoStreamInfo& info, double& frameRate, std::string& error);
    int addAudio(int streamIndex, AudioStreamInfo& info, bool& ac3, std::string& error);
    // The cues of a text subtitle stream, read in a pass of their own, with
    // times from the title's start.
    bool readCues(int streamIndex, std::vector<SubtitleCue>& cues, std::string& error);
    // The DVD sub-pictures of a subtitle stream, read in a pass of their own:
    // each unit with its time in the title, and the stream's index header
    // text (frame size and palette) when it has one. Units that cannot be
    // read are left out and counted in `damaged`.
    bool readSubPictures(int streamIndex, std::string& header, std::vector<VobSubUnit>& units, int& damaged,
                         std::string& error);

    // The next chunk of track `track`; false at its end. The first call
    // starts the thread that reads: tracks are added before it.
    bool next(int track, ConvertedChunk& out);
    // Why a track that has ended cannot be used (empty: it can).
    std::string failure(int track) const;

    struct Impl;

private:
    MediaConverter() = default;

    std::unique_ptr<Impl> impl_;
};

} // namespace kova
