#pragma once
// The picture step between the video decoder and the encoder: a filter
// graph of FFmpeg's libraries that turns, deinterlaces, tone maps and scales
// decoded pictures as a PicturePlan says, giving the encoder's pixel format
// (YUV 4:2:0) and size. Where the plan leaves the fields to be found, the
// first pictures are looked at for them and the graph is set up again for
// the rest once that is decided.
#include "transcode/PictureFilterPlan.h"

#include <deque>
#include <memory>
#include <string>

struct AVFilterGraph;
struct AVFilterContext;

namespace kova {

class VideoFilterChain {
public:
    VideoFilterChain();
    ~VideoFilterChain();
    VideoFilterChain(const VideoFilterChain&) = delete;
    VideoFilterChain& operator=(const VideoFilterChain&) = delete;

    // Sets the chain up for pictures like `first`, with times in
    // `timeBase`; false with the reason in `error`.
    bool open(const PicturePlan& plan, const AVFrame& first, AVRational timeBase, std::string& error);
    // Hands a decoded picture in (its best-effort timestamp is its time), or
    // null at the end; false with the reason in `error`. Pictures whose size
    // or format changes set the graph up again.
    bool push(const AVFrame* frame, std::string& error);
    // The next filtered picture, with its time in the input's time base;
    // false while none is ready (and after the last).
    bool pull(AVFrame* out);

    // Whether looking for fields found them: -1 while not decided (or not
    // looked for), 0 no, 1 yes.
    int fieldsFound() const { return fieldsFound_; }
    // The filters in use, as FFmpeg's filter graph text.
    const std::string& filters() const { return filters_; }

    // Pictures looked at for woven fields before deciding.
    static constexpr int kDetectFrames = 40;

private:
    struct GraphFree {
        void operator()(AVFilterGraph* g) const;
    };
    bool build(const AVFrame& like, std::string& error);
    bool drainInto(std::deque<AVFrame*>& out);
    bool flushInto(std::deque<AVFrame*>& out, std::string& error);
    void decideFields();
    std::string filterText() const;

    PicturePlan plan_;
    AVRational timeBase_{1, 1};
    std::unique_ptr<AVFilterGraph, GraphFree> graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0; // of the pictures the graph is set up for
    int height_ = 0;
    int format_ = -1;
    std::string filters_;
    bool detecting_ = false;
    int detectPushed_ = 0;
    int fieldsFound_ = -1;
    // idet's counts of the pictures looked at, from the last picture out.
    long long interlacedSeen_ = 0;
    long long progressiveSeen_ = 0;
    bool ended_ = false;
    // Pictures that came out of a graph set up again, waiting to be pulled.
    std::deque<AVFrame*> pending_;
};

} // namespace kova
