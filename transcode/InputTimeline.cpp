#include "transcode/InputTimeline.h"

#include <cmath>

namespace kova {

InputTimeline::StreamState& InputTimeline::state(int stream, double time)
{
    for (StreamState& s : streams_)
        if (s.stream == stream) return s;
    // A stream seen for the first time joins the latest piece whose clock it
    // fits, the first one when none does.
    StreamState s;
    s.stream = stream;
    s.last = time;
    for (std::size_t i = pieces_.size(); i-- > 1;)
        if (std::abs(time - pieces_[i].rawStart) <= kForwardSeconds) {
            s.piece = i;
            break;
        }
    streams_.push_back(s);
    return streams_.back();
}

double InputTimeline::fold(int stream, double time, double duration)
{
    StreamState& s = state(stream, time);
    const double step = time - s.last;
    if (step > kForwardSeconds || step < -kBackSeconds) {
        // A piece another stream already crossed into, when this time fits it.
        std::size_t found = 0;
        for (std::size_t i = s.piece + 1; i < pieces_.size() && found == 0; ++i)
            if (std::abs(time - pieces_[i].rawStart) <= kForwardSeconds) found = i;
        if (found == 0) {
            Piece p;
            p.rawStart = time;
            Jump j;
            j.from = s.last;
            j.to = time;
            if (wrapSeconds_ > 0 && std::abs(step + wrapSeconds_) <= kForwardSeconds) {
                p.shift = pieces_[s.piece].shift + wrapSeconds_;
                j.wrap = true;
            } else {
                // Goes on where this stream ended.
                p.shift = s.last + s.step + pieces_[s.piece].shift - time;
            }
            j.at = time + p.shift;
            pieces_.push_back(p);
            jumps_.push_back(j);
            found = pieces_.size() - 1;
        }
        s.piece = found;
    }
    s.last = time;
    if (duration > 0) s.step = duration;
    return pieces_[s.piece].shift;
}

std::vector<InputTimeline::Jump> InputTimeline::takeJumps()
{
    std::vector<Jump> out;
    out.swap(jumps_);
    return out;
}

} // namespace kova
