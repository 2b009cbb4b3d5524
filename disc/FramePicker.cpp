/*
 * Decodes one picture from a video file and fits it into a rectangle of the size asked for.
 * pickFrame opens the file, seeks to a point before the wanted time, and feeds packets to the
 * decoder until a frame at or after that time comes out. The newest decoded frame is kept
 * throughout, so a time past the end still yields a picture. That frame then goes to fitted for
 * scaling and centring.
 */
#include "disc/FramePicker.h"

#include "core/KovaException.h"
#include "transcode/FFmpegHandles.h"

#include <algorithm>
#include <cmath>

namespace kova {

namespace {

RgbImage fitted(const AVFrame* f, int width, int height)
{
    AVRational sar = f->sample_aspect_ratio;
    // FFmpeg gives 0 for an unknown pixel shape; the pixels are then taken as square.
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    const double shape = static_cast<double>(f->width) * av_q2d(sar) / f->height;
    // Full width is tried first, full height if that is too tall. A 1920x1080 frame in 176x98
    // would need 99 rows, so it becomes 174x98.
    int w = width, h = static_cast<int>(std::lround(width / shape));
    if (h > height) {
        h = height;
        w = static_cast<int>(std::lround(height * shape));
    }
    // A very flat or very narrow shape could round to 0, a size the scaler cannot work with.
    w = std::max(2, w);
    h = std::max(2, h);
    std::unique_ptr<SwsContext, SwsFree> scaler(
        sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                       nullptr, nullptr, nullptr));
    RgbImage out(width, height);
    if (!scaler) return out;
    RgbImage scaled(w, h);
    uint8_t* planes[1] = {scaled.row(0)};
    const int strides[1] = {w * 3};
    sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, planes, strides);
    const int left = (width - w) / 2, top = (height - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.set(left + x, top + y, scaled.at(x, y));
    return out;
}

} // namespace

RgbImage pickFrame(const std::string& path, double seconds, int width, int height)
{
    const std::string cannot = "File: " + path + ": no picture can be decoded at " + std::to_string(seconds) + " s";
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        throw KovaException(cannot + " (it cannot be opened)");
    Format input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) throw KovaException(cannot);
    // The title's own video is its first stream; its subtitle pictures are
    // video streams to FFmpeg as well.
    int stream = -1;
    for (unsigned i = 0; i < raw->nb_streams && stream < 0; ++i)
        if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = static_cast<int>(i);
    if (stream < 0) throw KovaException(cannot + " (it has no video)");
    AVStream* st = raw->streams[stream];
    // A title's video is MPEG-4 Part 2 whatever its four-character code says.
    if (st->codecpar->codec_id == AV_CODEC_ID_NONE) st->codecpar->codec_id = AV_CODEC_ID_MPEG4;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) throw KovaException(cannot + " (no decoder)");
    CodecContext decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), st->codecpar);
    // Frame threading would hold back pictures of its own before giving the first one.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw KovaException(cannot + " (the decoder cannot be opened)");

    // The time in the stream's own units, to the nearest tick: 2 s at a time base of 1/25 is 50.
    const std::int64_t target = static_cast<std::int64_t>(std::floor(seconds / av_q2d(st->time_base) + 0.5));
    // Decoding has to start at a key frame, so the seek goes to one at or before the target. If it
    // fails, the loop reads on from where the file stands.
    av_seek_frame(raw, stream, target, AVSEEK_FLAG_BACKWARD);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    Frame last;
    // Takes out what the decoder has ready and tells whether the target was reached. Emptying it
    // after each packet also leaves it able to accept the next.
    auto drain = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const std::int64_t ts = frame->best_effort_timestamp;
            // The clone holds its own reference to the picture, so it outlives the unref below.
            last.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
            // A frame without a timestamp can be the last one kept, but cannot end the search.
            if (ts != AV_NOPTS_VALUE && ts >= target) return true;
        }
        return false;
    };
    bool found = false;
    while (!found && av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder.get(), packet.get());
            found = drain();
        }
        av_packet_unref(packet.get());
    }
    if (!found) {
        // A null packet makes the decoder release frames it held back for reordering. The result
        // of drain no longer matters, as `last` has the newest frame either way.
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
    }
    if (!last) throw KovaException(cannot);
    return fitted(last.get(), width, height);
}

} // namespace kova
