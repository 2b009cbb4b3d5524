/*
 * Makes one frame of silent AC-3 in the format of the frame header it is given and keeps it for
 * later calls. The header is reduced to a Format, which gives the encoder its settings and is also
 * the key of a cache shared by the callers under a mutex, so only a format not met before reaches
 * the encoder. An empty vector means failure throughout.
 */
#include "transcode/SilentAc3.h"

#include "mux/Ac3Reader.h"
#include "mux/SilentAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <map>
#include <mutex>
#include <tuple>

namespace kova {

namespace {

// Indexed by acmod, so the order is fixed and the index must be 0 to 7. Entry 0, two independent
// channels, is encoded as plain stereo.
constexpr std::uint64_t kLayouts[] = {AV_CH_LAYOUT_STEREO,   AV_CH_LAYOUT_MONO,   AV_CH_LAYOUT_STEREO,
                                      AV_CH_LAYOUT_SURROUND, AV_CH_LAYOUT_2_1,    AV_CH_LAYOUT_4POINT0,
                                      AV_CH_LAYOUT_2_2,      AV_CH_LAYOUT_5POINT0};

struct Format {
    int sampleRate = 0;
    int bitRate = 0; // kbit/s
    int acmod = 0;
    bool lfe = false;
    auto key() const { return std::tie(sampleRate, bitRate, acmod, lfe); }
    bool operator<(const Format& o) const { return key() < o.key(); }
};

bool readFormat(const std::uint8_t* h, Format& f)
{
    Ac3FrameHeader header;
    if (!parseAc3Header(h, kAc3HeaderBytes, header) || header.bsid > 8) return false;
    f.sampleRate = header.sampleRate;
    f.bitRate = header.bitRate;
    f.acmod = header.acmod;
    // After acmod, the mix levels its layout has, then the LFE flag.
    const std::uint32_t bits = (static_cast<std::uint32_t>(h[6]) << 8) | h[7];
    // pos counts the bits below acmod's three, and each mix level present takes off two. For acmod
    // 7 it goes 13, 11, 9, so the flag is bit 8, the lowest of h[6]; for mono it stays 13 and the
    // flag is bit 12.
    int pos = 13;
    if ((f.acmod & 1) && f.acmod != 1) pos -= 2;
    if (f.acmod & 4) pos -= 2;
    if (f.acmod == 2) pos -= 2;
    f.lfe = ((bits >> (pos - 1)) & 1) != 0;
    return true;
}

std::vector<std::uint8_t> encode(const Format& f)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
    if (!codec) return {};
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<std::uint8_t> out;
    if (c && frame && packet) {
        c->sample_rate = f.sampleRate;
        c->bit_rate = static_cast<std::int64_t>(f.bitRate) * 1000;
        av_channel_layout_from_mask(&c->ch_layout, kLayouts[f.acmod] | (f.lfe ? AV_CH_LOW_FREQUENCY : 0));
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        if (avcodec_open2(c, codec, nullptr) >= 0) {
            // frame_size is known only once the encoder is open, and the buffer is sized from the
            // fields set here.
            frame->nb_samples = c->frame_size;
            frame->format = c->sample_fmt;
            frame->sample_rate = c->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            if (av_frame_get_buffer(frame, 0) >= 0) {
                av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, c->ch_layout.nb_channels,
                                       c->sample_fmt);
                if (avcodec_send_frame(c, frame) >= 0 && avcodec_receive_packet(c, packet) >= 0)
                    out.assign(packet->data, packet->data + packet->size);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return out;
}

} // namespace

std::vector<std::uint8_t> encodedSilentAc3Frame(const std::uint8_t* header)
{
    Format f;
    if (!header || !readFormat(header, f)) return {};
    static std::mutex lock;
    static std::map<Format, std::vector<std::uint8_t>> made;
    std::lock_guard<std::mutex> guard(lock);
    auto it = made.find(f);
    // A failed encode is stored as an empty vector too, so it is not tried again. The lock is held
    // while encoding, so a format is never encoded twice.
    if (it == made.end()) it = made.emplace(f, encode(f)).first;
    return it->second;
}

void installAc3Silence() { setAc3SilenceSource(&encodedSilentAc3Frame); }

} // namespace kova
