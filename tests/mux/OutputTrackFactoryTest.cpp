// What an input track becomes in the output: the kind of output track, the
// stream header it is written with, where a join may cut it, and whether its
// rates allow it to be timed at all.
#include "mux/ConstantRateAudioTrack.h"
#include "mux/FrameBasedAudioTrack.h"
#include "mux/OutputTrackFactory.h"
#include "mux/SubtitleTrack.h"
#include "mux/VideoTrack.h"
#include "tests/mux/MuxTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kova {
namespace {

using test::FakeTrack;

// Audio with the given stream header and wave format, no chunks.
std::unique_ptr<FakeTrack> audioTrack(TrackKind kind, std::uint32_t scale, std::uint32_t rate, std::uint16_t tag,
                                      std::uint32_t avgBytes, std::uint16_t blockAlign)
{
    auto a = std::make_unique<FakeTrack>(kind, 1);
    a->audio.scale = scale;
    a->audio.rate = rate;
    // A block align of 576 or more gives a sample size of 0, a smaller one is copied: 1152 gives
    // 0, the 4 of PCM gives 4.
    a->audio.sampleSize = blockAlign >= 576 ? 0 : blockAlign;
    a->audio.format.formatTag = tag;
    a->audio.format.channels = 2;
    a->audio.format.samplesPerSec = 48000;
    a->audio.format.avgBytesPerSec = avgBytes;
    a->audio.format.blockAlign = blockAlign;
    // Nonzero in every case, so the check on extraSize can tell a plan that clears it, as PCM
    // must, from one that keeps it.
    a->audio.format.extraSize = 12;
    return a;
}

// Puts each case through planOutputTrack() and then makeOutputTrack(), so the plan's fields and
// the class of track built from them are checked on the same input. An unusable plan must still
// yield a track: usable is a flag beside the other fields, not a null result.
TEST(OutputTrackPlan, AudioKindStreamHeaderAndJoinCuts)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        TrackKind kind;
        std::uint32_t scale, rate;
        std::uint16_t tag;
        std::uint32_t avgBytes;
        std::uint16_t blockAlign;
        // In milliseconds. The infinite offset goes with the same header values as the MP3 byte
        // stream that is accepted, so the offset alone makes that plan unusable.
        double offsetMs;
        // expected
        bool frameBased, usable;
        // Byte streams are written counting single bytes: PCM at 4/192000 has 192000 / 4 = 48000
        // sample frames of 4 bytes a second, which becomes 1/192000 with a sample size of 1.
        // Frame-based audio keeps its scale and rate.
        std::uint32_t writtenScale, writtenRate, writtenSampleSize;
        std::uint16_t writtenBlockAlign;
        // Expected to be 0 for frame-based audio, which is timed by its frame duration instead.
        std::uint64_t byteRate;
        // The 4 expected for PCM of block align 4 keeps a cut from splitting a sample frame. The
        // other byte streams expect 1 and are held to chunk borders by wholeChunks.
        std::uint32_t sampleBytes;
        bool wholeChunks;
    };
    // The AC-3 headers with 4/125 run at 125 / 4 = 31.25 frames a second, so their rate is no byte
    // rate and the average of 24000 is written. A rate of 20 bytes is refused because a period of
    // 1/25 s would get 20 / 25 = 0.8 of a byte.
    const Case cases[] = {
        {"MP3 stored frame by frame keeps its frames", TrackKind::AviAudio, 1152, 48000, 0x0055, 16000, 1152, 0, true,
         true, 1152, 48000, 0, 1152, 0, 1, false},
        {"MPEG audio of 576 samples a frame", TrackKind::AviAudio, 576, 24000, 0x0055, 8000, 576, 0, true, true, 576,
         24000, 0, 576, 0, 1, false},
        {"frame-based audio without a rate", TrackKind::AviAudio, 1152, 0, 0x0055, 16000, 1152, 0, true, false, 1152, 0,
         0, 1152, 0, 1, false},
        {"MP3 as a byte stream is cut between its chunks", TrackKind::AviAudio, 1, 16000, 0x0055, 16000, 1, 0, false,
         true, 1, 16000, 1, 1, 16000, 1, true},
        {"PCM becomes a byte stream cut at whole sample frames", TrackKind::AviAudio, 4, 192000, 0x0001, 192000, 4, 0,
         false, true, 1, 192000, 1, 1, 192000, 4, false},
        {"AC-3 counting frames takes the average byte rate", TrackKind::AviAudio, 4, 125, 0x2000, 24000, 3840, 0, false,
         true, 1, 24000, 1, 1, 24000, 1, true},
        {"an AC-3 file keeps its block align", TrackKind::Ac3, 4, 125, 0x2000, 24000, 3840, 0, false, true, 1, 24000, 1,
         3840, 24000, 1, true},
        {"an AC-3 file whose rates agree keeps them", TrackKind::Ac3, 1, 24000, 0x2000, 24000, 1, 0, false, true, 1,
         24000, 1, 1, 24000, 1, true},
        {"no byte rate at all", TrackKind::AviAudio, 1, 0, 0x0055, 0, 1, 0, false, false, 1, 0, 1, 1, 0, 1, true},
        {"less than a byte per period", TrackKind::AviAudio, 1, 20, 0x0055, 20, 1, 0, false, false, 1, 20, 1, 1, 20, 1,
         true},
        {"more bytes a second than any audio has", TrackKind::AviAudio, 1, 60000000, 0x0001, 60000000, 1, 0, false,
         false, 1, 60000000, 1, 1, 60000000, 1, false},
        {"an offset that is no number of seconds", TrackKind::AviAudio, 1, 16000, 0x0055, 16000, 1, kInfinity, false,
         false, 1, 16000, 1, 1, 16000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = audioTrack(c.kind, c.scale, c.rate, c.tag, c.avgBytes, c.blockAlign);
        in->setOffsetMs(c.offsetMs);
        const OutputTrackPlan plan = planOutputTrack(*in, Duration{1, 25});
        EXPECT_EQ(plan.kind, OutputKind::Audio);
        EXPECT_EQ(plan.timing.frameBased, c.frameBased);
        EXPECT_EQ(plan.usable, c.usable);
        EXPECT_EQ(plan.audio.scale, c.writtenScale);
        EXPECT_EQ(plan.audio.rate, c.writtenRate);
        EXPECT_EQ(plan.audio.sampleSize, c.writtenSampleSize);
        EXPECT_EQ(plan.audio.format.blockAlign, c.writtenBlockAlign);
        EXPECT_EQ(plan.audio.format.extraSize, c.tag == 0x0001 ? 0 : 12);
        EXPECT_EQ(plan.timing.byteRate, c.byteRate);
        EXPECT_EQ(plan.timing.sampleBytes, c.sampleBytes);
        EXPECT_EQ(plan.timing.wholeChunks, c.wholeChunks);
        // A rate of 0 gives no finite duration to compare, so unusable plans are passed over. 1152
        // / 48000 gives 0.024 s.
        if (c.frameBased && c.usable) {
            EXPECT_DOUBLE_EQ(plan.timing.frameDuration, static_cast<double>(c.scale) / c.rate);
        }

        OutputContext context;
        const std::unique_ptr<OutputTrack> track = makeOutputTrack(plan, context);
        // Fatal, because the track is dereferenced next; a null track ends the test and the
        // remaining cases do not run.
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->kind(), OutputKind::Audio);
        if (c.frameBased) {
            EXPECT_NE(dynamic_cast<FrameBasedAudioTrack*>(track.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<ConstantRateAudioTrack*>(track.get()), nullptr);
        }
    }
}

TEST(OutputTrackPlan, VideoAndSubtitles)
{
    // Shared by the video and the subtitle tracks below, and declared before them so that it
    // outlives each one.
    OutputContext context;
    // With a rate of 0 the plan is flagged unusable, yet it must still carry a period and yield a
    // video track that counts as started.
    for (std::uint32_t rate : {25u, 0u}) {
        SCOPED_TRACE(rate);
        auto video = test::fakeVideo(1, rate, 1);
        video->setOffsetMs(250);
        const OutputTrackPlan plan = planOutputTrack(*video, Duration{1, 25});
        EXPECT_EQ(plan.kind, OutputKind::Video);
        EXPECT_EQ(plan.usable, rate != 0);
        EXPECT_EQ(plan.period.num, 1u);
        EXPECT_EQ(plan.period.den, 25u); // a missing rate counts as 25 frames a second
        EXPECT_DOUBLE_EQ(plan.startOffset, 0.25);
        const auto track = makeOutputTrack(plan, context);
        EXPECT_NE(dynamic_cast<VideoTrack*>(track.get()), nullptr);
        EXPECT_TRUE(track->started());
        EXPECT_EQ(track->periods(), 1); // the audio's preload comes first
    }

    // Only SubRip cues after the video's end are left out; every subtitle
    // stream gets the default fourccs and frame size when it has none.
    for (TrackKind kind : {TrackKind::Srt, TrackKind::AviSubtitle, TrackKind::KovaText, TrackKind::VobSub}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FakeTrack in(kind);
        const OutputTrackPlan plan = planOutputTrack(in, Duration{1, 25});
        EXPECT_EQ(plan.kind, OutputKind::Subtitle);
        EXPECT_EQ(plan.dropsLateCues, kind == TrackKind::Srt);
        EXPECT_STREQ(plan.subtitle.handler, "kova");
        EXPECT_STREQ(plan.subtitle.compression, "KVSB");
        EXPECT_EQ(plan.subtitle.width, 640);
        EXPECT_EQ(plan.subtitle.height, 480);
        const auto track = makeOutputTrack(plan, context);
        EXPECT_NE(dynamic_cast<SubtitleTrack*>(track.get()), nullptr);
        EXPECT_FALSE(track->interleaved());
    }
}

} // namespace
} // namespace kova
