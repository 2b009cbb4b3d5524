/*
 * Measures a video stream's bit rates and simulates a decoder buffer over its pictures.
 * analyseVideoRate first works out the average, the largest picture and the fullest second from
 * the picture sizes, and returns there when the profile sets no limits. Otherwise it feeds the
 * sizes in order, as bits, to one VbvBuffer that starts full, and stops at the first underflow.
 */
#include "check/VbvModel.h"

#include <algorithm>

namespace kova {

VbvBuffer::VbvBuffer(std::int64_t sizeBits, std::int64_t bitRate, double frameRate)
    : size_(static_cast<double>(sizeBits)), refill_(frameRate > 0 ? static_cast<double>(bitRate) / frameRate : 0.0),
      fullness_(static_cast<double>(sizeBits))
{}

bool VbvBuffer::take(double bits)
{
    const bool whole = bits <= fullness_;
    // Taking out and flooring at zero come before the refill and the cap. With size 100, refill 40
    // and 50 bits in the buffer, taking 70 returns false and leaves 40, while taking 20 leaves 70.
    fullness_ = std::min(size_, std::max(0.0, fullness_ - bits) + refill_);
    return whole;
}

VideoRateReport analyseVideoRate(const std::vector<std::uint32_t>& pictureBytes, double frameRate,
                                 const PlayerProfile& profile)
{
    VideoRateReport r;
    r.pictures = static_cast<std::int64_t>(pictureBytes.size());
    if (!(frameRate > 0)) frameRate = 25;
    r.frameRate = frameRate;
    r.seconds = static_cast<double>(r.pictures) / frameRate;
    double total = 0;
    for (std::size_t i = 0; i < pictureBytes.size(); ++i) {
        total += pictureBytes[i];
        if (pictureBytes[i] > r.largestPicture) {
            r.largestPicture = pictureBytes[i];
            r.largestPictureNumber = static_cast<std::int64_t>(i);
        }
    }
    if (r.seconds > 0) r.averageBitRate = total * 8 / r.seconds;

    // The fullest second: the pictures whose times lie in [t, t + 1 s) for
    // each picture's time t. A stream shorter than a second counts as
    // filling its second.
    double window = 0;
    std::size_t last = 0;
    for (std::size_t first = 0; first < pictureBytes.size(); ++first) {
        // The 1e-9 keeps a rate computed slightly above a whole number from letting in one more
        // picture: 25 frames/s spans 25 pictures, 29.97 spans 30.
        while (last < pictureBytes.size() && static_cast<double>(last - first) < frameRate - 1e-9)
            window += pictureBytes[last++];
        r.peakBitRate = std::max(r.peakBitRate, window * 8);
        window -= pictureBytes[first];
    }

    if (!profile.limitsRate()) return r;
    r.modelled = true;
    VbvBuffer buffer(profile.bufferBits, profile.maxBitRate, frameRate);
    for (std::size_t i = 0; i < pictureBytes.size(); ++i) {
        if (!buffer.take(8.0 * pictureBytes[i])) {
            r.underflowPicture = static_cast<std::int64_t>(i);
            r.underflowSeconds = static_cast<double>(i) / frameRate;
            break;
        }
    }
    return r;
}

} // namespace kova
