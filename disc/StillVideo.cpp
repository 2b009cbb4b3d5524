// A still picture as a menu video: the same picture, encoded with the MPEG-4
// Part 2 encoder the conversions use, in an AVI file.
#include "disc/MenuArtwork.h"

#include "core/KovaException.h"
#include "transcode/FFmpegHandles.h"

namespace kova {

// Turns the RGB picture into one YUV 4:2:0 frame, then sends that frame to the encoder
// kMenuSeconds * kMenuFrameRate times with rising time stamps and interleaves the packets into the
// file. Setup failures throw at once; failures inside the loop are gathered in one flag, tested
// after the trailer is written.
void writeStillVideo(const RgbImage& picture, const std::string& path)
{
    const std::string cannot = "File: " + path + ": the menu video cannot be written";
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str()) < 0 || !raw) throw KovaException(cannot);
    struct OutputFree {
        void operator()(AVFormatContext* f) const
        {
            // Freeing the context does not close its file, so that comes first; pb is still null
            // when a throw comes before avio_open.
            if (f->pb) avio_closep(&f->pb);
            avformat_free_context(f);
        }
    };
    std::unique_ptr<AVFormatContext, OutputFree> output(raw);
    const AVCodec* codec = avcodec_find_encoder_by_name("libxvid");
    if (!codec) throw KovaException(cannot + ": FFmpeg's libraries have no libxvid encoder");
    CodecContext e(avcodec_alloc_context3(codec));
    e->width = picture.width();
    e->height = picture.height();
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->time_base = {1, kMenuFrameRate};
    e->framerate = {kMenuFrameRate, 1};
    e->sample_aspect_ratio = {1, 1};
    e->gop_size = kMenuFrameRate;
    e->max_b_frames = 0;
    e->thread_count = 1;
    // Constant quality instead of a bit rate: the value is counted in lambda units, so
    // FF_QP2LAMBDA * 3 asks for quantiser 3.
    e->flags |= AV_CODEC_FLAG_QSCALE;
    e->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(e.get(), codec, nullptr) < 0) throw KovaException(cannot + ": the encoder cannot be opened");
    AVStream* st = avformat_new_stream(raw, nullptr);
    if (!st) throw KovaException(cannot);
    avcodec_parameters_from_context(st->codecpar, e.get());
    // Set after the parameters are copied, since the copy would overwrite the tag.
    st->codecpar->codec_tag = MKTAG('X', 'V', 'I', 'D');
    st->time_base = e->time_base;
    if (avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) throw KovaException(cannot + ": it cannot be created");
    if (avformat_write_header(raw, nullptr) < 0) throw KovaException(cannot);

    Frame frame(av_frame_alloc());
    frame->width = picture.width();
    frame->height = picture.height();
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw KovaException(cannot);
    std::unique_ptr<SwsContext, SwsFree> scaler(sws_getContext(picture.width(), picture.height(), AV_PIX_FMT_RGB24,
                                                               picture.width(), picture.height(), AV_PIX_FMT_YUV420P,
                                                               SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) throw KovaException(cannot);
    // Packed RGB has a single plane with 3 bytes a pixel; the stride counts on rows that follow
    // each other without padding.
    const std::uint8_t* planes[1] = {picture.row(0)};
    const int strides[1] = {picture.width() * 3};
    sws_scale(scaler.get(), planes, strides, 0, picture.height(), frame->data, frame->linesize);

    Packet packet(av_packet_alloc());
    bool failed = false;
    auto drain = [&] {
        while (avcodec_receive_packet(e.get(), packet.get()) >= 0) {
            // The muxer may choose another time base when the header is written, so the stamps are
            // converted from the encoder's.
            av_packet_rescale_ts(packet.get(), e->time_base, st->time_base);
            packet->stream_index = st->index;
            if (av_interleaved_write_frame(raw, packet.get()) < 0) failed = true;
        }
    };
    for (int n = 0; n < kMenuSeconds * kMenuFrameRate; ++n) {
        frame->pts = n;
        frame->quality = e->global_quality;
        frame->pict_type = n % kMenuFrameRate == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(e.get(), frame.get()) < 0) failed = true;
        drain();
    }
    // A null frame tells the encoder that no more come; the packets it still holds must be drained
    // before the trailer.
    avcodec_send_frame(e.get(), nullptr);
    drain();
    if (av_write_trailer(raw) < 0 || failed) throw KovaException(cannot);
}

} // namespace kova
