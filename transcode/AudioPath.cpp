#include "transcode/AudioPath.h"

#include "avi/ByteOrder.h"
#include "mux/Ac3Reader.h"
#include "mux/MpegAudioReader.h"
#include "mux/MpegHeader.h"
#include "mux/SilentAudio.h"
#include "transcode/CodecOpen.h"
#include "transcode/Demuxer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>

namespace kova {

namespace {

constexpr std::int64_t kMp3BitRate = 192000;
constexpr std::int64_t kAc3BitRate = 448000;

// The stream description of AC-3 at the stream's bit rate, bit/s.
void ac3StreamInfoOfBitRate(int channels, int sampleRate, std::int64_t bitRate, AudioStreamInfo& info)
{
    info = AudioStreamInfo{};
    ac3StreamInfo(channels, sampleRate, static_cast<std::uint32_t>(bitRate / 8), info);
}

// The header of the first frame of an MPEG audio stream, from a short pass
// over the input: containers often name every MPEG audio layer "MP3" (an
// MP4 file does), so the layer, and with it the tag and the frame length,
// comes from the frame itself. False when the stream's first packet does
// not start with a frame, or none comes within the first few thousand
// packets.
bool firstMpegFrameHeader(Demuxer& demuxer, int stream, MpegFrameHeader& header)
{
    bool found = false;
    int seen = 0;
    std::string error;
    demuxer.forEachPacket(
        {stream},
        [&](const AVPacket& p, double) {
            found = parseMpegHeader(p.data, static_cast<std::size_t>(p.size), header);
            return ++seen < 1;
        },
        error);
    return found;
}

// The stream description of MPEG audio of the given layer and format;
// false when the layer has no such bit rate or sample rate.
bool mpegStreamInfo(int layer, int sampleRate, std::int64_t bitRate, int channels, AudioStreamInfo& info)
{
    std::uint8_t header[4] = {};
    MpegFrameHeader h;
    if (!makeMpegHeader(layer, sampleRate, static_cast<int>(bitRate / 1000), channels, header) ||
        !parseMpegHeader(header, sizeof header, h))
        return false;
    info = AudioStreamInfo{};
    mpegAudioStreamInfo(h, true, info);
    return true;
}

// The stream description of copied MPEG audio: the layer, sample rate and
// channels of its first frame, with the container's bit rate where that is
// one the layer has, the frame's own otherwise.
void copiedMpegStreamInfo(const MpegFrameHeader& first, std::int64_t bitRate, AudioStreamInfo& info)
{
    if (mpegStreamInfo(first.layer, first.sampleRate, bitRate, first.channelMode == 3 ? 1 : 2, info)) return;
    info = AudioStreamInfo{};
    mpegAudioStreamInfo(first, true, info);
}

// Whether the container keeps times for its audio that gaps can be read
// from. An AVI file keeps none: its audio is one stream without gaps, and
// the times FFmpeg gives it are worked out from byte counts, which are
// wrong for variable bit rates stored as constant.
bool audioTimesAreKept(const Demuxer& d) { return d.formatName() != "avi"; }

} // namespace

std::unique_ptr<AudioPath> AudioPath::create(const PathContext& context, int stream, AudioStreamInfo& info, bool& ac3,
                                             std::string& error)
{
    Demuxer& demuxer = *context.demuxer;
    const AVCodecParameters* par = demuxer.stream(stream)->codecpar;
    std::unique_ptr<AudioPath> path(new AudioPath(context, stream));
    path->sampleRate_ = par->sample_rate;
    const int channels = par->ch_layout.nb_channels;
    const bool kept = audioTimesAreKept(demuxer);

    if (par->codec_id == AV_CODEC_ID_AC3) {
        path->ac3_ = true;
        ac3 = true;
        ac3StreamInfoOfBitRate(channels, par->sample_rate, par->bit_rate, info);
        if (par->sample_rate > 0) path->frameSeconds_ = 1536.0 / par->sample_rate;
    } else if (MpegFrameHeader first; (par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_MP2) &&
                                      firstMpegFrameHeader(demuxer, stream, first)) {
        copiedMpegStreamInfo(first, par->bit_rate, info);
        ac3 = false;
        // Layer III at the lower sample rates holds half the samples a frame.
        const int samples = first.layer == 3 && first.sampleRate < 32000 ? 576 : 1152;
        path->frameSeconds_ = static_cast<double>(samples) / first.sampleRate;
    } else {
        path->decoder_ = openDecoder(demuxer.stream(stream), error);
        if (!path->decoder_) return nullptr;
        ac3 = channels > 2;
        path->ac3_ = ac3;
        if (!path->setUpEncoder(par, info, error)) return nullptr;
        path->timeline_.emplace(AudioTimeline::samples(path->encoder_->sample_rate, kept));
        return path;
    }
    path->timeline_.emplace(AudioTimeline::frames(path->frameSeconds_, kept));
    return path;
}

bool AudioPath::setUpEncoder(const AVCodecParameters* par, AudioStreamInfo& info, std::string& error)
{
    const int channels = par->ch_layout.nb_channels;
    const AVCodec* codec = ac3_ ? avcodec_find_encoder(AV_CODEC_ID_AC3) : avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) {
        error = std::string("FFmpeg's libraries have no ") + (ac3_ ? "AC-3" : "libmp3lame") + " encoder";
        return false;
    }
    CodecContext e(avcodec_alloc_context3(codec));
    const int inRate = par->sample_rate > 0 ? par->sample_rate : 48000;
    if (ac3_)
        e->sample_rate = (inRate == 44100 || inRate == 32000) ? inRate : 48000;
    else
        e->sample_rate = inRate % 11025 == 0 ? 44100 : 48000;
    if (ac3_)
        av_channel_layout_from_mask(&e->ch_layout, AV_CH_LAYOUT_5POINT1);
    else
        av_channel_layout_default(&e->ch_layout, channels == 1 ? 1 : 2);
    e->bit_rate = ac3_ ? kAc3BitRate : kMp3BitRate;
    e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    e->time_base = AVRational{1, e->sample_rate};
    int r = avcodec_open2(e.get(), codec, nullptr);
    if (r < 0) {
        error = "the audio encoder cannot be opened: " + errorText(r);
        return false;
    }
    AVChannelLayout inLayout{};
    if (par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || channels <= 0)
        av_channel_layout_default(&inLayout, std::max(1, channels));
    else
        av_channel_layout_copy(&inLayout, &par->ch_layout);
    SwrContext* swr = nullptr;
    r = swr_alloc_set_opts2(&swr, &e->ch_layout, e->sample_fmt, e->sample_rate, &inLayout, decoder_->sample_fmt, inRate,
                            0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        error = "the audio cannot be resampled";
        return false;
    }
    resampler_.reset(swr);
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 1));
    if (ac3_)
        ac3StreamInfoOfBitRate(e->ch_layout.nb_channels, e->sample_rate, e->bit_rate, info);
    else if (!mpegStreamInfo(3, e->sample_rate, e->bit_rate, e->ch_layout.nb_channels, info)) {
        error = "no MP3 format for this sample rate";
        return false;
    }
    encoder_ = std::move(e);
    return true;
}

void AudioPath::push(const AVPacket& p, double titleTime)
{
    if (!decoder_) {
        if (p.size > 0) copiedPacket(p, titleTime);
        return;
    }
    // Audio the decoder refuses leaves a gap in the times, which the
    // timeline fills with silence.
    avcodec_send_packet(decoder_.get(), &p);
    receiveFrames();
}

void AudioPath::receiveFrames()
{
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) >= 0) {
        decoded(frame_.get());
        av_frame_unref(frame_.get());
    }
}

// --- decoded audio -----------------------------------------------------------------------

void AudioPath::decoded(const AVFrame* f)
{
    std::optional<double> when;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
        when = context_.demuxer->titleSeconds(stream_, f->best_effort_timestamp);
    const double seconds = f->sample_rate > 0 ? static_cast<double>(f->nb_samples) / f->sample_rate : 0.0;
    if (const std::int64_t silence = timeline_->place(when, seconds); silence > 0) pushSilence(silence);
    pushSamples(const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
}

void AudioPath::encode(const AVFrame* f)
{
    avcodec_send_frame(encoder_.get(), f);
    Packet out(av_packet_alloc());
    if (!out) return;
    while (avcodec_receive_packet(encoder_.get(), out.get()) >= 0) {
        emit(*out);
        av_packet_unref(out.get());
    }
}

void AudioPath::encodeFrame(int samples)
{
    AVCodecContext* e = encoder_.get();
    Frame f(av_frame_alloc());
    f->nb_samples = samples;
    f->format = e->sample_fmt;
    f->sample_rate = e->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &e->ch_layout);
    if (av_frame_get_buffer(f.get(), 0) < 0) return;
    const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->data), samples);
    if (got < samples) {
        // The last frame of an encoder that takes whole frames only: silence after the end.
        av_samples_set_silence(f->data, got, samples - got, e->ch_layout.nb_channels, e->sample_fmt);
    }
    f->pts = samplesOut_;
    samplesOut_ += samples;
    encode(f.get());
}

// Every whole frame the encoder takes that waits in the queue.
void AudioPath::encodeWholeFrames()
{
    const int frameSize = encoder_->frame_size > 0 ? encoder_->frame_size : 1152;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize) encodeFrame(frameSize);
}

void AudioPath::pushSamples(const std::uint8_t** in, int count)
{
    AVCodecContext* e = encoder_.get();
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room <= 0) return;
    std::uint8_t** out = nullptr;
    if (av_samples_alloc_array_and_samples(&out, nullptr, e->ch_layout.nb_channels, room, e->sample_fmt, 0) < 0) return;
    const int got = swr_convert(resampler_.get(), out, room, in, count);
    if (got > 0) {
        const auto from = static_cast<int>(timeline_->dropFrom(got));
        if (got > from) {
            std::uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
            const bool planar = av_sample_fmt_is_planar(e->sample_fmt) != 0;
            const int bytes = av_get_bytes_per_sample(e->sample_fmt);
            const int planeCount = planar ? e->ch_layout.nb_channels : 1;
            const int step = planar ? bytes : bytes * e->ch_layout.nb_channels;
            for (int p = 0; p < planeCount && p < AV_NUM_DATA_POINTERS; ++p) planes[p] = out[p] + from * step;
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), got - from);
        }
    }
    av_freep(&out[0]);
    av_freep(&out);
    encodeWholeFrames();
}

// `count` samples of silence for the encoder, at most an hour of them.
void AudioPath::pushSilence(std::int64_t count)
{
    AVCodecContext* e = encoder_.get();
    const int n = static_cast<int>(std::min<std::int64_t>(count, 3600LL * e->sample_rate));
    std::uint8_t** silence = nullptr;
    if (n <= 0 ||
        av_samples_alloc_array_and_samples(&silence, nullptr, e->ch_layout.nb_channels, n, e->sample_fmt, 0) < 0)
        return;
    av_samples_set_silence(silence, 0, n, e->ch_layout.nb_channels, e->sample_fmt);
    av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(silence), n);
    av_freep(&silence[0]);
    av_freep(&silence);
    encodeWholeFrames();
}

void AudioPath::finish()
{
    if (decoder_) {
        avcodec_send_packet(decoder_.get(), nullptr);
        receiveFrames();
        pushSamples(nullptr, 0);
        const int left = av_audio_fifo_size(fifo_.get());
        if (left > 0) {
            const bool smallLast = (encoder_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
            encodeFrame(smallLast ? left : encoder_->frame_size);
        }
        encode(nullptr);
    }
    output_.close();
}

// --- copied audio ------------------------------------------------------------------------

// A silent frame in the format of the copied audio frame that starts the
// packet; empty when none can be made.
std::vector<std::uint8_t> AudioPath::silentFrameLike(const AVPacket& p) const
{
    const auto size = static_cast<std::size_t>(p.size);
    if (ac3_) return size >= kAc3HeaderBytes ? silentAc3Frame(p.data) : std::vector<std::uint8_t>{};
    return size >= 4 ? silentMpegFrame(p.data) : std::vector<std::uint8_t>{};
}

// The whole frames a packet of copied audio holds (one at least): most
// containers give one a packet, AVI files may give several.
std::int64_t AudioPath::framesIn(const AVPacket& p) const
{
    const auto size = static_cast<std::size_t>(p.size);
    std::int64_t frames = 0;
    for (std::size_t at = 0; at < size;) {
        std::size_t length = 0;
        if (ac3_) {
            Ac3FrameHeader h;
            if (parseAc3Header(p.data + at, size - at, h)) length = static_cast<std::size_t>(h.frameWords) * 2;
        } else {
            MpegFrameHeader h;
            if (parseMpegHeader(p.data + at, size - at, h)) length = static_cast<std::size_t>(h.frameLength);
        }
        if (length == 0) break;
        ++frames;
        at += length;
    }
    return std::max<std::int64_t>(frames, 1);
}

// `frames` silent frames in the format of the packet's frame, at most an
// hour of them; false when none can be made.
bool AudioPath::leadWithSilence(const AVPacket& p, std::int64_t frames)
{
    const std::vector<std::uint8_t> silent = silentFrameLike(p);
    if (silent.empty()) return false;
    const auto n = std::min<std::int64_t>(frames, static_cast<std::int64_t>(3600 / frameSeconds_));
    for (std::int64_t i = 0; i < n; ++i) output_.push(ConvertedChunk{silent, true});
    return true;
}

// Copied audio keeps its place against the pictures in whole frames of its
// own kind: silent frames before audio that starts late and in gaps of its
// times, packets dropped from audio that starts early or goes back over
// what came before.
void AudioPath::copiedPacket(const AVPacket& p, double titleTime)
{
    const bool timed = p.pts != AV_NOPTS_VALUE || p.dts != AV_NOPTS_VALUE;
    std::optional<double> when;
    if (timed) when = titleTime;
    const bool first = !timeline_->started();
    double priming = 0;
    if (first && sampleRate_ > 0) {
        std::size_t sideSize = 0;
        const std::uint8_t* skip = av_packet_get_side_data(&p, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
        if (skip && sideSize >= 4) priming = static_cast<double>(getLE32(skip)) / sampleRate_;
    }
    const std::int64_t frames = framesIn(p);
    const std::int64_t silence = timeline_->place(when, static_cast<double>(frames) * frameSeconds_, priming);
    if (silence > 0 && !leadWithSilence(p, silence) && first)
        context_.warnings->post("File: " + context_.demuxer->path() + " stream " + std::to_string(stream_) +
                                ": the audio starts " + timeText(when.value_or(0.0) + priming) +
                                " after the pictures, but no silent frames can be made in its format; "
                                "it is copied without them and plays that much early\n");
    if (timeline_->dropFrom(frames) > 0) return;
    emit(p);
}

} // namespace kova
