#pragma once
// What a player can take, applied to the video encoder: the encoder's
// settings for a player profile, the picture size that fits it, and the
// quantizer of each picture chosen so that the player's video buffer never
// runs dry. The encoder codes each picture at the quantizer it is given; the
// quantizer asked for (or the one an average bit rate asks for) is a target
// that a picture too heavy for the buffer raises.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "check/PlayerProfile.h"
#include "check/VbvModel.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace kova {

class PictureRateControl;
class RatePlan;

// Sets the encoder, before it is opened, for the profile: at most one
// B-frame in a row, no quarter-pel, no global motion compensation, its bit
// rate and buffer (full at the start); an average bit rate no higher than the
// profile's, reached by the quantizers the returned control gives each
// picture. Null for a profile without rate limits. The context's frame rate,
// key frame distance and quantizer or bit rate are set before.
std::unique_ptr<PictureRateControl> setEncoderLimits(AVCodecContext& encoder, const PlayerProfile& profile);

// The same for a second pass: the bits of each picture are those the plan
// gives it (shared out once the first pass has measured the pictures, before
// the first picture is coded), within the profile's buffer where it has one.
std::unique_ptr<PictureRateControl> setPlannedRate(AVCodecContext& encoder, const PlayerProfile& profile,
                                                   std::shared_ptr<const RatePlan> plan);

// Shrinks a picture size that is larger than the profile's pictures, both
// sides by the same factor (the pixel shape stays).
void fitPictureSize(int& width, int& height, const PlayerProfile& profile);

// The quantizer a coded packet was coded at, as the encoder reports it; 0
// when it does not.
int codedQuantizer(const AVPacket& packet);

// The WARNING text (after "WARNING: ") for pictures left out of a file's video.
std::string leftOutWarning(const std::string& path, std::int64_t pictures);

// The quantizer of each picture, from the buffer's fullness and the picture's
// own detail (measured on its luma before it is coded), learning from each
// coded picture how many bits that detail costs. A picture that even the
// coarsest quantizer cannot fit is left out: its frame is empty and the
// player shows the picture before it once more.
class PictureRateControl {
public:
    // A constant quantizer as the target (`averageBitRate` 0), or an average
    // bit rate in bit/s. `keyInterval`: the encoder's largest distance
    // between key frames.
    PictureRateControl(const PlayerProfile& profile, double frameRate, int targetQuantizer, std::int64_t averageBitRate,
                       int keyInterval);

    // Whether the next picture (YUV 4:2:0) is coded, and at which quantizer;
    // false: it is left out.
    bool admit(const AVFrame& picture, int& quantizer);
    // The coded size of the picture handed to the encoder first of those
    // not yet counted, with its quantizer as the encoder reports it (0: not
    // reported) and whether it is a key frame.
    void coded(std::int64_t bytes, int quantizer, bool key);
    // Each picture's bits from then on are the plan's share for it, in
    // place of an even share of the average bit rate.
    void followPlan(std::shared_ptr<const RatePlan> plan) { plan_ = std::move(plan); }
    // Pictures left out so far.
    std::int64_t leftOut() const { return leftOut_; }

private:
    struct Sent {
        double complexity;
        int quantizer;
        double predictedBits;
        bool key;
    };
    double predict(double complexity, int quantizer, double bitsPerDetail) const;
    // The most the picture may cost at that quantizer: by its detail, and by
    // what the last picture of its kind cost at its quantizer.
    double worstCase(double complexity, int quantizer, bool key) const;
    double fullnessAhead() const;
    int targetFor(double complexity) const;

    VbvBuffer buffer_;
    double frameRate_;
    int target_;                           // the constant quantizer asked for; 0 with a bit rate
    double averageBitRate_;                // asked for; 0 with a constant quantizer
    std::shared_ptr<const RatePlan> plan_; // a second pass: each picture's share
    int keyInterval_;
    int lastQuantizer_;
    double safeBitsPerDetail_;    // the most a unit of detail was seen to cost, lately
    double typicalBitsPerDetail_; // what it cost on average, for the bit rate
    bool measured_ = false;
    double lastBits_[2] = {0, 0}; // the last coded picture that was not / was a key frame
    int lastCodedQuantizer_[2] = {0, 0};
    double overheadBits_ = 0;
    std::vector<std::uint8_t> previous_; // the luma of the last picture coded
    int width_ = 0, height_ = 0;
    std::deque<Sent> sent_; // handed to the encoder, not yet counted
    std::int64_t sinceKey_ = 0;
    bool first_ = true;
    std::int64_t pictures_ = 0; // every picture's time so far, left out or not
    double bitsSpent_ = 0;
    std::int64_t leftOut_ = 0;
};

} // namespace kova
