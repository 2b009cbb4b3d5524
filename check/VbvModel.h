#pragma once
// The video buffer of a player's decoder, and what a stream of pictures does
// to it. The buffer fills at the player's maximum bit rate, never beyond its
// size; the player starts once it is full, and at each picture's time takes
// that picture's bits out of it at once. A picture whose bits are not all in
// the buffer by then is an underflow: the player stutters or stops there.
#include <cstdint>
#include <optional>
#include <vector>

#include "check/PlayerProfile.h"

namespace kova {

class VbvBuffer {
public:
    VbvBuffer(std::int64_t sizeBits, std::int64_t bitRate, double frameRate);

    // The bits in the buffer at the next picture's time.
    double fullness() const { return fullness_; }
    double size() const { return size_; }
    // The bits that come in between two pictures.
    double refill() const { return refill_; }
    // Takes the next picture out and lets the buffer fill up to the picture
    // after it. False when its bits were not all there (an underflow); the
    // buffer is then empty before it fills again.
    bool take(double bits);

private:
    double size_;
    double refill_;
    double fullness_;
};

// The figures of one video stream.
struct VideoRateReport {
    std::int64_t pictures = 0;
    double frameRate = 0;                  // as given; 25 where none was known
    double seconds = 0;                    // pictures / frame rate
    double averageBitRate = 0;             // bit/s over the whole stream
    double peakBitRate = 0;                // bit/s in the fullest window of one second
    std::int64_t largestPicture = 0;       // bytes
    std::int64_t largestPictureNumber = 0; // from 0
    bool modelled = false;                 // false for a profile without rate limits
    // The first picture (from 0) that underflows the buffer, and its time.
    std::optional<std::int64_t> underflowPicture;
    double underflowSeconds = 0;

    bool holds() const { return !underflowPicture; }
};

// The figures of a stream of pictures of those sizes (bytes, one per frame
// time; an empty frame is 0) at that frame rate, and the buffer of the
// profile run over them.
VideoRateReport analyseVideoRate(const std::vector<std::uint32_t>& pictureBytes, double frameRate,
                                 const PlayerProfile& profile);

} // namespace kova
