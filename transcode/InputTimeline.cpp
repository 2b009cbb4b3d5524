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
    crossed_ = false;
    if (step > kForwardSeconds || step < -kBackSeconds) {
        crossed_ = true;
        // Where this stream would go on: right after its last packet.
        const double goesOn = s.last + s.step + pieces_[s.piece].shift - time;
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
                p.wrap = j.wrap = true;
            } else {
                p.shift = goesOn;
            }
            p.led = stream == leader_;
            j.at = time + p.shift;
            jumps_.push_back(j);
            p.jump = jumpsTaken_ + jumps_.size();
            pieces_.push_back(p);
            found = pieces_.size() - 1;
        } else if (stream == leader_ && !pieces_[found].wrap && !pieces_[found].led) {
            // The pictures go on without a gap; the streams that crossed
            // first follow them from here (a step of a few milliseconds).
            Piece& p = pieces_[found];
            p.shift = goesOn;
            p.led = true;
            if (p.jump > jumpsTaken_) jumps_[p.jump - jumpsTaken_ - 1].at = time + p.shift;
        }
        s.piece = found;
    }
    s.last = time;
    if (duration > 0) s.step = duration;
    return pieces_[s.piece].shift;
}

std::vector<InputTimeline::Jump> InputTimeline::takeJumps()
{
    jumpsTaken_ += jumps_.size();
    std::vector<Jump> out;
    out.swap(jumps_);
    return out;
}

} // namespace kova
