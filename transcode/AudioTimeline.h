#pragma once
// Where the pieces of an audio track land in the title, in units of the
// track: samples of decoded audio, whole frames of copied audio. The title
// starts with its first picture: audio that starts later gets silence
// before it, audio that starts earlier loses its lead. Later on, a gap in
// the audio's times is filled with silence and audio that goes back over
// what came before loses the overlap, so the sound stays where its times
// put it. Containers that keep no times for their audio (AVI: times worked
// out from byte counts) are placed by their start only.
#include <cstdint>
#include <optional>

namespace kova {

class AudioTimeline {
public:
    struct Rules {
        double unitsPerSecond = 0;
        // Differences up to this many units are the rounding of container
        // times, not gaps.
        double tolerance = 0;
        // Each piece is measured against the end of the one before (true),
        // or against the units placed since the last correction (false).
        bool followTimes = false;
        // The container keeps times for its audio beyond the start.
        bool timesKept = true;
    };
    // Decoded audio: a gap or overlap counts from 30 ms.
    static Rules samples(int sampleRate, bool timesKept);
    // Copied audio: whole frames of `frameSeconds`.
    static Rules frames(double frameSeconds, bool timesKept);

    explicit AudioTimeline(Rules rules) : rules_(rules) {}

    // Places the next piece, which starts at `start` seconds in the title
    // (none: the container gave it no time) and lasts `seconds`: the units
    // of silence to put before it. Audio to be left out is noted for
    // dropFrom(). `priming`: seconds at the start of the first piece that
    // an encoder put before the sound (the container tells decoders to skip
    // them; copied frames keep them), placed before the title's start.
    std::int64_t place(std::optional<double> start, double seconds, double priming = 0);

    // How many of `units` about to be written are to be left out (audio
    // that goes back over what came before, or starts before the title);
    // what is left over waits for the next units.
    std::int64_t dropFrom(std::int64_t units);

    bool started() const { return started_; }

private:
    Rules rules_;
    bool started_ = false;
    double end_ = 0; // where the audio taken in so far ends, seconds
    std::int64_t pendingDrop_ = 0;
};

} // namespace kova
