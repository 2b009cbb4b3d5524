// The bytes of remux outputs, pinned by their SHA-256 digests (as sha256sum
// prints them). Any change to the chunk order, the chunk sizes, the header
// block rewritten in place or the index shows here. The digests were taken
// from outputs written one chunk at a time, before output was buffered; those
// with byte-stream MP3 were taken again once such audio ended with a whole
// frame (before, its last frame was cut short at the video's end).
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kova::test::fixture;
using kova::test::mediaFixture;
using kova::test::ScratchDir;

TEST(RemuxOutput, BytesMatchTheRecordedDigests)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* sha256;
    };
    const std::vector<Case> cases = {
        {"frame-based MP3", {"-r", mediaFixture("av_xvid_mp3.avi")},
         "4dc4e15607455d692334dfab5f8ebff5e9b91258b661be035d72268c51e7b59d"},
        {"byte-stream MP3 re-cut into periods", {"-r", mediaFixture("av_xvid_mp3_bytestream.avi")},
         "d350201f8e6a48225e335597082708aa8b9120619f0340673bf58a42290197e9"},
        {"MP3 and AC-3 tracks", {"-r", mediaFixture("av_xvid_mp3_ac3.avi")},
         "629e67ecc0d573695d90804be99d6134c0d3e4bfd2079aeb8f68f27f59840f06"},
        {"PCM audio", {"-r", mediaFixture("av_xvid_pcm.avi")},
         "4b813d695795f92bcfb2a40213204e7ee4e4787e80de550e2794477a17cc698f"},
        {"MP3 file beside the video",
         {"-v", mediaFixture("av_xvid_mp3.avi"), "-a", mediaFixture("mp3_cbr128_44k_stereo.mp3")},
         "3cee0c4837e7b69844dbf4c38e8bd5ff88fe104224b68f920059cc76d1faca9e"},
        {"audio offset of 200 ms",
         {"-v", mediaFixture("av_xvid_mp3.avi"), "-a", "o200", mediaFixture("av_xvid_mp3_bytestream.avi")},
         "f970e681f78f23865deda4ca04f680b0c6f2a15ca188cba5d40119c6164bea1c"},
        {"VobSub subtitles", {"-v", mediaFixture("av_xvid_mp3.avi"), "-s", fixture("subtitles/vobsub.idx")},
         "bf335342cc34ca69e80b6c6e7a162214807a8e005fc50f212933d32b9400762a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> args = c.args;
        args.push_back("-o");
        args.push_back(dir.file("out.avi"));
        const auto run = kova::test::runKovaMux(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(kova::test::sha256Hex(kova::test::readWholeFile(dir.file("out.avi"))), c.sha256);
    }
}
