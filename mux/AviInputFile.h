#pragma once
// The container object for an AVI input of the multiplexer. Its parse step
// opens the file once, records every video, audio and subtitle stream in file
// order and makes one track reader per stream; the readers share that one
// reader of the file.
#include "avi/StreamInfo.h"
#include "core/ResultCodes.h"
#include "mux/InputFile.h"

#include <memory>
#include <string>
#include <vector>

namespace kova {

// One stream of the file that gets a track reader.
struct AviTrackDescriptor {
    int streamNumber = 0;    // inside the file
    int kind = kStreamOther; // kStreamVideo, kStreamAudio or kStreamSubtitle
};

class AviInputFile {
public:
    explicit AviInputFile(std::string path);
    ~AviInputFile();
    AviInputFile(const AviInputFile&) = delete;
    AviInputFile& operator=(const AviInputFile&) = delete;

    // Opens the file (reversed chunk ids allowed), records its streams and
    // makes and parses one track reader per stream in file order.
    // KOVAMUX_OPEN_FAILURE, after "AviInputFile::Parse() Open failure\n",
    // when it cannot be opened as an AVI file; a reader's own parse result
    // (7, 9) when one refuses its stream (the readers made before it stay in
    // the track list).
    Result parse();

    const std::string& path() const { return path_; }
    // The video (3), audio (1) and subtitle (5) streams in file order; other
    // streams are left out.
    const std::vector<AviTrackDescriptor>& trackDescriptors() const { return tracks_; }

    // When set, subtitle streams take their frame size from the main
    // header's width and height instead of the default 640 x 480.
    void setSubtitleSizeFromMainHeader(bool on) { subtitleSizeFromMainHeader_ = on; }
    int subtitleWidth() const { return subtitleWidth_; }
    int subtitleHeight() const { return subtitleHeight_; }

    // The track readers made by parse(), in file order (AviVideoInputFile,
    // AviAudioInputFile, AviSubtitleInputFile).
    const std::vector<std::unique_ptr<InputFile>>& tracks() const { return readers_; }
    // Hands the track readers over (the list is left empty).
    std::vector<std::unique_ptr<InputFile>> takeTracks() { return std::move(readers_); }

private:
    std::string path_;
    bool subtitleSizeFromMainHeader_ = false;
    int subtitleWidth_ = 640;
    int subtitleHeight_ = 480;
    // One entry per stream that gets a track reader.
    std::vector<AviTrackDescriptor> tracks_;
    std::vector<std::unique_ptr<InputFile>> readers_;
};

} // namespace kova
