/*
 * Turns the leading chunks of a video stream into one RGB picture. The compression code picks an
 * FFmpeg decoder, which gets the stream's size, tag and setup data before it is opened; chunks
 * then go in one by one until a picture comes out. If none does, the decoder is flushed for one it
 * may still hold. Failures of setup and an input without any picture end in a PreviewError, while
 * a chunk the decoder refuses is passed over.
 */
#include "preview/FrameDecoder.h"

#include "preview/PreviewError.h"
#include "transcode/FFmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

namespace kova {

namespace {

// The first character goes into the lowest byte, as in FFmpeg's own tags: "XVID" becomes
// 0x44495658.
std::uint32_t tagOf(const char* fourcc)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(fourcc[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(fourcc[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(fourcc[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(fourcc[3])) << 24;
}

// The system's own names of MPEG-4 video first, then FFmpeg's table of
// AVI video tags.
AVCodecID codecOf(const char* compression)
{
    // Four characters are compared, case included, so "xvid" and "XVID" need separate entries.
    static const char* const kMpeg4[] = {"KV50", "KOVA", "kova", "XVID", "xvid"};
    for (const char* name : kMpeg4)
        if (std::strncmp(compression, name, 4) == 0) return AV_CODEC_ID_MPEG4;
    // FFmpeg takes a list of tables that a null pointer ends.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tables, tagOf(compression));
}

RgbImage toRgb(const AVFrame& frame, const std::string& where)
{
    // Source and target sizes are equal, so only the pixel format changes.
    std::unique_ptr<SwsContext, SwsFree> scale(
        sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                       AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) throw PreviewError("Cannot convert the first picture of " + where + " to RGB");
    RgbImage image(frame.width, frame.height);
    std::uint8_t* planes[4] = {image.row(0), nullptr, nullptr, nullptr};
    int strides[4] = {frame.width * 3, 0, 0, 0};
    sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return image;
}

} // namespace

RgbImage decodeFirstPicture(const VideoStreamInfo& stream, const std::vector<std::vector<std::uint8_t>>& chunks,
                            const std::string& where)
{
    const AVCodecID id = codecOf(stream.compression);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec)
        throw PreviewError("Cannot decode " + where + ": no decoder for its video compression \"" +
                           std::string(stream.compression, strnlen(stream.compression, 4)) + "\"");
    CodecContext context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) throw PreviewError("Cannot decode " + where + ": out of memory");
    context->width = stream.width;
    context->height = stream.height;
    context->codec_tag = tagOf(stream.compression);
    context->thread_count = 1;
    if (!stream.setupData.empty()) {
        // FFmpeg wants zeroed padding behind the setup data, and memory from its own allocator
        // because the context frees it.
        context->extradata =
            static_cast<std::uint8_t*>(av_mallocz(stream.setupData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) throw PreviewError("Cannot decode " + where + ": out of memory");
        std::memcpy(context->extradata, stream.setupData.data(), stream.setupData.size());
        context->extradata_size = static_cast<int>(stream.setupData.size());
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw PreviewError("Cannot decode " + where + ": the decoder cannot be opened");

    auto receive = [&]() { return avcodec_receive_frame(context.get(), frame.get()) == 0; };
    for (const std::vector<std::uint8_t>& chunk : chunks) {
        if (chunk.empty()) continue; // a dropped frame
        if (av_new_packet(packet.get(), static_cast<int>(chunk.size())) < 0)
            throw PreviewError("Cannot decode " + where + ": out of memory");
        std::memcpy(packet->data, chunk.data(), chunk.size());
        const int sent = avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        // EAGAIN means pictures are waiting to be fetched, so receive() is still tried; after
        // other errors the next chunk may yet decode.
        if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
        if (receive()) return toRgb(*frame, where);
    }
    // A null packet starts draining: a decoder that delays output to reorder frames gives up the
    // held picture only now.
    avcodec_send_packet(context.get(), nullptr);
    if (receive()) return toRgb(*frame, where);
    throw PreviewError("Cannot decode " + where + ": its first " + std::to_string(chunks.size()) +
                       " video chunk(s) give no picture");
}

} // namespace kova
