// The stages of a conversion on their own: where audio lands against the
// pictures (AudioTimeline), how a clock that restarts or wraps becomes one
// timeline (InputTimeline), and the queue that joins the stages.
#include "transcode/AudioTimeline.h"
#include "transcode/BoundedQueue.h"
#include "transcode/InputTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace kova {
namespace {

// --- AudioTimeline -------------------------------------------------------------------------

struct Piece {
    std::optional<double> start; // seconds in the title
    double seconds;
    std::int64_t units;   // what the piece holds, for dropFrom()
    std::int64_t silence; // expected before it
    std::int64_t dropped; // expected left out of it
};

struct TimelineCase {
    const char* name;
    AudioTimeline::Rules rules;
    std::vector<Piece> pieces;
};

const double kMp3Frame = 1152.0 / 48000; // 24 ms

const TimelineCase kTimelineCases[] = {
    {"decoded audio that starts late gets silence before it",
     AudioTimeline::samples(48000, true),
     {{0.5, 0.1, 4800, 24000, 0}, {0.6, 0.1, 4800, 0, 0}}},
    {"decoded audio that starts early loses its lead, over several pieces",
     AudioTimeline::samples(48000, true),
     {{-0.25, 0.1, 4800, 0, 4800}, {-0.15, 0.1, 4800, 0, 4800}, {-0.05, 0.1, 4800, 0, 2400}, {0.05, 0.1, 4800, 0, 0}}},
    {"a gap in the times is filled with silence",
     AudioTimeline::samples(48000, true),
     {{0.0, 1.0, 48000, 0, 0}, {1.5, 0.1, 4800, 24000, 0}}},
    {"jitter within 30 ms is no gap",
     AudioTimeline::samples(48000, true),
     {{0.0, 1.0, 48000, 0, 0}, {1.02, 0.1, 4800, 0, 0}, {1.1, 0.1, 4800, 0, 0}}},
    {"audio back over what came before loses the overlap",
     AudioTimeline::samples(48000, true),
     {{0.0, 1.0, 48000, 0, 0}, {0.8, 0.1, 4800, 0, 4800}, {0.9, 0.1, 4800, 0, 4800}, {1.0, 0.1, 4800, 0, 0}}},
    {"pieces without a time follow on",
     AudioTimeline::samples(48000, true),
     {{0.0, 1.0, 48000, 0, 0}, {std::nullopt, 1.0, 48000, 0, 0}, {2.0, 0.1, 4800, 0, 0}}},
    {"a container without audio times is placed by its start only",
     AudioTimeline::samples(48000, false),
     {{0.1, 1.0, 48000, 4800, 0}, {1.8, 0.1, 4800, 0, 0}, {0.2, 0.1, 4800, 0, 0}}},
    {"copied frames that start late are led by whole silent frames",
     AudioTimeline::frames(kMp3Frame, true),
     {{0.5, kMp3Frame, 1, 21, 0}, {0.5 + kMp3Frame, kMp3Frame, 1, 0, 0}}},
    {"copied frames that start early lose whole frames",
     AudioTimeline::frames(kMp3Frame, true),
     {{-0.05, kMp3Frame, 1, 0, 1}, {-0.026, kMp3Frame, 1, 0, 1}, {-0.002, kMp3Frame, 1, 0, 0}}},
    {"a gap of three frames gets three silent frames",
     AudioTimeline::frames(kMp3Frame, true),
     {{0.0, kMp3Frame, 1, 0, 0}, {4 * kMp3Frame, kMp3Frame, 1, 3, 0}}},
    {"frames that go back two frames are dropped until the times catch up",
     AudioTimeline::frames(kMp3Frame, true),
     {{0.0, 3 * kMp3Frame, 3, 0, 0},
      {kMp3Frame, kMp3Frame, 1, 0, 1},
      {2 * kMp3Frame, kMp3Frame, 1, 0, 1},
      {3 * kMp3Frame, kMp3Frame, 1, 0, 0}}},
    {"priming samples before the first frame count towards the lead only",
     AudioTimeline::frames(kMp3Frame, true),
     {{0.0, kMp3Frame, 1, 0, 0}, {kMp3Frame, kMp3Frame, 1, 0, 0}}},
};

TEST(AudioTimeline, PlacesAudioAgainstThePictures)
{
    for (const TimelineCase& c : kTimelineCases) {
        SCOPED_TRACE(c.name);
        AudioTimeline timeline(c.rules);
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            SCOPED_TRACE("piece " + std::to_string(i));
            const Piece& p = c.pieces[i];
            EXPECT_EQ(timeline.place(p.start, p.seconds), p.silence);
            EXPECT_EQ(timeline.dropFrom(p.units), p.dropped);
        }
    }
}

TEST(AudioTimeline, PrimingMovesTheLeadButNotTheEnd)
{
    AudioTimeline timeline(AudioTimeline::frames(kMp3Frame, true));
    // Audio at 0.5 s whose first frame holds a frame's worth of priming.
    EXPECT_EQ(timeline.place(0.5, kMp3Frame, kMp3Frame), 22);
    EXPECT_EQ(timeline.place(0.5 + kMp3Frame, kMp3Frame), 0);
    EXPECT_EQ(timeline.dropFrom(1), 0);
}

// Matroska keeps times to the millisecond: 44.1 kHz frames of 26.12 ms come
// with times rounded, which must never add up to a gap or an overlap.
TEST(AudioTimeline, RoundedTimesDoNotAddUp)
{
    const double frame = 1152.0 / 44100;
    AudioTimeline timeline(AudioTimeline::frames(frame, true));
    std::int64_t silence = 0, dropped = 0;
    for (int i = 0; i < 2000; ++i) {
        const double rounded = std::round(i * frame * 1000) / 1000;
        silence += timeline.place(rounded, frame);
        dropped += timeline.dropFrom(1);
    }
    EXPECT_EQ(silence, 0);
    EXPECT_EQ(dropped, 0);
}

// --- InputTimeline -------------------------------------------------------------------------

struct Packet {
    int stream;
    double time;
};

// Pictures every 40 ms and audio every 24 ms over [from, from + seconds) of
// the clock, interleaved by time as a recorder writes them.
std::vector<Packet> recording(double from, double seconds)
{
    std::vector<Packet> out;
    double v = 0, a = 0;
    while (v < seconds || a < seconds) {
        if (a < seconds && (a <= v || v >= seconds)) {
            out.push_back({1, from + a});
            a += 0.024;
        } else {
            out.push_back({0, from + v});
            v += 0.04;
        }
    }
    return out;
}

TEST(InputTimeline, ARestartingClockBecomesOneTimeline)
{
    // Three pieces of 2 s whose clocks start at 0, 60 and 30 s.
    std::vector<Packet> packets;
    std::vector<int> pieceOf;
    for (double start : {0.0, 60.0, 30.0}) {
        const std::vector<Packet> piece = recording(start, 2.0);
        packets.insert(packets.end(), piece.begin(), piece.end());
        pieceOf.insert(pieceOf.end(), piece.size(), static_cast<int>(start));
    }
    InputTimeline timeline;
    std::vector<std::vector<double>> folded(2);
    std::map<int, std::set<double>> shiftsOfPiece;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        const double shift = timeline.fold(p.stream, p.time, p.stream == 0 ? 0.04 : 0.024);
        folded[static_cast<std::size_t>(p.stream)].push_back(p.time + shift);
        shiftsOfPiece[pieceOf[i]].insert(shift);
    }
    // Each stream goes on without a gap (the pieces end within a frame of
    // each other), and sound and pictures take the same shift in each piece.
    for (std::size_t s = 0; s < 2; ++s) {
        const double step = s == 0 ? 0.04 : 0.024;
        for (std::size_t i = 1; i < folded[s].size(); ++i)
            ASSERT_NEAR(folded[s][i] - folded[s][i - 1], step, 0.025) << "stream " << s << " packet " << i;
    }
    for (const auto& [piece, shifts] : shiftsOfPiece) EXPECT_EQ(shifts.size(), 1u) << "piece at " << piece;
    EXPECT_NEAR(folded[0].back(), 6.0, 0.05);

    const auto jumps = timeline.takeJumps();
    ASSERT_EQ(jumps.size(), 2u);
    EXPECT_NEAR(jumps[0].from, 1.99, 0.03);
    EXPECT_NEAR(jumps[0].to, 60.0, 1e-9);
    EXPECT_NEAR(jumps[0].at, 2.0, 0.03);
    EXPECT_NEAR(jumps[1].to, 30.0, 1e-9);
    EXPECT_NEAR(jumps[1].at, 4.0, 0.05);
    EXPECT_FALSE(jumps[0].wrap);
    EXPECT_TRUE(timeline.takeJumps().empty());
}

TEST(InputTimeline, AWrapIsFoldedByItsExactLength)
{
    const double cycle = std::ldexp(1.0, 33) / 90000;
    std::vector<Packet> packets = recording(cycle - 1.0, 1.0);
    const std::vector<Packet> after = recording(0.0, 1.0);
    packets.insert(packets.end(), after.begin(), after.end());
    InputTimeline timeline(cycle);
    std::vector<double> shifts;
    for (const Packet& p : packets) shifts.push_back(timeline.fold(p.stream, p.time, 0.04));
    EXPECT_EQ(shifts.front(), 0.0);
    EXPECT_EQ(shifts.back(), cycle);
    const auto jumps = timeline.takeJumps();
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_TRUE(jumps[0].wrap);
}

TEST(InputTimeline, GapsAndJitterAreKept)
{
    InputTimeline timeline;
    // A 3 s gap forward and a step of 0.3 s back are part of the recording.
    for (double t : {0.0, 0.04, 3.04, 3.08, 2.78, 3.12}) EXPECT_EQ(timeline.fold(0, t, 0.04), 0.0) << t;
    EXPECT_TRUE(timeline.takeJumps().empty());
}

TEST(InputTimeline, AStreamThatStartsAfterAJumpJoinsItsPiece)
{
    InputTimeline timeline;
    timeline.fold(0, 0.0, 0.04);
    timeline.fold(0, 1.0, 0.04);
    const double shift = timeline.fold(0, 100.0, 0.04);
    EXPECT_NEAR(100.0 + shift, 1.04, 1e-9);
    EXPECT_EQ(timeline.fold(1, 100.5, 0.024), shift);
}

// --- BoundedQueue --------------------------------------------------------------------------

TEST(BoundedQueue, KeepsOrderAndEndsWhenClosed)
{
    auto group = std::make_shared<QueueGroup>();
    BoundedQueue<int> q(group, 2);
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.push(i));
        q.close();
    });
    std::vector<int> got;
    for (int v = 0; q.pop(v);) got.push_back(v);
    producer.join();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(BoundedQueue, BytesBoundTheLoad)
{
    auto group = std::make_shared<QueueGroup>();
    BoundedQueue<std::vector<char>> q(group, 10, false, [](const std::vector<char>& v) { return v.size(); });
    ASSERT_TRUE(q.push(std::vector<char>(8)));
    // The next push waits until the first item is taken.
    std::thread producer([&] { EXPECT_TRUE(q.push(std::vector<char>(8))); });
    std::vector<char> first;
    ASSERT_TRUE(q.pop(first));
    producer.join();
    EXPECT_EQ(q.size(), 1u);
}

// A stage that feeds two queues must not stall the one its consumer waits
// for: while a consumer waits on an empty queue, a yielding queue takes
// more than its bound.
TEST(BoundedQueue, AYieldingQueueGivesWayToAStarvingConsumer)
{
    auto group = std::make_shared<QueueGroup>();
    BoundedQueue<int> full(group, 1, true);
    BoundedQueue<int> empty(group, 1, true);
    ASSERT_TRUE(full.push(1));
    std::thread consumer([&] {
        int v = 0;
        EXPECT_FALSE(empty.pop(v));
    });
    // Returns once the consumer waits on the empty queue.
    EXPECT_TRUE(full.push(2));
    EXPECT_EQ(full.size(), 2u);
    empty.close();
    consumer.join();
}

TEST(BoundedQueue, StopReleasesEveryWait)
{
    auto group = std::make_shared<QueueGroup>();
    BoundedQueue<int> q(group, 1);
    BoundedQueue<int> other(group, 1);
    ASSERT_TRUE(q.push(1));
    std::thread pusher([&] { EXPECT_FALSE(q.push(2)); });
    std::thread popper([&] {
        int v = 0;
        EXPECT_FALSE(other.pop(v));
    });
    group->stop();
    pusher.join();
    popper.join();
    int v = 0;
    EXPECT_FALSE(q.pop(v));
}

} // namespace
} // namespace kova
