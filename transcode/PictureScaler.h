#pragma once
// The picture stage between the video decoder and the encoder: each decoded
// picture is scaled to the title's picture size in the encoder's format
// (planar 4:2:0), keeping its time. A picture pushed may give one out, or
// none yet; pull() hands out what is ready.
#include "transcode/FFmpegHandles.h"

namespace kova {

class PictureScaler {
public:
    PictureScaler(int width, int height, AVRational pixelAspect);

    // False when the picture cannot be taken (no memory, a format the
    // scaler does not know).
    bool push(const AVFrame* picture);
    // No more pictures come: what the stage holds becomes ready.
    void finish() {}
    // The next picture ready, or false.
    bool pull(Frame& out);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    AVRational pixelAspect_;
    std::unique_ptr<SwsContext, SwsFree> scaler_;
    Frame ready_;
};

} // namespace kova
