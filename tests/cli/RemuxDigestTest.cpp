// The bytes of remux outputs, pinned by their SHA-256 digests (as sha256sum
// prints them). Any change to the chunk order, the chunk sizes, the header
// block rewritten in place or the index shows here. The digests were taken
// from outputs written one chunk at a time, before output was buffered; those
// with byte-stream MP3 longer than the video were taken again once such
// audio ended with a whole frame (before, its last frame was cut short at
// the video's end, which a decoder reports as an error).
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
        {"frame-based MP3",
         {"-r", mediaFixture("av_xvid_mp3.avi")},
         "4dc4e15607455d692334dfab5f8ebff5e9b91258b661be035d72268c51e7b59d"},
        {"byte-stream MP3 re-cut into periods",
         {"-r", mediaFixture("av_xvid_mp3_bytestream.avi")},
         "54c043ec5b182b412196cd27e39921160f3e64af7ee2084bdb64c53e7d0b716c"},
        // Taken again once short AC-3 was padded with silent frames.
        {"MP3 and AC-3 tracks",
         {"-r", mediaFixture("av_xvid_mp3_ac3.avi")},
         "f31f4edee605afe5a903421991fe8534e4020d9082250f476f4b8951fc7f60f2"},
        {"PCM audio",
         {"-r", mediaFixture("av_xvid_pcm.avi")},
         "4b813d695795f92bcfb2a40213204e7ee4e4787e80de550e2794477a17cc698f"},
        {"MP3 file beside the video",
         {"-v", mediaFixture("av_xvid_mp3.avi"), "-a", mediaFixture("mp3_cbr128_44k_stereo.mp3")},
         "d872c77d9aa2aa7ce8513d14705c4f02af51e86337f32ec6f44ffb6c31077b63"},
        {"audio offset of 200 ms",
         {"-v", mediaFixture("av_xvid_mp3.avi"), "-a", "o200", mediaFixture("av_xvid_mp3_bytestream.avi")},
         "cc7d59fc26268b0c2c4202a0ba816363fe9817f94cd83ad2f82f10192e8eae3b"},
        {"VobSub subtitles",
         {"-v", mediaFixture("av_xvid_mp3.avi"), "-s", fixture("subtitles/vobsub.idx")},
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
