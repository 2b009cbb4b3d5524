// MPEG audio and AC-3 files as audio tracks: frame headers, stream
// information, frame-by-frame delivery, damaged input, and titles made of a
// video and these files, read back and checked for synchronisation.
#include "avi/ByteOrder.h"
#include "core/Console.h"
#include "mux/AC3InputFile.h"
#include "mux/MP3InputFile.h"
#include "mux/MuxSession.h"
#include "tests/mux/MuxTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <set>

using namespace kova;
using namespace kova::test;

namespace {

// --- made-up streams ---------------------------------------------------------

// An MPEG audio frame: version id (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5), layer 1..3,
// bit-rate and sample-rate indexes, padding, channel mode; the payload is a
// byte that cannot start a header.
std::vector<std::uint8_t> mpegFrame(int version, int layer, int bitRateIndex, int sampleRateIndex, int padding = 0,
                                    int mode = 0, std::uint8_t fill = 0x55)
{
    // The frame length comes from the parser under test, so a made-up frame is as long as the
    // header says. MPEG-1 Layer III with bit-rate index 9 and sample-rate index 0 gives FF FB 90
    // and 417 bytes, or 418 with padding. Where the parser refuses the header, only the four
    // header bytes are returned.
    std::uint8_t h[4];
    h[0] = 0xFF;
    // Layers are stored in reverse, so 4 - layer turns Layer III into binary 01 and Layer II into
    // 10. The low bit set to 1 says that no checksum follows the header.
    h[1] = static_cast<std::uint8_t>(0xE0 | (version << 3) | ((4 - layer) << 1) | 1);
    h[2] = static_cast<std::uint8_t>((bitRateIndex << 4) | (sampleRateIndex << 2) | (padding << 1));
    h[3] = static_cast<std::uint8_t>(mode << 6);
    MpegFrameHeader parsed;
    std::size_t length = 4;
    if (parseMpegHeader(h, 4, parsed)) length = static_cast<std::size_t>(parsed.frameLength);
    std::vector<std::uint8_t> f(length, fill);
    std::copy(h, h + 4, f.begin());
    return f;
}

// An AC-3 sync frame of the given sample-rate and frame-size codes.
std::vector<std::uint8_t> ac3Frame(int fscod, int frmsizecod, int acmod = 2, std::uint8_t fill = 0x55)
{
    // Byte 4 packs the sample-rate code into its top two bits and the frame-size code into the
    // other six; acmod sits in the top three bits of byte 6. The two bytes after the sync word 0B
    // 77 are constants, not a checksum worked out from the frame.
    std::uint8_t h[7] = {0x0B,
                         0x77,
                         0x12,
                         0x34,
                         static_cast<std::uint8_t>((fscod << 6) | frmsizecod),
                         8 << 3,
                         static_cast<std::uint8_t>(acmod << 5)};
    Ac3FrameHeader parsed;
    std::size_t length = 7;
    // The header counts in 16-bit words, hence the doubling: codes 0 and 28 stand for 768 words,
    // which makes a frame of 1536 bytes. A refused header leaves the seven header bytes alone.
    if (parseAc3Header(h, 7, parsed)) length = static_cast<std::size_t>(parsed.frameWords) * 2;
    std::vector<std::uint8_t> f(length, fill);
    std::copy(h, h + 7, f.begin());
    return f;
}

// The two arguments must be different vectors, because inserting a vector's own range into itself
// is not allowed.
void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> repeat(const std::vector<std::uint8_t>& frame, int times)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < times; ++i) append(out, frame);
    return out;
}

// Everything a track delivers until it stops.
struct Delivery {
    // One entry per delivered chunk, in order. The payloads are joined in bytes without
    // separators, so these sizes are what shows where each frame ended.
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> bytes;
    // The result that ended the reading: KOVAMUX_ENDFILE for a regular end, an error otherwise. It
    // remains KOVAMUX_SUCCESS only when drain() gives up at its limit, so a check for the end of
    // file also catches a track that does not stop.
    Result last = KOVAMUX_SUCCESS;
    std::string console;
};

// Reading uses the track up, so each test drains a track once and keeps the result. Stream
// information can still be checked afterwards, as it is held in the track's audio member.
Delivery drain(InputFile& track)
{
    Delivery d;
    ChunkData chunk;
    console().beginCapture();
    // The limit keeps a track that goes on delivering from hanging the test run. It is far above
    // the longest stream here, which has 1000 frames.
    for (int guard = 0; guard < 1000000; ++guard) {
        d.last = track.getNextChunk(chunk);
        if (d.last != KOVAMUX_SUCCESS) break;
        d.sizes.push_back(chunk.size);
        // The same chunk object is handed to the next call, so its bytes are copied out before the
        // loop goes round.
        d.bytes.insert(d.bytes.end(), chunk.bytes(), chunk.bytes() + chunk.size);
    }
    d.console = console().endCapture();
    return d;
}

// Opens a file the way the tests need it: create() first, then parse() if there is an object. A
// null return means that create() refused the file. Console text from both steps is captured, and
// messages receives it in either case, so a refusal can be checked by its exact wording.
template <typename File>
std::unique_ptr<File> openQuietly(const std::string& path, std::string* messages = nullptr)
{
    console().beginCapture();
    auto file = File::create(path);
    if (file) file->parse();
    const std::string text = console().endCapture();
    if (messages) *messages = text;
    return file;
}

// The name inside the directory is fixed, so a second call with the same directory overwrites the
// earlier stream. The tests below put each stream in a block of its own, which releases the track
// before the next file is written.
std::unique_ptr<MP3InputFile> mp3From(const ScratchDir& dir, const std::vector<std::uint8_t>& bytes,
                                      std::string* messages = nullptr)
{
    const std::string path = dir.file("made.mp3");
    writeWholeFile(path, bytes);
    return openQuietly<MP3InputFile>(path, messages);
}

// Works like mp3From(), with its own fixed file name and the same overwriting on a second call.
std::unique_ptr<AC3InputFile> ac3From(const ScratchDir& dir, const std::vector<std::uint8_t>& bytes,
                                      std::string* messages = nullptr)
{
    const std::string path = dir.file("made.ac3");
    writeWholeFile(path, bytes);
    return openQuietly<AC3InputFile>(path, messages);
}

// Both texts are compared exactly, line end included. How often and in which order they appear
// tells the cases apart: an unusable MP3 file gives the first one twice, an AC-3 file of garbage
// gives it once.
const std::string kNoFrame = "No audio frame in this buffer chunk.\n";
const std::string kNoNext = "Could not get next audio frame.\n";

// --- MPEG audio ----------------------------------------------------------------

TEST(MpegAudioFile, ConstantRateLayer3OfTheSampleMedia)
{
    auto mp3 = openQuietly<MP3InputFile>(mediaFixture("mp3_cbr128_44k_stereo.mp3"));
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->kind(), TrackKind::Mp3);
    EXPECT_EQ(mp3->name(), "Audio ");
    const AudioStreamInfo& a = mp3->audio;
    // A constant bit rate is described as a plain byte stream: one byte is one sample, and the
    // rate is bytes per second, here 128000 / 8 = 16000.
    EXPECT_EQ(a.scale, 1u);
    EXPECT_EQ(a.rate, 16000u);
    EXPECT_EQ(a.sampleSize, 1u);
    EXPECT_EQ(a.initialFrames, 1u);
    EXPECT_EQ(a.format.formatTag, 0x0055);
    EXPECT_EQ(a.format.blockAlign, 1);
    EXPECT_EQ(a.format.channels, 2);
    EXPECT_EQ(a.format.samplesPerSec, 44100u);
    EXPECT_EQ(a.format.avgBytesPerSec, 16000u);
    // The size is asserted before the comparison, because std::equal reads twelve bytes from the
    // extension whatever its size is.
    ASSERT_EQ(a.format.extraSize, 12);
    const std::uint8_t extension[12] = {1, 0, 0, 0, 0, 0, 0xA2, 0x01, 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(extension, extension + 12, a.format.extra));

    const Delivery d = drain(*mp3);
    EXPECT_EQ(d.last, KOVAMUX_ENDFILE);
    EXPECT_EQ(d.sizes.size(), 231u);
    // At 128 kbit/s and 44.1 kHz a frame would need 144 * 128000 / 44100 = 417.96 bytes. Real
    // frames are therefore 417 bytes long, or 418 with the padding byte, and both lengths must
    // turn up.
    EXPECT_EQ(std::set<std::size_t>(d.sizes.begin(), d.sizes.end()), (std::set<std::size_t>{417, 418}));
    // Comparing with the whole file proves that no byte is lost, added or moved. It works for this
    // file because its frames fill it from the first byte to the last.
    EXPECT_EQ(d.bytes, readWholeFile(mediaFixture("mp3_cbr128_44k_stereo.mp3")));
}

// Stream information of every sample file: byte streams for constant bit
// rates, frame-based streams (scale = block align = samples per frame) for
// variable ones, decided over the whole file.
TEST(MpegAudioFile, StreamInformationOfEverySampleFile)
{
    struct Case {
        const char* file;
        std::uint32_t scale, rate, sampleSize;
        std::uint16_t tag, blockAlign, channels;
        std::uint32_t samplesPerSec;
        std::size_t frames;
    };
    // In the byte-stream rows the rate is the bit rate divided by eight, such as 64 kbit/s = 8000.
    // In the frame-based rows scale / rate is the length of one frame, 1152 / 44100 or 576 / 24000
    // seconds, and a sample size of 0 marks the stream as variable. Tag 0x55 is Layer III and 0x50
    // is Layer II.
    const Case cases[] = {
        {"mp3_cbr128_44k_stereo.mp3", 1, 16000, 1, 0x55, 1, 2, 44100, 231},
        {"mp3_vbr_q2_44k_stereo.mp3", 1152, 44100, 0, 0x55, 1152, 2, 44100, 194},
        {"mp3_mpeg2_l3_24k_vbr.mp3", 576, 24000, 0, 0x55, 576, 1, 24000, 169},
        {"mp3_mpeg2_l3_24k_mono.mp3", 1, 8000, 1, 0x55, 1, 1, 24000, 211},
        {"mp3_vbr_late_change.mp3", 1152, 44100, 0, 0x55, 1152, 2, 44100, 193},
        {"mp3_id3v2_small.mp3", 1, 16000, 1, 0x55, 1, 2, 44100, 155},
        {"mp3_id3v2_big.mp3", 1, 16000, 1, 0x55, 1, 2, 44100, 231},
        {"mp2_48k_192k_stereo.mp2", 1, 24000, 1, 0x50, 1, 2, 48000, 209},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto mp3 = openQuietly<MP3InputFile>(mediaFixture(c.file));
        ASSERT_TRUE(mp3);
        const AudioStreamInfo& a = mp3->audio;
        EXPECT_EQ(a.scale, c.scale);
        EXPECT_EQ(a.rate, c.rate);
        EXPECT_EQ(a.sampleSize, c.sampleSize);
        EXPECT_EQ(a.format.formatTag, c.tag);
        EXPECT_EQ(a.format.blockAlign, c.blockAlign);
        EXPECT_EQ(a.format.channels, c.channels);
        EXPECT_EQ(a.format.samplesPerSec, c.samplesPerSec);
        const Delivery d = drain(*mp3);
        EXPECT_EQ(d.last, KOVAMUX_ENDFILE);
        EXPECT_EQ(d.sizes.size(), c.frames);
        // Passing over a leading tag and reaching the end are both normal, so neither may print
        // anything.
        EXPECT_EQ(d.console, "");
    }
}

TEST(MpegAudioFile, Layer2ExtensionHoldsTheRawHeaderValues)
{
    auto mp2 = openQuietly<MP3InputFile>(mediaFixture("mp2_48k_192k_stereo.mp2"));
    ASSERT_TRUE(mp2);
    const WaveFormat& f = mp2->audio.format;
    // The size has to be certain before the fields are read: the last one starts at offset 18 and
    // takes four bytes, which uses exactly 22.
    ASSERT_EQ(f.extraSize, 22);
    EXPECT_EQ(getLE16(f.extra + 0), 2);   // layer
    // The field holds the index as it stands in the frame header, 10, and not the rate in bits per
    // second.
    EXPECT_EQ(getLE32(f.extra + 2), 10u); // bit-rate index of 192 kbit/s
    EXPECT_EQ(getLE16(f.extra + 6), 2);   // the channel count
    EXPECT_EQ(getLE16(f.extra + 12), 0x0010);
    EXPECT_EQ(getLE32(f.extra + 14), 0u);
    EXPECT_EQ(getLE32(f.extra + 18), 0u);
}

TEST(MpegAudioFile, MadeUpStreams)
{
    ScratchDir dir;
    // MPEG-2 Layer II at 160 kbit/s and 24 kHz: 960-byte frames.
    {
        // Bit-rate index 14 and sample-rate index 1 give 144 * 160000 / 24000 = 960 bytes without
        // a remainder, so every frame has the same size. The byte rate is 160000 / 8 = 20000.
        auto mp2 = mp3From(dir, repeat(mpegFrame(2, 2, 14, 1), 10));
        ASSERT_TRUE(mp2);
        const Delivery d = drain(*mp2);
        EXPECT_EQ(d.sizes, std::vector<std::size_t>(10, 960));
        EXPECT_EQ(mp2->audio.rate, 20000u);
    }
    // Variable-rate Layer II at 22050 Hz: 1152 samples per frame.
    {
        std::vector<std::uint8_t> bytes;
        // Indexes 10 and 8 alternate, so the second frame already differs in bit rate from the
        // first and the stream has to become frame-based.
        for (int i = 0; i < 6; ++i) append(bytes, mpegFrame(2, 2, i % 2 ? 8 : 10, 0));
        auto mp2 = mp3From(dir, bytes);
        ASSERT_TRUE(mp2);
        EXPECT_EQ(mp2->audio.scale, 1152u);
        EXPECT_EQ(mp2->audio.rate, 22050u);
        EXPECT_EQ(mp2->audio.format.blockAlign, 1152);
    }
    // A trailing partial frame is not delivered; short garbage between
    // frames is skipped; a mono stream has one channel.
    {
        std::vector<std::uint8_t> bytes = repeat(mpegFrame(3, 3, 9, 0, 0, 3), 3);
        append(bytes, std::vector<std::uint8_t>(100, 0x11));
        // The frames after the garbage carry the padding byte and are 418 bytes long instead of
        // 417. The list of sizes thus shows that reading went on with these frames, which a mere
        // count would not.
        append(bytes, repeat(mpegFrame(3, 3, 9, 0, 1, 3), 2));
        const auto tail = mpegFrame(3, 3, 9, 0, 0, 3);
        // Only 200 of the 417 bytes are there. The header is complete and valid, so the frame must
        // be dropped for its missing payload.
        bytes.insert(bytes.end(), tail.begin(), tail.begin() + 200);
        auto mp3 = mp3From(dir, bytes);
        ASSERT_TRUE(mp3);
        EXPECT_EQ(mp3->audio.format.channels, 1);
        const Delivery d = drain(*mp3);
        EXPECT_EQ(d.last, KOVAMUX_ENDFILE);
        EXPECT_EQ(d.sizes, (std::vector<std::size_t>{417, 417, 417, 418, 418}));
    }
    // Leading bytes without a frame, with the first frame crossing the end
    // of the first 8192 bytes: the frame is read whole, nothing is lost.
    {
        // The first header lies at 8000 and its frame ends at 8417, so only 192 of its bytes fall
        // within the first 8192. The filler 0x11 cannot begin a header, which has to start with
        // 0xFF.
        std::vector<std::uint8_t> bytes(8000, 0x11);
        append(bytes, repeat(mpegFrame(3, 3, 9, 0), 40));
        auto mp3 = mp3From(dir, bytes);
        ASSERT_TRUE(mp3);
        EXPECT_EQ(drain(*mp3).sizes.size(), 40u);
    }
    // The same inside the stream: a gap of some kilobytes between frames.
    {
        // Ten frames fill 4170 bytes and the gap reaches to 10170. At 6000 bytes it is shorter
        // than the 8192 that may be searched, so all the remaining 30 frames must still be found.
        std::vector<std::uint8_t> bytes = repeat(mpegFrame(3, 3, 9, 0), 10);
        append(bytes, std::vector<std::uint8_t>(6000, 0x11));
        append(bytes, repeat(mpegFrame(3, 3, 9, 0), 30));
        auto mp3 = mp3From(dir, bytes);
        ASSERT_TRUE(mp3);
        EXPECT_EQ(drain(*mp3).sizes.size(), 40u);
    }
    // More than 8192 bytes without a frame during the run end the stream.
    {
        // The gap of 9000 bytes exceeds the search limit, so the five frames behind it are given
        // up. For MPEG audio this counts as a regular end of file with one message; an AC-3 track
        // in the same position reports a read failure.
        std::vector<std::uint8_t> bytes = repeat(mpegFrame(3, 3, 9, 0), 30);
        append(bytes, std::vector<std::uint8_t>(9000, 0));
        append(bytes, repeat(mpegFrame(3, 3, 9, 0), 5));
        auto mp3 = mp3From(dir, bytes);
        ASSERT_TRUE(mp3);
        const Delivery d = drain(*mp3);
        EXPECT_EQ(d.last, KOVAMUX_ENDFILE);
        EXPECT_EQ(d.sizes.size(), 30u);
        EXPECT_EQ(d.console, kNoFrame);
    }
}

// A bit rate that changes only after the first 8192 bytes still makes the
// stream frame-based, described by the first frame of another rate.
TEST(MpegAudioFile, LateBitRateChangeMakesTheStreamFrameBased)
{
    ScratchDir dir;
    // A hundred frames of 104 bytes take up 10400 bytes, so the first 8192 show nothing but 32
    // kbit/s. Only a reader that looks further can notice the change.
    std::vector<std::uint8_t> bytes = repeat(mpegFrame(3, 3, 1, 0), 100); // 104-byte frames
    append(bytes, repeat(mpegFrame(3, 3, 9, 0), 20));
    auto mp3 = mp3From(dir, bytes);
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->audio.scale, 1152u);
    EXPECT_EQ(mp3->audio.format.blockAlign, 1152);
    // 16000 is 128 kbit/s divided by eight, the rate of the later frames. The opening 32 kbit/s
    // would have given 4000.
    EXPECT_EQ(mp3->audio.format.avgBytesPerSec, 16000u);
    EXPECT_EQ(drain(*mp3).sizes.size(), 120u);
}

TEST(MpegAudioFile, LeadingTags)
{
    ScratchDir dir;
    const auto frames = repeat(mpegFrame(3, 3, 9, 0), 20);
    // body is the size the tag declares and realBody the number of bytes really written after the
    // ten-byte header. Keeping them apart makes room for a footer and for a size that is a lie.
    // The size is stored with seven bits to the byte: 20000 becomes 0, 1, 28, 32.
    auto tagged = [&](std::uint32_t body, std::uint8_t flags, std::size_t realBody) {
        std::vector<std::uint8_t> bytes = {'I',
                                           'D',
                                           '3',
                                           3,
                                           0,
                                           flags,
                                           static_cast<std::uint8_t>((body >> 21) & 0x7F),
                                           static_cast<std::uint8_t>((body >> 14) & 0x7F),
                                           static_cast<std::uint8_t>((body >> 7) & 0x7F),
                                           static_cast<std::uint8_t>(body & 0x7F)};
        bytes.resize(bytes.size() + realBody, 0);
        // A false frame header inside the tag would be taken without the skip.
        if (realBody > 100) {
            // FF FB 10 reads as an MPEG-1 Layer III header of 32 kbit/s. A reader that searched
            // the tag instead of skipping it would deliver this as a frame, and the comparison
            // with the real frames would fail.
            bytes[50] = 0xFF;
            bytes[51] = 0xFB;
            bytes[52] = 0x10;
        }
        append(bytes, frames);
        return bytes;
    };
    // A tag of 20000 bytes (larger than the search window).
    {
        auto mp3 = mp3From(dir, tagged(20000, 0, 20000));
        ASSERT_TRUE(mp3);
        const Delivery d = drain(*mp3);
        EXPECT_EQ(d.bytes, frames);
    }
    // With a footer the tag is ten bytes longer.
    {
        // The declared size leaves the footer out, so 3000 bytes are declared and 3010 are
        // written. Ignoring flag 0x10 would start the search ten bytes too early.
        auto mp3 = mp3From(dir, tagged(3000, 0x10, 3010));
        ASSERT_TRUE(mp3);
        EXPECT_EQ(drain(*mp3).bytes, frames);
    }
    // A declared size beyond the end of the file is not a tag to skip.
    {
        std::string messages;
        // All 28 size bits are set, which declares 268435455 bytes, yet the frames start right
        // after the ten-byte header. Skipping by that size would lose the whole stream; the frames
        // must instead be found by the normal search.
        auto mp3 = mp3From(dir, tagged(0x0FFFFFFF, 0, 0), &messages);
        ASSERT_TRUE(mp3);
        EXPECT_EQ(drain(*mp3).bytes, frames);
    }
    // The big tag of the sample media: the first frame lies at 12288.
    {
        auto mp3 = openQuietly<MP3InputFile>(mediaFixture("mp3_id3v2_big.mp3"));
        ASSERT_TRUE(mp3);
        EXPECT_EQ(mp3->reader().dataStart(), 12288);
        const auto all = readWholeFile(mediaFixture("mp3_id3v2_big.mp3"));
        // The expected bytes are the file without its first 12288, so neither the tag nor its
        // padding may reach the output.
        EXPECT_EQ(drain(*mp3).bytes, std::vector<std::uint8_t>(all.begin() + 12288, all.end()));
    }
}

TEST(MpegAudioFile, UnusableFiles)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string messages;
    };
    std::vector<std::uint8_t> freeFormat;
    // Bit-rate index 0 names no rate, so the header alone does not give a frame length, and files
    // of this kind are expected to be refused.
    for (int i = 0; i < 20; ++i) append(freeFormat, mpegFrame(3, 3, 0, 0, 0, 0));
    std::vector<std::uint8_t> truncated = mpegFrame(3, 3, 9, 0);
    // A complete frame of this kind has 417 bytes. The file is refused although its header is
    // valid, and in this case without a message.
    truncated.resize(300);
    const std::vector<Case> cases = {
        {"empty", {}, "MP3 file is empty.\n"},
        {"zeros", std::vector<std::uint8_t>(20000, 0), kNoFrame + kNoFrame + kNoNext},
        {"garbage before the first frame beyond 8192 bytes",
         [] {
             // The frames behind the garbage are valid; only their distance makes the file
             // unusable. The 8000 leading bytes in MadeUpStreams are still accepted, 9000 are not.
             std::vector<std::uint8_t> b(9000, 0x11);
             append(b, repeat(mpegFrame(3, 3, 9, 0), 5));
             return b;
         }(),
         kNoFrame + kNoFrame + kNoNext},
        {"free format (bit-rate index 0)", freeFormat, kNoFrame + kNoFrame + kNoNext},
        {"one truncated frame", truncated, ""},
        {"layer I", repeat(mpegFrame(3, 1, 4, 0), 10), "MPEG audio Layer I is not supported.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        EXPECT_FALSE(mp3From(dir, c.bytes, &messages));
        EXPECT_EQ(messages, c.messages);
    }
    std::string messages;
    EXPECT_FALSE(openQuietly<MP3InputFile>(dir.file("missing.mp3"), &messages));
    EXPECT_EQ(messages, "Failed to open file: " + dir.file("missing.mp3") + "\n");
}

// --- AC-3 ----------------------------------------------------------------------

TEST(Ac3File, FrameSizeTable)
{
    struct Case {
        int fscod, code, words, kbps, rate;
    };
    // Two neighbouring codes share a bit rate. They differ at 44.1 kHz only, where 192 kbit/s
    // needs 417.96 words per frame: code 20 gives 417 and code 21 gives 418. At 48 kHz the
    // division comes out even, as in 384 kbit/s = 768 words.
    const Case cases[] = {
        {0, 0, 64, 32, 48000},     {1, 0, 69, 32, 44100},     {2, 0, 96, 32, 32000},     {0, 37, 1280, 640, 48000},
        {1, 37, 1394, 640, 44100}, {2, 37, 1920, 640, 32000}, {1, 20, 417, 192, 44100},  {1, 21, 418, 192, 44100},
        {0, 28, 768, 384, 48000},  {1, 29, 836, 384, 44100},  {1, 34, 1253, 576, 44100}, {2, 15, 336, 112, 32000},
    };
    for (const Case& c : cases) {
        Ac3FrameHeader h;
        const auto f = ac3Frame(c.fscod, c.code);
        ASSERT_TRUE(parseAc3Header(f.data(), f.size(), h)) << c.code;
        EXPECT_EQ(h.frameWords, c.words) << c.fscod << " " << c.code;
        EXPECT_EQ(h.frameBytes, static_cast<float>(c.words * 2));
        EXPECT_EQ(h.bitRate, c.kbps);
        EXPECT_EQ(h.sampleRate, c.rate);
    }
    // Indexed by acmod, and counting the full-range channels only. Mode 0 is two separate mono
    // channels, hence 2. The low-frequency channel is left out, so a 5.1 stream counts as 5.
    const int channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    for (int acmod = 0; acmod < 8; ++acmod) {
        Ac3FrameHeader h;
        const auto f = ac3Frame(0, 10, acmod);
        ASSERT_TRUE(parseAc3Header(f.data(), f.size(), h));
        EXPECT_EQ(h.channels, channels[acmod]);
    }
    // Both headers have a correct sync word and are wrong in a single field: sample-rate code 3 is
    // reserved, and 38 is the first frame-size code past the end of the table.
    const std::uint8_t reserved[7] = {0x0B, 0x77, 0, 0, 0xC0 | 10, 0x40, 0x40};
    const std::uint8_t code38[7] = {0x0B, 0x77, 0, 0, 38, 0x40, 0x40};
    Ac3FrameHeader h;
    EXPECT_FALSE(parseAc3Header(reserved, 7, h));
    EXPECT_FALSE(parseAc3Header(code38, 7, h));
    EXPECT_FALSE(parseAc3Header(code38, 6, h));
}

TEST(Ac3File, SampleMedia)
{
    struct Case {
        const char* file;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint32_t samplesPerSec;
        std::set<std::size_t> sizes;
        std::size_t frames;
    };
    // The rate is checked against the frames really present. At 44.1 kHz frames of 834 and 836
    // bytes are mixed, so 23999 is expected, not the nominal 192000 / 8 = 24000. The other two
    // come out even, such as 1792 * 48000 / 1536 = 56000.
    const Case cases[] = {
        {"ac3_48k_384k_stereo.ac3", 48000, 2, 48000, {1536}, 188},
        {"ac3_44k_192k_stereo.ac3", 23999, 2, 44100, {834, 836}, 115},
        {"ac3_48k_448k_51.ac3", 56000, 5, 48000, {1792}, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto ac3 = openQuietly<AC3InputFile>(mediaFixture(c.file));
        ASSERT_TRUE(ac3);
        EXPECT_EQ(ac3->kind(), TrackKind::Ac3);
        const AudioStreamInfo& a = ac3->audio;
        EXPECT_EQ(a.format.formatTag, 0x2000);
        EXPECT_EQ(a.scale, 1u);
        EXPECT_EQ(a.rate, c.rate);
        EXPECT_EQ(a.format.avgBytesPerSec, c.rate);
        EXPECT_EQ(a.sampleSize, 1u);
        EXPECT_EQ(a.format.blockAlign, 1);
        EXPECT_EQ(a.format.extraSize, 0);
        EXPECT_EQ(a.format.channels, c.channels);
        EXPECT_EQ(a.format.samplesPerSec, c.samplesPerSec);
        // The count is asked for before anything is drained, so it must be known from opening the
        // file alone.
        EXPECT_EQ(ac3->reader().frameCount(), static_cast<std::int64_t>(c.frames));
        const Delivery d = drain(*ac3);
        EXPECT_EQ(d.last, KOVAMUX_ENDFILE);
        EXPECT_EQ(d.sizes.size(), c.frames);
        EXPECT_EQ(std::set<std::size_t>(d.sizes.begin(), d.sizes.end()), c.sizes);
        EXPECT_EQ(d.bytes, readWholeFile(mediaFixture(c.file)));
    }
}

TEST(Ac3File, MadeUpStreams)
{
    ScratchDir dir;
    // 1000 frames of 384 kbit/s at 48 kHz: 48000 bytes per second.
    {
        // Each frame holds 1536 samples, or 32 ms at 48 kHz. A thousand of them make 1536000 bytes
        // in 32 seconds, which is 48000 per second.
        auto ac3 = ac3From(dir, repeat(ac3Frame(0, 28), 1000));
        ASSERT_TRUE(ac3);
        EXPECT_EQ(ac3->audio.rate, 48000u);
        EXPECT_EQ(drain(*ac3).sizes, std::vector<std::size_t>(1000, 1536));
    }
    // Invalid headers (fscod 3, frmsizecod 38..63) in front are passed over,
    // a trailing partial frame is not delivered.
    {
        // Two seven-byte headers with a valid sync word, the first with sample-rate code 3, the
        // second with frame-size code 50. Finding 0B 77 is therefore not enough to accept a frame.
        std::vector<std::uint8_t> bytes = {0x0B, 0x77, 0, 0, 0xC0, 0x40, 0x40, 0x0B, 0x77, 0, 0, 50, 0x40, 0x40};
        append(bytes, repeat(ac3Frame(1, 20), 3));
        append(bytes, ac3Frame(1, 21));
        const auto tail = ac3Frame(1, 20);
        bytes.insert(bytes.end(), tail.begin(), tail.begin() + 500);
        auto ac3 = ac3From(dir, bytes);
        ASSERT_TRUE(ac3);
        const Delivery d = drain(*ac3);
        EXPECT_EQ(d.last, KOVAMUX_ENDFILE);
        EXPECT_EQ(d.sizes, (std::vector<std::size_t>{834, 834, 834, 836}));
    }
    // A frame header cut by the end of the first 8192 bytes.
    {
        // 509 bytes of filler and five frames of 1536 end at 8189. Only three bytes of the sixth
        // header lie within the first 8192, too few to parse, so the header has to be completed
        // from the bytes that follow.
        std::vector<std::uint8_t> bytes(8192 - 1536 * 5 - 3, 0x11);
        append(bytes, repeat(ac3Frame(0, 28), 12));
        auto ac3 = ac3From(dir, bytes);
        ASSERT_TRUE(ac3);
        EXPECT_EQ(drain(*ac3).sizes.size(), 12u);
    }
}

TEST(Ac3File, GapsAndUnusableFiles)
{
    ScratchDir dir;
    // The full text a broken stream leaves on the console while it is read. The order matters, as
    // the search reports first and the track last.
    const std::string failure =
        kNoFrame + kNoNext + "Couldn't get next audio frame.\n" + "AC3InputFile::GetNextChunk FAILURE\n";
    // Zero padding after the last frame is no gap: the stream ends there,
    // for a long file and for one of fewer than 8192 bytes alike.
    for (const char* name : {"ac3_48k_384k_padded.ac3", "ac3_small_padded.ac3"}) {
        SCOPED_TRACE(name);
        std::string messages;
        auto ac3 = openQuietly<AC3InputFile>(mediaFixture(name), &messages);
        ASSERT_TRUE(ac3);
        EXPECT_EQ(messages, "");
        const int frames = std::string(name) == "ac3_small_padded.ac3" ? 4 : 188;
        EXPECT_EQ(ac3->reader().frameCount(), frames);
        const Delivery d = drain(*ac3);
        EXPECT_EQ(d.sizes.size(), static_cast<std::size_t>(frames));
        EXPECT_EQ(d.last, KOVAMUX_ENDFILE);
        EXPECT_EQ(d.console, "");
    }
    // Bytes that are not all zero after the last frame are a gap: the file
    // opens (the count stops there) but reading to the end fails.
    {
        std::vector<std::uint8_t> bytes = repeat(ac3Frame(0, 28), 8);
        append(bytes, std::vector<std::uint8_t>(9000, 0));
        // This single byte separates the case from the padded files above: the 9000 zeros alone
        // would be taken as the end of the stream.
        bytes.push_back(0x11);
        auto ac3 = ac3From(dir, bytes);
        ASSERT_TRUE(ac3);
        const Delivery d = drain(*ac3);
        EXPECT_EQ(d.sizes.size(), 8u);
        // Eight good frames are delivered before the failure. Losing sound silently is not
        // accepted here, unlike in the MPEG case, where such a gap ends the stream as if it were
        // the end of the file.
        EXPECT_EQ(d.last, KOVAMUX_READ_FAILURE);
        EXPECT_EQ(d.console, failure);
    }
    // A gap of more than 8192 bytes inside a stream.
    {
        std::vector<std::uint8_t> bytes = repeat(ac3Frame(0, 28), 8);
        append(bytes, std::vector<std::uint8_t>(9000, 0x11));
        append(bytes, repeat(ac3Frame(0, 28), 8));
        auto ac3 = ac3From(dir, bytes);
        ASSERT_TRUE(ac3);
        const Delivery d = drain(*ac3);
        EXPECT_EQ(d.sizes.size(), 8u);
        EXPECT_EQ(d.last, KOVAMUX_READ_FAILURE);
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string messages;
    };
    std::vector<std::uint8_t> truncated = ac3Frame(0, 28);
    truncated.resize(1000);
    // Two frames of 128 bytes and three bytes of filler, 259 in all, so the stray bytes lie within
    // the first 8192. Such a file is refused on opening, while a gap further back shows itself
    // only during reading.
    std::vector<std::uint8_t> gapInWindow = repeat(ac3Frame(0, 0), 2);
    append(gapInWindow, std::vector<std::uint8_t>(3, 0x11));
    const std::vector<Case> cases = {
        {"empty", {}, "AC3 file is empty.\n"},
        {"zeros", std::vector<std::uint8_t>(20000, 0), "AC3 file holds no complete audio frame.\n"},
        {"garbage", std::vector<std::uint8_t>(20000, 0x11), kNoFrame + kNoNext},
        {"bytes without a frame after the frames", gapInWindow, kNoFrame + kNoNext},
        {"one truncated frame", truncated, "AC3 file holds no complete audio frame.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        EXPECT_FALSE(ac3From(dir, c.bytes, &messages));
        EXPECT_EQ(messages, c.messages);
    }
}

// --- titles made of a video and these files ---------------------------------------

struct SourceFacts {
    // The source's duration is frames * samplesPerFrame / sampleRate, for example 231 * 1152 /
    // 44100 = 6.03 seconds. It rests on these figures and not on what the code under test reports.
    const char* file;
    int frames; // complete frames in the file
    int samplesPerFrame;
    int sampleRate;
    // The count ffprobe gives, low-frequency channel included. The 5.1 file therefore has 6 here
    // and 5 in the format data checked in SampleMedia.
    int channels;
    const char* codec; // as ffprobe names it
};

const SourceFacts kSources[] = {
    {"mp3_cbr128_44k_stereo.mp3", 231, 1152, 44100, 2, "mp3"},
    {"mp3_vbr_q2_44k_stereo.mp3", 194, 1152, 44100, 2, "mp3"},
    {"mp3_mpeg2_l3_24k_vbr.mp3", 169, 576, 24000, 1, "mp3"},
    {"mp3_mpeg2_l3_24k_mono.mp3", 211, 576, 24000, 1, "mp3"},
    {"mp3_vbr_late_change.mp3", 193, 1152, 44100, 2, "mp3"},
    {"mp3_id3v2_small.mp3", 155, 1152, 44100, 2, "mp3"},
    {"mp3_id3v2_big.mp3", 231, 1152, 44100, 2, "mp3"},
    {"mp2_48k_192k_stereo.mp2", 209, 1152, 48000, 2, "mp2"},
    {"ac3_48k_384k_stereo.ac3", 188, 1536, 48000, 2, "ac3"},
    {"ac3_44k_192k_stereo.ac3", 115, 1536, 44100, 2, "ac3"},
    {"ac3_48k_448k_51.ac3", 125, 1536, 48000, 6, "ac3"},
    {"ac3_48k_384k_padded.ac3", 188, 1536, 48000, 2, "ac3"},
    {"ac3_small_padded.ac3", 4, 1536, 48000, 2, "ac3"},
};

// Both values belong to the sample video. Replacing that file means changing them, since the end
// of every byte stream is measured against them.
constexpr double kVideoSeconds = 6.0; // v_xvid.avi: 150 frames at 25 per second
constexpr double kVideoFrame = 1.0 / 25;

// Asks ffprobe, as an independent reader, what the audio stream of a finished title is. Errors go
// into the same file as the answer, so they show up in the failed comparison. A failing run
// returns a text that cannot equal an expected answer.
std::string probe(const std::string& path)
{
    ScratchDir dir;
    const std::string out = dir.file("probe.txt");
    const std::string command =
        "ffprobe -v error -select_streams a -show_entries stream=codec_name,channels,sample_rate "
        "-of default=noprint_wrappers=1 \"" +
        path + "\" >\"" + out + "\" 2>&1";
    if (std::system(command.c_str()) != 0) return "ffprobe failed";
    const auto bytes = readWholeFile(out);
    return std::string(bytes.begin(), bytes.end());
}

// Every sample file muxed beside the video: the audio's timeline in the
// output agrees with the source's own duration within one audio frame, and
// byte streams (cut or padded to the video) end within one video frame of it.
TEST(ElementaryAudioTitle, EverySampleFileStaysInSync)
{
    // Checked once in front, so a missing tool is reported as such and not as a wrong title for
    // every file.
    ASSERT_TRUE(toolInstalled("ffprobe")) << "ffprobe is missing (scripts/install-deps.sh installs it)";
    for (const SourceFacts& s : kSources) {
        SCOPED_TRACE(s.file);
        ScratchDir dir;
        const std::string out = dir.file("title.avi");
        MuxSession session;
        session.setOutput(out);
        console().beginCapture();
        ASSERT_EQ(session.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
        ASSERT_EQ(session.addAudio(mediaFixture(s.file), "", -1, 0), KOVAMUX_SUCCESS);
        const Result r = session.mux();
        const std::string text = console().endCapture();
        ASSERT_EQ(r, KOVAMUX_SUCCESS) << text;
        const bool ac3 = std::string(s.codec) == "ac3";
        EXPECT_NE(text.find(ac3 ? "  TrackId 1: Audio Stream: From AC3\n" : "  TrackId 1: Audio Stream: From MP3\n"),
                  std::string::npos);

        const OutputFile o = readOutput(out);
        ASSERT_TRUE(o.state);
        AudioStreamInfo a;
        ASSERT_EQ(o.state->audioInfo(1, a), KOVAMUX_SUCCESS);
        // The rate is a divisor in the checks below.
        ASSERT_NE(a.rate, 0u);
        const double frameSeconds = static_cast<double>(s.samplesPerFrame) / s.sampleRate;
        const double sourceSeconds = s.frames * frameSeconds;
        const auto chunks = o.ofStream(1);
        const auto bytes = o.bytesOf(1);
        if (a.sampleSize == 0) {
            // Frame-based: one frame per chunk, nothing cut.
            EXPECT_EQ(static_cast<int>(chunks.size()), s.frames);
            // Each chunk lasts scale / rate seconds: 194 chunks of 1152 / 44100 give 5.07 seconds.
            // A lost or doubled frame changes the count, which is checked exactly just before.
            const double seconds = static_cast<double>(chunks.size()) * a.scale / a.rate;
            EXPECT_NEAR(seconds, sourceSeconds, frameSeconds);
        } else {
            // A byte stream: the declared rate must fit the source's bytes
            // (its frames, tags left out), and the stream ends with the video.
            std::unique_ptr<InputFile> src;
            if (ac3)
                src = openQuietly<AC3InputFile>(mediaFixture(s.file));
            else
                src = openQuietly<MP3InputFile>(mediaFixture(s.file));
            ASSERT_TRUE(src);
            // Draining gives the bytes of the frames alone. The size of the file would count tags
            // and zero padding as sound and make the declared rate look wrong.
            const std::size_t sourceBytes = drain(*src).bytes.size();
            EXPECT_NEAR(static_cast<double>(sourceBytes) / a.rate, sourceSeconds, frameSeconds);
            // At 16000 bytes per second six seconds are 96000 bytes, and one video frame of
            // tolerance is 640. The small padded AC-3 file brings only 4 * 32 = 128 ms of sound
            // and must be filled up to the same end.
            EXPECT_NEAR(static_cast<double>(bytes.size()) * a.scale / a.rate, kVideoSeconds, kVideoFrame);
        }
        // The lines follow the order in which ffprobe prints them, with the sample rate ahead of
        // the channels, and not the order in which probe() asks for them.
        const std::string expected = "codec_name=" + std::string(s.codec) +
                                     "\nsample_rate=" + std::to_string(s.sampleRate) +
                                     "\nchannels=" + std::to_string(s.channels) + "\n";
        EXPECT_EQ(probe(out), expected);
    }
}

// Several files in one title, with stream names and an offset; an AC-3 file
// with a gap between its frames stops the run with a read failure.
TEST(ElementaryAudioTitle, SeveralTracksNamesOffsetsAndFailure)
{
    ScratchDir dir;
    const std::string out = dir.file("title.avi");
    MuxSession session;
    session.setOutput(out);
    console().beginCapture();
    ASSERT_EQ(session.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
    ASSERT_EQ(session.addAudio(mediaFixture("mp3_cbr128_44k_stereo.mp3"), "English", -1, 200), KOVAMUX_SUCCESS);
    ASSERT_EQ(session.addAudio(mediaFixture("ac3_48k_384k_stereo.ac3"), "", -1, 0), KOVAMUX_SUCCESS);
    ASSERT_EQ(session.addAudio(mediaFixture("mp2_48k_192k_stereo.mp2"), "", -1, 0), KOVAMUX_SUCCESS);
    ASSERT_EQ(session.addAudio(mediaFixture("mp3_vbr_q2_44k_stereo.mp3"), "", -1, 0), KOVAMUX_SUCCESS);
    const Result r = session.mux();
    console().endCapture();
    ASSERT_EQ(r, KOVAMUX_SUCCESS);

    const OutputFile o = readOutput(out);
    ASSERT_TRUE(o.state);
    // The video and four audio files. The video is stream 0, so the audio streams are numbered
    // from 1 in the order of the addAudio() calls.
    EXPECT_EQ(o.state->streamCounts().total, 5);
    AudioStreamInfo a;
    ASSERT_EQ(o.state->audioInfo(1, a), KOVAMUX_SUCCESS);
    EXPECT_EQ(a.name, "English");
    // 200 ms of silence in front of the first frame.
    const auto mp3 = o.bytesOf(1);
    // At 16000 bytes per second 200 ms are 3200 bytes. The size must be known to reach past them
    // before the bytes there are read.
    ASSERT_GT(mp3.size(), 3200u + 4);
    EXPECT_TRUE(std::all_of(mp3.begin(), mp3.begin() + 3200, [](std::uint8_t b) { return b == 0; }));
    // The first byte of a frame header. It shows that the silence ends exactly at a frame and is
    // not one byte too long or too short.
    EXPECT_EQ(mp3[3200], 0xFF);
    const auto source = readWholeFile(mediaFixture("mp3_cbr128_44k_stereo.mp3"));
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 10000, mp3.begin() + 3200));
    ASSERT_EQ(o.state->audioInfo(2, a), KOVAMUX_SUCCESS);
    EXPECT_EQ(a.format.formatTag, 0x2000);
    EXPECT_EQ(a.rate, 48000u);
    ASSERT_EQ(o.state->audioInfo(4, a), KOVAMUX_SUCCESS);
    EXPECT_EQ(a.scale, 1152u);
    // As many chunks as the source has frames: this stream is frame-based and must not be cut or
    // regrouped beside the byte streams.
    EXPECT_EQ(o.ofStream(4).size(), 194u);

    // A gap between frames stops the run with a read failure.
    std::vector<std::uint8_t> gapped = readWholeFile(mediaFixture("ac3_48k_384k_stereo.ac3"));
    // The gap goes in exactly between two frames, so no frame is damaged. A hundred frames last
    // 3.2 seconds, which is before the end of the six-second video, so the run is bound to reach
    // it.
    gapped.insert(gapped.begin() + 1536 * 100, 9000, 0x11);
    writeWholeFile(dir.file("gapped.ac3"), gapped);
    MuxSession failing;
    failing.setOutput(dir.file("failing.avi"));
    console().beginCapture();
    ASSERT_EQ(failing.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
    // Adding the file still works, because the gap is met only while the title is written. The
    // failure therefore has to come from mux().
    ASSERT_EQ(failing.addAudio(dir.file("gapped.ac3"), "", -1, 0), KOVAMUX_SUCCESS);
    EXPECT_EQ(failing.mux(), KOVAMUX_READ_FAILURE);
    const std::string text = console().endCapture();
    EXPECT_NE(text.find("AC3InputFile::GetNextChunk FAILURE\n"), std::string::npos);

    MuxSession refused;
    refused.setOutput(dir.file("refused.avi"));
    writeWholeFile(dir.file("zeros.mp3"), std::vector<std::uint8_t>(5000, 0));
    writeWholeFile(dir.file("empty.ac3"), {});
    console().beginCapture();
    EXPECT_EQ(refused.addAudio(dir.file("zeros.mp3"), "", -1, 0), KOVAMUX_OPEN_FAILURE);
    EXPECT_EQ(refused.addAudio(dir.file("empty.ac3"), "", -1, 0), KOVAMUX_OPEN_FAILURE);
    console().endCapture();
    // A refused file must leave nothing behind in the session, neither a track nor a number taken.
    EXPECT_EQ(refused.engine()->trackCount(), 0);
}

// The sound of a title as 16-bit mono samples at 44.1 kHz, decoded by ffmpeg.
std::vector<std::int16_t> decodedSound(const std::string& title, const ScratchDir& dir)
{
    const std::string pcm = dir.file("sound.raw");
    const ProcessResult r = runProgram("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", title,
                                                  "-map", "0:a", "-ac", "1", "-ar", "44100", "-f", "s16le", pcm});
    // A plain EXPECT, since the fatal ASSERT macros can be used only in functions that return
    // void.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::uint8_t> bytes = readWholeFile(pcm);
    // Two bytes make one sample, low byte first, as s16le stores them. With one channel at 44100
    // per second, an index divided by 44100 is a time in seconds.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// Seconds to the first sample that is heard (above -40 dB).
double firstSound(const std::vector<std::int16_t>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 328) return static_cast<double>(i) / 44100.0;
    // No time can be negative, so -1 marks a title without audible sound. Callers have to check
    // for it before they calculate with the result.
    return -1;
}

// An offset for frame-based MP3 taken from an AVI file (as a camera or a
// converter writes it: one frame per chunk) delays the sound by the whole
// silent frames nearest to it, as for AC-3; it was once ignored without a word.
TEST(ElementaryAudioTitle, OffsetOfFrameBasedMp3FromAnAviFile)
{
    ScratchDir inputs;
    const std::string clip = inputs.file("camera.avi");
    const ProcessResult made = runProgram("ffmpeg", {"-hide_banner",
                                                     "-nostdin",
                                                     "-loglevel",
                                                     "error",
                                                     "-y",
                                                     "-f",
                                                     "lavfi",
                                                     "-i",
                                                     "testsrc2=size=320x240:rate=25:duration=3",
                                                     "-f",
                                                     "lavfi",
                                                     "-i",
                                                     "sine=frequency=1000:sample_rate=44100:duration=3",
                                                     "-c:v",
                                                     "mpeg4",
                                                     "-vtag",
                                                     "XVID",
                                                     "-c:a",
                                                     "libmp3lame",
                                                     "-b:a",
                                                     "128k",
                                                     clip});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    constexpr double kFrame = 1152.0 / 44100.0;

    ScratchDir plainDir;
    const std::string plain = plainDir.file("plain.avi");
    // The same clip muxed without an offset is the reference for everything below: its bytes, its
    // frames and the moment its tone starts.
    const ProcessResult without = runKovaMux({"-v", clip, "-a", clip, "-o", plain});
    ASSERT_EQ(without.exitCode, 0) << without.output;
    // Without this check the test could pass on a byte stream and say nothing about frame-based
    // audio.
    ASSERT_NE(without.output.find("    BlockAlign: 1152\n"), std::string::npos) << without.output; // frame-based
    const std::vector<OutChunk> plainFrames = readOutput(plain).ofStream(1);
    const double plainStart = firstSound(decodedSound(plain, plainDir));
    ASSERT_GE(plainStart, 0);

    struct Case {
        int offset;
        std::size_t silentFrames;
        std::string report;  // the track report's line; empty: none
        std::string warning; // the WARNING where the offset is not applied
    };
    // A frame lasts 26.12 ms, and the offset is rounded to the nearest whole number of them: 200 /
    // 26.12 = 7.66 gives 8 frames or 209 ms, 1000 / 26.12 = 38.28 gives 38 or 993 ms, and 13 /
    // 26.12 = 0.498 gives none. A negative offset cannot be made of added frames, so it is
    // reported and left out.
    const Case cases[] = {
        {200, 8, "     Delay: 200 ms, as 8 silent frames (209 ms)\n", ""},
        {1000, 38, "     Delay: 1000 ms, as 38 silent frames (993 ms)\n", ""},
        {13, 0, "", ""}, // nearer to no frame than to one
        {-300, 0, "",
         "WARNING: KOVAMUX_WARNINGFile: " + clip +
             ": the offset of -300 ms is not applied: frame-based MPEG audio can only be delayed; the track starts "
             "with the video \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ScratchDir dir;
        const std::string out = dir.file("delayed.avi");
        const ProcessResult r = runKovaMux({"-v", clip, "-a", "o" + std::to_string(c.offset), clip, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The directory must hold the finished title and nothing else, so no temporary file may
        // remain. This has to be checked before decodedSound() writes its own file there.
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"delayed.avi"});
        if (c.warning.empty())
            EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
        else
            EXPECT_NE(r.output.find(c.warning), std::string::npos) << r.output;
        if (c.report.empty()) {
            EXPECT_EQ(r.output.find("Delay:"), std::string::npos) << r.output;
            // An offset that comes to nothing must leave the title identical to the reference,
            // byte for byte. There are no silent frames to look at, so the case ends here.
            EXPECT_EQ(readWholeFile(out), readWholeFile(plain));
            continue;
        }
        EXPECT_NE(r.output.find("    BlockAlign: 1152\n" + c.report), std::string::npos) << r.output;

        // The silent frames, in the format of the first, then every frame.
        const std::vector<OutChunk> frames = readOutput(out).ofStream(1);
        // At least one real frame has to follow the silent ones; the comparisons below index up to
        // that number.
        ASSERT_GE(frames.size(), c.silentFrames + 1);
        const std::vector<std::uint8_t>& first = plainFrames.front().data;
        for (std::size_t i = 0; i < c.silentFrames; ++i) {
            MpegFrameHeader h;
            ASSERT_TRUE(parseMpegHeader(frames[i].data.data(), frames[i].data.size(), h)) << i;
            // A chunk must hold exactly one complete frame, or the timing by chunks would no
            // longer be right.
            EXPECT_EQ(static_cast<std::size_t>(h.frameLength), frames[i].data.size());
            // The second header byte carries the MPEG version, the layer and the checksum flag,
            // which must agree with the real frames for the stream to remain uniform. Past the
            // four header bytes everything is zero, so the frame carries no sound.
            EXPECT_EQ(frames[i].data[1], first[1]);
            EXPECT_TRUE(
                std::all_of(frames[i].data.begin() + 4, frames[i].data.end(), [](std::uint8_t b) { return b == 0; }));
        }
        // Frame i of the delayed title must be frame i - silentFrames of the reference. The loop
        // stops at the shorter of the two, so the streams need not end at the same frame.
        for (std::size_t i = c.silentFrames; i < frames.size() && i - c.silentFrames < plainFrames.size(); ++i)
            ASSERT_EQ(frames[i].data, plainFrames[i - c.silentFrames].data) << "frame " << i;

        // What is heard: the tone starts that much later.
        const double start = firstSound(decodedSound(out, dir));
        // Taking the difference removes any delay that encoding and decoding add to both titles
        // alike. For 200 ms it must be 8 * 26.12 = 209 ms. The tolerance of 5 ms is well below one
        // frame, so a single frame too many or too few fails.
        EXPECT_NEAR(start - plainStart, static_cast<double>(c.silentFrames) * kFrame, 0.005);
    }
}

} // namespace
