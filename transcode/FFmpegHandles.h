/*
 * Deleters that let std::unique_ptr own FFmpeg's C objects, with short names for some of the
 * pairings; a null handle calls no deleter.
 */
#pragma once
// Owning handles of FFmpeg's objects: each frees its object with FFmpeg's own
// call when it goes away.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace kova {

// FFmpeg's call takes the address of a pointer and nulls it; here that is the parameter's copy,
// which is enough since unique_ptr is done with its own.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Meant for a context that avformat_open_input() has opened, so wrap the raw pointer only after
// that call succeeds.
struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Format = std::unique_ptr<AVFormatContext, FormatClose>;

} // namespace kova
