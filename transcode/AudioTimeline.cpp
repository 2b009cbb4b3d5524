/*
 * Turns each piece's start and length into silence to insert and units to discard. place()
 * compares the start with end_, the running end of the audio, returns the silence and adds any
 * overlap to pendingDrop_, which dropFrom() then pays off, so place() has to come first for each
 * piece.
 */
#include "transcode/AudioTimeline.h"

#include <algorithm>
#include <cmath>

namespace kova {

AudioTimeline::Rules AudioTimeline::samples(int sampleRate, bool timesKept)
{
    Rules r;
    r.unitsPerSecond = sampleRate;
    r.tolerance = 0.03 * sampleRate;
    r.followTimes = false;
    r.timesKept = timesKept;
    return r;
}

AudioTimeline::Rules AudioTimeline::frames(double frameSeconds, bool timesKept)
{
    Rules r;
    r.unitsPerSecond = frameSeconds > 0 ? 1.0 / frameSeconds : 0;
    r.tolerance = 0.5;
    // Containers round their times (Matroska to the millisecond): each
    // packet is measured against the end of the one before, so that the
    // rounding cannot add up to a gap.
    r.followTimes = true;
    r.timesKept = timesKept;
    return r;
}

std::int64_t AudioTimeline::place(std::optional<double> start, double seconds, double priming)
{
    const double rate = rules_.unitsPerSecond;
    if (rate <= 0) return 0;
    std::int64_t silence = 0;
    if (!started_) {
        started_ = true;
        const double when = start.value_or(0.0);
        end_ = when;
        // With 48000 units a second, a start of 0.5 gives 24000 units of silence and -0.5 gives
        // 24000 to drop. Priming that cancels a negative start gives neither.
        const auto shift = static_cast<std::int64_t>(std::llround((when + priming) * rate));
        if (shift > 0)
            silence = shift;
        else
            pendingDrop_ = -shift;
    } else if (start && rules_.timesKept) {
        const double offset = (*start - end_) * rate;
        // At 48000 Hz the tolerance is 1440 samples: 20 ms off (960) is let through, but as end_
        // then keeps its own count, slow drift adds up until it is corrected.
        if (std::abs(offset) > rules_.tolerance) {
            const auto gap = static_cast<std::int64_t>(std::llround(offset));
            if (gap > 0)
                silence = gap;
            else
                pendingDrop_ += -gap;
            end_ = *start;
        } else if (rules_.followTimes) {
            end_ = *start;
        }
    }
    end_ += seconds;
    return silence;
}

std::int64_t AudioTimeline::dropFrom(std::int64_t units)
{
    // Three frames owed against a packet of one drop that one and leave two for later calls.
    const std::int64_t n = std::clamp<std::int64_t>(pendingDrop_, 0, std::max<std::int64_t>(units, 0));
    pendingDrop_ -= n;
    return n;
}

} // namespace kova
