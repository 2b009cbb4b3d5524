// The multiplexer session on the sample media: remuxes re-read with the AVI
// reader, track selection, session results, refused inputs, the AC-3 rate,
// joins, appending and the program's exit codes.
#include "avi/AviWriter.h"
#include "avi/ByteOrder.h"
#include "core/Console.h"
#include "mux/MuxSession.h"
#include "subtitles/SubtitlePacket.h"
#include "tests/mux/MuxTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace kova;
using namespace kova::test;

namespace {

// Runs whole remuxes and judges them by reading input and output back as lists of chunks, so
// payload bytes are compared rather than internal state. A typical test names an output in a
// ScratchDir, adds tracks to a MuxSession, calls mux() and passes the written path to
// readOutput(). The output has to be named before anything is added, because a session without one
// refuses the other calls. What a session prints goes to one shared console, so the work is
// bracketed by beginCapture() and endCapture(). The index check walks the raw bytes itself, and
// the closing tests look from outside, at exit codes, printed text and ffprobe's messages.
Result muxQuietly(MuxSession& session)
{
    console().beginCapture();
    Result r = session.mux();
    console().endCapture();
    return r;
}

// Returns the first failure: mux() is skipped when addFile() refuses the input, and capture ends
// on both paths. The session is local, so it is already destroyed when a caller opens the output.
Result remux(const std::string& input, const std::string& output)
{
    MuxSession session;
    session.setOutput(output);
    console().beginCapture();
    Result r = session.addFile(input);
    if (r == KOVAMUX_SUCCESS) r = session.mux();
    console().endCapture();
    return r;
}

// Every idx1 entry of the first RIFF part names a chunk of the first movi
// list by its id, offset (from the "movi" fourcc) and size, and every chunk
// of that list has an entry.
void expectIdx1MatchesMovi(const std::string& path)
{
    const auto file = readWholeFile(path);
    ASSERT_GE(file.size(), 12u);
    // Starts past the RIFF id, the size and the form type, 4 bytes each, at the first chunk of the
    // part.
    std::size_t pos = 12;
    std::size_t movi = 0;
    std::size_t moviEnd = 0;
    std::size_t idx1 = 0;
    std::uint32_t idx1Size = 0;
    // The RIFF size does not count its own 8-byte header, hence the 8 added. The smaller of this
    // and the file size keeps the walk inside the buffer when the header claims more than was
    // read.
    const std::size_t riffEnd = std::min<std::size_t>(file.size(), 8 + getLE32(file.data() + 4));
    while (pos + 8 <= riffEnd) {
        const std::uint32_t id = getLE32(file.data() + pos);
        const std::uint32_t size = getLE32(file.data() + pos + 4);
        if (id == fcc("LIST") && getLE32(file.data() + pos + 8) == fcc("movi")) {
            // Points at the "movi" fourcc, not at the LIST header, because the index offsets are
            // measured from there. The list's size counts that fourcc, so the end is this position
            // plus the size.
            movi = pos + 8;
            moviEnd = pos + 8 + size;
        } else if (id == fcc("idx1")) {
            idx1 = pos + 8;
            idx1Size = size;
        }
        // Chunks are padded to an even length and the pad byte is not in the size: a 417-byte
        // chunk moves the position by 8 + 417 + 1 = 426. Without the last term the walk would lose
        // step after the first odd chunk.
        pos += 8 + size + (size & 1);
    }
    ASSERT_NE(movi, 0u);
    ASSERT_NE(idx1, 0u);
    std::size_t chunks = 0;
    // Counts the chunks by walking from just after the fourcc, with the same even padding. The
    // total is needed because the entry loop further down looks only at entries that exist and
    // could not notice a chunk without one.
    for (std::size_t p = movi + 4; p + 8 <= moviEnd; ++chunks) {
        const std::uint32_t size = getLE32(file.data() + p + 4);
        p += 8 + size + (size & 1);
    }
    // Entries are 16 bytes, so this must hold before the loop steps through them. A fatal
    // assertion here leaves only this helper; the calling test goes on, already marked as failed.
    ASSERT_EQ(idx1Size % 16, 0u);
    EXPECT_EQ(idx1Size / 16, chunks);
    for (std::size_t e = idx1; e < idx1 + idx1Size; e += 16) {
        const std::uint32_t id = getLE32(file.data() + e);
        const std::uint32_t offset = getLE32(file.data() + e + 8);
        const std::uint32_t size = getLE32(file.data() + e + 12);
        // Keeps the id and size reads below inside the buffer, since both lie in the 8 bytes at
        // movi + offset. The entry's flags, at byte 4, are not compared.
        ASSERT_LT(movi + offset + 8, file.size());
        EXPECT_EQ(getLE32(file.data() + movi + offset), id) << "entry at " << e;
        EXPECT_EQ(getLE32(file.data() + movi + offset + 4), size) << "entry at " << e;
    }
}

// --- remux of the sample media ---------------------------------------------------------------

TEST(Remux, SampleMediaKeepStreamsFramesAndAudio)
{
    for (const char* name :
         {"av_xvid_mp3.avi", "av_xvid_mp3_ac3.avi", "av_xvid_pcm.avi", "av_xvid_ntsc_mp3.avi", "av_kv50_mp3.avi",
          "av_kova_mp3.avi", "av_xvid_mp2.avi", "av_xvid_mp3_bytestream.avi", "av_xvid_mp3_ac3_bytestream.avi",
          "av_xvid_mp3_zerochunk.avi", "clip.gvi", "my holiday.gvi", "v_xvid.avi"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::string input = mediaFixture(name);
        const std::string output = dir.file("out.avi");
        ASSERT_EQ(remux(input, output), KOVAMUX_SUCCESS);

        OutputFile in = readOutput(input);
        OutputFile out = readOutput(output);
        ASSERT_TRUE(in.state && out.state);
        const int streams = in.state->streamCounts().total;
        ASSERT_EQ(out.state->streamCounts().total, streams);
        // Remembers the first video stream instead of assuming stream 0, because its frame count
        // sets the length expected of the audio.
        int videoStream = -1;
        for (int n = 0; n < streams; ++n) {
            ASSERT_EQ(out.state->streamKind(n), in.state->streamKind(n)) << n;
            if (in.state->streamKind(n) == kStreamVideo && videoStream < 0) videoStream = n;
        }
        ASSERT_GE(videoStream, 0);
        const auto inFrames = in.ofStream(videoStream);
        const auto outFrames = out.ofStream(videoStream);
        ASSERT_EQ(outFrames.size(), inFrames.size());
        // Asserts instead of expecting, so a wrong frame stops the test at its index rather than
        // reporting every later frame too.
        for (std::size_t i = 0; i < inFrames.size(); ++i) ASSERT_EQ(outFrames[i].data, inFrames[i].data) << i;
        EXPECT_EQ(out.state->mainHeader().totalFrames, inFrames.size());

        VideoStreamInfo video;
        ASSERT_EQ(out.state->videoInfo(videoStream, video), KOVAMUX_SUCCESS);
        const StreamHeader* vh = out.state->streamHeader(videoStream);
        // The video's length in seconds, from the output's own header: 150 frames at scale 1 and
        // rate 25 give 6.0.
        const double videoEnd = static_cast<double>(inFrames.size()) * vh->scale / vh->rate;

        for (int n = 0; n < streams; ++n) {
            if (in.state->streamKind(n) != kStreamAudio) continue;
            SCOPED_TRACE(n);
            AudioStreamInfo a;
            ASSERT_EQ(in.state->audioInfo(n, a), KOVAMUX_SUCCESS);
            const auto inBytes = in.bytesOf(n);
            const auto outBytes = out.bytesOf(n);
            const StreamHeader* ah = out.state->streamHeader(n);
            // The input's block align chooses the rule. 1152 and 576 mark audio stored by frames,
            // whose timing must come through as it was; other values are expected to come out as a
            // byte stream, even when the input's header counted frames.
            if (a.format.blockAlign == 1152 || a.format.blockAlign == 576) {
                // Frame-based: every frame, unchanged, one per chunk.
                EXPECT_EQ(outBytes, inBytes);
                EXPECT_EQ(out.ofStream(n).size(), in.ofStream(n).size());
                EXPECT_EQ(ah->scale, a.scale);
                EXPECT_EQ(ah->rate, a.rate);
            } else {
                // Constant-rate: a byte stream as long as the video, its
                // bytes the input's, then silence: PCM cut or padded with
                // zero bytes exactly; compressed audio ends with a whole
                // frame (at most one frame past the video's end), padded
                // with silent frames (MPEG audio, while one fits) or zero
                // bytes (AC-3).
                EXPECT_EQ(ah->scale, 1u);
                EXPECT_EQ(ah->sampleSize, 1u);
                AudioStreamInfo written;
                ASSERT_EQ(out.state->audioInfo(n, written), KOVAMUX_SUCCESS);
                EXPECT_EQ(ah->rate, written.format.avgBytesPerSec);
                // The small addition guards the truncating cast: a product that should be 144000
                // (6 s at 24000 bytes a second) but comes out a hair lower in floating point would
                // otherwise become 143999 and fail the exact PCM comparison.
                const auto expected = static_cast<std::size_t>(videoEnd * ah->rate + 1e-6);
                const bool mpeg = written.format.formatTag == 0x0055 || written.format.formatTag == 0x0050;
                constexpr std::size_t kLongestFrame = 3840; // AC-3 at 640 kbit/s, 32 kHz
                if (written.format.formatTag == 0x0001) {
                    EXPECT_EQ(outBytes.size(), expected);
                } else {
                    EXPECT_LT(outBytes.size(), expected + kLongestFrame);
                    // Written as a sum because the sizes are unsigned: expected - kLongestFrame
                    // would wrap to a huge number for a very short clip. With the line above, the
                    // size must lie less than 3840 bytes from the expected one on either side.
                    EXPECT_GT(outBytes.size() + kLongestFrame, expected);
                }
                // Becomes the length of the common prefix of input and output. Whatever the output
                // holds after it has to be padding, which the checks below verify by audio type.
                std::size_t same = 0;
                while (same < outBytes.size() && same < inBytes.size() && outBytes[same] == inBytes[same]) ++same;
                // The second condition covers output that never departs from the input, where
                // there is no byte to look at; the other branch then has nothing to loop over.
                if (mpeg && same < outBytes.size()) {
                    EXPECT_EQ(outBytes[same], 0xFF); // a silent frame's header
                } else {
                    for (std::size_t i = same; i < outBytes.size(); ++i) ASSERT_EQ(outBytes[i], 0) << i;
                }
                // Stops an output that is nearly all silence from passing. The common prefix may
                // fall short of the shorter stream by at most a tenth of a second, which is 2400
                // bytes at a rate of 24000.
                EXPECT_GE(same + ah->rate / 10, std::min(outBytes.size(), inBytes.size()));
            }
        }
        expectIdx1MatchesMovi(output);
    }
}

// Covers the three ways a stream gets its name: a default for an empty one, the name given when
// the track is added, and a later setTrackName().
TEST(Remux, TrackNamesAreWrittenAsStreamNames)
{
    ScratchDir dir;
    MuxSession session;
    session.setOutput(dir.file("out.avi"));
    console().beginCapture();
    ASSERT_EQ(session.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
    ASSERT_EQ(session.addAudio(mediaFixture("av_xvid_mp3.avi"), "Audio - en-US;02", 1, 0), KOVAMUX_SUCCESS);
    ASSERT_EQ(session.addAudio(mediaFixture("av_xvid_mp3_ac3.avi"), "", 2, 0), KOVAMUX_SUCCESS);
    console().endCapture();
    // Three tracks were added and setTrackName() counts from 0, so 2 is the last valid number; 3
    // and -1 lie just outside the range.
    EXPECT_EQ(session.setTrackName(3, "x"), KOVAMUX_FAILURE);
    EXPECT_EQ(session.setTrackName(-1, "x"), KOVAMUX_FAILURE);
    ASSERT_EQ(session.setTrackName(2, "Commentary"), KOVAMUX_SUCCESS);
    ASSERT_EQ(muxQuietly(session), KOVAMUX_SUCCESS);

    OutputFile out = readOutput(dir.file("out.avi"));
    VideoStreamInfo v;
    AudioStreamInfo a1;
    AudioStreamInfo a2;
    ASSERT_EQ(out.state->videoInfo(0, v), KOVAMUX_SUCCESS);
    ASSERT_EQ(out.state->audioInfo(1, a1), KOVAMUX_SUCCESS);
    ASSERT_EQ(out.state->audioInfo(2, a2), KOVAMUX_SUCCESS);
    // The video was added with an empty name and reads back with this default, trailing space
    // included.
    EXPECT_EQ(v.name, "Video ");
    EXPECT_EQ(a1.name, "Audio - en-US;02");
    EXPECT_EQ(a2.name, "Commentary");
    // 0x2000 is the AC-3 format tag. It shows that audio track 2 of the source file was taken, not
    // its first audio track.
    EXPECT_EQ(a2.format.formatTag, 0x2000);
}

// Audio stored frame by frame with a stream header that counts frames (AC-3
// with scale 4, rate 125): the output's rate is its byte rate.
TEST(Remux, Ac3StoredFrameByFrameGetsAConsistentByteRate)
{
    ScratchDir dir;
    ASSERT_EQ(remux(mediaFixture("av_xvid_mp3_ac3.avi"), dir.file("out.avi")), KOVAMUX_SUCCESS);
    OutputFile out = readOutput(dir.file("out.avi"));
    AudioStreamInfo ac3;
    ASSERT_EQ(out.state->audioInfo(2, ac3), KOVAMUX_SUCCESS);
    const StreamHeader* strh = out.state->streamHeader(2);
    EXPECT_EQ(ac3.format.avgBytesPerSec, 24000u);
    EXPECT_EQ(strh->rate, 24000u);
    EXPECT_EQ(strh->scale, 1u);
    EXPECT_EQ(strh->sampleSize, 1u);
    // As long as the video: 24000 bytes a second, 960 per frame.
    EXPECT_EQ(strh->length, out.ofStream(0).size() * 960u);
    const auto chunks = out.ofStream(2);
    ASSERT_GE(chunks.size(), 2u);
    // The first chunk carries half a second ahead of the video, 24000 / 2 = 12000 bytes, and the
    // next one a single frame's share, 24000 / 25 = 960. The preload is part of the stream length
    // checked above, not added to it.
    EXPECT_EQ(chunks[0].data.size(), 12000u);
    EXPECT_EQ(chunks[1].data.size(), 960u);
}

// Counterpart of the frame-by-frame case: the rate is already in bytes here and must not be
// converted again.
TEST(Remux, ByteStreamInputKeepsItsRate)
{
    ScratchDir dir;
    ASSERT_EQ(remux(mediaFixture("av_xvid_mp3_bytestream.avi"), dir.file("out.avi")), KOVAMUX_SUCCESS);
    OutputFile out = readOutput(dir.file("out.avi"));
    const StreamHeader* strh = out.state->streamHeader(1);
    EXPECT_EQ(strh->rate, 16000u);
    EXPECT_EQ(strh->scale, 1u);
    const auto chunks = out.ofStream(1);
    ASSERT_GE(chunks.size(), 3u);
    // The same split at 16000 bytes a second: half a second is 8000 bytes, and one frame at 25 per
    // second is 640.
    EXPECT_EQ(chunks[0].data.size(), 8000u);
    EXPECT_EQ(chunks[1].data.size(), 640u);
    EXPECT_EQ(chunks[2].data.size(), 640u);
}

// Joins a second file to the first and checks the seam by frame content, then the index over the
// whole result.
TEST(Remux, JoinedFileFollowsTheTitle)
{
    ScratchDir dir;
    MuxSession session;
    session.setOutput(dir.file("out.avi"));
    console().beginCapture();
    ASSERT_EQ(session.addFile(mediaFixture("av_xvid_mp3.avi")), KOVAMUX_SUCCESS);
    ASSERT_EQ(session.addJoin(mediaFixture("av_kv50_mp3.avi")), KOVAMUX_SUCCESS);
    console().endCapture();
    // Both refusals come after a good join and before mux(), so the frame count below also shows
    // that a refused join adds nothing and does not spoil the session.
    EXPECT_EQ(session.addJoin(mediaFixture("clip.gvi")), KOVAMUX_INVALIDFILE);
    EXPECT_EQ(session.addJoin(dir.file("missing.avi")), KOVAMUX_OPEN_FAILURE);
    ASSERT_EQ(muxQuietly(session), KOVAMUX_SUCCESS);
    OutputFile out = readOutput(dir.file("out.avi"));
    OutputFile first = readOutput(mediaFixture("av_xvid_mp3.avi"));
    OutputFile second = readOutput(mediaFixture("av_kv50_mp3.avi"));
    const auto frames = out.ofStream(0);
    // Each source has 150 frames. Output frame 150 is therefore the joined file's frame 0, and
    // frame 299 its frame 149.
    ASSERT_EQ(frames.size(), 300u);
    EXPECT_EQ(frames[0].data, first.ofStream(0)[0].data);
    EXPECT_EQ(frames[150].data, second.ofStream(0)[0].data);
    EXPECT_EQ(frames[299].data, second.ofStream(0)[149].data);
    expectIdx1MatchesMovi(dir.file("out.avi"));
}

// --- session results -----------------------------------------------------------------------------

TEST(Session, EveryOperationNeedsAnOutputFirst)
{
    // No output is set until the last line. The path passed in is a valid sample that other tests
    // mux, so the failures come from the missing output and not from the file. The final
    // setOutput() shows that the refused calls leave the session usable.
    MuxSession s;
    const std::string avi = mediaFixture("av_xvid_mp3.avi");
    EXPECT_EQ(s.addFile(avi), KOVAMUX_FAILURE);
    EXPECT_EQ(s.addVideo(avi, ""), KOVAMUX_FAILURE);
    EXPECT_EQ(s.addAudio(avi, "", -1, 0), KOVAMUX_FAILURE);
    EXPECT_EQ(s.addSubtitle(avi, "", -1, false, 0), KOVAMUX_FAILURE);
    EXPECT_EQ(s.addJoin(avi), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setMenuMode(true), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setPreloadSubtitles(true), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setReversedIds(true), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setAppend(true), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setAttachedFile(avi), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setTrackName(0, "x"), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setProgress(nullptr, nullptr), KOVAMUX_FAILURE);
    EXPECT_EQ(s.addMetadataSource(avi), KOVAMUX_FAILURE);
    EXPECT_EQ(s.mux(), KOVAMUX_FAILURE);
    EXPECT_EQ(s.setOutput("x.avi"), KOVAMUX_SUCCESS);
}

// Track numbers count from 1 within the requested kind, while stream numbers count from 0 over the
// whole file: audio track 1 is stream 1 because the video is stream 0. Both -1 and 0 select the
// first audio track.
TEST(Session, TrackNumbersSelectTracksOfTheKind)
{
    struct Case {
        const char* file;
        int track;
        Result result;
        int streamNumber;
    };
    const Case cases[] = {
        {"av_xvid_mp3.avi", -1, KOVAMUX_SUCCESS, 1},    {"av_xvid_mp3.avi", 0, KOVAMUX_SUCCESS, 1},
        {"av_xvid_mp3.avi", 1, KOVAMUX_SUCCESS, 1},     {"av_xvid_mp3.avi", 2, KOVAMUX_NO_TRACK, -1},
        {"av_xvid_mp3_ac3.avi", 2, KOVAMUX_SUCCESS, 2}, {"av_xvid_mp3_ac3.avi", 3, KOVAMUX_NO_TRACK, -1},
        {"v_xvid.avi", 0, KOVAMUX_NO_TRACK, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.track));
        MuxSession s;
        // Needed only because addAudio() fails without an output; mux() is not called here.
        s.setOutput("unused.avi");
        console().beginCapture();
        EXPECT_EQ(s.addAudio(mediaFixture(c.file), "", c.track, 0), c.result);
        console().endCapture();
        if (c.result == KOVAMUX_SUCCESS) {
            ASSERT_EQ(s.engine()->trackCount(), 1);
            EXPECT_EQ(s.engine()->track(0).streamNumber(), c.streamNumber);
            EXPECT_EQ(s.engine()->track(0).kind(), TrackKind::AviAudio);
        }
    }
}

// A small AVI with a video stream and a bitmap subtitle stream.
void writeSubtitleAvi(const std::string& path, int width, int height)
{
    auto w = AviWriter::create(path, false);
    ASSERT_TRUE(w);
    VideoStreamInfo v;
    v.rate = 25;
    v.scale = 1;
    v.width = width;
    v.height = height;
    // Five bytes copy the four characters together with the terminating zero.
    std::memcpy(v.handler, "xvid", 5);
    std::memcpy(v.compression, "XVID", 5);
    SubtitleStreamInfo s;
    s.rate = 25;
    s.scale = 1;
    s.width = width;
    s.height = height;
    std::memcpy(s.handler, "kova", 5);
    std::memcpy(s.compression, "KVSB", 5);
    int vs = 0;
    int ss = 0;
    ASSERT_EQ(w->addVideoStream(v, vs), 0);
    ASSERT_EQ(w->addSubtitleStream(s, ss), 0);
    std::vector<std::uint8_t> frame(500, 7);
    std::vector<std::uint8_t> packet(80, 0);
    for (int n = 0; n < 25; ++n) {
        ASSERT_EQ(w->writeChunk(vs, n == 0 ? 1u : 0u, frame.data(), 500), 0);
        // Frames 0, 10 and 20 get a packet, so the stream holds three. The menu mode test relies
        // on that number.
        if (n % 10 == 0) {
            // At 25 frames a second a frame lasts 40 ms, so n * 40 is the frame's own time. The
            // packet written at frame 10 (400 ms) is shown from 1000 to 1300 ms.
            formatSubtitleTimestamp(static_cast<std::uint64_t>(n) * 40 + 600, static_cast<std::uint64_t>(n) * 40 + 900,
                                    reinterpret_cast<char*>(packet.data()));
            ASSERT_EQ(w->writeChunk(ss, kWriteKeyFrame, packet.data(), 80), 0);
        }
    }
    ASSERT_EQ(w->close(), 0);
}

// The first session fills up each kind of track; the second only meets refusals, whose codes tell
// at which stage an input was turned down.
TEST(Session, TrackLimitsExtensionsAndMissingReaders)
{
    ScratchDir dir;
    const std::string subs = dir.file("subs.avi");
    writeSubtitleAvi(subs, 320, 240);
    const std::string audio = mediaFixture("av_xvid_mp3.avi");
    MuxSession s;
    s.setOutput(dir.file("out.avi"));
    console().beginCapture();
    EXPECT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), "(Video)"), KOVAMUX_SUCCESS);
    EXPECT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_MAXSTREAMS);
    // The same file is added eight times on purpose: the limit counts tracks, not distinct files.
    // The subtitles below have their own limit of eight, which the full set of audio tracks does
    // not use up.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(s.addAudio(audio, "", 1, 0), KOVAMUX_SUCCESS) << n;
    EXPECT_EQ(s.addAudio(audio, "", 1, 0), KOVAMUX_MAXSTREAMS);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(s.addSubtitle(subs, "", 0, false, 0), KOVAMUX_SUCCESS) << n;
    EXPECT_EQ(s.addSubtitle(subs, "", 0, false, 0), KOVAMUX_MAXSTREAMS);
    console().endCapture();

    MuxSession t;
    t.setOutput(dir.file("out2.avi"));
    console().beginCapture();
    // An unaccepted extension is reported as an invalid file, before the absence of the file
    // matters. Matching is case-sensitive: "a.MP3" is refused here, while "a.mp3" below gets as
    // far as a failed open.
    EXPECT_EQ(t.addAudio("a.wav", "", -1, 0), KOVAMUX_INVALIDFILE);
    EXPECT_EQ(t.addAudio("a.MP3", "", -1, 0), KOVAMUX_INVALIDFILE);
    // Frame-numbered text ".sub" and SubRip ".srt" files are read: missing ones cannot be opened.
    EXPECT_EQ(t.addSubtitle("a.sub", "", -1, false, 0), KOVAMUX_OPEN_FAILURE);
    EXPECT_EQ(t.addSubtitle("a.srt", "", -1, false, 0), KOVAMUX_OPEN_FAILURE);
    // MPEG audio and AC-3 files are read: missing ones cannot be opened.
    for (const char* file : {"a.mp3", "a.mp2", "a.ac3"}) EXPECT_EQ(t.addAudio(file, "", -1, 0), KOVAMUX_OPEN_FAILURE);
    // VobSub indexes and bitmap descriptions are read: missing ones do not parse.
    for (const char* file : {"a.idx", "a.txt"}) EXPECT_EQ(t.addSubtitle(file, "", -1, false, 0), KOVAMUX_PARSE_FAILURE);
    EXPECT_EQ(t.addAudio(dir.file("missing.avi"), "", -1, 0), KOVAMUX_OPEN_FAILURE);
    // This file exists and parses but has no subtitle stream, so the result differs from that of a
    // missing file.
    EXPECT_EQ(t.addSubtitle(audio, "", -1, false, 0), KOVAMUX_NO_TRACK);
    EXPECT_EQ(t.addMetadataSource(dir.file("missing.bin")), KOVAMUX_OPEN_FAILURE);
    console().endCapture();
    // A failed add must not leave a half-made track in the engine.
    EXPECT_EQ(t.engine()->trackCount(), 0);
}

TEST(Session, SubtitleTrackOfAnAviFileAndMenuMode)
{
    ScratchDir dir;
    const std::string matching = dir.file("subs.avi");
    const std::string larger = dir.file("large.avi");
    writeSubtitleAvi(matching, 320, 240);
    writeSubtitleAvi(larger, 640, 480);
    for (const std::string& subs : {matching, larger}) {
        MuxSession s;
        const std::string out = dir.file("out.avi");
        s.setOutput(out);
        console().beginCapture();
        ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addSubtitle(subs, "Subtitle - en;02", -1, true, 0), KOVAMUX_SUCCESS);
        console().endCapture();
        s.setMenuMode(true);
        s.setPreloadSubtitles(true);
        const Result r = muxQuietly(s);
        // addSubtitle() accepted the 640x480 track above; the clash with the video's size only
        // shows when mux() runs.
        if (subs == larger) {
            EXPECT_EQ(r, KOVAMUX_SUBTITLE_SIZE_MISMATCH);
            continue;
        }
        ASSERT_EQ(r, KOVAMUX_SUCCESS);
        OutputFile o = readOutput(out);
        // One chunk for each packet that writeSubtitleAvi() wrote, at frames 0, 10 and 20.
        ASSERT_EQ(o.ofStream(1).size(), 3u);
        EXPECT_EQ(o.chunks[0].stream, 1); // preloaded before the media
        SubtitleStreamInfo info;
        ASSERT_EQ(o.state->subtitleInfo(1, info), KOVAMUX_SUCCESS);
        EXPECT_EQ(info.width, 320);
        const auto bytes = readWholeFile(out);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Subtitle - en;02"), std::string::npos);
    }
}

// Muxes into an existing file with append on, then opens the two titles separately. Although
// setReversedIds() is not called, the appended title's chunk ids come out reversed.
TEST(Session, AppendedTitleFollowsTheFirstWithReversedIds)
{
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    ASSERT_EQ(remux(mediaFixture("v_xvid.avi"), out), KOVAMUX_SUCCESS);
    // Has to be measured before the second mux: the old end of the file is the offset at which the
    // appended title starts, and openAviAt() below needs it.
    const auto firstSize = static_cast<std::int64_t>(std::filesystem::file_size(out));
    MuxSession s;
    s.setOutput(out);
    console().beginCapture();
    ASSERT_EQ(s.addFile(mediaFixture("av_xvid_mp3.avi")), KOVAMUX_SUCCESS);
    console().endCapture();
    ASSERT_EQ(s.setAppend(true), KOVAMUX_SUCCESS);
    ASSERT_EQ(muxQuietly(s), KOVAMUX_SUCCESS);
    ASSERT_GT(static_cast<std::int64_t>(std::filesystem::file_size(out)), firstSize);
    auto first = AviParseState::openAvi(out, false);
    ASSERT_TRUE(first);
    // The first title's header still counts its own 150 frames, so appending has not rewritten it.
    EXPECT_EQ(first->mainHeader().totalFrames, 150u);
    auto second = AviParseState::openAviAt(out, true, firstSize);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->streamCounts().total, 2);
    std::vector<std::uint8_t> buffer(1 << 20);
    int type = 0;
    int stream = -1;
    std::uint32_t bytes = 0;
    // Four characters and a terminating zero, which the std::string built from it below depends
    // on. The usual id of audio in stream 1 is "01wb"; read backwards it is "bw10".
    char id[5] = {};
    ASSERT_EQ(second->readNextChunk(buffer.data(), buffer.size(), type, stream, bytes, id), KOVAMUX_SUCCESS);
    EXPECT_EQ(std::string(id), "bw10"); // the audio's preload chunk, byte-reversed
}

TEST(Session, AttachedFileIsCopiedAfterTheHeaderBlock)
{
    ScratchDir dir;
    const std::string attached = dir.file("header.bin");
    // A list chunk of its own, as the header chunk files are.
    std::vector<std::uint8_t> content(3000);
    // A varying pattern, so the search in the output cannot match a run of padding by accident.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 13 + 1);
    putLE32(content.data(), fcc("LIST"));
    // A chunk's size leaves out its 8-byte header: 3000 - 8 = 2992.
    putLE32(content.data() + 4, static_cast<std::uint32_t>(content.size() - 8));
    putLE32(content.data() + 8, fcc("XTRA"));
    writeWholeFile(attached, content);
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        const std::string out = dir.file(present ? "with.avi" : "without.avi");
        MuxSession s;
        s.setOutput(out);
        console().beginCapture();
        ASSERT_EQ(s.addFile(mediaFixture("v_xvid.avi")), KOVAMUX_SUCCESS);
        console().endCapture();
        // Setting a path that does not exist still succeeds; the file's absence is reported by
        // mux().
        ASSERT_EQ(s.setAttachedFile(present ? attached : dir.file("missing.bin")), KOVAMUX_SUCCESS);
        const Result r = muxQuietly(s);
        if (!present) {
            // The output cannot be set up: nothing is left behind.
            EXPECT_EQ(r, KOVAMUX_OPEN_FAILURE);
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(r, KOVAMUX_SUCCESS);
        const auto bytes = readWholeFile(out);
        // The copy follows the JUNK padding that ends on a 2048-byte boundary.
        const auto at = std::search(bytes.begin(), bytes.end(), content.begin() + 28, content.end());
        ASSERT_NE(at, bytes.end());
        // The search skips the content's first 28 bytes, so a match lies 28 bytes past the start
        // of the copy. A copy at 4096 is found at 4124, and (4124 - 28) % 2048 is 0.
        EXPECT_EQ((at - bytes.begin() - 28) % 2048, 0);
        EXPECT_EQ(readOutput(out).ofStream(0).size(), 150u);
    }
}

// --- the program -----------------------------------------------------------------------------------

TEST(Program, RemuxOfAConverterInputExitsWithZero)
{
    ScratchDir dir;
    const std::string out = dir.file("temp.avi");
    // The file name contains a space, so it must reach the program as a single argument.
    auto r = runKovaMux({"-r", mediaFixture("my holiday.gvi"), "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\n\nCreating Index...\n\n"), std::string::npos);
    EXPECT_NE(r.output.find("...Muxing /"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(out));
}

// A refusal has to show in three places: the exit code, the printed cause and the absence of an
// output file.
TEST(Program, RefusedInputsLeaveNoOutput)
{
    const struct {
        const char* name;
        const char* cause; // on the line after the error line
    } refused[] = {
        {"av_mp42_mp3.avi", "Cause: the video (stream 0) has compression \"MP42\" (Microsoft MPEG-4 v2); "},
        {"av_xvid_wma.avi", "Cause: the audio (stream 1) has format tag 0x0161 (WMA); "},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string out = dir.file("out.avi");
        auto r = runKovaMux({"-r", mediaFixture(c.name), "-o", out});
        // The program exits with the result code itself, not with a general failure value.
        EXPECT_EQ(r.exitCode, KOVAMUX_INVALIDFORMAT);
        // Pins the exact text, including the missing separator between the code's name and "File:"
        // and the space before the blank line. The cause is only the beginning of its line; what
        // follows the semicolon is left open.
        EXPECT_NE(r.output.find("KOVAMUX_INVALIDFORMATFile: " + mediaFixture(c.name) + " \n\n" + c.cause),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// ffprobe must read the remuxed files and decode their audio without
// complaint; it has no decoder for the "KV50" video, so what it says about
// that stream is set aside. The install script brings ffprobe: its absence
// is a failure.
TEST(Program, ProbeReadsTheOutputWithoutWarnings)
{
    ASSERT_TRUE(toolInstalled("ffprobe")) << "ffprobe is missing (scripts/install-deps.sh installs it)";
    for (const char* name : {"av_xvid_mp3.avi", "av_xvid_mp3_ac3.avi", "av_xvid_pcm.avi", "av_xvid_mp3_bytestream.avi",
                             "av_xvid_mp2.avi"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::string out = dir.file("out.avi");
        ASSERT_EQ(remux(mediaFixture(name), out), KOVAMUX_SUCCESS);
        const std::string log = dir.file("probe.txt");
        // -count_frames makes ffprobe decode the selected audio instead of reading headers only.
        // Its normal output is discarded and its messages go to the log, with the paths quoted for
        // the shell.
        const std::string command = "ffprobe -v warning -select_streams a -count_frames -show_streams \"" + out +
                                    "\" >/dev/null 2>\"" + log + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const auto text = readWholeFile(log);
        std::string complaints;
        std::size_t start = 0;
        const std::string all(text.begin(), text.end());
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            // A last line without a newline still counts; start then ends up past the text and the
            // loop stops.
            if (end == std::string::npos) end = all.size();
            const std::string line = all.substr(start, end - start);
            // A line is set aside if it contains any of these three phrases. Anything else ffprobe
            // prints counts as a complaint, even when its exit code is 0.
            const bool aboutVideo = line.find("KV50") != std::string::npos ||
                                    line.find("analyzeduration") != std::string::npos ||
                                    line.find("codec with id 0") != std::string::npos;
            if (!aboutVideo && !line.empty()) complaints += line + "\n";
            start = end + 1;
        }
        // Comparing with an empty string, rather than testing a flag, puts the offending lines
        // into the failure message.
        EXPECT_EQ(complaints, "");
    }
}

} // namespace
