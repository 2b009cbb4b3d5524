#include "transcode/MediaConverter.h"

#include "avi/ByteOrder.h"
#include "core/Console.h"
#include "core/ResultCodes.h"
#include "mux/Ac3Reader.h"
#include "mux/MpegAudioReader.h"
#include "mux/MpegHeader.h"
#include "mux/SilentAudio.h"
#include "transcode/FFmpegHandles.h"
#include "transcode/SubtitlePath.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kova {

namespace {

// Largest picture a title holds; larger ones are scaled down.
constexpr int kMaxWidth = 720;
constexpr int kMaxHeight = 576;
// Frame rates above this are halved.
constexpr double kMaxFrameRate = 30.0;
// Longest stretch between key frames, seconds.
constexpr double kKeyFrameSeconds = 10.0;
constexpr std::int64_t kMp3BitRate = 192000;
constexpr std::int64_t kAc3BitRate = 448000;
// The reading thread stays this far ahead of the encoder: scaled pictures
// waiting to be encoded, and bytes of chunks waiting for the engine.
constexpr std::size_t kPicturesAhead = 8;
// Audio whose times jump by more than this, forward or back, is brought back
// to its times: shorter jumps are the rounding of container timestamps.
constexpr double kAudioGapSeconds = 0.03;
constexpr std::size_t kBytesAhead = 32u << 20;

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A time in whole hours, minutes, seconds and milliseconds; times before
// zero are zero.
void splitTime(double seconds, std::int32_t& h, std::int32_t& m, std::int32_t& s, std::int32_t& ms)
{
    const auto total = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000));
    h = static_cast<std::int32_t>(total / 3600000);
    m = static_cast<std::int32_t>(total / 60000 % 60);
    s = static_cast<std::int32_t>(total / 1000 % 60);
    ms = static_cast<std::int32_t>(total % 1000);
}

std::string timeText(double seconds)
{
    std::int32_t h = 0, m = 0, s = 0, ms = 0;
    splitTime(std::isfinite(seconds) ? seconds : 0, h, m, s, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", h, m, s, ms);
    return text;
}

Format openFormat(const std::string& path, std::string& error)
{
    AVFormatContext* raw = nullptr;
    int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        error = errorText(r);
        return nullptr;
    }
    Format format(raw);
    r = avformat_find_stream_info(raw, nullptr);
    if (r < 0) {
        error = errorText(r);
        return nullptr;
    }
    return format;
}

// A decoder for the stream, opened; null with the reason in `error`.
CodecContext openDecoder(const AVStream* st, std::string& error)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        error = "no decoder for " + std::string(avcodec_get_name(st->codecpar->codec_id));
        return nullptr;
    }
    CodecContext c(avcodec_alloc_context3(codec));
    if (!c) {
        error = errorText(AVERROR(ENOMEM));
        return nullptr;
    }
    int r = avcodec_parameters_to_context(c.get(), st->codecpar);
    if (r >= 0) {
        c->pkt_timebase = st->time_base;
        c->thread_count = 0;   // as many as there are cores
        r = avcodec_open2(c.get(), codec, nullptr);
    }
    if (r < 0) {
        error = errorText(r);
        return nullptr;
    }
    return c;
}

} // namespace

struct MediaConverter::Impl {
    struct Track {
        int stream = -1;
        int kind = kStreamOther;
        bool copy = false;
        bool ended = false;
        bool ac3 = false;
        std::deque<ConvertedChunk> queue;
        CodecContext decoder;
        CodecContext encoder;
        AVRational timeBase{1, 1};

        // Video.
        std::unique_ptr<SwsContext, SwsFree> scaler;
        Frame last;                // the picture encoded last, for frames repeated
        double frameRate = 0;
        std::int64_t nextSlot = 0; // the next output frame
        int width = 0;
        int height = 0;

        // Audio.
        std::unique_ptr<SwrContext, SwrFree> resampler;
        std::unique_ptr<AVAudioFifo, FifoFree> fifo;
        bool started = false;
        std::int64_t skip = 0;        // samples still to drop (audio that starts before the video)
        std::int64_t samplesOut = 0;
        double frameSeconds = 0;      // copied audio: the length of one frame
        int sampleRate = 0;
        std::int64_t skipFrames = 0;  // copied audio: frames still to drop
        double audioEnd = 0;          // audio: where the audio taken in so far ends, seconds
    };

    Format format;
    std::vector<Track> tracks;
    std::vector<int> trackOf;   // by stream index; -1 for unused streams
    Packet packet{av_packet_alloc()};
    Frame frame{av_frame_alloc()};
    double start = 0;           // the title's time zero in the input, seconds
    std::int64_t decodeWarnings = 0;
    std::string path;

    // Two threads share the work: the reading thread reads, decodes and
    // scales (and converts the audio, which costs little); the thread that
    // asks for chunks encodes the video. Everything below is guarded by
    // `lock`; the codecs are each used by one thread only.
    std::mutex lock;
    std::condition_variable changed;
    std::thread reader;             // started by the first call of next()
    bool stop = false;              // the reading thread is to end
    bool eof = false;               // the reading thread has read and flushed everything
    bool waiting = false;           // the asking thread waits for a chunk
    int videoTrack = -1;            // the encoded video track
    bool videoFlushed = false;
    std::deque<Frame> pictures;     // scaled pictures to encode, pts = output frame number
    std::size_t bytesQueued = 0;
    std::vector<std::string> warnings;

    ~Impl()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stop = true;
        }
        changed.notify_all();
        if (reader.joinable()) reader.join();
    }

    double seconds(std::int64_t ts, AVRational tb) const
    {
        return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * av_q2d(tb) - start;
    }

    void enqueue(Track& t, const AVPacket* p)
    {
        ConvertedChunk c;
        c.data.assign(p->data, p->data + p->size);
        c.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        enqueue(t, std::move(c));
    }

    void enqueue(Track& t, ConvertedChunk c)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            bytesQueued += c.data.size();
            t.queue.push_back(std::move(c));
        }
        changed.notify_all();
    }

    void queuePicture(Frame picture)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            pictures.push_back(std::move(picture));
        }
        changed.notify_all();
    }

    void drainEncoder(Track& t)
    {
        Packet out(av_packet_alloc());
        while (avcodec_receive_packet(t.encoder.get(), out.get()) >= 0) {
            enqueue(t, out.get());
            av_packet_unref(out.get());
        }
    }

    void encode(Track& t, AVFrame* f)
    {
        avcodec_send_frame(t.encoder.get(), f);
        drainEncoder(t);
    }

    // Noted by the reading thread, printed by the asking one.
    void warnDecode(const Track& t, std::int64_t ts, int code)
    {
        ++decodeWarnings;
        if (decodeWarnings > 20) return;   // one bad stretch, not a screen full
        std::lock_guard<std::mutex> guard(lock);
        warnings.push_back("File: " + path + " stream " + std::to_string(t.stream) + ": the data at " +
                           timeText(seconds(ts, t.timeBase)) + " cannot be decoded (" + errorText(code) +
                           "); it is skipped\n");
    }

    // --- video ---------------------------------------------------------------------------

    void videoFrame(Track& t, AVFrame* f)
    {
        const std::int64_t ts = f->best_effort_timestamp;
        const double when = seconds(ts, t.timeBase);
        const auto slot = static_cast<std::int64_t>(std::floor(when * t.frameRate + 0.5));
        if (slot < t.nextSlot) return;   // a frame rate halved, or a frame too late
        // The same context while the input's pictures keep their size and
        // format; a new one when they change in the middle.
        t.scaler.reset(sws_getCachedContext(t.scaler.release(), f->width, f->height,
                                            static_cast<AVPixelFormat>(f->format), t.width, t.height,
                                            AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!t.scaler) return;
        Frame picture(av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = t.width;
        picture->height = t.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) return;
        sws_scale(t.scaler.get(), f->data, f->linesize, 0, f->height, picture->data, picture->linesize);
        picture->sample_aspect_ratio = t.encoder->sample_aspect_ratio;
        // The quantizer goes with each picture (0 without a constant one).
        picture->quality = (t.encoder->flags & AV_CODEC_FLAG_QSCALE) ? t.encoder->global_quality : 0;
        // Frames missing in the input repeat the picture shown before (the
        // first picture, before the first frame).
        const AVFrame* filler = t.last ? t.last.get() : picture.get();
        while (t.nextSlot < slot) {
            Frame repeat(av_frame_clone(filler));
            if (!repeat) return;
            repeat->pts = t.nextSlot++;
            repeat->pict_type = AV_PICTURE_TYPE_NONE;
            queuePicture(std::move(repeat));
        }
        picture->pts = t.nextSlot++;
        t.last.reset(av_frame_clone(picture.get()));
        queuePicture(std::move(picture));
    }

    // --- audio ---------------------------------------------------------------------------

    void encodeAudio(Track& t, int samples)
    {
        AVCodecContext* e = t.encoder.get();
        Frame f(av_frame_alloc());
        f->nb_samples = samples;
        f->format = e->sample_fmt;
        f->sample_rate = e->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &e->ch_layout);
        if (av_frame_get_buffer(f.get(), 0) < 0) return;
        const int got = av_audio_fifo_read(t.fifo.get(), reinterpret_cast<void**>(f->data), samples);
        if (got < samples) {
            // The last frame of an encoder that takes whole frames only: silence after the end.
            av_samples_set_silence(f->data, got, samples - got, e->ch_layout.nb_channels, e->sample_fmt);
        }
        f->pts = t.samplesOut;
        t.samplesOut += samples;
        encode(t, f.get());
    }

    void pushSamples(Track& t, const std::uint8_t** in, int count)
    {
        AVCodecContext* e = t.encoder.get();
        const int room = swr_get_out_samples(t.resampler.get(), count);
        if (room <= 0) return;
        std::uint8_t** out = nullptr;
        if (av_samples_alloc_array_and_samples(&out, nullptr, e->ch_layout.nb_channels, room, e->sample_fmt, 0) < 0)
            return;
        int got = swr_convert(t.resampler.get(), out, room, in, count);
        if (got > 0) {
            int from = 0;
            if (t.skip > 0) {
                from = static_cast<int>(std::min<std::int64_t>(t.skip, got));
                t.skip -= from;
            }
            if (got > from) {
                std::uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
                const bool planar = av_sample_fmt_is_planar(e->sample_fmt) != 0;
                const int bytes = av_get_bytes_per_sample(e->sample_fmt);
                const int planeCount = planar ? e->ch_layout.nb_channels : 1;
                const int step = planar ? bytes : bytes * e->ch_layout.nb_channels;
                for (int p = 0; p < planeCount && p < AV_NUM_DATA_POINTERS; ++p) planes[p] = out[p] + from * step;
                av_audio_fifo_write(t.fifo.get(), reinterpret_cast<void**>(planes), got - from);
            }
        }
        av_freep(&out[0]);
        av_freep(&out);
        encodeWholeFrames(t);
    }

    // Every whole frame the encoder takes that waits in the queue.
    void encodeWholeFrames(Track& t)
    {
        const int frameSize = t.encoder->frame_size > 0 ? t.encoder->frame_size : 1152;
        while (av_audio_fifo_size(t.fifo.get()) >= frameSize) encodeAudio(t, frameSize);
    }

    // Whether the container keeps times for its audio that gaps can be read
    // from. An AVI file keeps none: its audio is one stream without gaps,
    // and the times FFmpeg gives it are worked out from byte counts, which
    // are wrong for variable bit rates stored as constant.
    bool audioTimesAreKept() const
    {
        return !(format && format->iformat && format->iformat->name && std::strcmp(format->iformat->name, "avi") == 0);
    }

    // `count` samples of silence for the encoder, at most an hour of them.
    void pushSilence(Track& t, std::int64_t count)
    {
        AVCodecContext* e = t.encoder.get();
        const int n = static_cast<int>(std::min<std::int64_t>(count, 3600LL * e->sample_rate));
        std::uint8_t** silence = nullptr;
        if (n <= 0 ||
            av_samples_alloc_array_and_samples(&silence, nullptr, e->ch_layout.nb_channels, n, e->sample_fmt, 0) < 0)
            return;
        av_samples_set_silence(silence, 0, n, e->ch_layout.nb_channels, e->sample_fmt);
        av_audio_fifo_write(t.fifo.get(), reinterpret_cast<void**>(silence), n);
        av_freep(&silence[0]);
        av_freep(&silence);
        encodeWholeFrames(t);
    }

    void audioFrame(Track& t, AVFrame* f)
    {
        AVCodecContext* e = t.encoder.get();
        const bool timed = f->best_effort_timestamp != AV_NOPTS_VALUE;
        const double when = seconds(f->best_effort_timestamp, t.timeBase);
        if (!t.started) {
            t.started = true;
            t.audioEnd = when;
            const auto shift = static_cast<std::int64_t>(std::llround(when * e->sample_rate));
            if (shift > 0)
                pushSilence(t, shift);   // audio that starts after the pictures: silence before it
            else if (shift < 0)
                t.skip = -shift;         // audio before the first picture is dropped
        } else if (timed && audioTimesAreKept() && std::abs(when - t.audioEnd) > kAudioGapSeconds) {
            // A gap in the audio's times is filled with silence; audio that
            // goes back over what came before loses that much. Either way
            // the sound stays where its times put it.
            const auto gap = static_cast<std::int64_t>(std::llround((when - t.audioEnd) * e->sample_rate));
            if (gap > 0)
                pushSilence(t, gap);
            else
                t.skip += -gap;
            t.audioEnd = when;
        }
        if (f->sample_rate > 0) t.audioEnd += static_cast<double>(f->nb_samples) / f->sample_rate;
        pushSamples(t, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    }

    // A silent frame in the format of the copied audio frame that starts the
    // packet; empty when none can be made.
    static std::vector<std::uint8_t> silentFrameLike(const Track& t, const AVPacket* p)
    {
        const auto size = static_cast<std::size_t>(p->size);
        if (t.ac3) return size >= kAc3HeaderBytes ? silentAc3Frame(p->data) : std::vector<std::uint8_t>{};
        return size >= 4 ? silentMpegFrame(p->data) : std::vector<std::uint8_t>{};
    }

    // Copied audio keeps its start against the pictures in whole frames of
    // its own kind: silent frames before audio that starts late, the
    // leading frames dropped from audio that starts early. Later jumps in its
    // times are met the same way: silent frames fill a gap, and frames that
    // go back over what came before are dropped.
    void copiedAudio(Track& t, const AVPacket* p)
    {
        const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (!t.started) {
            t.started = true;
            double when = ts == AV_NOPTS_VALUE ? 0.0 : seconds(ts, t.timeBase);
            t.audioEnd = when;
            // An encoder's priming samples, which the container tells the
            // decoder to skip, come before the start; the frames keep them.
            std::size_t sideSize = 0;
            const std::uint8_t* skip = av_packet_get_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            if (skip && sideSize >= 4 && t.sampleRate > 0) when += static_cast<double>(getLE32(skip)) / t.sampleRate;
            const auto frames = t.frameSeconds > 0 ? static_cast<std::int64_t>(std::llround(when / t.frameSeconds)) : 0;
            if (frames > 0) {
                if (!leadWithSilence(t, p, frames)) {
                    std::lock_guard<std::mutex> guard(lock);
                    warnings.push_back("File: " + path + " stream " + std::to_string(t.stream) +
                                       ": the audio starts " + timeText(when) +
                                       " after the pictures, but no silent frames can be made in its format; "
                                       "it is copied without them and plays that much early\n");
                }
            } else if (frames < 0) {
                t.skipFrames = -frames;
            }
        } else if (ts != AV_NOPTS_VALUE && t.frameSeconds > 0 && audioTimesAreKept()) {
            // Each packet is measured against the end of the one before, by
            // the frames it holds: containers round their times (Matroska to
            // the millisecond), and that rounding must not add up to a gap.
            const double when = seconds(ts, t.timeBase);
            const auto frames = static_cast<std::int64_t>(std::llround((when - t.audioEnd) / t.frameSeconds));
            if (frames < 0) return;   // back over what came before
            if (frames > 0) leadWithSilence(t, p, frames);
            t.audioEnd = when;
        }
        t.audioEnd += static_cast<double>(framesIn(t, p)) * t.frameSeconds;
        if (t.skipFrames > 0) {
            --t.skipFrames;
            return;
        }
        enqueue(t, p);
    }

    // The whole frames a packet of copied audio holds (one at least): most
    // containers give one a packet, AVI files may give several.
    static std::int64_t framesIn(const Track& t, const AVPacket* p)
    {
        const auto size = static_cast<std::size_t>(p->size);
        std::int64_t frames = 0;
        for (std::size_t at = 0; at < size;) {
            std::size_t length = 0;
            if (t.ac3) {
                Ac3FrameHeader h;
                if (parseAc3Header(p->data + at, size - at, h)) length = static_cast<std::size_t>(h.frameWords) * 2;
            } else {
                MpegFrameHeader h;
                if (parseMpegHeader(p->data + at, size - at, h)) length = static_cast<std::size_t>(h.frameLength);
            }
            if (length == 0) break;
            ++frames;
            at += length;
        }
        return std::max<std::int64_t>(frames, 1);
    }

    // `frames` silent frames in the format of the packet's frame, at most an
    // hour of them; false when none can be made.
    bool leadWithSilence(Track& t, const AVPacket* p, std::int64_t frames)
    {
        const std::vector<std::uint8_t> silent = silentFrameLike(t, p);
        if (silent.empty()) return false;
        const auto n = std::min<std::int64_t>(frames, static_cast<std::int64_t>(3600 / t.frameSeconds));
        for (std::int64_t i = 0; i < n; ++i) enqueue(t, ConvertedChunk{silent, true});
        return true;
    }

    // --- both ------------------------------------------------------------------------------

    void decoded(Track& t, AVFrame* f)
    {
        if (t.kind == kStreamVideo)
            videoFrame(t, f);
        else
            audioFrame(t, f);
    }

    std::int64_t receiveFrames(Track& t)
    {
        std::int64_t n = 0;
        for (;;) {
            const int r = avcodec_receive_frame(t.decoder.get(), frame.get());
            if (r < 0) break;
            ++n;
            decoded(t, frame.get());
            av_frame_unref(frame.get());
        }
        return n;
    }

    // The end of the input: what the decoders hold comes out; the audio
    // encoders are flushed here, the video encoder by the asking thread.
    void flush(Track& t)
    {
        if (t.copy || t.ended) return;
        avcodec_send_packet(t.decoder.get(), nullptr);
        receiveFrames(t);
        t.ended = true;
        if (t.kind == kStreamVideo) return;
        if (t.resampler) {
            pushSamples(t, nullptr, 0);
            const int left = av_audio_fifo_size(t.fifo.get());
            if (left > 0) {
                const bool smallLast = (t.encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
                encodeAudio(t, smallLast ? left : t.encoder->frame_size);
            }
        }
        encode(t, nullptr);
    }

    // Reads, decodes and converts one packet; false at the end of the input.
    bool readPacket()
    {
        AVPacket* p = packet.get();
        if (av_read_frame(format.get(), p) < 0) {
            // The end, or a read error that ends the file as far as it can be read.
            for (Track& t : tracks) flush(t);
            return false;
        }
        const int index = p->stream_index >= 0 && static_cast<std::size_t>(p->stream_index) < trackOf.size()
                              ? trackOf[static_cast<std::size_t>(p->stream_index)]
                              : -1;
        if (index >= 0) {
            Track& t = tracks[static_cast<std::size_t>(index)];
            if (t.copy) {
                if (t.kind == kStreamVideo)
                    enqueue(t, p);
                else if (p->size > 0)
                    copiedAudio(t, p);
            } else {
                const int sent = avcodec_send_packet(t.decoder.get(), p);
                if (sent < 0 && sent != AVERROR(EAGAIN)) warnDecode(t, p->pts != AV_NOPTS_VALUE ? p->pts : p->dts, sent);
                receiveFrames(t);
            }
        }
        av_packet_unref(p);
        return true;
    }

    // The reading thread: reads ahead until the pictures or the chunks
    // waiting reach their bounds, or further while the asking thread waits.
    void readAll()
    {
        try {
            for (;;) {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] {
                        return stop || waiting || (pictures.size() < kPicturesAhead && bytesQueued < kBytesAhead);
                    });
                    if (stop) break;
                }
                if (!readPacket()) break;
            }
        } catch (...) {
            // Out of memory: the input ends here.
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            eof = true;
        }
        changed.notify_all();
    }

    // The asking thread: the next chunk of track `index`, encoding the
    // pictures that wait on the way.
    bool next(int index, ConvertedChunk& out)
    {
        Track& t = tracks[static_cast<std::size_t>(index)];
        std::unique_lock<std::mutex> guard(lock);
        if (!reader.joinable()) {
            reader = std::thread([this] { readAll(); });
        }
        for (;;) {
            if (!warnings.empty()) {
                for (const std::string& w : warnings) {
                    beginWarning();
                    console().write(w);
                }
                warnings.clear();
            }
            if (!t.queue.empty()) {
                out = std::move(t.queue.front());
                t.queue.pop_front();
                bytesQueued -= out.data.size();
                guard.unlock();
                changed.notify_all();
                return true;
            }
            if (videoTrack >= 0 && !pictures.empty()) {
                Frame picture = std::move(pictures.front());
                pictures.pop_front();
                guard.unlock();
                changed.notify_all();
                encode(tracks[static_cast<std::size_t>(videoTrack)], picture.get());
                guard.lock();
                continue;
            }
            if (eof) {
                if (videoTrack >= 0 && !videoFlushed) {
                    videoFlushed = true;
                    guard.unlock();
                    encode(tracks[static_cast<std::size_t>(videoTrack)], nullptr);
                    guard.lock();
                    continue;
                }
                return false;
            }
            waiting = true;
            changed.notify_all();
            changed.wait(guard);
            waiting = false;
        }
    }
};

std::shared_ptr<MediaConverter> MediaConverter::open(const std::string& path, const TranscodeOptions& options,
                                                     std::string& error)
{
    av_log_set_level(AV_LOG_QUIET);
    std::shared_ptr<MediaConverter> c(new MediaConverter());
    c->path_ = path;
    c->options_ = options;
    c->impl_ = std::make_unique<Impl>();
    c->impl_->path = path;
    c->impl_->format = openFormat(path, error);
    if (!c->impl_->format) return nullptr;
    AVFormatContext* f = c->impl_->format.get();
    if (f->iformat && f->iformat->name) c->formatName_ = f->iformat->name;
    c->impl_->trackOf.assign(f->nb_streams, -1);

    const AVStream* firstVideo = nullptr;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        AVStream* st = f->streams[i];
        st->discard = AVDISCARD_ALL;   // until a track takes it
        SourceStream s;
        s.index = static_cast<int>(i);
        s.codec = avcodec_get_name(st->codecpar->codec_id);
        if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0)) s.language = lang->value;
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) break;   // cover art
            s.kind = kStreamVideo;
            if (!firstVideo) firstVideo = st;
            break;
        case AVMEDIA_TYPE_AUDIO: s.kind = kStreamAudio; break;
        case AVMEDIA_TYPE_SUBTITLE:
            s.kind = kStreamSubtitle;
            s.textSubtitle = subtitleHandling(st->codecpar->codec_id) == SubtitleHandling::Text;
            s.carriedSubtitle = subtitleHandling(st->codecpar->codec_id) != SubtitleHandling::None;
            break;
        default: break;
        }
        c->streams_.push_back(std::move(s));
    }
    // Time zero: the first picture; without video the file's start.
    if (firstVideo && firstVideo->start_time != AV_NOPTS_VALUE)
        c->impl_->start = static_cast<double>(firstVideo->start_time) * av_q2d(firstVideo->time_base);
    else if (f->start_time != AV_NOPTS_VALUE)
        c->impl_->start = static_cast<double>(f->start_time) / AV_TIME_BASE;
    return c;
}

MediaConverter::~MediaConverter() = default;

double MediaConverter::duration() const
{
    const AVFormatContext* f = impl_->format.get();
    return f->duration > 0 ? static_cast<double>(f->duration) / AV_TIME_BASE : 0.0;
}

bool MediaConverter::isCopied(int track) const
{
    return track >= 0 && static_cast<std::size_t>(track) < impl_->tracks.size() &&
           impl_->tracks[static_cast<std::size_t>(track)].copy;
}

int MediaConverter::addVideo(int streamIndex, VideoStreamInfo& info, double& frameRate, std::string& error)
{
    AVFormatContext* f = impl_->format.get();
    AVStream* st = f->streams[streamIndex];
    Impl::Track t;
    t.stream = streamIndex;
    t.kind = kStreamVideo;
    t.timeBase = st->time_base;

    AVRational rate = av_guess_frame_rate(f, st, nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);

    info = VideoStreamInfo{};
    std::memcpy(info.handler, "xvid", 5);
    std::memcpy(info.compression, "XVID", 5);
    if (st->codecpar->codec_id == AV_CODEC_ID_MPEG4) {
        // MPEG-4 Part 2 as it is: the frames and the set-up header unchanged.
        t.copy = true;
        info.width = st->codecpar->width;
        info.height = st->codecpar->height;
        if (st->codecpar->extradata_size > 0)
            info.setupData.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
    } else {
        t.decoder = openDecoder(st, error);
        if (!t.decoder) return -1;
        if (av_q2d(rate) > kMaxFrameRate) rate = av_mul_q(rate, AVRational{1, 2});
        int w = st->codecpar->width;
        int h = st->codecpar->height;
        if (w <= 0 || h <= 0) {
            error = "the video stream has no picture size";
            return -1;
        }
        AVRational sar = av_guess_sample_aspect_ratio(f, st, nullptr);
        if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
        if (w > kMaxWidth || h > kMaxHeight) {
            // Both sides by the same factor: the pixel shape, and so the
            // display aspect ratio, stay.
            const double factor = std::min(static_cast<double>(kMaxWidth) / w, static_cast<double>(kMaxHeight) / h);
            w = static_cast<int>(w * factor);
            h = static_cast<int>(h * factor);
        }
        t.width = std::max(2, w & ~1);
        t.height = std::max(2, h & ~1);

        const AVCodec* codec = avcodec_find_encoder_by_name("libxvid");
        if (!codec) {
            error = "FFmpeg's libraries have no libxvid encoder";
            return -1;
        }
        CodecContext e(avcodec_alloc_context3(codec));
        e->width = t.width;
        e->height = t.height;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        e->time_base = av_inv_q(rate);
        e->framerate = rate;
        e->sample_aspect_ratio = sar;
        e->gop_size = std::max(1, static_cast<int>(kKeyFrameSeconds * av_q2d(rate)));
        e->max_b_frames = 0;
        e->thread_count = 0;
        if (options_.videoBitrate > 0) {
            e->bit_rate = static_cast<std::int64_t>(options_.videoBitrate) * 1000;
        } else {
            e->flags |= AV_CODEC_FLAG_QSCALE;
            e->global_quality = FF_QP2LAMBDA * std::clamp(options_.videoQuality, 1, 31);
        }
        const int r = avcodec_open2(e.get(), codec, nullptr);
        if (r < 0) {
            error = "the MPEG-4 Part 2 encoder cannot be opened: " + errorText(r);
            return -1;
        }
        t.encoder = std::move(e);
        info.width = t.width;
        info.height = t.height;
    }
    t.frameRate = av_q2d(rate);
    frameRate = t.frameRate;
    info.rate = static_cast<std::uint32_t>(rate.num);
    info.scale = static_cast<std::uint32_t>(rate.den);
    st->discard = AVDISCARD_DEFAULT;
    const bool encoded = !t.copy;
    impl_->tracks.push_back(std::move(t));
    if (encoded) impl_->videoTrack = static_cast<int>(impl_->tracks.size() - 1);
    impl_->trackOf[static_cast<std::size_t>(streamIndex)] = static_cast<int>(impl_->tracks.size() - 1);
    return static_cast<int>(impl_->tracks.size() - 1);
}

namespace {

void ac3StreamInfo(int channels, int sampleRate, std::int64_t bitRate, AudioStreamInfo& info)
{
    info = AudioStreamInfo{};
    const auto byteRate = static_cast<std::uint32_t>(bitRate / 8);
    info.format.formatTag = 0x2000;
    info.format.channels = static_cast<std::uint16_t>(channels);
    info.format.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    info.format.avgBytesPerSec = byteRate;
    info.format.blockAlign = 1;
    info.initialFrames = 1;
    info.scale = 1;
    info.rate = byteRate;
    info.sampleSize = 1;
}

// The header of the first frame of an MPEG audio stream, read from a fresh
// look at the file: containers often name every MPEG audio layer "MP3" (an
// MP4 file does), so the layer, and with it the tag and the frame length,
// comes from the frame itself. False when no packet of the stream starts
// with a frame within the first few thousand packets.
bool firstMpegFrameHeader(const std::string& path, int streamIndex, MpegFrameHeader& header)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
    const Format format(raw);
    const Packet packet(av_packet_alloc());
    if (!packet) return false;
    for (int n = 0; n < 5000 && av_read_frame(raw, packet.get()) >= 0; ++n) {
        const bool ours = packet->stream_index == streamIndex;
        const bool found = ours && parseMpegHeader(packet->data, static_cast<std::size_t>(packet->size), header);
        av_packet_unref(packet.get());
        if (ours) return found;
    }
    return false;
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

} // namespace

int MediaConverter::addAudio(int streamIndex, AudioStreamInfo& info, bool& ac3, std::string& error)
{
    AVFormatContext* f = impl_->format.get();
    AVStream* st = f->streams[streamIndex];
    const AVCodecParameters* par = st->codecpar;
    Impl::Track t;
    t.stream = streamIndex;
    t.kind = kStreamAudio;
    t.timeBase = st->time_base;
    t.sampleRate = par->sample_rate;
    const int channels = par->ch_layout.nb_channels;

    if (par->codec_id == AV_CODEC_ID_AC3) {
        t.copy = true;
        t.ac3 = true;
        ac3 = true;
        ac3StreamInfo(channels, par->sample_rate, par->bit_rate, info);
        if (par->sample_rate > 0) t.frameSeconds = 1536.0 / par->sample_rate;
    } else if (MpegFrameHeader first; (par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_MP2) &&
                                      firstMpegFrameHeader(impl_->path, streamIndex, first)) {
        copiedMpegStreamInfo(first, par->bit_rate, info);
        t.copy = true;
        ac3 = false;
        // Layer III at the lower sample rates holds half the samples a frame.
        const int samples = first.layer == 3 && first.sampleRate < 32000 ? 576 : 1152;
        t.frameSeconds = static_cast<double>(samples) / first.sampleRate;
    } else {
        t.decoder = openDecoder(st, error);
        if (!t.decoder) return -1;
        ac3 = channels > 2;
        const AVCodec* codec = ac3 ? avcodec_find_encoder(AV_CODEC_ID_AC3) : avcodec_find_encoder_by_name("libmp3lame");
        if (!codec) {
            error = std::string("FFmpeg's libraries have no ") + (ac3 ? "AC-3" : "libmp3lame") + " encoder";
            return -1;
        }
        CodecContext e(avcodec_alloc_context3(codec));
        const int inRate = par->sample_rate > 0 ? par->sample_rate : 48000;
        if (ac3)
            e->sample_rate = (inRate == 44100 || inRate == 32000) ? inRate : 48000;
        else
            e->sample_rate = inRate % 11025 == 0 ? 44100 : 48000;
        if (ac3)
            av_channel_layout_from_mask(&e->ch_layout, AV_CH_LAYOUT_5POINT1);
        else
            av_channel_layout_default(&e->ch_layout, channels == 1 ? 1 : 2);
        e->bit_rate = ac3 ? kAc3BitRate : kMp3BitRate;
        e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        e->time_base = AVRational{1, e->sample_rate};
        int r = avcodec_open2(e.get(), codec, nullptr);
        if (r < 0) {
            error = "the audio encoder cannot be opened: " + errorText(r);
            return -1;
        }
        AVChannelLayout inLayout{};
        if (par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || channels <= 0)
            av_channel_layout_default(&inLayout, std::max(1, channels));
        else
            av_channel_layout_copy(&inLayout, &par->ch_layout);
        SwrContext* swr = nullptr;
        r = swr_alloc_set_opts2(&swr, &e->ch_layout, e->sample_fmt, e->sample_rate, &inLayout,
                                t.decoder->sample_fmt, inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            error = "the audio cannot be resampled";
            return -1;
        }
        t.resampler.reset(swr);
        t.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 1));
        if (ac3)
            ac3StreamInfo(e->ch_layout.nb_channels, e->sample_rate, e->bit_rate, info);
        else if (!mpegStreamInfo(3, e->sample_rate, e->bit_rate, e->ch_layout.nb_channels, info)) {
            error = "no MP3 format for this sample rate";
            return -1;
        }
        t.encoder = std::move(e);
    }
    st->discard = AVDISCARD_DEFAULT;
    impl_->tracks.push_back(std::move(t));
    impl_->trackOf[static_cast<std::size_t>(streamIndex)] = static_cast<int>(impl_->tracks.size() - 1);
    return static_cast<int>(impl_->tracks.size() - 1);
}

bool MediaConverter::readSubtitles(const std::vector<SubtitlePath*>& paths, std::string& error)
{
    if (paths.empty()) return true;
    Format format = openFormat(path_, error);
    if (!format) return false;
    AVFormatContext* f = format.get();
    std::vector<SubtitlePath*> pathOf(f->nb_streams, nullptr);
    for (SubtitlePath* s : paths)
        if (s->streamIndex() >= 0 && static_cast<unsigned>(s->streamIndex()) < f->nb_streams)
            pathOf[static_cast<std::size_t>(s->streamIndex())] = s;
    for (unsigned i = 0; i < f->nb_streams; ++i) f->streams[i]->discard = pathOf[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    for (SubtitlePath* s : paths) s->addAttachedFonts(*f);
    Packet p(av_packet_alloc());
    while (av_read_frame(f, p.get()) >= 0) {
        SubtitlePath* s = p->stream_index >= 0 && static_cast<unsigned>(p->stream_index) < f->nb_streams
                              ? pathOf[static_cast<std::size_t>(p->stream_index)]
                              : nullptr;
        if (s && p->pts != AV_NOPTS_VALUE) s->feed(*p, impl_->seconds(p->pts, f->streams[p->stream_index]->time_base));
        av_packet_unref(p.get());
    }
    return true;
}

std::unique_ptr<SubtitlePath> MediaConverter::subtitlePath(int streamIndex, int planeWidth, int planeHeight,
                                                           std::string& error) const
{
    const AVFormatContext* f = impl_->format.get();
    if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= f->nb_streams) {
        error = "no such stream";
        return nullptr;
    }
    return SubtitlePath::create(f->streams[streamIndex], planeWidth, planeHeight, path_, error);
}

bool MediaConverter::next(int track, ConvertedChunk& out)
{
    return impl_->next(track, out);
}

} // namespace kova
