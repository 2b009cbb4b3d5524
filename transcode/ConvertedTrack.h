#pragma once
// A track of a file read through FFmpeg's libraries, as the engine sees it:
// chunks that the converter hands over, copied or encoded.
#include "mux/InputFile.h"
#include "transcode/MediaConverter.h"

#include <memory>

namespace kova {

class ConvertedTrack : public InputFile {
public:
    ConvertedTrack(TrackKind kind, std::shared_ptr<MediaConverter> converter, int track);

    Result parse() override { return KOVAMUX_SUCCESS; }
    Result getNextChunk(ChunkData& out) override;
    bool isKeyFrame() override { return key_; }
    bool converted() const override { return !converter_->isCopied(track_); }

private:
    std::shared_ptr<MediaConverter> converter_;
    int track_;
    ConvertedChunk chunk_;
    bool key_ = false;
};

} // namespace kova
