#include "transcode/PictureScaler.h"

namespace kova {

PictureScaler::PictureScaler(int width, int height, AVRational pixelAspect)
    : width_(width), height_(height), pixelAspect_(pixelAspect)
{
}

bool PictureScaler::push(const AVFrame* f)
{
    // The same context while the input's pictures keep their size and
    // format; a new one when they change in the middle.
    scaler_.reset(sws_getCachedContext(scaler_.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                       width_, height_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    Frame picture(av_frame_alloc());
    if (!picture) return false;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width_;
    picture->height = height_;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return false;
    sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, picture->data, picture->linesize);
    picture->sample_aspect_ratio = pixelAspect_;
    picture->pts = f->best_effort_timestamp;
    ready_ = std::move(picture);
    return true;
}

bool PictureScaler::pull(Frame& out)
{
    if (!ready_) return false;
    out = std::move(ready_);
    return true;
}

} // namespace kova
