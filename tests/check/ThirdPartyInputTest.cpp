// AVI files as widely used tools write them (tests/fixtures/thirdparty, made
// by its make.sh): each is remuxed with -r, must keep every video chunk byte
// for byte and its audio as the muxer cuts or pads it, pass the file tests
// (all but the stream-name test, which a plain -r fails for any input) and
// decode without errors.
#include <gtest/gtest.h>

#include "avi/ByteOrder.h"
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
    std::vector<Bytes> video;   // "00dc" chunks
    Bytes audio;                // "01wb" chunks, concatenated
    std::size_t audioChunks = 0;
    Bytes videoSetup;           // video strf bytes after the 40-byte header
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
            const std::string id(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p) + 4);
            const std::uint32_t n = getLE32(&d[p + 4]);
            const std::size_t body = p + 8;
            const std::size_t next = body + n + (n & 1);
            if ((id == "RIFF" || id == "LIST") && n >= 4) {
                self(self, body + 4, std::min<std::size_t>(body + n, d.size()));
            } else if (body + n <= d.size()) {
                if (id == "strh") {
                    const std::string type(d.begin() + static_cast<std::ptrdiff_t>(body), d.begin() + static_cast<std::ptrdiff_t>(body) + 4);
                    inVideoList = type == "vids";
                    inAudioList = type == "auds";
                } else if (id == "strf" && inVideoList && n >= 40) {
                    const std::uint32_t headerSize = std::min<std::uint32_t>(getLE32(&d[body]), n);
                    if (headerSize > 40) c.videoSetup.assign(d.begin() + static_cast<std::ptrdiff_t>(body) + 40, d.begin() + static_cast<std::ptrdiff_t>(body + headerSize));
                    inVideoList = false;
                } else if (id == "strf" && inAudioList && n >= 18) {
                    c.audioTag = getLE16(&d[body]);
                    c.audioExtraSize = getLE16(&d[body + 16]);
                    inAudioList = false;
                } else if (id == "00dc") {
                    c.video.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(body), d.begin() + static_cast<std::ptrdiff_t>(body + n));
                } else if (id == "01wb") {
                    ++c.audioChunks;
                    c.audio.insert(c.audio.end(), d.begin() + static_cast<std::ptrdiff_t>(body), d.begin() + static_cast<std::ptrdiff_t>(body + n));
                }
            }
            p = next;
        }
    };
    walk(walk, 0, d.size());
    return c;
}

// Names of the file tests that report an error on the file, from kmfcheck's
// report ("  [nn/18] name" heads each test, "ERROR" marks its errors).
std::set<std::string> failingFileTests(const std::string& path, std::string& report)
{
    const ProcessResult r = runProgram(KMFCHECK_BIN, {path});
    report = r.output;
    std::set<std::string> failing;
    std::string current;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        if (line.rfind("  [", 0) == 0 && line.find("/18] ") != std::string::npos)
            current = line.substr(line.find("] ") + 2);
        else if (!current.empty() && line.find("ERROR") != std::string::npos)
            failing.insert(current);
        start = end + 1;
    }
    if (r.exitCode != 0 && failing.empty()) failing.insert("(kmfcheck exit " + std::to_string(r.exitCode) + ")");
    return failing;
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

struct Case {
    const char* fixture;
    const char* inputName;   // the name the input is given in the scratch directory
    bool audioCutOrPadded;   // constant-rate audio, cut or padded to the video
};

const Case kCorpus[] = {
    {"tp_plain.avi", "plain.avi", false},
    {"tp_stream_copy.avi", "stream copy.avi", false},
    {"tp_global_header.avi", "global-header.avi", false},
    {"tp_ac3_51_extensible.avi", "ac3_51.avi", true},
    {"tp_rec_lists.avi", "rec.avi", false},
    {"tp_xvid_bframes.avi", "bframes.avi", false},
    {"tp_ac3_bytestream.avi", "ac3 bytes.avi", true},
    {"tp_no_idx1.avi", "no index.avi", false},
    {"tp_ntsc_24000_1001.avi", "ntsc.avi", false},
    {"tp_stream_copy.avi", "Café – été 2019 - copie n°2 (ça).avi", false},
};

TEST(ThirdPartyInputs, RemuxKeepsEveryChunkAndPassesTheChecks)
{
    ASSERT_TRUE(toolInstalled("ffmpeg")) << "ffmpeg is missing (scripts/install-deps.sh installs it)";
    for (const Case& c : kCorpus) {
        SCOPED_TRACE(c.inputName);
        ScratchDir dir;
        const std::string in = dir.file(c.inputName);
        std::filesystem::copy_file(thirdParty(c.fixture), in);
        const std::string out = dir.file(std::string("out ") + c.inputName);
        const ProcessResult r = runKovaMux({"-r", in, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;

        const AviContent source = readContent(in);
        const AviContent title = readContent(out);
        ASSERT_FALSE(source.video.empty());
        EXPECT_EQ(title.video, source.video);
        EXPECT_EQ(title.videoSetup, source.videoSetup);
        // Written in the plain form the file tests accept.
        EXPECT_TRUE(title.audioTag == 0x55 || title.audioTag == 0x2000) << title.audioTag;
        if (title.audioTag == 0x2000) {
            EXPECT_EQ(title.audioExtraSize, 0);
        }
        if (c.audioCutOrPadded) {
            // The source's bytes up to a period cut at the video's end, then
            // zero padding up to it.
            const std::size_t common = std::min(title.audio.size(), source.audio.size());
            const auto same = std::mismatch(title.audio.begin(), title.audio.begin() + static_cast<std::ptrdiff_t>(common),
                                            source.audio.begin());
            EXPECT_TRUE(std::all_of(same.first, title.audio.end(), [](std::uint8_t b) { return b == 0; }));
            EXPECT_GT(static_cast<std::size_t>(same.first - title.audio.begin()), common * 9 / 10);
        } else {
            EXPECT_EQ(title.audio, source.audio);
        }

        std::string report;
        const std::set<std::string> failing = failingFileTests(out, report);
        EXPECT_TRUE(failing.empty() || failing == std::set<std::string>{"Check strn format"}) << report;
        EXPECT_EQ(decodeErrors(out, "0:v"), std::vector<std::string>{});
        // Audio cut at the video's end may end inside a frame, which the
        // decoder reports once; everything before decodes cleanly.
        const std::vector<std::string> audioErrors = decodeErrors(out, "0:a");
        EXPECT_LE(audioErrors.size(), c.audioCutOrPadded ? 1u : 0u) << testing::PrintToString(audioErrors);
    }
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
        {"av_xvid_mp3_ac3.avi", 507748, 0x5f7d752fd8f3233aull},
        // Taken again once byte-stream audio ended with a whole frame.
        {"av_xvid_mp3_ac3_bytestream.avi", 505426, 0xdc8d45e4c9d93392ull},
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
        if (std::equal(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i) + 4, "movi")) {
            p = i + 4;
            break;
        }
    for (std::size_t k = 0; p + 8 <= d.size(); ++k) {
        const std::uint32_t n = getLE32(&d[p + 4]);
        if (std::equal(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p) + 4, "idx1")) break;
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
        EXPECT_EQ(r.exitCode, 6) << r.output;   // KOVAMUX_READ_FAILURE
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
