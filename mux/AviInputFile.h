#pragma once
// The container object for an AVI input of the multiplexer. Its parse step
// opens the file with the AVI reader, records every video, audio and subtitle
// stream in file order and closes the reader again.
#include "avi/StreamInfo.h"
#include "cli/ResultCodes.h"

#include <string>
#include <vector>

namespace kova {

// One stream of the file that gets a track reader.
struct AviTrackDescriptor {
    int streamNumber = 0;   // inside the file
    int kind = kStreamOther; // kStreamVideo, kStreamAudio or kStreamSubtitle
};

class AviInputFile {
public:
    explicit AviInputFile(std::string path);
    ~AviInputFile();
    AviInputFile(const AviInputFile&) = delete;
    AviInputFile& operator=(const AviInputFile&) = delete;

    // Opens the file (reversed chunk ids allowed) and records its streams.
    // KOVAMUX_OPEN_FAILURE, after "AviInputFile::Parse() Open failure\n",
    // when it cannot be opened as an AVI file.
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

private:
    std::string path_;
    bool subtitleSizeFromMainHeader_ = false;
    int subtitleWidth_ = 640;
    int subtitleHeight_ = 480;
    // One entry per stream that gets a track reader. The readers themselves
    // (video, audio and subtitle track readers) are built from these entries
    // by the track reader layer; this list is where they attach.
    std::vector<AviTrackDescriptor> tracks_;
};

} // namespace kova
