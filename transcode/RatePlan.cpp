#include "transcode/RatePlan.h"

#include "check/VbvModel.h"
#include "core/Interrupt.h"
#include "transcode/CodecOpen.h"
#include "transcode/Demuxer.h"
#include "transcode/PictureDetail.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kova {

namespace {

// How a picture's share grows with its detail: slower than in proportion,
// so that the quantizer of heavy pictures rises a little over that of light
// ones (the eye forgives coarser detail where there is much of it) and
// light pictures are not starved.
constexpr double kDetailExponent = 0.6;
// A picture's share is at most this much of the bits in the player's
// buffer at its time, as the rate control allows it.
constexpr double kBufferShare = 0.5;
// Rounds of holding back and sharing out again.
constexpr int kBufferRounds = 6;

// What a picture costs whatever its detail: its header and a few bits a
// macroblock, as the rate control counts it.
double fixedBits(int width, int height)
{
    const int macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
    return 64.0 * 8 + 2.0 * macroblocks;
}

} // namespace

bool RatePlan::measure(const Progress& progress, std::string& error)
{
    const PlanSource& s = source_;
    detail_.clear();
    key_.clear();
    bits_.clear();
    before_.clear();
    if (!s.input || s.width <= 0 || s.height <= 0 || s.frameRate <= 0) {
        error = "no video to measure";
        return false;
    }
    const AVStream* st = s.input->stream(s.stream);
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    CodecContext decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    int r = decoder ? avcodec_parameters_to_context(decoder.get(), st->codecpar) : AVERROR_DECODER_NOT_FOUND;
    if (r >= 0) {
        decoder->pkt_timebase = st->time_base;
        decoder->thread_count = 0;
        // A measure needs no smoothing of block edges: faster without.
        decoder->skip_loop_filter = AVDISCARD_ALL;
        r = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (r < 0) {
        error = "the video cannot be decoded: " + errorText(r);
        return false;
    }

    // Measured at half the title's size each way: a quarter of the work,
    // and the same detail, four times less of it.
    const int w = std::max(16, s.width / 2), h = std::max(16, s.height / 2);
    const double scale = static_cast<double>(s.width) * s.height / (static_cast<double>(w) * h);
    const int keyInterval = std::max(1, s.keyInterval);
    std::unique_ptr<SwsContext, SwsFree> scaler;
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(w) * h), previous;
    double lastIntra = 0;
    std::int64_t next = 0;
    auto add = [&](double intra, double inter) {
        const bool key = next % keyInterval == 0;
        detail_.push_back(scale * (key ? intra : inter));
        key_.push_back(key);
        ++next;
    };
    // Each picture in the frame slot of its time, as the video's path puts
    // it: slots it skips repeat the picture before, which costs nothing but
    // at a key frame.
    auto take = [&](const AVFrame* f) {
        const double when = s.input->titleSeconds(s.stream, f->best_effort_timestamp);
        const auto slot = static_cast<std::int64_t>(std::floor(when * s.frameRate + 0.5));
        if (slot < next) return;
        scaler.reset(sws_getCachedContext(scaler.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                          w, h, AV_PIX_FMT_GRAY8, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler) return;
        std::uint8_t* planes[4] = {luma.data(), nullptr, nullptr, nullptr};
        int lines[4] = {w, 0, 0, 0};
        sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, planes, lines);
        const PictureDetail d = measureDetail(luma.data(), w, w, h, previous.empty() ? nullptr : previous.data());
        if (next == 0 && slot > 0) lastIntra = d.intra; // the first picture stands in before its time
        while (next < slot) add(lastIntra, 0);
        add(d.intra, d.inter);
        lastIntra = d.intra;
        previous.swap(luma);
        luma.resize(previous.size());
        if (progress) progress(next);
    };
    const Frame frame(av_frame_alloc());
    if (!frame) {
        error = errorText(AVERROR(ENOMEM));
        return false;
    }
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            take(frame.get());
            av_frame_unref(frame.get());
        }
    };
    const bool read = s.input->forEachPacket(
        {s.stream},
        [&](const AVPacket& packet, double) {
            avcodec_send_packet(decoder.get(), &packet);
            receive();
            return !interrupted();
        },
        error);
    if (!read) return false;
    if (interrupted()) {
        error = "the run was stopped";
        return false;
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    if (detail_.empty()) {
        error = "not one picture can be decoded";
        return false;
    }
    return true;
}

void RatePlan::share(double videoBits)
{
    const std::size_t n = detail_.size();
    bits_.assign(n, 0);
    before_.assign(n + 1, 0);
    if (n == 0) return;
    const double fixed = fixedBits(source_.width, source_.height);
    std::vector<double> weight(n);
    for (std::size_t i = 0; i < n; ++i) weight[i] = std::pow(std::max(0.0, detail_[i]), kDetailExponent);
    const double sum = std::accumulate(weight.begin(), weight.end(), 0.0);
    const double spare = std::max(0.0, videoBits - fixed * static_cast<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        bits_[i] = fixed + (sum > 0 ? spare * weight[i] / sum : spare / static_cast<double>(n));

    // What the player's buffer cannot take at a picture's time is held back
    // and goes to the pictures that are not held, by their shares.
    const PlayerProfile& profile = source_.profile;
    for (int round = 0; profile.limitsRate() && round < kBufferRounds; ++round) {
        VbvBuffer buffer(profile.bufferBits, profile.maxBitRate, source_.frameRate);
        std::vector<bool> held(n, false);
        double heldBits = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double most = kBufferShare * buffer.fullness();
            if (bits_[i] > most) {
                heldBits += bits_[i] - most;
                bits_[i] = most;
                held[i] = true;
            }
            buffer.take(bits_[i]);
        }
        double free = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i]) free += bits_[i] - fixed;
        if (heldBits < 1 || free <= 0) break;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i]) bits_[i] += heldBits * (bits_[i] - fixed) / free;
    }
    for (std::size_t i = 0; i < n; ++i) before_[i + 1] = before_[i] + bits_[i];
}

double RatePlan::bitsFor(std::int64_t picture) const
{
    if (bits_.empty()) return 0;
    if (picture >= 0 && picture < static_cast<std::int64_t>(bits_.size()))
        return bits_[static_cast<std::size_t>(picture)];
    return before_.back() / static_cast<double>(bits_.size());
}

double RatePlan::bitsBefore(std::int64_t picture) const
{
    if (bits_.empty() || picture <= 0) return 0;
    const auto n = static_cast<std::int64_t>(bits_.size());
    if (picture <= n) return before_[static_cast<std::size_t>(picture)];
    return before_.back() + static_cast<double>(picture - n) * bitsFor(n);
}

} // namespace kova
