// AVI files as widely used tools write them (tests/fixtures/thirdparty, made
// by its make.sh): each is remuxed with -r, must keep every video chunk byte
// for byte (of a file cut short: every whole one) with key flags that follow
// the pictures, and its audio as the muxer cuts or pads it, say what it had
// to say, pass the file tests (all but the stream-name test, which a plain
// -r fails for any input, and those a warning names) and decode without
// errors to its end. Inputs that cannot be taken are refused with a line
// that says what was found and what to do.
#include <gtest/gtest.h>

#include "avi/ByteOrder.h"
#include "tests/support/FileTestReport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace kova;
using namespace kova::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string thirdParty(const std::string& name) { return fixture("thirdparty/" + name); }

// What a file holds, read by a walker of its own: every RIFF part and every
// LIST (movi, rec) is entered, chunks are taken in file order.
struct AviContent {
    std::vector<Bytes> video; // "00dc" chunks
    Bytes audio;              // "01wb" chunks, concatenated
    std::size_t audioChunks = 0;
    std::vector<bool> videoKeys; // idx1 key flags of the "00dc" entries, in order
    Bytes videoSetup;            // video strf bytes after the 40-byte header
    std::uint16_t audioTag = 0;
    std::uint16_t audioExtraSize = 0;
};

AviContent readContent(const std::string& path)
{
    const Bytes d = readWholeFile(path);
    AviContent c;
    bool inVideoList = false;
    bool inAudioList = false;
    auto walk = [&](auto&& self, std::size_t p, std::size_t end) -> void {
        while (p + 8 <= end && p + 8 <= d.size()) {
            const std::string id(d.begin() + static_cast<std::ptrdiff_t>(p),
                                 d.begin() + static_cast<std::ptrdiff_t>(p) + 4);
            const std::uint32_t n = getLE32(&d[p + 4]);
            const std::size_t body = p + 8;
            const std::size_t next = body + n + (n & 1);
            if ((id == "RIFF" || id == "LIST") && n >= 4) {
                self(self, body + 4, std::min<std::size_t>(body + n, d.size()));
            } else if (body + n <= d.size()) {
                if (id == "strh") {
                    const std::string type(d.begin() + static_cast<std::ptrdiff_t>(body),
                                           d.begin() + static_cast<std::ptrdiff_t>(body) + 4);
                    inVideoList = type == "vids";
                    inAudioList = type == "auds";
                } else if (id == "strf" && inVideoList && n >= 40) {
                    const std::uint32_t headerSize = std::min<std::uint32_t>(getLE32(&d[body]), n);
                    if (headerSize > 40)
                        c.videoSetup.assign(d.begin() + static_cast<std::ptrdiff_t>(body) + 40,
                                            d.begin() + static_cast<std::ptrdiff_t>(body + headerSize));
                    inVideoList = false;
                } else if (id == "strf" && inAudioList && n >= 18) {
                    c.audioTag = getLE16(&d[body]);
                    c.audioExtraSize = getLE16(&d[body + 16]);
                    inAudioList = false;
                } else if (id == "00dc") {
                    c.video.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(body),
                                         d.begin() + static_cast<std::ptrdiff_t>(body + n));
                } else if (id == "idx1") {
                    for (std::size_t e = body; e + 16 <= body + n; e += 16)
                        if (std::equal(d.begin() + static_cast<std::ptrdiff_t>(e),
                                       d.begin() + static_cast<std::ptrdiff_t>(e) + 4, "00dc"))
                            c.videoKeys.push_back((getLE32(&d[e + 4]) & 0x10) != 0);
                } else if (id == "01wb") {
                    ++c.audioChunks;
                    c.audio.insert(c.audio.end(), d.begin() + static_cast<std::ptrdiff_t>(body),
                                   d.begin() + static_cast<std::ptrdiff_t>(body + n));
                }
            }
            p = next;
        }
    };
    walk(walk, 0, d.size());
    return c;
}

// Decodes streams of the file with ffmpeg (map: "0:v", "0:a"), the video
// read as MPEG-4 (the output names it with the codec's own fourcc). The
// error lines, empty when nothing went wrong.
std::vector<std::string> decodeErrors(const std::string& path, const char* map)
{
    const ProcessResult r =
        runProgram("ffmpeg", {"-nostdin", "-v", "error", "-c:v", "mpeg4", "-i", path, "-map", map, "-f", "null", "-"});
    std::vector<std::string> lines;
    if (r.exitCode != 0) lines.push_back("ffmpeg exit " + std::to_string(r.exitCode));
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        if (end > start) lines.push_back(r.output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether a frame is a key frame by its picture, read here on its own: not
// empty, and its first picture (start code 00 00 01 B6) intra coded.
bool intraPicture(const Bytes& frame)
{
    for (std::size_t i = 0; i + 4 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6)
            return (frame[i + 4] >> 6) == 0;
    return false;
}

// Writes the fourcc `to` over every occurrence of `from`; how many there were.
int replaceFourCC(Bytes& bytes, const char* from, const char* to)
{
    int replaced = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i) + 4, from)) {
            std::copy_n(to, 4, bytes.begin() + static_cast<std::ptrdiff_t>(i));
            ++replaced;
        }
    return replaced;
}

struct Case {
    const char* fixture;
    const char* inputName; // the name the input is given in the scratch directory
    bool audioCutOrPadded; // constant-rate audio, cut or padded to the video
    const char* message;   // a line the run must print ("" none); WARNING only then
    const char* failsTest; // a file test the title fails beside the stream-name test ("" none)
};

const char* const kNoVideoTest = "Check exactly 1 video track.";
const char* const kAudioTest = "Check audio fourcc codes";

const Case kCorpus[] = {
    {"tp_plain.avi", "plain.avi", false, "", ""},
    {"tp_stream_copy.avi", "stream copy.avi", false, "", ""},
    {"tp_global_header.avi", "global-header.avi", false, "", ""},
    {"tp_ac3_51_extensible.avi", "ac3_51.avi", true, "", ""},
    {"tp_rec_lists.avi", "rec.avi", false, "", ""},
    {"tp_xvid_bframes.avi", "bframes.avi", false, "", ""},
    {"tp_ac3_bytestream.avi", "ac3 bytes.avi", true, "", ""},
    {"tp_no_idx1.avi", "no index.avi", false, "", ""},
    {"tp_ntsc_24000_1001.avi", "ntsc.avi", false, "", ""},
    {"tp_stream_copy.avi", "Café – été 2019 - copie n°2 (ça).avi", false, "", ""},
    // MPEG-4 Part 2 under other fourccs, known by its frames or its set-up bytes.
    {"tp_fmp4.avi", "fmp4.avi", false, "", ""},
    {"tp_m4s2_global.avi", "m4s2.avi", false, "", ""},
    {"tp_web_download.gvi", "download.gvi", false, "", ""},
    // Cut and piped files: every whole chunk, and what happened.
    {"tp_truncated.avi", "cut.avi", false, " ended early (cut short); recovered ", ""},
    {"tp_piped.avi", "piped.avi", false, "Note: File: ", ""},
    // Key flags that disagree with the pictures; an empty last frame.
    {"tp_no_keyflags.avi", "no keys.avi", false, "", ""},
    {"tp_all_keyflags.avi", "all keys.avi", false, "", ""},
    {"tp_empty_last_frame.avi", "empty last.avi", false, "", ""},
    // AC-3 longer than the video: it ends with the frame that reaches past it.
    {"tp_ac3_long.avi", "ac3 long.avi", true, "", ""},
    // Titles the file tests fail, written with a warning that says so.
    {"tp_pcm.avi", "pcm.avi", true, "PCM audio is written as it is", kAudioTest},
    {"tp_audio_only.avi", "audio only.avi", false, "The title has no video stream", kNoVideoTest},
};

TEST(ThirdPartyInputs, RemuxKeepsEveryChunkAndPassesTheChecks)
{
    ASSERT_TRUE(toolInstalled("ffmpeg")) << "ffmpeg is missing (scripts/install-deps.sh installs it)";
    for (const Case& c : kCorpus) {
        SCOPED_TRACE(c.inputName);
        ScratchDir dir;
        const std::string in = dir.file(c.inputName);
        std::filesystem::copy_file(thirdParty(c.fixture), in);
        const std::string out = dir.file(std::string("out ") + c.inputName + ".avi");
        const ProcessResult r = runKovaMux({"-r", in, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string message = c.message;
        if (message.empty() || message.rfind("Note", 0) == 0) {
            EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
        }
        if (!message.empty()) {
            EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        }
        if (*c.failsTest) {
            EXPECT_NE(r.output.find(std::string("\"") + c.failsTest + "\""), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("--transcode"), std::string::npos) << r.output;
        }

        // The video chunks byte for byte (the whole ones of a cut file), with
        // the key flags of their pictures.
        const AviContent source = readContent(in);
        const AviContent title = readContent(out);
        EXPECT_EQ(title.video, source.video);
        EXPECT_EQ(title.videoSetup, source.videoSetup);
        ASSERT_EQ(title.videoKeys.size(), title.video.size());
        for (std::size_t i = 0; i < title.video.size(); ++i)
            EXPECT_EQ(title.videoKeys[i], intraPicture(title.video[i])) << "frame " << i;
        if (!title.video.empty()) {
            EXPECT_TRUE(title.videoKeys.front());
        }
        if (message.find("recovered") != std::string::npos) {
            EXPECT_NE(r.output.find(message + std::to_string(source.video.size()) + " video frames"), std::string::npos)
                << r.output;
        }

        // Written in the plain form the file tests accept (PCM stays PCM).
        EXPECT_TRUE(title.audioTag == 0x55 || title.audioTag == 0x2000 || title.audioTag == 0x1) << title.audioTag;
        if (title.audioTag == 0x2000) {
            EXPECT_EQ(title.audioExtraSize, 0);
        }
        if (c.audioCutOrPadded) {
            // The source's bytes, cut at the video's end (compressed audio
            // with a whole frame) or padded up to it.
            const std::size_t common = std::min(title.audio.size(), source.audio.size());
            const auto same = std::mismatch(
                title.audio.begin(), title.audio.begin() + static_cast<std::ptrdiff_t>(common), source.audio.begin());
            EXPECT_TRUE(std::all_of(same.first, title.audio.end(), [](std::uint8_t b) { return b == 0; }));
            EXPECT_GT(static_cast<std::size_t>(same.first - title.audio.begin()), common * 9 / 10);
        } else {
            EXPECT_EQ(title.audio, source.audio);
        }

        std::string report;
        std::set<std::string> failing = failingFileTests(KMFCHECK_BIN, out, report);
        failing.erase("Check strn format");
        std::set<std::string> expected;
        if (*c.failsTest) expected.insert(c.failsTest);
        EXPECT_EQ(failing, expected) << report;

        // Decoded to the very end, audio included, without an error.
        if (!title.video.empty()) {
            EXPECT_EQ(decodeErrors(out, "0:v"), std::vector<std::string>{});
        }
        EXPECT_EQ(decodeErrors(out, "0:a"), std::vector<std::string>{});
    }
}

// Refused inputs: the exit code, no output, and the line after the error
// line that says what was found, what a title holds and what to do.
TEST(ThirdPartyInputs, RefusalsSayWhyAndWhatToDo)
{
    ScratchDir dir;
    const std::string text = dir.file("notes.avi");
    writeWholeFile(text, Bytes{'H', 'e', 'l', 'l', 'o', '\n'});
    const std::string empty = dir.file("empty.avi");
    writeWholeFile(empty, Bytes{});
    const Bytes plain = readWholeFile(thirdParty("tp_plain.avi"));
    const std::string cutEarly = dir.file("cut early.avi");
    writeWholeFile(cutEarly, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2)));

    // H.264 under an MPEG-4 Part 2 fourcc: refused by its frames.
    Bytes h264 = readWholeFile(thirdParty("tp_h264.avi"));
    replaceFourCC(h264, "H264", "FMP4");
    const std::string misnamed = dir.file("misnamed.avi");
    writeWholeFile(misnamed, h264);

    const std::string holds = "a title holds MPEG-4 Part 2 video with MP3, MP2 or AC-3 audio";
    struct Refusal {
        std::string option;
        std::string path;
        int exitCode;
        std::string cause; // the start of the line after the error line
        bool convert;      // the line gives the conversion command and option
    };
    const Refusal refusals[] = {
        {"-r", thirdParty("tp_h264.avi"), 9, "Cause: the video (stream 0) has compression \"H264\" (H.264); " + holds,
         true},
        {"-v", thirdParty("tp_h264.avi"), 9, "Cause: the video (stream 0) has compression \"H264\" (H.264); " + holds,
         true},
        {"-r", misnamed, 9,
         "Cause: the video (stream 0) has compression \"FMP4\", named as MPEG-4 Part 2, but its frames hold no MPEG-4 "
         "Part 2 pictures; " +
             holds,
         true},
        {"-r", thirdParty("tp_mjpeg.avi"), 9,
         "Cause: the video (stream 0) has compression \"MJPG\" (Motion JPEG); " + holds, true},
        {"-r", thirdParty("tp_msmpeg4v3.avi"), 9,
         "Cause: the video (stream 0) has compression \"MP43\" (Microsoft MPEG-4 v3); " + holds, true},
        {"-r", thirdParty("tp_wma.avi"), 9, "Cause: the audio (stream 1) has format tag 0x0161 (WMA); " + holds, true},
        {"-a", thirdParty("tp_wma.avi"), 9, "Cause: the audio (stream 1) has format tag 0x0161 (WMA); " + holds, true},
        {"-r", thirdParty("tp_h264_aac.mp4"), 5,
         "Cause: it is an MP4 file (its first bytes hold \"ftyp\"), not an AVI file; " + holds, true},
        {"-r", thirdParty("tp_h264_aac.mkv"), 5, "Cause: it is a Matroska file (MKV), not an AVI file; " + holds, true},
        {"-r", text, 5, "Cause: it is a text file, not an AVI file.", false},
        {"-r", empty, 5, "Cause: the file is empty.", false},
        {"-r", cutEarly, 5,
         "Cause: the file is an AVI file cut short before its first frame (it holds " +
             std::to_string(plain.size() / 2) + " of the " + std::to_string(plain.size()) +
             " bytes it claims), so nothing can be read from it.",
         false},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.option + " " + c.path);
        const std::string out = dir.file("out.avi");
        const ProcessResult r = runKovaMux({c.option, c.path, "-o", out});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_FALSE(std::filesystem::exists(out));
        const std::string code = c.exitCode == 9 ? "KOVAMUX_INVALIDFORMAT" : "KOVAMUX_OPEN_FAILURE";
        const std::size_t line = r.output.find("\nERROR: " + code + "File: " + c.path + " \n\n" + c.cause);
        ASSERT_NE(line, std::string::npos) << r.output;
        const std::string cause = r.output.substr(line, r.output.find('\n', r.output.find("Cause: ", line)) - line);
        // Refused video is re-encoded to MPEG-4 Part 2 with the XVID tag;
        // for refused audio the video is kept.
        const std::string video = c.cause.rfind("Cause: the audio", 0) == 0 ? "-c:v copy" : "-c:v mpeg4 -vtag XVID";
        const bool converts = cause.find("ffmpeg -i \"" + c.path + "\" " + video + " ") != std::string::npos &&
                              cause.find("-c:a libmp3lame") != std::string::npos &&
                              cause.find("--transcode") != std::string::npos;
        EXPECT_EQ(converts, c.convert) << cause;
    }
}

// MPEG-4 Part 2 under ffmpeg's own fourcc gives the title of the same stream
// tagged XVID, and so does the web download that wraps it.
TEST(ThirdPartyInputs, Fmp4GivesTheXvidTitle)
{
    ScratchDir dir;
    Bytes tagged = readWholeFile(thirdParty("tp_fmp4.avi"));
    ASSERT_EQ(replaceFourCC(tagged, "FMP4", "XVID"), 2); // strh handler, strf compression
    writeWholeFile(dir.file("xvid.avi"), tagged);
    auto remux = [&](const std::string& in) {
        const std::string out = dir.file("out" + std::to_string(std::hash<std::string>{}(in)) + ".avi");
        EXPECT_EQ(runKovaMux({"-r", in, "-o", out}).exitCode, 0) << in;
        return readWholeFile(out);
    };
    const Bytes xvid = remux(dir.file("xvid.avi"));
    ASSERT_FALSE(xvid.empty());
    EXPECT_EQ(remux(thirdParty("tp_fmp4.avi")), xvid);
    EXPECT_EQ(remux(thirdParty("tp_web_download.gvi")), xvid);
}

// The rec lists and the missing index change nothing: the same chunks in
// the same order, with the same key frames, give the same title.
TEST(ThirdPartyInputs, RecListsAndMissingIndexGiveThePlainTitle)
{
    ScratchDir dir;
    auto remux = [&](const char* name) {
        const std::string out = dir.file(std::string(name) + ".out.avi");
        EXPECT_EQ(runKovaMux({"-r", thirdParty(name), "-o", out}).exitCode, 0) << name;
        return readWholeFile(out);
    };
    const Bytes plain = remux("tp_plain.avi");
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(remux("tp_rec_lists.avi"), plain);
    EXPECT_EQ(remux("tp_no_idx1.avi"), plain);
}

// Inputs that remuxed before the third-party inputs were accepted give the
// same bytes as then: FNV-1a digests of their titles, taken before.
TEST(ThirdPartyInputs, EarlierInputsGiveTheSameBytes)
{
    struct Digest {
        const char* fixture;
        std::size_t size;
        std::uint64_t fnv1a;
    };
    const Digest digests[] = {
        {"av_xvid_mp3.avi", 445038, 0xd4c54c60f1b47ffbull},
        {"av_xvid_mp2.avi", 281962, 0x7dc22dbfdec9053cull},
        // Both AC-3 titles taken again once short AC-3 was padded with silent frames.
        {"av_xvid_mp3_ac3.avi", 507556, 0x589855d568112e5aull},
        // Taken again once byte-stream audio ended with a whole frame.
        {"av_xvid_mp3_ac3_bytestream.avi", 505234, 0xc60b043b6c64cc7dull},
        {"av_xvid_mp3_zerochunk.avi", 259458, 0xa7590b7a3fa40320ull},
        {"av_xvid_ntsc_mp3.avi", 103826, 0xb4c45280c9f58dbeull},
        {"av_xvid_pcm.avi", 962554, 0xca303edb1225215eull},
        {"clip.gvi", 234356, 0x44fb6f39f8e33f5eull},
    };
    for (const Digest& d : digests) {
        SCOPED_TRACE(d.fixture);
        ScratchDir dir;
        const std::string out = dir.file("out.avi");
        ASSERT_EQ(runKovaMux({"-r", mediaFixture(d.fixture), "-o", out}).exitCode, 0);
        const Bytes b = readWholeFile(out);
        EXPECT_EQ(b.size(), d.size);
        EXPECT_EQ(fnv1a64(b), d.fnv1a);
    }
}

// Chunk ids of a file's movi list replaced, as if its chunks were not where
// its index says: from the first `from` chunk on, every chunk becomes JUNK.
Bytes hideChunks(Bytes d, std::size_t from)
{
    std::size_t p = 0;
    for (std::size_t i = 0; i + 4 <= d.size(); ++i)
        if (std::equal(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                       "movi")) {
            p = i + 4;
            break;
        }
    for (std::size_t k = 0; p + 8 <= d.size(); ++k) {
        const std::uint32_t n = getLE32(&d[p + 4]);
        if (std::equal(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p) + 4,
                       "idx1"))
            break;
        if (k >= from) std::copy_n("JUNK", 4, d.begin() + static_cast<std::ptrdiff_t>(p));
        p += 8 + n + (n & 1);
    }
    return d;
}

// Inputs whose tracks deliver nothing give no title; inputs that deliver
// less than their index lists are named in a warning.
TEST(ThirdPartyInputs, MissingChunksAreReported)
{
    ScratchDir dir;
    const Bytes plain = readWholeFile(thirdParty("tp_plain.avi"));
    const AviContent whole = readContent(thirdParty("tp_plain.avi"));

    const std::string empty = dir.file("no chunks.avi");
    writeWholeFile(empty, hideChunks(plain, 0));
    const std::string out = dir.file("out.avi");
    // The whole file, or its audio track alone (a title without video).
    for (const char* option : {"-r", "-a"}) {
        SCOPED_TRACE(option);
        const bool remux = std::string(option) == "-r";
        const ProcessResult r = runKovaMux({option, empty, "-o", out});
        EXPECT_EQ(r.exitCode, 6) << r.output; // KOVAMUX_READ_FAILURE
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(r.output.find("Creating Index"), std::string::npos);
        EXPECT_NE(r.output.find(std::string(remux ? "No video" : "No media") + " chunk could be read from " + empty),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("WARNING: KOVAMUX_WARNINGFile: " + empty +
                                (remux ? " TrackId 0: the index lists " + std::to_string(whole.video.size())
                                       : " TrackId 1: the index lists " + std::to_string(whole.audioChunks)) +
                                " chunks of this track, only 0 were found"),
                  std::string::npos)
            << r.output;
    }

    // The last chunks gone: a title of what is there, with a warning per track.
    const std::string part = dir.file("part.avi");
    writeWholeFile(part, hideChunks(plain, 20));
    const ProcessResult r = runKovaMux({"-r", part, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const AviContent kept = readContent(out);
    EXPECT_GT(kept.video.size(), 0u);
    EXPECT_LT(kept.video.size(), whole.video.size());
    EXPECT_NE(r.output.find("File: " + part + " TrackId 0: the index lists " + std::to_string(whole.video.size()) +
                            " chunks of this track, only " + std::to_string(kept.video.size()) + " were found"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("File: " + part + " TrackId 1: the index lists"), std::string::npos) << r.output;
}

} // namespace
