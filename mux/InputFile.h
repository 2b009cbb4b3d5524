#pragma once
// The track-source interface of the multiplexer. Every source of chunks (AVI
// tracks, MPEG audio and AC-3 files, subtitle readers) is an InputFile; the
// engine asks it for one chunk at a time.
#include "avi/IoBuffer.h"
#include "avi/StreamInfo.h"
#include "core/ResultCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

enum class TrackKind : int {
    None = 0,
    AviContainer = 1, // an AVI file opened for all its tracks
    AviVideo = 2,
    AviAudio = 3,
    AviSubtitle = 4,
    Mp3 = 6,
    Ac3 = 7,
    Srt = 8,
    KovaText = 9,
    VobSub = 10,
};

// A chunk as a source hands it out. The engine owns one and passes it to
// every call, so its storage is reused from chunk to chunk: a source sets
// `size` and makes `data` hold at least that many bytes, or hands out bytes
// that stay in memory of its own (a read block of the file) in `shared`.
struct ChunkData {
    std::vector<std::uint8_t> data;
    std::size_t size = 0;
    SharedBytes shared; // when set, the chunk's bytes; `data` is not used

    std::uint8_t* prepare(std::size_t n)
    {
        shared.reset();
        if (data.size() < n) data.resize(n);
        size = n;
        return data.data();
    }
    void share(SharedBytes bytes, std::size_t n)
    {
        shared = std::move(bytes);
        size = n;
    }
    const std::uint8_t* bytes() const { return shared ? shared.data : data.data(); }
};

class InputFile {
public:
    explicit InputFile(TrackKind kind, std::string path = {});
    virtual ~InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // For the chunk returned last. Defaults: false.
    virtual bool isKeyFrame() { return false; }
    // 0 with the next chunk in `out`, KOVAMUX_ENDFILE at the end (out.size
    // 0), or the source's failure code. Default: KOVAMUX_NOTIMPL.
    virtual Result getNextChunk(ChunkData& out)
    {
        out.size = 0;
        return KOVAMUX_NOTIMPL;
    }
    virtual Result parse() { return KOVAMUX_NOTIMPL; }
    // True when the chunk returned last was protection data of the video.
    virtual bool lastWasProtectionChunk() { return false; }
    // True when the chunks are converted on the way rather than read as
    // they are.
    virtual bool converted() const { return false; }

    TrackKind kind() const { return kind_; }
    const std::string& path() const { return path_; }

    // The track's name (written as the stream's strn): "Video ", "Audio " or
    // "Subtitle " by kind until a stream name replaces it.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    double preloadTime() const { return preloadTime_; }
    void setPreloadTime(double seconds) { preloadTime_ = seconds; }
    double offsetMs() const { return offsetMs_; }
    void setOffsetMs(double ms) { offsetMs_ = ms; }

    int delivered() const { return delivered_; }
    bool ended() const { return ended_; }
    int streamNumber() const { return streamNumber_; }

    // Stream information, filled by parse() according to the kind.
    VideoStreamInfo video;
    AudioStreamInfo audio;
    SubtitleStreamInfo subtitle;
    // Total frames of a video track (the file's main header), 0 otherwise.
    std::uint32_t totalFrames = 0;
    // All frames of a video track, over every RIFF part of a large file (the
    // main header counts only the first part's).
    std::uint32_t odmlFrames = 0;
    std::uint32_t frameCount() const { return odmlFrames > totalFrames ? odmlFrames : totalFrames; }

    // Frame size of subtitle tracks: 640 x 480 unless a source says otherwise.
    int subtitleWidth = 640;
    int subtitleHeight = 480;
    bool subtitleSizeFromMainHeader = false;
    // Fourccs written for subtitle streams.
    char subtitleHandler[5] = {'k', 'o', 'v', 'a', 0};
    char subtitleCompression[5] = {'K', 'V', 'S', 'B', 0};

    bool isVideo() const { return kind_ == TrackKind::AviVideo; }
    bool isAudio() const { return kind_ == TrackKind::AviAudio || kind_ == TrackKind::Mp3 || kind_ == TrackKind::Ac3; }
    bool isSubtitle() const
    {
        return kind_ == TrackKind::AviSubtitle || kind_ == TrackKind::Srt || kind_ == TrackKind::KovaText ||
               kind_ == TrackKind::VobSub;
    }

protected:
    void setStreamNumber(int n) { streamNumber_ = n; }
    void countDelivered() { ++delivered_; }
    void setEnded() { ended_ = true; }

private:
    TrackKind kind_;
    std::string path_;
    std::string name_;
    double preloadTime_ = 0.5;
    double offsetMs_ = 0;
    int delivered_ = 0;
    bool ended_ = false;
    int streamNumber_ = 0;
};

} // namespace kova
