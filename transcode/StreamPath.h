#pragma once
// The stages that turn the packets of one input stream into the chunks of
// one track of the title. The reading thread pushes each packet of the
// stream with its time in the title and says when the input ends; the
// chunks come out of the path's queue, on threads of the path's own where
// it has work to do (the video encoder).
#include "transcode/BoundedQueue.h"
#include "transcode/FFmpegHandles.h"
#include "transcode/SourceStream.h"
#include "transcode/WarningBoard.h"

#include <memory>
#include <string>

namespace kova {

class Demuxer;

using ChunkQueue = BoundedQueue<ConvertedChunk>;

// What the paths of one conversion share.
struct PathContext {
    std::shared_ptr<QueueGroup> group;
    std::shared_ptr<WarningBoard> warnings;
    Demuxer* demuxer = nullptr;
};

class StreamPath {
public:
    // Chunks waiting for the muxer: up to this many bytes, more while the
    // muxer waits for another track.
    static constexpr std::size_t kChunkBytesAhead = 16u << 20;

    explicit StreamPath(const PathContext& context)
        : context_(context),
          output_(context.group, kChunkBytesAhead, true, [](const ConvertedChunk& c) { return c.data.size(); })
    {}
    virtual ~StreamPath() = default;
    StreamPath(const StreamPath&) = delete;
    StreamPath& operator=(const StreamPath&) = delete;

    // A packet of the stream; its times are on the folded timeline.
    virtual void push(const AVPacket& packet, double titleTime) = 0;
    // The input has ended: what the stages hold comes out, then the queue
    // is closed.
    virtual void finish() = 0;

    ChunkQueue& output() { return output_; }
    // Why the track cannot be used, once its queue has ended (empty: it
    // can). Set before the queue is closed.
    const std::string& failure() const { return failure_; }
    // Whether the packets are handed over as they are.
    virtual bool copied() const = 0;

protected:
    void emit(const AVPacket& p)
    {
        ConvertedChunk c;
        c.data.assign(p.data, p.data + p.size);
        c.key = (p.flags & AV_PKT_FLAG_KEY) != 0;
        output_.push(std::move(c));
    }

    PathContext context_;
    ChunkQueue output_;
    std::string failure_;
};

} // namespace kova
