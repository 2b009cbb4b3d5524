#pragma once
// What a player can take, applied to the video encoder: the encoder's
// settings for a player profile, the picture size that fits it, and the
// quantizer of each picture chosen so that the player's video buffer never
// runs dry. The encoder codes at a constant quantizer; the quantizer asked
// for is a target that a picture too heavy for the buffer raises.
#include <cstdint>
#include <deque>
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

// Sets the encoder for the profile: its bit rate and buffer (full at the
// start), at most one B-frame in a row, no quarter-pel, no global motion
// compensation, and an average bit rate no higher than the profile's.
// Before the encoder is opened.
void setEncoderLimits(AVCodecContext& encoder, const PlayerProfile& profile);

// The quantizer a coded packet was coded at, as the encoder reports it; 0
// when it does not.
int codedQuantizer(const AVPacket& packet);

// The WARNING text (after "WARNING: ") for pictures left out of a file's video.
std::string leftOutWarning(const std::string& path, std::int64_t pictures);

// Shrinks a picture size that is larger than the profile's pictures, both
// sides by the same factor (the pixel shape stays).
void fitPictureSize(int& width, int& height, const PlayerProfile& profile);

// The quantizer of each picture, from the buffer's fullness and the picture's
// own detail (measured on its luma before it is coded), learning from each
// coded picture how many bits that detail costs. A picture that even the
// coarsest quantizer cannot fit is left out: its frame is empty and the
// player shows the picture before it once more.
class PictureRateControl {
public:
    // `targetQuantizer` 0: the encoder's own rate control picks the
    // quantizer, and pictures are only left out where the buffer would run
    // dry. `keyInterval`: the encoder's largest distance between key frames.
    PictureRateControl(const PlayerProfile& profile, double frameRate, int targetQuantizer, int keyInterval);

    // Whether the next picture (YUV 4:2:0) is coded, and at which quantizer
    // (0: the encoder's own choice); false: it is left out.
    bool admit(const AVFrame& picture, int& quantizer);
    // The coded size of the picture handed to the encoder first of those
    // not yet counted, with its quantizer as the encoder reports it (0: not
    // reported) and whether it is a key frame.
    void coded(std::int64_t bytes, int quantizer, bool key);
    // Pictures left out so far.
    std::int64_t leftOut() const { return leftOut_; }
    // Pictures whose quantizer was raised above the target.
    std::int64_t raised() const { return raised_; }

private:
    struct Sent {
        double predictedBits;
        double complexity;
        int quantizer;
    };
    double predict(double complexity, int quantizer) const;
    double fullnessAhead() const;

    VbvBuffer buffer_;
    int target_;
    int keyInterval_;
    int lastQuantizer_;
    double bitsPerDetail_;         // learnt; never below the floor
    double overheadBits_ = 0;
    std::vector<std::uint8_t> previous_;   // the luma of the last picture coded
    int width_ = 0, height_ = 0;
    std::deque<Sent> sent_;        // handed to the encoder, not yet counted
    std::int64_t sinceKey_ = 0;
    bool first_ = true;
    std::int64_t leftOut_ = 0;
    std::int64_t raised_ = 0;
};

} // namespace kova
