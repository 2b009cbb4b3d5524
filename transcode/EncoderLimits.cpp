#include "transcode/EncoderLimits.h"

#include "transcode/PictureDetail.h"
#include "transcode/RatePlan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kova {

namespace {

constexpr int kFinestQuantizer = 2;
constexpr int kCoarsestQuantizer = 31;
// A picture may take at most this share of the bits in the buffer at its
// time: a picture that costs up to twice what was foreseen still fits, and
// under a run of heavy pictures the buffer settles at two pictures' worth of
// refill instead of running dry.
constexpr double kPictureShare = 0.5;
// The share of the buffer a picture coded at the coarsest quantizer may
// take before it is left out instead.
constexpr double kLastResortShare = 0.9;
// How the bits of a picture fall as the quantizer rises: slower than in
// proportion, as they do on grain and noise, so that a quantizer raised far
// is not expected to save more than it does.
constexpr double kQuantizerExponent = 0.6;
// And how they grow as it falls: faster than in proportion, as a finer
// quantizer also codes again what the coarser one left out of the picture
// before (a still picture coded finer costs nearly as much as a new one).
constexpr double kFinerExponent = 1.5;
// Bits per unit of detail at quantizer 1, never assumed lower: measured on
// noise, the costliest detail there is, so that the first heavy picture
// after light ones (a cut from black) is not taken for light.
constexpr double kBitsPerDetailFloor = 0.55;
// Each coded picture's measure counts fully; older ones fade by this factor.
constexpr double kForgetting = 0.9;

} // namespace

std::unique_ptr<PictureRateControl> setEncoderLimits(AVCodecContext& e, const PlayerProfile& profile)
{
    e.max_b_frames = std::min(e.max_b_frames, 1);
    e.flags &= ~AV_CODEC_FLAG_QPEL;
    if (e.priv_data) av_opt_set_int(e.priv_data, "gmc", 0, 0);
    if (!profile.limitsRate()) return nullptr;
    e.rc_max_rate = profile.maxBitRate;
    e.rc_buffer_size = static_cast<int>(profile.bufferBits);
    e.rc_initial_buffer_occupancy = static_cast<int>(profile.bufferBits);
    std::int64_t averageBitRate = 0;
    int target = e.global_quality / FF_QP2LAMBDA;
    if (!(e.flags & AV_CODEC_FLAG_QSCALE)) {
        // An average bit rate: reached here, picture by picture, so that the
        // same quantizers keep the buffer.
        averageBitRate = std::min<std::int64_t>(e.bit_rate, profile.maxBitRate);
        e.bit_rate = averageBitRate;
        e.flags |= AV_CODEC_FLAG_QSCALE;
        e.global_quality = FF_QP2LAMBDA * 4;
        target = 0;
    }
    const double frameRate =
        e.framerate.num > 0 && e.framerate.den > 0 ? static_cast<double>(e.framerate.num) / e.framerate.den : 25.0;
    return std::make_unique<PictureRateControl>(profile, frameRate, target, averageBitRate, e.gop_size);
}

std::unique_ptr<PictureRateControl> setPlannedRate(AVCodecContext& e, const PlayerProfile& profile,
                                                   std::shared_ptr<const RatePlan> plan)
{
    // An average bit rate, whose figure the plan's shares replace.
    e.flags &= ~AV_CODEC_FLAG_QSCALE;
    e.bit_rate = std::max<std::int64_t>(e.bit_rate, 1);
    std::unique_ptr<PictureRateControl> control = setEncoderLimits(e, profile);
    if (!control) {
        // No player's limits: a buffer nothing can empty.
        PlayerProfile unbounded = profile;
        unbounded.bufferBits = std::int64_t{1} << 50;
        unbounded.maxBitRate = std::int64_t{1} << 50;
        const std::int64_t average = e.bit_rate;
        e.flags |= AV_CODEC_FLAG_QSCALE;
        e.global_quality = FF_QP2LAMBDA * 4;
        const double frameRate =
            e.framerate.num > 0 && e.framerate.den > 0 ? static_cast<double>(e.framerate.num) / e.framerate.den : 25.0;
        control = std::make_unique<PictureRateControl>(unbounded, frameRate, 0, average, e.gop_size);
    }
    control->followPlan(std::move(plan));
    return control;
}

int codedQuantizer(const AVPacket& packet)
{
    std::size_t size = 0;
    const std::uint8_t* stats = av_packet_get_side_data(&packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (!stats || size < 4) return 0;
    const int lambda = static_cast<int>(stats[0] | (stats[1] << 8) | (stats[2] << 16) | (stats[3] << 24));
    return (lambda + FF_QP2LAMBDA / 2) / FF_QP2LAMBDA;
}

std::string leftOutWarning(const std::string& path, std::int64_t pictures)
{
    return "File: " + path + ": " + std::to_string(pictures) + (pictures == 1 ? " picture was" : " pictures were") +
           " too heavy for the player's video buffer even at the coarsest quantizer and " +
           (pictures == 1 ? "is" : "are") +
           " left out: the picture before is shown once more in its place (for a player known to take more, "
           "give --player-profile none)\n";
}

void fitPictureSize(int& width, int& height, const PlayerProfile& profile)
{
    if (width <= profile.maxWidth && height <= profile.maxHeight) return;
    const double factor =
        std::min(static_cast<double>(profile.maxWidth) / width, static_cast<double>(profile.maxHeight) / height);
    width = static_cast<int>(width * factor);
    height = static_cast<int>(height * factor);
}

PictureRateControl::PictureRateControl(const PlayerProfile& profile, double frameRate, int targetQuantizer,
                                       std::int64_t averageBitRate, int keyInterval)
    : buffer_(profile.bufferBits, profile.maxBitRate, frameRate), frameRate_(frameRate > 0 ? frameRate : 25.0),
      target_(averageBitRate > 0 ? 0 : std::clamp(targetQuantizer, 1, kCoarsestQuantizer)),
      averageBitRate_(static_cast<double>(averageBitRate)), keyInterval_(std::max(1, keyInterval)),
      lastQuantizer_(target_ > 0 ? target_ : kFinestQuantizer), safeBitsPerDetail_(kBitsPerDetailFloor),
      typicalBitsPerDetail_(kBitsPerDetailFloor)
{}

double PictureRateControl::predict(double complexity, int quantizer, double bitsPerDetail) const
{
    return overheadBits_ + bitsPerDetail * complexity / std::pow(static_cast<double>(quantizer), kQuantizerExponent);
}

double PictureRateControl::worstCase(double complexity, int quantizer, bool key) const
{
    const double byDetail = predict(complexity, quantizer, safeBitsPerDetail_);
    const int kind = key ? 1 : 0;
    if (lastCodedQuantizer_[kind] <= 0) return byDetail;
    const double ratio = static_cast<double>(lastCodedQuantizer_[kind]) / quantizer;
    const double byLast = lastBits_[kind] * std::pow(ratio, ratio > 1 ? kFinerExponent : kQuantizerExponent);
    return std::max(byDetail, byLast);
}

double PictureRateControl::fullnessAhead() const
{
    VbvBuffer ahead = buffer_;
    for (const Sent& s : sent_) ahead.take(s.predictedBits);
    return ahead.fullness();
}

// The quantizer asked for, or the one that keeps to the average bit rate:
// the picture's share of it, with what was spent above or below it so far
// paid back over two seconds.
int PictureRateControl::targetFor(double complexity) const
{
    if (target_ > 0) return target_;
    double perPicture = averageBitRate_ / frameRate_;
    double owed = perPicture * static_cast<double>(pictures_) - bitsSpent_;
    double window = 2 * frameRate_;
    if (plan_ && plan_->shared()) {
        // The plan's share of this picture; what is owed is paid back over
        // two seconds, or over the half of the pictures left near the end,
        // so that the video ends at the plan's bits.
        const std::int64_t picture = pictures_ - 1;
        perPicture = plan_->bitsFor(picture);
        owed = plan_->bitsBefore(picture) - bitsSpent_;
        window = std::clamp(static_cast<double>(plan_->pictures() - picture) / 2, 1.0, window);
    }
    const double budget = std::max(perPicture / 4, perPicture + owed / window);
    for (int q = kFinestQuantizer; q < kCoarsestQuantizer; ++q)
        if (predict(complexity, q, typicalBitsPerDetail_) <= budget) return q;
    return kCoarsestQuantizer;
}

bool PictureRateControl::admit(const AVFrame& picture, int& chosen)
{
    // The detail of each 8 x 8 block of luma: its spread about its mean,
    // and its difference from the picture before; the encoder codes a block
    // in whichever way costs less, so the lesser of the two counts.
    const int w = picture.width, h = picture.height;
    const bool sameSize = w == width_ && h == height_ && !previous_.empty();
    const PictureDetail detail =
        measureDetail(picture.data[0], picture.linesize[0], w, h, sameSize ? previous_.data() : nullptr);
    const double intra = detail.intra, inter = detail.inter;
    const bool key = first_ || sinceKey_ + 1 >= keyInterval_ || !sameSize;
    const double complexity = key ? intra : inter;
    const int macroblocks = ((w + 15) / 16) * ((h + 15) / 16);
    overheadBits_ = 64.0 * 8 + 2.0 * macroblocks;
    ++pictures_;

    // The finest quantizer the buffer allows, no finer than the target;
    // coarser pictures come back to the target one step at a time, as a
    // heavy stretch seldom ends at once.
    const double fullness = fullnessAhead();
    const int finest = std::max(targetFor(complexity), lastQuantizer_ - 1);
    int quantizer = 0;
    for (int q = finest; q <= kCoarsestQuantizer && quantizer == 0; ++q)
        if (worstCase(complexity, q, key) <= kPictureShare * fullness) quantizer = q;
    if (quantizer == 0 && predict(complexity, kCoarsestQuantizer, safeBitsPerDetail_) <= kLastResortShare * fullness)
        quantizer = kCoarsestQuantizer;
    // A picture is left out only while nothing waits in the encoder, so that
    // the empty frame keeps its place among the coded ones.
    if (quantizer == 0 && !sent_.empty()) quantizer = kCoarsestQuantizer;
    if (quantizer == 0) {
        buffer_.take(0);
        ++leftOut_;
        return false;
    }

    lastQuantizer_ = quantizer;
    sent_.push_back(Sent{complexity, quantizer, worstCase(complexity, quantizer, key), key});
    width_ = w;
    height_ = h;
    previous_.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(picture.data[0] + y * picture.linesize[0], w, previous_.data() + static_cast<std::size_t>(y) * w);
    first_ = false;
    ++sinceKey_;
    chosen = quantizer;
    return true;
}

void PictureRateControl::coded(std::int64_t bytes, int quantizer, bool key)
{
    if (sent_.empty()) return;
    const Sent s = sent_.front();
    sent_.pop_front();
    const double bits = 8.0 * static_cast<double>(bytes);
    buffer_.take(bits);
    bitsSpent_ += bits;
    if (key) sinceKey_ = 0;
    const int q = quantizer > 0 ? quantizer : s.quantizer;
    lastBits_[key ? 1 : 0] = bits;
    lastCodedQuantizer_[key ? 1 : 0] = q;
    // Learn only from pictures with detail enough to measure.
    if (s.complexity > 64.0 * 1000) {
        const double measured =
            std::max(0.0, bits - overheadBits_) * std::pow(static_cast<double>(q), kQuantizerExponent) / s.complexity;
        safeBitsPerDetail_ = std::max({kBitsPerDetailFloor, measured, safeBitsPerDetail_ * kForgetting});
        typicalBitsPerDetail_ =
            measured_ ? kForgetting * typicalBitsPerDetail_ + (1 - kForgetting) * measured : measured;
        measured_ = true;
    }
}

} // namespace kova
