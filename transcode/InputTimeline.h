#pragma once
// The timeline of an input whose clock can restart (transport and program
// streams, FLV): each stream's decode times are watched, and a jump of more
// than a few seconds forward, or back by more than a moment, starts a new
// piece of the clock. The pieces are laid end to end into one continuous
// timeline: a piece goes on where the pictures ended (where the stream that
// first met it ended, until the pictures cross), and the other streams take
// the same shift when they cross into that piece, so that sound and
// pictures stay together. A wrap of the clock (2^33 ticks of 90 kHz) is
// folded by exactly its length.
#include <cstdint>
#include <vector>

namespace kova {

class InputTimeline {
public:
    // Forward jumps up to this are the gaps of a recording, kept as they are.
    static constexpr double kForwardSeconds = 5.0;
    // Steps back up to this are the jitter of muxed times, kept as they are.
    static constexpr double kBackSeconds = 0.5;

    struct Jump {
        double from = 0;   // the clock before the jump, seconds
        double to = 0;     // the clock after it
        double at = 0;     // where it lies on the folded timeline
        bool wrap = false; // the clock wrapped around
    };

    // `wrapSeconds`: the length of the clock's cycle (0: it does not wrap).
    explicit InputTimeline(double wrapSeconds = 0) : wrapSeconds_(wrapSeconds) {}

    // The stream whose pictures the other streams keep to.
    void setLeader(int stream) { leader_ = stream; }

    // The shift, in seconds, to add to the times of a packet of `stream`
    // whose decode time is `time` and which lasts `duration` (0: unknown).
    double fold(int stream, double time, double duration);

    // The jumps met since the last call.
    std::vector<Jump> takeJumps();
    // Whether the last packet folded crossed into another piece.
    bool crossed() const { return crossed_; }

private:
    struct Piece {
        double rawStart = 0; // the clock where the piece starts
        double shift = 0;
        bool wrap = false;
        bool led = false;     // the leading stream has placed it
        std::size_t jump = 0; // its entry in jumps_ + 1 (0: taken already)
    };
    struct StreamState {
        int stream = -1;
        std::size_t piece = 0;
        double last = 0; // the last decode time, unshifted
        double step = 0; // the last duration seen
    };

    StreamState& state(int stream, double time);

    double wrapSeconds_;
    std::vector<Piece> pieces_{Piece{}};
    std::vector<StreamState> streams_;
    std::vector<Jump> jumps_;
    std::size_t jumpsTaken_ = 0;
    int leader_ = -1;
    bool crossed_ = false;
};

} // namespace kova
