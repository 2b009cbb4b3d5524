// The multiplexer engine and its output stage with track sources made up in
// memory: audio re-cutting, interleaving order, subtitle timing, protection
// chunks, joins, the console report, failures and buffer reuse.
#include "core/Console.h"
#include "mux/MuxEngine.h"
#include "mux/OutputStage.h"
#include "subtitles/SubtitlePacket.h"
#include "tests/mux/MuxTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>

// Allocation counting for the whole test program: the number of allocations
// and the peak of the bytes held, switched on around the runs measured.
namespace {
// Set only by measureRun, around the call to mux, so the setup of a test and the other tests leave
// the counters alone.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
// Signed on purpose: a block allocated before counting began and freed while it runs is subtracted
// without ever having been added, which can take the sum below zero.
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

// Gets its memory from malloc directly, since any use of operator new in here would call this
// function again. Failure is reported by throwing, as the plain operator new must do; the nothrow
// forms turn that into a null pointer.
void* countedAlloc(std::size_t n)
{
    // malloc(0) may return null, which the next line would take for lack of memory, so an empty
    // request asks for one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        // The usable size is counted rather than n, because countedFree has nothing but the
        // pointer to work from and must subtract the same number. fetch_add returns the value
        // before the addition, so the size is added once more to get the bytes now held.
        const long long live = gLive.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                               static_cast<long long>(malloc_usable_size(p));
        long long peak = gPeak.load();
        // Raises the peak without a lock. When another thread changes gPeak in between, the failed
        // exchange loads the new value into peak, and the loop ends as soon as that is at least
        // live or the exchange succeeds.
        while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {}
    }
    return p;
}

// Counterpart of countedAlloc for the delete forms below. Deleting a null pointer is legal and
// does nothing, and the size has to be read before free, after which the block may no longer be
// looked at.
void countedFree(void* p)
{
    if (!p) return;
    if (gCounting.load(std::memory_order_relaxed))
        gLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

// Replacing the global operators affects the whole test program, not just this file, so they have
// to behave as ordinary ones while counting is off. The array and sized forms go through the same
// two functions, which keeps each allocation matched with free.
void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
// The nothrow forms must come from the same pair, or a nothrow allocation
// would be freed by a different allocator than the one that made it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so a bad_alloc that left it would end the program; it is caught
    // here and becomes the null pointer that nothrow callers test for.
    try {
        return countedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

using namespace kova;
using namespace kova::test;

namespace {

struct MuxRun {
    Result result;
    std::string console;
};

// Captures the console around the run, so the text comes back together with the result, for failed
// runs too. An engine serves for one run: a second mux on it returns KOVAMUX_FAILURE.
MuxRun runEngine(MuxEngine& engine, bool menuMode = false)
{
    console().beginCapture();
    Result r = engine.mux(menuMode);
    return {r, console().endCapture()};
}

// Expected audio, computed from the position in the input: audioBytes(8000, 640) gives the bytes
// 8000 to 8639 of a fake byte-stream track. A byte that is lost, doubled or moved therefore shows
// up in a comparison.
std::vector<std::uint8_t> audioBytes(std::uint64_t from, std::uint64_t count)
{
    std::vector<std::uint8_t> out;
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(audioByte(from + i));
    return out;
}

// Stops at the end of the file when it holds fewer chunks than asked for; the shorter vector then
// fails the caller's comparison instead of reading out of range.
std::vector<int> streamOrder(const OutputFile& out, std::size_t count)
{
    std::vector<int> order;
    for (std::size_t i = 0; i < out.chunks.size() && i < count; ++i) order.push_back(out.chunks[i].stream);
    return order;
}

// Eleven is the length of "...Muxing /", the text the spinner draws again and again, so the
// backspaces take the cursor back to its start.
std::string backspaces() { return std::string(11, '\b'); }

// --- constant-rate audio ---------------------------------------------------------------

struct PeriodCase {
    const char* name;
    // Frames per second are rate divided by scale: 30000 / 1001 is about 29.97. Keeping the two
    // apart lets the test work in whole numbers.
    std::uint32_t videoRate, videoScale;
    int frames;
    std::uint32_t byteRate;
    std::uint64_t audioBytes;
};

// Each case is read back from the written file and checked in three ways: the header fields, the
// running sum of the chunk sizes, and the bytes themselves up to the video's end.
TEST(ConstantRateAudio, FirstChunkCoversHalfASecondThenOneFramePeriodEach)
{
    const PeriodCase cases[] = {
        {"25 fps, audio as long as the video", 25, 1, 50, 16000, 32000},
        {"NTSC, fractions add up, audio longer", 30000, 1001, 60, 16000, 40000},
        {"25 fps, 44100 x 4 bytes", 25, 1, 40, 176400, 176400 * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeVideo(c.frames, c.videoRate, c.videoScale));
        engine.addTrack(fakeByteStreamAudio(c.audioBytes, 417, c.byteRate));
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);

        OutputFile out = readOutput(dir.file("out.avi"));
        const StreamHeader* strh = out.state->streamHeader(1);
        ASSERT_NE(strh, nullptr);
        EXPECT_EQ(strh->scale, 1u);
        EXPECT_EQ(strh->rate, c.byteRate);
        EXPECT_EQ(strh->sampleSize, 1u);
        AudioStreamInfo info;
        ASSERT_EQ(out.state->audioInfo(1, info), KOVAMUX_SUCCESS);
        EXPECT_EQ(info.format.blockAlign, 1);

        // The audio ends with the video: floor(video duration x byte rate),
        // or, when it is longer, with the whole input chunk (417 bytes, a
        // frame) that reaches past the video's end.
        const std::uint64_t num = static_cast<std::uint64_t>(c.byteRate) * c.videoScale;
        // Multiplies before dividing, so only the final result is rounded down. In the NTSC case
        // num is 16000 x 1001 = 16016000, and 60 x 16016000 / 30000 gives 32032 bytes.
        const std::uint64_t videoTotal = static_cast<std::uint64_t>(c.frames) * num / c.videoRate;
        // The strict size rule holds up to the last whole input chunk within the video; the chunks
        // after it depend on how the audio ends. For 32000 bytes that is 76 x 417 = 31692.
        const std::uint64_t lastWhole = std::min(videoTotal, c.audioBytes) / 417 * 417; // periods up to here
        const auto audio = out.ofStream(1);
        ASSERT_GE(audio.size(), 2u);
        EXPECT_EQ(audio[0].data.size(), c.byteRate / 2);
        std::uint64_t total = audio[0].data.size();
        for (std::size_t k = 1; k < audio.size(); ++k) {
            total += audio[k].data.size();
            // Each further chunk is one frame's bytes, the fractions carried.
            if (total < lastWhole) {
                // Compares running sums instead of single sizes, because the sizes vary with the
                // carried fraction. A period in the NTSC case is 533.87 bytes: the sum is 8533
                // after chunk 1 and 9067 after chunk 2, so the chunks hold 533 and 534 bytes.
                EXPECT_EQ(total, c.byteRate / 2 + k * num / c.videoRate) << "chunk " << k;
            }
        }

        // The bytes are the input's (audioByte is never 0), then zero bytes
        // up to the video's end.
        const auto bytes = out.bytesOf(1);
        // The smaller of the two lengths bounds the scan below, which would otherwise run past the
        // output where the audio was cut, or compare padding with input where it was short.
        const std::uint64_t data = std::min<std::uint64_t>(bytes.size(), c.audioBytes);
        std::size_t firstDiff = 0;
        while (firstDiff < data && bytes[firstDiff] == audioByte(firstDiff)) ++firstDiff;
        for (std::size_t i = firstDiff; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
        // In the NTSC case the video ends at byte 32032, inside the 77th input chunk, so the
        // output runs to 77 x 417 = 32109 bytes, all of them input and none padding. Audio exactly
        // as long as the video takes the other branch.
        if (c.audioBytes > videoTotal) {
            // Longer audio ends with the input chunk that reaches past the
            // video's end.
            EXPECT_EQ(total, (videoTotal + 416) / 417 * 417);
            EXPECT_EQ(firstDiff, total);
        } else {
            EXPECT_EQ(total, videoTotal);
            EXPECT_EQ(firstDiff, c.audioBytes);
        }
        EXPECT_EQ(out.ofStream(0).size(), static_cast<std::size_t>(c.frames));
    }
}

TEST(ConstantRateAudio, PositiveOffsetPutsZeroBytesFirst)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(50));
    auto audio = fakeByteStreamAudio(24000, 1000);
    audio->setOffsetMs(200);
    engine.addTrack(std::move(audio));
    ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);

    const auto chunks = readOutput(dir.file("out.avi")).ofStream(1);
    ASSERT_GE(chunks.size(), 3u);
    // The silence for the offset is a chunk of its own and does not count towards the first half
    // second: the chunk after it still carries the full 8000 input bytes.
    EXPECT_EQ(chunks[0].data, std::vector<std::uint8_t>(3200, 0)); // 0.2 x 16000
    EXPECT_EQ(chunks[1].data, audioBytes(0, 8000));
    EXPECT_EQ(chunks[2].data, audioBytes(8000, 640));
    // 0.2 s of zero bytes, 1.5 s of audio, zero bytes up to the 2 s of video.
    auto expected = std::vector<std::uint8_t>(3200, 0);
    const auto data = audioBytes(0, 24000);
    expected.insert(expected.end(), data.begin(), data.end());
    // The silence and the audio make 3200 + 24000 = 27200 bytes, so this adds 4800 zero bytes to
    // reach two seconds at 16000 bytes per second.
    expected.resize(32000, 0);
    EXPECT_EQ(readOutput(dir.file("out.avi")).bytesOf(1), expected);
}

TEST(ConstantRateAudio, LongAudioIsCutAtTheVideoEndShortAudioPadded)
{
    struct Case {
        std::uint64_t audioBytes;
        std::size_t chunk;
        std::uint64_t dataKept;
    };
    // Compressed audio ends with the whole input chunk (a frame) that
    // reaches past the video's end (32000 bytes): with chunks of 700 bytes
    // the one ending at 32200. Short audio is kept whole and padded with
    // zero bytes.
    for (const Case c : {Case{48000, 700, 32200}, Case{48000, 500, 32000}, Case{16000, 500, 16000}, Case{0, 500, 0}}) {
        // Of the four cases, 700-byte chunks pass the end with the 46th (46 x 700 = 32200), while
        // 64 chunks of 500 meet 32000 exactly and no further one is taken. The last case delivers
        // no audio at all and must still yield 32000 zero bytes.
        SCOPED_TRACE(c.audioBytes);
        SCOPED_TRACE(c.chunk);
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeVideo(50));
        engine.addTrack(fakeByteStreamAudio(c.audioBytes, c.chunk));
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
        OutputFile out = readOutput(dir.file("out.avi"));
        const auto bytes = out.bytesOf(1);
        const std::size_t length = std::max<std::size_t>(32000, c.dataKept);
        ASSERT_EQ(bytes.size(), length);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(c.dataKept),
                               audioBytes(0, c.dataKept).begin()));
        EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<long>(c.dataKept), bytes.end(),
                                [](std::uint8_t b) { return b == 0; }));
        // Holds for padding as well as for data: the 32000 zero bytes of the empty track must be
        // spread over at least four chunks.
        for (const auto& chunk : out.ofStream(1)) EXPECT_LE(chunk.data.size(), 10000u);
        // With a sample size of 1 the length in the stream header counts bytes, so it has to
        // include the padding.
        EXPECT_EQ(out.state->streamHeader(1)->length, length);
    }
}

// A negative offset must not drop the beginning of the audio or lengthen its padding. Each stream
// is compared on its own, so the order in which audio and video chunks alternate in the file is
// free to differ.
TEST(ConstantRateAudio, NegativeOffsetReadsAheadWithoutChangingTheStreams)
{
    std::vector<std::uint8_t> videoReference;
    std::vector<std::uint8_t> audioReference;
    for (int offset : {0, -300, -1000}) {
        SCOPED_TRACE(offset);
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeVideo(50));
        auto audio = fakeByteStreamAudio(30000, 417);
        audio->setOffsetMs(offset);
        engine.addTrack(std::move(audio));
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
        OutputFile out = readOutput(dir.file("out.avi"));
        // The first pass, with offset 0, supplies the reference for the others, so 0 has to stay
        // first in the list. Its audio is 30000 input bytes plus 2000 zero bytes.
        if (videoReference.empty()) {
            videoReference = out.bytesOf(0);
            audioReference = out.bytesOf(1);
            ASSERT_EQ(audioReference.size(), 32000u);
        } else {
            EXPECT_EQ(out.bytesOf(0), videoReference);
            EXPECT_EQ(out.bytesOf(1), audioReference);
        }
    }
}

// With no video there is no frame period to follow and no end to cut or pad to. Byte-stream audio
// falls back on 25 periods a second, 16000 / 25 = 640 bytes, after the usual half second of 8000.
TEST(AudioWithoutVideo, PeriodsOfOneTwentyFifthOfASecond)
{
    {
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeByteStreamAudio(20000, 417));
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
        OutputFile out = readOutput(dir.file("out.avi"));
        const auto chunks = out.ofStream(0);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].data.size(), 8000u);
        EXPECT_EQ(chunks[1].data.size(), 640u);
        EXPECT_EQ(out.bytesOf(0), audioBytes(0, 20000)); // neither cut nor padded
    }
    {
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeMp3Audio(30, 2, 0));
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
        // Without a video the chunks are kept as they come.
        const auto chunks = readOutput(dir.file("out.avi")).ofStream(0);
        // Thirty frames, two to a chunk, stay 15 chunks. Next to a video the same kind of track is
        // split into one frame per chunk, as the FrameBasedAudio tests show.
        ASSERT_EQ(chunks.size(), 15u);
        EXPECT_EQ(chunks[0].data.size(), 2 * 417u);
    }
}

// The missing tracks are noticed before the output is created, so not even an empty file is left
// behind.
TEST(Failures, TitleWithoutTracksWritesNothing)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    EXPECT_EQ(runEngine(engine).result, KOVAMUX_NO_TRACK);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.avi")));
}

// Audio stored frame by frame with sample size 0 (AC-3 at 48 kHz: scale 4,
// rate 125, block align 3840) is constant-rate audio whose stream header
// counts frames, not bytes: the wave format's average bytes per second is
// its byte rate, and the output says so.
TEST(ConstantRateAudio, FrameCountingStreamHeaderTakesTheAverageByteRate)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(50));
    // The numbers belong together: scale 4 over rate 125 is 32 ms per frame, and 768 bytes in 32
    // ms are 24000 bytes per second. Taking rate / scale as a byte rate would give about 31.
    auto ac3 = fakeByteStreamAudio(2 * 24000, 768, 24000);
    ac3->audio.scale = 4;
    ac3->audio.rate = 125;
    ac3->audio.sampleSize = 0;
    ac3->audio.format.formatTag = 0x2000;
    ac3->audio.format.samplesPerSec = 48000;
    ac3->audio.format.blockAlign = 3840;
    engine.addTrack(std::move(ac3));
    MuxRun run = runEngine(engine);
    ASSERT_EQ(run.result, KOVAMUX_SUCCESS);
    // The report shows the block align of the output, 1, and not the 3840 of the input, since the
    // audio is written as a stream of bytes.
    EXPECT_NE(run.console.find("    SamplesPerSec: 48000\n    BlockAlign: 1\n"), std::string::npos);

    OutputFile out = readOutput(dir.file("out.avi"));
    const StreamHeader* strh = out.state->streamHeader(1);
    AudioStreamInfo info;
    ASSERT_EQ(out.state->audioInfo(1, info), KOVAMUX_SUCCESS);
    EXPECT_EQ(strh->scale, 1u);
    EXPECT_EQ(strh->rate, 24000u);
    EXPECT_EQ(strh->sampleSize, 1u);
    EXPECT_EQ(info.format.avgBytesPerSec, strh->rate / strh->scale);
    const auto chunks = out.ofStream(1);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].data.size(), 12000u); // half a second
    EXPECT_EQ(chunks[1].data.size(), 960u);   // one frame of 25 fps
    EXPECT_EQ(out.bytesOf(1).size(), 48000u);
}

// --- frame-based audio -------------------------------------------------------------------

TEST(FrameBasedAudio, KeepsScaleAndRateOneFramePerChunk)
{
    // The grouping of the input must not show in the output: one frame to a chunk, three to a
    // chunk, or room for 200 where there are only 80 all have to give the same 80 chunks.
    for (int perChunk : {1, 3, 200}) {
        SCOPED_TRACE(perChunk);
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeVideo(50));
        engine.addTrack(fakeMp3Audio(80, perChunk)); // 2.09 s: not cut
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);

        OutputFile out = readOutput(dir.file("out.avi"));
        const StreamHeader* strh = out.state->streamHeader(1);
        EXPECT_EQ(strh->scale, 1152u);
        EXPECT_EQ(strh->rate, 44100u);
        EXPECT_EQ(strh->sampleSize, 0u);
        AudioStreamInfo info;
        ASSERT_EQ(out.state->audioInfo(1, info), KOVAMUX_SUCCESS);
        EXPECT_EQ(info.format.blockAlign, 1152);
        const auto chunks = out.ofStream(1);
        ASSERT_EQ(chunks.size(), 80u);
        for (int n = 0; n < 80; ++n) EXPECT_EQ(chunks[static_cast<std::size_t>(n)].data, mp3Frame(n)) << n;
        // The scale of 1152 over the rate of 44100 makes one unit of the stream last one MP3
        // frame, so the length counts frames and not bytes.
        EXPECT_EQ(strh->length, 80u);
    }
}

// A chunk of many frames larger than the 50000-byte holding buffer is cut
// in pieces instead of being dropped.
TEST(FrameBasedAudio, ChunkLargerThanTheHoldingBufferIsKept)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(100));
    // The 160 frames last about 4.18 s beside 4 s of video, and all of them are expected: the
    // frames past the video's end stay.
    engine.addTrack(fakeMp3Audio(160, 160)); // one chunk of 66720 bytes
    ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
    const auto chunks = readOutput(dir.file("out.avi")).ofStream(1);
    ASSERT_EQ(chunks.size(), 160u);
    for (int n = 0; n < 160; ++n) EXPECT_EQ(chunks[static_cast<std::size_t>(n)].data, mp3Frame(n)) << n;
}

TEST(FrameBasedAudio, BytesWithoutAFrameHeaderPassAsTheyCame)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(50));
    auto audio = fakeMp3Audio(60);
    FakeTrack::Chunk junk;
    junk.bytes.assign(10, 0x11);
    // The junk goes in first, which moves each frame one place on: chunks 5 and 6 below are frames
    // 4 and 5. Inserting it later could also invalidate the references taken there.
    audio->chunks.insert(audio->chunks.begin(), junk);
    // Half a frame, then the rest of it with the next frame: cut along the
    // frame headers.
    auto& split = audio->chunks[5].bytes;
    auto& following = audio->chunks[6].bytes;
    // The tail has to be copied before the resize on the next line throws it away. Frame 4 is then
    // split into 200 bytes in its own chunk and 217 at the front of the next.
    following.insert(following.begin(), split.begin() + 200, split.end());
    split.resize(200);
    engine.addTrack(std::move(audio));
    ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
    const auto chunks = readOutput(dir.file("out.avi")).ofStream(1);
    // One chunk of junk and 60 frames. They last about 1.57 s against 2 s of video, so this also
    // shows that frame-based audio gets no silent frames at the end of a title.
    ASSERT_EQ(chunks.size(), 61u);
    EXPECT_EQ(chunks[0].data, junk.bytes);
    for (int n = 0; n < 60; ++n) EXPECT_EQ(chunks[static_cast<std::size_t>(n) + 1].data, mp3Frame(n)) << n;
}

TEST(FrameBasedAudio, PeriodsAverageOneVideoFrame)
{
    // 26.1 ms frames against 40 ms periods: after the preload the audio
    // written stays within about a frame of the video written.
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(250));
    engine.addTrack(fakeMp3Audio(400));
    ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
    OutputFile out = readOutput(dir.file("out.avi"));
    int frames = 0;
    int audio = 0;
    for (const auto& c : out.chunks) {
        if (c.stream == 0) {
            ++frames;
            // The first 20 and the last 20 frames or so are left out, where the preload and the
            // end of the tracks disturb the balance.
            if (frames > 20 && frames < 230) {
                // Seconds of audio written so far minus seconds of video, taken as each video
                // frame goes by. The half-second preload sets the level; the bounds allow about
                // 0.1 s below it and 0.14 s above.
                const double lead = audio * 1152.0 / 44100.0 - frames * 0.04;
                EXPECT_GT(lead, 0.4) << frames;
                EXPECT_LT(lead, 0.64) << frames;
            }
        } else {
            ++audio;
        }
    }
    EXPECT_EQ(audio, 400);
}

// --- choosing and ordering ----------------------------------------------------------------

TEST(OutputStageRules, ChooseNextTrackToRead)
{
    ScratchDir dir;
    OutputStage stage;
    VideoStreamInfo v;
    v.rate = 25;
    v.scale = 1;
    std::memcpy(v.handler, "xvid", 5);
    std::memcpy(v.compression, "XVID", 5);
    AudioStreamInfo a;
    a.scale = 1;
    a.rate = 16000;
    a.sampleSize = 1;
    AudioTiming timing;
    timing.byteRate = 16000;
    SubtitleStreamInfo s;
    std::memcpy(s.handler, "kova", 5);
    std::memcpy(s.compression, "KVSB", 5);
    s.width = 640;
    s.height = 480;
    // Tracks get their numbers in the order they are added, and the numbers 0, 1 and 2 are used
    // for the rest of the test. The pair {1, 25} is the period, one twenty-fifth of a second.
    ASSERT_EQ(stage.addVideoTrack(v, {1, 25}, 0), 0);
    ASSERT_EQ(stage.addAudioTrack(a, timing, {1, 25}), 1);
    ASSERT_EQ(stage.addSubtitleTrack(s), 2);
    OutputStage::OpenOptions options;
    options.path = dir.file("out.avi");
    ASSERT_EQ(stage.open(options), KOVAMUX_SUCCESS);

    ChunkData chunk;
    // Queues one chunk and at once writes whatever has become due, so the counts checked
    // afterwards are settled. A failed ASSERT in here leaves the lambda, not the test.
    auto give = [&](int track, std::size_t bytes) {
        std::fill_n(chunk.prepare(bytes), bytes, std::uint8_t{1});
        ASSERT_EQ(stage.push(track, chunk, true), KOVAMUX_SUCCESS);
        ASSERT_EQ(stage.writeReady(), KOVAMUX_SUCCESS);
    };
    // A subtitle packet is recognised by the times written as text at its front; here it lasts 500
    // ms and the rest is zero.
    auto subtitle = [&](int startMs) {
        std::uint8_t* p = chunk.prepare(60);
        std::fill_n(p, 60, std::uint8_t{0});
        formatSubtitleTimestamp(static_cast<std::uint64_t>(startMs), static_cast<std::uint64_t>(startMs) + 500,
                                reinterpret_cast<char*>(p));
        ASSERT_EQ(stage.push(2, chunk, true), KOVAMUX_SUCCESS);
        ASSERT_EQ(stage.writeReady(), KOVAMUX_SUCCESS);
    };

    // Audio that has not started is read first, whatever comes later.
    EXPECT_EQ(stage.chooseNext(), 1);
    // 5000 bytes are 0.31 s at 16000 bytes per second, so the preload is incomplete; the 3000 that
    // follow make exactly 8000, which is enough. The whole preload then counts as one period.
    give(1, 5000);
    EXPECT_EQ(stage.chooseNext(), 1);
    EXPECT_FALSE(stage.started(1)); // the preload blocks until half a second
    give(1, 3000);
    EXPECT_TRUE(stage.started(1));
    EXPECT_EQ(stage.periodsWritten(1), 1);

    // An empty subtitle queue is read; being last in the list it wins.
    EXPECT_EQ(stage.chooseNext(), 2);
    // A start of 3 s is far ahead of the video, so the packet stays queued and the subtitle track
    // is no longer chosen.
    subtitle(3000);
    // The video is read up to a period plus half a second ahead ...
    for (int n = 0; n < 14; ++n) {
        EXPECT_EQ(stage.chooseNext(), 0) << n;
        // None of the 14 frames is written yet, because the tie with the audio's preload must
        // first be settled by more audio. They add up to 0.56 s, over the limit of 0.54 s, where
        // 13 frames with 0.52 s were not.
        give(0, 100);
    }
    // ... then the audio, once the video holds more than its period + 0.5 s.
    EXPECT_EQ(stage.chooseNext(), 1);
    give(1, 640);
    // A tie of periods goes to the audio, then the video catches up.
    EXPECT_EQ(stage.periodsWritten(1), 2);
    // Thirteen of the 14 frames are still queued, so one has been written, yet the count is 2: the
    // video stands at 1 before its first frame, level with the audio's preload.
    EXPECT_EQ(stage.periodsWritten(0), 2);
    EXPECT_NEAR(stage.bufferedTime(0), 13 * 0.04, 1e-9);
    EXPECT_EQ(stage.chooseNext(), 0);

    // A finished video lets the audio be read while it holds a period or less.
    stage.finishTrack(0);
    EXPECT_EQ(stage.chooseNext(), 1);
    EXPECT_EQ(stage.flush(), KOVAMUX_SUCCESS);
    EXPECT_EQ(stage.close(), KOVAMUX_SUCCESS);
}

// Two audio tracks show both rules. After the preloads 1 and 2 all counts are equal and track 2,
// the last audio, goes first; then 0 and 1 have the fewest and 0 is earlier in the list, then 1;
// the next tie goes to 2 again.
TEST(OutputStageRules, WriteOrderByPeriodsWithTies)
{
    struct Case {
        const char* name;
        bool secondAudio;
        std::vector<int> order;
    };
    const Case cases[] = {
        // preload, then audio before video in every tie.
        {"video and audio", false, {1, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        // the last audio wins ties; otherwise the first track with the fewest.
        {"video and two audio tracks", true, {1, 2, 2, 0, 1, 2, 0, 1, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeVideo(50));
        engine.addTrack(fakeByteStreamAudio(32000, 417));
        if (c.secondAudio) engine.addTrack(fakeByteStreamAudio(32000, 1000, 16000, 2));
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
        EXPECT_EQ(streamOrder(readOutput(dir.file("out.avi")), c.order.size()), c.order);
    }
}

// --- subtitles and protection chunks ------------------------------------------------------

std::unique_ptr<FakeTrack> fakeSubtitles(const std::vector<std::pair<int, int>>& timesMs)
{
    auto s = std::make_unique<FakeTrack>(TrackKind::AviSubtitle, 2);
    std::memcpy(s->subtitle.handler, "kova", 5);
    std::memcpy(s->subtitle.compression, "KVSB", 5);
    s->subtitle.width = 640;
    s->subtitle.height = 480;
    for (auto [start, end] : timesMs) {
        FakeTrack::Chunk c;
        c.bytes.assign(80, 0);
        formatSubtitleTimestamp(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end),
                                reinterpret_cast<char*>(c.bytes.data()));
        s->chunks.push_back(std::move(c));
    }
    return s;
}

TEST(Subtitles, WrittenHalfASecondBeforeTheirDisplayTime)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(50));
    engine.addTrack(fakeByteStreamAudio(32000, 417));
    engine.addTrack(fakeSubtitles({{200, 900}, {1000, 1500}, {1700, 1800}}));
    MuxRun run = runEngine(engine);
    ASSERT_EQ(run.result, KOVAMUX_SUCCESS);
    EXPECT_NE(run.console.find("  TrackId 2: Subtitle Stream: From AVI\n     Resolution: 640x480\n"),
              std::string::npos);

    OutputFile out = readOutput(dir.file("out.avi"));
    std::vector<int> framesBefore;
    int frames = 0;
    for (const auto& c : out.chunks) {
        if (c.stream == 0) ++frames;
        if (c.stream == 2) {
            // Records how many frames precede each subtitle. Twelve frames are 0.48 s, too early
            // for the one due at 0.5 s, hence 13; 30 frames are exactly 1.2 s, and reaching the
            // time is enough.
            framesBefore.push_back(frames);
            EXPECT_EQ(c.type, kChunkSubtitle);
        }
    }
    // 0.2 s - 0.5 s counts as 0: after the first frame; 1.0 s - 0.5 s: after
    // the frame that brings the video to 0.52 s; 1.2 s: after 1.2 s.
    EXPECT_EQ(framesBefore, (std::vector<int>{1, 13, 30}));
    EXPECT_EQ(out.state->streamHeader(2)->flags, 1u);
}

// Without a video there is no clock to wait for, so packets timed at 5 s and 7 s are written
// although nothing else ever reaches those times.
TEST(Subtitles, WithoutVideoWrittenAsTheyCome)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeSubtitles({{5000, 6000}, {7000, 8000}}));
    ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
    EXPECT_EQ(readOutput(dir.file("out.avi")).ofStream(0).size(), 2u);
}

TEST(Protection, ChunkWrittenRightAfterItsFrame)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    auto video = fakeVideo(6);
    video->video.strdPresent = true;
    video->video.strdData = {1, 2, 3, 4};
    // dc0 dd dc1 dc2 dd dc3 dc4 dc5
    for (std::size_t at : {std::size_t{1}, std::size_t{4}}) {
        FakeTrack::Chunk dd;
        dd.bytes.assign(10, static_cast<std::uint8_t>(0xD0 + at));
        dd.protection = true;
        dd.key = false;
        // Position 4 already counts the chunk inserted at 1, which puts the second one right
        // behind dc2. The positions therefore have to be given in rising order.
        video->chunks.insert(video->chunks.begin() + static_cast<long>(at), dd);
    }
    engine.addTrack(std::move(video));
    engine.addTrack(fakeByteStreamAudio(4000, 400));
    MuxRun run = runEngine(engine);
    ASSERT_EQ(run.result, KOVAMUX_SUCCESS);
    EXPECT_NE(run.console.find("     Resolution: 320x240\n     DRM Present\n"), std::string::npos);

    OutputFile out = readOutput(dir.file("out.avi"));
    std::vector<int> types;
    for (const auto& c : out.ofStream(0)) types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<int>{kChunkVideo, kChunkProtection, kChunkVideo, kChunkVideo, kChunkProtection,
                                       kChunkVideo, kChunkVideo, kChunkVideo}));
    // The frames count, the protection chunks do not.
    EXPECT_EQ(out.state->streamHeader(0)->length, 6u);
    // The index is the opposite of the stream length checked above: there the two protection
    // chunks do have entries, marked with their own type.
    std::uint32_t idx1Protection = 0;
    for (std::uint32_t n = 0; n < out.state->idx1EntryCount(); ++n) {
        Idx1Entry e;
        ASSERT_EQ(out.state->idx1Entry(n, e), KOVAMUX_SUCCESS);
        if (e.chunkType == kChunkProtection) ++idx1Protection;
    }
    EXPECT_EQ(idx1Protection, 2u);
}

// --- joins --------------------------------------------------------------------------------------

TEST(Joins, TwoJoinFilesContinueInOrder)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(50, 25, 1, 1000, 0));
    engine.addTrack(fakeByteStreamAudio(32000, 417));
    for (std::uint8_t tag : {std::uint8_t{1}, std::uint8_t{2}}) {
        std::vector<std::unique_ptr<InputFile>> join;
        // The tag ends up in the first byte of each frame and the frame's number within its part
        // in the second; the main video has tag 0. The checks at the end use both to prove the
        // order across the joins.
        join.push_back(fakeVideo(50, 25, 1, 1000, tag));
        join.push_back(fakeByteStreamAudio(32000, 417));
        engine.addJoinFile(std::move(join));
    }
    struct Seen {
        std::int32_t frames = 0;
        std::int32_t total = 0;
        int calls = 0;
    } seen;
    // The lambda captures nothing so that it can serve as a plain function; its state comes in
    // through the context pointer, and seen has to outlive the run.
    engine.setProgress(
        [](void* ctx, std::int32_t frames, std::int32_t total, std::int32_t zero) {
            auto* s = static_cast<Seen*>(ctx);
            s->frames = frames;
            s->total = total;
            ++s->calls;
            EXPECT_EQ(zero, 0);
        },
        &seen);
    MuxRun run = runEngine(engine);
    ASSERT_EQ(run.result, KOVAMUX_SUCCESS);
    EXPECT_EQ(run.console.find("Muxing"), std::string::npos); // the callback replaces the spinner
    EXPECT_EQ(seen.frames, 150);
    // The total covers the join files too: 3 x 50 frames.
    EXPECT_EQ(seen.total, 150);
    // More calls than frames means that progress is also reported for chunks that are not video.
    EXPECT_GT(seen.calls, 150);

    OutputFile out = readOutput(dir.file("out.avi"));
    const auto frames = out.ofStream(0);
    ASSERT_EQ(frames.size(), 150u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].data[0], i / 50) << i;
        EXPECT_EQ(frames[i].data[1], i % 50) << i;
    }
    EXPECT_EQ(out.bytesOf(1).size(), 96000u); // 6 s of audio, the length of the video
}

// Adds one part of a title: the first as the main tracks, the others as join files.
void addPart(MuxEngine& engine, std::size_t part, std::unique_ptr<InputFile> video, std::unique_ptr<InputFile> audio)
{
    std::vector<std::unique_ptr<InputFile>> tracks;
    tracks.push_back(std::move(video));
    tracks.push_back(std::move(audio));
    if (part > 0) {
        engine.addJoinFile(std::move(tracks));
        return;
    }
    for (auto& t : tracks) engine.addTrack(std::move(t));
}

// Parts whose audio is shorter or longer than their video: every video frame
// of every part is kept, and each part's audio is levelled with its video
// before the next part begins.
TEST(Joins, EachPartKeepsItsFramesAndTheAudioIsLevelledAtEachJoin)
{
    struct Part {
        int videoFrames;
        int audioFrames; // MP3 frames of 1152 / 44100 s
    };
    // Two seconds of video are about 76.6 MP3 frames, so 60 frames leave a gap to fill with
    // silence, 100 have to be cut, and 77 run 11 ms over. A part with no audio at all becomes
    // silence for its whole length.
    const std::vector<std::vector<Part>> cases = {
        {{50, 60}, {50, 100}, {25, 40}}, // short, long, last
        {{50, 100}, {50, 60}, {50, 77}}, // long, short, about even
        {{10, 0}, {20, 40}},             // a part without audio
    };
    const double audioFrame = 1152.0 / 44100;
    for (const auto& parts : cases) {
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        for (std::size_t p = 0; p < parts.size(); ++p) {
            // With three frames to a chunk the cut at a join can fall inside an input chunk, so
            // the frames have to be separated first. The loop after it marks the first byte behind
            // each 4-byte header with the part's number plus one, which leaves 0 to mean silence.
            auto audio = fakeMp3Audio(parts[p].audioFrames, p == 1 ? 3 : 1); // part 1 three frames to a chunk
            for (auto& c : audio->chunks)
                for (std::size_t f = 0; f < c.bytes.size(); f += 417) c.bytes[f + 4] = static_cast<std::uint8_t>(p + 1);
            addPart(engine, p, fakeVideo(parts[p].videoFrames, 25, 1, 1000, static_cast<std::uint8_t>(p)),
                    std::move(audio));
        }
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);

        OutputFile out = readOutput(dir.file("out.avi"));
        const auto frames = out.ofStream(0);
        std::size_t expectedFrames = 0;
        for (const Part& p : parts) expectedFrames += static_cast<std::size_t>(p.videoFrames);
        ASSERT_EQ(frames.size(), expectedFrames);
        std::size_t f = 0;
        for (std::size_t p = 0; p < parts.size(); ++p)
            for (int n = 0; n < parts[p].videoFrames; ++n, ++f) {
                EXPECT_EQ(frames[f].data[0], p) << f;
                EXPECT_EQ(frames[f].data[1], n) << f;
            }

        // Audio frames in order: each part's own, then silence.
        const auto audio = out.ofStream(1);
        std::size_t a = 0;
        double videoTime = 0;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            SCOPED_TRACE("part " + std::to_string(p));
            // Whole frames cannot meet the video's end exactly. The start of every part may be off
            // by less than one audio frame, 26 ms, and because it is measured from the beginning
            // of the title, errors may not add up from join to join.
            EXPECT_LT(std::abs(static_cast<double>(a) * audioFrame - videoTime), audioFrame) << "start of the part";
            int own = 0;
            while (a < audio.size() && audio[a].data.size() == 417 && audio[a].data[4] == p + 1) {
                EXPECT_EQ(audio[a].data[5], own);
                ++own;
                ++a;
            }
            int silent = 0;
            // A silent frame has a valid header, whose second byte is 0xFB here, and zero where
            // the part's own frames carry their mark.
            while (a < audio.size() && audio[a].data[4] == 0 && audio[a].data[1] == 0xFB) {
                ++silent;
                ++a;
            }
            videoTime += parts[p].videoFrames / 25.0;
            if (p + 1 == parts.size()) {
                EXPECT_EQ(own, parts[p].audioFrames) << "the last part keeps all its audio";
                // The last part ends the title, so nothing follows its own frames: it is neither
                // cut nor filled, even where 40 frames, 1.04 s, meet 0.8 s of video.
                EXPECT_EQ(a, audio.size());
            } else if (silent > 0) {
                EXPECT_EQ(own, parts[p].audioFrames) << "silence only after all of the part's own frames";
            }
        }
    }
}

// Constant-rate audio is padded with zero bytes or cut at each part's video
// end, to the byte: PCM at whole sample frames, compressed audio between the
// chunks it came in, the rest of the part then filled with zero bytes.
TEST(Joins, ConstantRateAudioIsPaddedOrCutAtEachJoin)
{
    struct Case {
        const char* name;
        std::uint16_t formatTag;
        std::uint16_t blockAlign;
        std::uint32_t byteRate, videoRate, videoScale;
        std::uint64_t partBytes[3]; // the last as long as its video
    };
    const Case cases[] = {
        {"MP3 as a byte stream, 25 fps", 0x0055, 1, 16000, 25, 1, {24000, 40000, 32000}},
        {"PCM, NTSC", 0x0001, 4, 176400, 30000, 1001, {200000, 400000, 294294}},
    };
    constexpr std::size_t kChunk = 417;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        for (std::size_t p = 0; p < 3; ++p) {
            auto audio = fakeByteStreamAudio(c.partBytes[p], kChunk, c.byteRate);
            audio->audio.format.formatTag = c.formatTag;
            audio->audio.format.blockAlign = c.blockAlign;
            addPart(engine, p, fakeVideo(50, c.videoRate, c.videoScale, 1000, static_cast<std::uint8_t>(p)),
                    std::move(audio));
        }
        ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
        OutputFile out = readOutput(dir.file("out.avi"));
        EXPECT_EQ(out.ofStream(0).size(), 150u);

        std::vector<std::uint8_t> expected;
        for (int p = 0; p < 3; ++p) {
            // Frames from the start of the title, not of the part, so that rounding does not add
            // up over the joins. The 64-bit type is needed: 150 x 1001 x 176400 in the next line
            // is over 26 thousand million.
            const std::uint64_t frames = 50u * static_cast<std::uint64_t>(p + 1);
            std::uint64_t end = frames * c.videoScale * c.byteRate / c.videoRate;
            // For PCM the first join falls at 294294, which is rounded down to 294292 so that it
            // lies between two sample frames of 4 bytes. The second, 588588, is already a multiple
            // of 4.
            if (p < 2) end -= end % c.blockAlign; // the title's own end is not rounded
            std::uint64_t own = std::min(c.partBytes[p], end - expected.size());
            // Compressed audio is cut between input chunks. Of the 40000 bytes of the second MP3
            // part 32000 would fit, so 76 chunks with 31692 bytes stay and the resize below adds
            // 308 zero bytes. PCM and parts that fit whole skip this.
            if (c.formatTag != 1 && own < c.partBytes[p]) own -= own % kChunk;
            const auto bytes = audioBytes(0, own);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
            expected.resize(end, 0);
        }
        EXPECT_EQ(out.bytesOf(1), expected);
    }
}

// --- console --------------------------------------------------------------------------------------

TEST(Console, StreamReportSpinnerAndIndexLines)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(3));
    engine.addTrack(fakeMp3Audio(4));
    engine.setReversedIds(true);
    MuxRun run = runEngine(engine);
    ASSERT_EQ(run.result, KOVAMUX_SUCCESS);
    std::string expected = "KovaMux: Version 6.1 Build Num: 36\n"
                           "Output File Streams:\n\n"
                           "  TrackId 0: Video Stream: From AVI\n"
                           "     Frame Rate: 25.000000\n"
                           "     Resolution: 320x240\n"
                           "  TrackId 1: Audio Stream: From AVI\n"
                           "    Input TrackId 1\n"
                           "    SamplesPerSec: 44100\n"
                           "    BlockAlign: 1152\n"
                           "\nUsing Reverse fourcc codes\n\n"
                           "\n";
    // The spinner is drawn once per chunk written, three of video and four of audio, and
    // alternates between the two strokes. Each drawing begins by stepping back over the one
    // before.
    for (int n = 0; n < 7; ++n) expected += backspaces() + (n % 2 == 0 ? "...Muxing /" : "...Muxing \\");
    expected += "\n\nCreating Index...\n\n";
    EXPECT_EQ(run.console, expected);
    // Reversed ids in the file.
    const auto bytes = readWholeFile(dir.file("out.avi"));
    const std::string text(bytes.begin(), bytes.end());
    // Reversed ids are the usual ones read backwards: 00dc becomes cd00 and idx1 becomes 1idx.
    EXPECT_NE(text.find("cd00"), std::string::npos);
    EXPECT_NE(text.find("1idx"), std::string::npos);
}

// --- failures -------------------------------------------------------------------------------------------

TEST(Failures, ReadFailureEndsTheRunAndRemovesTheOutput)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    auto video = fakeVideo(50);
    video->failAt = 30;
    engine.addTrack(std::move(video));
    engine.addTrack(fakeByteStreamAudio(32000, 417));
    EXPECT_EQ(runEngine(engine).result, KOVAMUX_READ_FAILURE);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.avi")));
    // A run happens once.
    EXPECT_EQ(engine.mux(false), KOVAMUX_FAILURE);
}

// The opposite of the test before: the file was there before the run, so a failure may not remove
// it, and its first 5000 bytes have to be unchanged. Whatever was added behind them is not
// checked.
TEST(Failures, AppendedToFileIsLeftInPlace)
{
    ScratchDir dir;
    const std::string path = dir.file("out.avi");
    writeWholeFile(path, std::vector<std::uint8_t>(5000, 0x55));
    MuxEngine engine(path);
    engine.setAppend(true);
    auto video = fakeVideo(50);
    video->failAt = 30;
    engine.addTrack(std::move(video));
    EXPECT_EQ(runEngine(engine).result, KOVAMUX_READ_FAILURE);
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto bytes = readWholeFile(path);
    ASSERT_GE(bytes.size(), 5000u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5000), std::vector<std::uint8_t>(5000, 0x55));
}

TEST(Failures, WriteFailureGivesDiskSpaceAndNoOutput)
{
    ScratchDir dir;
    const std::string path = dir.file("out.avi");
    // The limit set below holds for a whole process and, once its hard value is lowered, cannot
    // normally be raised again. A child process keeps it away from the other tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may not grow past 64 KiB: writes beyond fail.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        MuxEngine engine(path);
        // 100 frames of 4000 bytes are 400000 bytes, well past the limit of 65536, so a write
        // fails in the middle of the run.
        engine.addTrack(fakeVideo(100, 25, 1, 4000));
        engine.addTrack(fakeByteStreamAudio(64000, 417));
        console().beginCapture();
        const Result r = engine.mux(false);
        console().endCapture();
        // Leaves without running destructors or the rest of the test program, so the child does
        // not clean up the directory the parent still needs. The engine's destructor does not run
        // either: mux itself must have removed the output.
        _exit(r);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to compare; this is checked first so that the
    // result is really the one mux returned.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), KOVAMUX_DISKSPACE);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Failures, UnusableRatesAreRefusedBeforeTheOutputIsMade)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(10));
    auto audio = fakeByteStreamAudio(1000, 100);
    // Both places a byte rate can come from are cleared, the stream header's rate and the wave
    // format's average; with the average left in place the track could still be timed by it.
    audio->audio.rate = 0;
    audio->audio.format.avgBytesPerSec = 0;
    engine.addTrack(std::move(audio));
    MuxRun run = runEngine(engine);
    EXPECT_EQ(run.result, KOVAMUX_INVALIDFORMAT);
    EXPECT_NE(run.console.find("  TrackId 1: the stream has no usable rate\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.avi")));
}

// The video is 320x240. A subtitle width of 640 is refused although the height matches, and the
// empty console shows that this happens before the report of the streams begins.
TEST(MenuMode, SubtitleFrameSizeMustMatchTheVideo)
{
    for (int width : {640, 320}) {
        ScratchDir dir;
        MuxEngine engine(dir.file("out.avi"));
        engine.addTrack(fakeVideo(10));
        auto subs = fakeSubtitles({{100, 200}});
        subs->subtitle.width = width;
        subs->subtitle.height = 240;
        engine.addTrack(std::move(subs));
        engine.setPreloadSubtitles(true);
        MuxRun run = runEngine(engine, true);
        if (width == 640) {
            EXPECT_EQ(run.result, KOVAMUX_SUBTITLE_SIZE_MISMATCH);
            EXPECT_EQ(run.console, "");
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.avi")));
        } else {
            ASSERT_EQ(run.result, KOVAMUX_SUCCESS);
            // Preloaded subtitles come before any media chunk.
            EXPECT_EQ(readOutput(dir.file("out.avi")).chunks.at(0).stream, 1);
        }
    }
}

TEST(Metadata, WholeFileBecomesTheMetadataChunk)
{
    ScratchDir dir;
    const std::string small = dir.file("meta.bin");
    // The length is odd, so the chunk read back may be longer than the file; only its first 301
    // bytes are compared.
    writeWholeFile(small, std::vector<std::uint8_t>(301, 0x4D));
    MuxEngine engine(dir.file("out.avi"));
    engine.addTrack(fakeVideo(5));
    engine.setMetadataSource(small);
    ASSERT_EQ(runEngine(engine).result, KOVAMUX_SUCCESS);
    OutputFile out = readOutput(dir.file("out.avi"));
    ASSERT_TRUE(out.state->hasMetadataChunk());
    const auto& meta = out.state->metadataChunk();
    ASSERT_GE(meta.size(), 301u);
    EXPECT_EQ(std::vector<std::uint8_t>(meta.begin(), meta.begin() + 301), std::vector<std::uint8_t>(301, 0x4D));

    const std::string large = dir.file("large.bin");
    writeWholeFile(large, std::vector<std::uint8_t>(10241, 1));
    // A second output name keeps the two runs apart; the file left by the first would otherwise
    // make the check for a missing output fail.
    MuxEngine tooLarge(dir.file("out2.avi"));
    tooLarge.addTrack(fakeVideo(5));
    tooLarge.setMetadataSource(large);
    MuxRun run = runEngine(tooLarge);
    EXPECT_EQ(run.result, KOVAMUX_DISKSPACE);
    EXPECT_NE(run.console.find("Metadata chunk to large\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out2.avi")));
}

// --- buffers ------------------------------------------------------------------------------------------------

struct Usage {
    long allocations;
    long long peak;
};

// Measures mux alone: the engine and the fake tracks, with their data, are built before counting
// begins. The caller has to capture the console, since this does not use runEngine.
Usage measureRun(int frames, int width, int height, std::size_t frameBytes)
{
    ScratchDir dir;
    MuxEngine engine(dir.file("out.avi"));
    auto video = fakeVideo(frames, 25, 1, frameBytes);
    video->video.width = width;
    video->video.height = height;
    engine.addTrack(std::move(video));
    engine.addTrack(fakeByteStreamAudio(static_cast<std::uint64_t>(frames) * 640, 1152));
    engine.addTrack(fakeMp3Audio(frames * 40 / 26, 2, 2));
    // An empty callback takes the place of the spinner, whose text would otherwise pile up in the
    // capture and be counted with the engine's memory.
    engine.setProgress([](void*, std::int32_t, std::int32_t, std::int32_t) {}, nullptr);
    // The counters are cleared before the switch is set, and counting stops before the check of
    // the result, so that allocations made by the test framework stay out.
    gAllocations = 0;
    gLive = 0;
    gPeak = 0;
    gCounting = true;
    const Result r = engine.mux(false);
    gCounting = false;
    EXPECT_EQ(r, KOVAMUX_SUCCESS);
    return {gAllocations.load(), gPeak.load()};
}

// Subtracting the short run from the long one cancels the cost of starting up. The long run has
// 2500 more video frames, so a single allocation per frame would already exceed the bound many
// times over.
TEST(Buffers, NoAllocationPerChunkOnceRunning)
{
    console().beginCapture();
    const Usage shortRun = measureRun(500, 320, 240, 3000);
    const Usage longRun = measureRun(3000, 320, 240, 3000);
    console().endCapture();
    // Five times the chunks: only the index and a few buffers grow.
    EXPECT_LT(longRun.allocations - shortRun.allocations, 200) << shortRun.allocations << " " << longRun.allocations;
}

TEST(Buffers, MemoryStaysSmallForLargeFrames)
{
    console().beginCapture();
    // Here the size of the frames grows, not their number: 60000 bytes each, 20 times those of the
    // test before, with the peak held to 33554432 bytes.
    const Usage usage = measureRun(300, 640, 480, 60000);
    console().endCapture();
    EXPECT_LT(usage.peak, 32ll << 20);
}

} // namespace
