/*
 * Builds small AVI files in memory, well formed or with one chosen fault, and checks which of the
 * standard file tests object and with what message. TitleOptions describes a file, buildTitle or
 * buildWithMenuVideo turns it into bytes, and checkBytes stores them for checkFile, which parses,
 * runs the tests and copies the messages into an Outcome. An Outcome is addressed by test
 * position, so the order of the standard tests matters throughout. Replaced allocation functions
 * record the largest request while damaged files are read. The last tests put files written by
 * kovamux and AviWriter through checkFile and compare the exit code of kmfcheck.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "avi/AviWriter.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/mux/MuxTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace kova;
using kova::test::RiffBuilder;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The largest single allocation while counting is on: checks that nothing is
// sized by a field read from a damaged file.
namespace {
// Both atomics have constant initial values, so they are ready before any dynamic initialisation.
// operator new needs that, since static initialisers may call it before main.
std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gLargest{0};
} // namespace

// The replacements stand at global scope, outside the unnamed namespace, because only global
// functions with these signatures take the place of the library's. They then serve the whole test
// program.
void* operator new(std::size_t n)
{
    if (gCounting && n > gLargest) gLargest = n;
    // malloc(0) may return null, which would be read here as running out of memory, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Array requests pass through the single-object form and so are counted too.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // The size is noted before malloc is tried, so a huge request that fails quietly still shows
    // in gLargest.
    if (gCounting && n > gLargest) gLargest = n;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
// Each form of delete ends in std::free, because the forms of new above take their memory from
// std::malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// A title: stream 0 video, 1 and 2 audio, 3 subtitle; frames video frames,
// one chunk of each audio stream and one subtitle packet.
struct TitleOptions {
    int frames = 3;
    int audioStreams = 2;
    bool subtitle = true;
    // Goes into the first field of wave(). 0x55 is MP3, 0x2000 is AC-3 and 1 is PCM; the audio
    // code test accepts the first two and refuses PCM.
    std::uint16_t formatTag = 0x55;
    const char* audioName = "Audio - en-US;02"; // nullptr: no strn
    // nullptr leaves out the strn here as well. The default has 19 characters, so strnText brings
    // it to 20.
    const char* subtitleName = "Subtitle - en-US;01";
    // The audio rate test compares two quotients: 1225 / 32 and 44100 / 1152 are both 38.28125.
    std::uint32_t audioRate = 1225, audioScale = 32; // 44100 / 1152
    // 0xFFFFFFFF marks a value as not set, here and in the next two fields; writeSegmentBody then
    // fills in the count that matches the streams and frames it writes.
    std::uint32_t avihFrames = 0xFFFFFFFF;           // default: frames
    std::uint32_t avihStreams = 0xFFFFFFFF;          // default: number of streams
    std::uint32_t videoLength = 0xFFFFFFFF;          // default: frames
    // Changes the idx1 entry only. The chunk stays where it is, so index and movi disagree.
    std::uint32_t indexOffsetDelta = 0;              // added to the second entry's offset
    std::string junk;                                // bytes of a JUNK chunk before movi
    // Four bytes are copied from this and the next string, so neither may be shorter than four
    // characters.
    const char* videoHandler = "kova";
    const char* videoCompression = "KV50";
};

// Fills a 56-byte stream header: scale at 20, rate at 24, length at 32. The remaining fields stay
// zero.
std::vector<std::uint8_t> strh(const char* type, const char* handler, std::uint32_t scale, std::uint32_t rate,
                               std::uint32_t length)
{
    std::vector<std::uint8_t> h(56, 0);
    std::memcpy(h.data(), type, 4);
    // memcpy takes four bytes whatever they are, so the all-zero handler of the audio streams is
    // copied like a normal code.
    std::memcpy(h.data() + 4, handler, 4);
    putLE32(h.data() + 20, scale);
    putLE32(h.data() + 24, rate);
    putLE32(h.data() + 32, length);
    return h;
}

std::vector<std::uint8_t> bitmap(const char* compression)
{
    std::vector<std::uint8_t> b(40, 0);
    // The header states its own size, 40, which equals the size of the chunk it is stored in.
    putLE32(b.data(), 40);
    std::memcpy(b.data() + 16, compression, 4);
    return b;
}

std::vector<std::uint8_t> wave(std::uint16_t tag)
{
    std::vector<std::uint8_t> w(30, 0);
    putLE16(w.data(), tag);
    putLE16(w.data() + 2, 2);
    putLE32(w.data() + 4, 44100);
    putLE32(w.data() + 8, 16000);
    putLE16(w.data() + 12, 1152);
    // The extra size must fit the record: 18 bytes of fixed fields and 12 extra bytes make the 30
    // allocated above. The extra bytes stay zero.
    putLE16(w.data() + 16, 12);
    return w;
}

// A stream name as our writer stores it: the size rounded up to even.
std::string strnText(const char* name)
{
    std::string t(name);
    // This zero is part of the data and counted in the chunk size, unlike the pad byte that
    // RiffBuilder::chunk adds after odd data.
    if (t.size() & 1u) t.push_back('\0');
    return t;
}

// Writes the streams, movi and idx1 of one segment after its form type.
void writeSegmentBody(RiffBuilder& b, const TitleOptions& o)
{
    // With the defaults 1 + 2 + 1 = 4, the stream count stored in avih unless avihStreams
    // overrides it.
    const int streams = 1 + o.audioStreams + (o.subtitle ? 1 : 0);
    // begin() returns the position of the size field, and end() can fill it in only after the
    // contents have been appended.
    const auto hdrl = b.begin("LIST", "hdrl");
    std::vector<std::uint8_t> avih(56, 0);
    putLE32(avih.data(), 40000);
    putLE32(avih.data() + 16, o.avihFrames == 0xFFFFFFFF ? static_cast<std::uint32_t>(o.frames) : o.avihFrames);
    putLE32(avih.data() + 24, o.avihStreams == 0xFFFFFFFF ? static_cast<std::uint32_t>(streams) : o.avihStreams);
    b.chunk("avih", avih);
    auto list = b.begin("LIST", "strl");
    b.chunk("strh", strh("vids", o.videoHandler, 1, 25,
                         o.videoLength == 0xFFFFFFFF ? static_cast<std::uint32_t>(o.frames) : o.videoLength));
    b.chunk("strf", bitmap(o.videoCompression));
    b.chunk("strn", std::string("Video "));
    b.end(list);
    for (int a = 0; a < o.audioStreams; ++a) {
        list = b.begin("LIST", "strl");
        b.chunk("strh", strh("auds", "\0\0\0\0", o.audioScale, o.audioRate, 1));
        b.chunk("strf", wave(o.formatTag));
        if (o.audioName) b.chunk("strn", strnText(o.audioName));
        b.end(list);
    }
    if (o.subtitle) {
        list = b.begin("LIST", "strl");
        // The subtitle stream has the same type and handler as the video stream; only the
        // compression KVSB in its strf tells them apart.
        b.chunk("strh", strh("vids", "kova", 1, 25, 1));
        b.chunk("strf", bitmap("KVSB"));
        if (o.subtitleName) b.chunk("strn", strnText(o.subtitleName));
        b.end(list);
    }
    b.end(hdrl);
    if (!o.junk.empty()) b.chunk("JUNK", o.junk);

    struct Entry {
        std::string id;
        std::uint32_t offset, size;
    };
    std::vector<Entry> entries;
    const auto movi = b.begin("LIST", "movi");
    // Index offsets count from the "movi" type, which lies 4 bytes after the size field, so the
    // first chunk has offset 4.
    const std::size_t moviType = movi + 4;
    // The entry is made before the chunk is appended, while the end of the bytes is still where
    // the chunk id will go. An 11-byte frame takes 8 + 11 + 1 = 20 bytes, so the next offset is
    // 24, yet its entry keeps the unpadded size 11.
    auto add = [&](const std::string& id, std::size_t size) {
        entries.push_back(
            {id, static_cast<std::uint32_t>(b.bytes.size() - moviType), static_cast<std::uint32_t>(size)});
        b.chunk(id.c_str(), std::vector<std::uint8_t>(size, 0x11));
    };
    for (int f = 0; f < o.frames; ++f) {
        add("00dc", 11);
        // The other streams get their single chunk after the first frame. By default that gives
        // 00dc, 01wb, 02wb, 03sb, 00dc, 00dc: six entries, a number the damaged-file table relies
        // on.
        if (f == 0) {
            for (int a = 0; a < o.audioStreams; ++a) add("0" + std::to_string(1 + a) + "wb", 20);
            if (o.subtitle) add("0" + std::to_string(1 + o.audioStreams) + "sb", 6);
        }
    }
    b.end(movi);
    // The index follows the closed movi list and ends the segment, so tests can reach its entries
    // by counting back from the end of a title.
    b.id("idx1");
    b.u32(static_cast<std::uint32_t>(entries.size() * 16));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        b.id(entries[i].id.c_str());
        b.u32(0x10);
        // With the default tracks the second entry is 01wb at 24; a delta of 2 makes it 26, inside
        // the chunk id. The first entry stays right, so the base of the offsets is not in doubt.
        b.u32(entries[i].offset + (i == 1 ? o.indexOffsetDelta : 0));
        b.u32(entries[i].size);
    }
}

std::vector<std::uint8_t> buildTitle(const TitleOptions& o = {})
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    writeSegmentBody(b, o);
    b.end(riff);
    return b.bytes;
}

// A title followed by a menu part holding one menu video.
std::vector<std::uint8_t> buildWithMenuVideo(const TitleOptions& menuVideo)
{
    RiffBuilder b;
    // The menu part is appended as a second top-level RIFF. Positions from begin() count from the
    // start of the whole vector, so end() works unchanged behind the title.
    b.bytes = buildTitle();
    const auto menu = b.begin("RIFF", "MENU");
    const auto kmnu = b.begin("LIST", "KMNU");
    // Seven bytes are odd, so a pad byte follows and the MRIF starts at an even position.
    b.chunk("MENU", std::vector<std::uint8_t>(7, 1));
    const auto mrif = b.begin("MRIF", "AVI ");
    // begin("MRIF", "AVI ") has written the form type, so the body is the same as that of a title.
    writeSegmentBody(b, menuVideo);
    b.end(mrif);
    b.end(kmnu);
    b.end(menu);
    return b.bytes;
}

// Holds copies of the messages, so it can be used after the parser and the test list are gone.
struct Outcome {
    int parse = 0;
    std::vector<std::string> parseErrors;
    int run = 0;
    std::vector<std::vector<ParseMessage>> results; // per test
    // The verdict is the last message of a test's list. A position without results counts as not
    // passed; an existing list must not be empty, which holds because each starts with a progress
    // line.
    bool passed(std::size_t test) const
    {
        return test < results.size() && results[test].back().status == kStatusPassed &&
               results[test].back().text == "Test Passed";
    }
    bool hasCode(std::size_t test, int code) const
    {
        if (test >= results.size()) return false;
        for (const auto& m : results[test])
            if (m.value == code) return true;
        return false;
    }
    // Returns the first message with the code. The pointer goes into results, so it is valid only
    // while this Outcome exists and is not assigned anew.
    const ParseMessage* find(std::size_t test, int code) const
    {
        if (test >= results.size()) return nullptr;
        for (const auto& m : results[test])
            if (m.value == code) return &m;
        return nullptr;
    }
    // Counts tests, not messages: a test with three errors adds one, and warnings add nothing.
    int failing() const
    {
        int n = 0;
        for (const auto& r : results) {
            bool error = false;
            for (const auto& m : r) error = error || m.status == kStatusError;
            n += error;
        }
        return n;
    }
};

Outcome checkFile(const std::string& path)
{
    Outcome out;
    auto file = MediaFileParser::create(path);
    if (!file) {
        // Tells a parser that could not be created from a failed parse. results stays empty, so
        // callers expecting 18 lists fail at once.
        out.parse = -99;
        return out;
    }
    out.parse = file->parse();
    // These messages are copied before the tests run, which keeps what the parser itself reported
    // apart from the tests' findings.
    for (const ParseMessage* m : file->allMessages())
        if (m->status == kStatusError) out.parseErrors.push_back(m->text);
    FileTestList list;
    addStandardFileTests(list);
    out.run = list.run(
        *file,
        [&](std::vector<ParseMessage>& r, int phase, void*) {
            // The callback comes before a test with phase 0, when the list holds just the progress
            // line, and after it with phase 1, when the verdict is there. Answering 0 lets the run
            // go on.
            if (phase == 1) out.results.push_back(r);
            return 0;
        },
        nullptr);
    return out;
}

Outcome checkBytes(const std::vector<std::uint8_t>& bytes)
{
    test::ScratchDir dir;
    test::writeWholeFile(dir.file("t.avi"), bytes);
    return checkFile(dir.file("t.avi"));
}

// Text for failed assertions: errors and warnings only, since progress and pass lines would bury
// the cause.
std::string describe(const Outcome& o)
{
    std::string s;
    for (const auto& e : o.parseErrors) s += "Parser: " + e + "\n";
    for (const auto& r : o.results)
        for (const auto& m : r)
            if (m.status == kStatusError || m.status == kStatusWarning) s += m.source + ": " + m.text + "\n";
    return s;
}

} // namespace

TEST(FileTests, TheEighteenTestsInOrderWithTheirNames)
{
    // The positions in this list are the test numbers used below, counted from 0: 5 is the strn
    // format and 15 the index values. Reordering the tests means changing those numbers too.
    const auto tests = makeStandardFileTests();
    const std::vector<std::string> names = {"Check exactly 1 video track.",
                                            "Check less than 8 audio tracks",
                                            "Check less than 8 subtitle tracks",
                                            "Check strf count = strl count",
                                            "Check strl count = # tracks in index",
                                            "Check strn format",
                                            "Check movi chunks == # index chunks",
                                            "Check video fourcc codes",
                                            "Check subtitle fourcc codes",
                                            "Check audio fourcc codes",
                                            "Check audio extra header data",
                                            "Check number of stream headers",
                                            "Checks the dwLength parameter for video",
                                            "Checks the dwLength parameter for audio",
                                            "Checks values in strl versus waveformatex",
                                            "Check that the index values exist.",
                                            "Check Junk Chunks.",
                                            "Check Main Header Frame Count = Index count"};
    // Must stop the test on a difference, because the loop indexes both lists with one counter.
    ASSERT_EQ(tests.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(tests[i]->name(), names[i]);
}

TEST(FileTests, AWellFormedTitlePassesEveryTest)
{
    const Outcome o = checkBytes(buildTitle());
    ASSERT_EQ(o.parse, 0) << describe(o);
    ASSERT_EQ(o.results.size(), 18u);
    for (std::size_t i = 0; i < 18; ++i) EXPECT_TRUE(o.passed(i)) << "test " << i + 1 << "\n" << describe(o);
    // Each test's list starts with its progress line.
    EXPECT_EQ(o.results[0].front().text, "Test executing");
    EXPECT_EQ(o.results[0].front().status, kStatusInformation);
}

TEST(FileTests, MenuVideosAllowOneAudioAndOneSubtitleTrack)
{
    TitleOptions one;
    // The title in front of the menu still has two audio tracks and passes, so the limit of one is
    // applied to each segment by its kind.
    one.audioStreams = 1;
    Outcome o = checkBytes(buildWithMenuVideo(one));
    ASSERT_EQ(o.parse, 0);
    EXPECT_TRUE(o.passed(1)) << describe(o);
    EXPECT_TRUE(o.passed(2)) << describe(o);
    EXPECT_EQ(o.failing(), 0) << describe(o);

    // The default two audio tracks are one too many for a menu video; the code is 20002, where a
    // title over its limit gives 20001.
    TitleOptions two;
    o = checkBytes(buildWithMenuVideo(two));
    const ParseMessage* m = o.find(1, 20002);
    ASSERT_NE(m, nullptr) << describe(o);
    EXPECT_EQ(m->status, kStatusError);
    EXPECT_EQ(m->source, "Check less than 8 audio tracks");
    // rfind with position 0 asks whether the text starts with the phrase. The offset behind it
    // depends on the layout and is not compared.
    EXPECT_EQ(m->text.rfind("Has 2 audio tracks, max is 1 for menus. Riff Offset(0x", 0), 0u) << m->text;
}

// One change to the good title and the test it must fail.
struct Mutation {
    const char* what;
    TitleOptions options;
    std::size_t test; // 0-based
    int code;         // the result's code
    const char* text; // exact text, or nullptr to check the code only
};

TEST(FileTests, EachFaultFailsItsTestWithItsText)
{
    std::vector<Mutation> cases;
    // change is auto because each lambda has a type of its own. It receives fresh defaults every
    // time, so faults do not add up from case to case.
    auto add = [&](const char* what, auto change, std::size_t test, int code, const char* text) {
        TitleOptions o;
        change(o);
        cases.push_back({what, o, test, code, text});
    };
    add(
        "nine audio tracks", [](TitleOptions& o) { o.audioStreams = 9; }, 1, 20001,
        "Has 9 audio tracks, max is 8 for titles. Riff Offset(0x8)");
    add(
        "PCM audio", [](TitleOptions& o) { o.formatTag = 1; }, 9, 30004,
        "Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0x1");
    // Without any strn chunk the code is 25017. The names below exist but break one rule each and
    // have codes of their own.
    add(
        "no audio name", [](TitleOptions& o) { o.audioName = nullptr; }, 5, 25017, nullptr);
    add(
        "audio name without type", [](TitleOptions& o) { o.audioName = "en-US;02"; }, 5, 25010, nullptr);
    add(
        "unknown country", [](TitleOptions& o) { o.audioName = "Audio - en-UK;02"; }, 5, 25007, nullptr);
    add(
        "bad audio role", [](TitleOptions& o) { o.audioName = "Audio - en-US;99"; }, 5, 25018, nullptr);
    add(
        "role not digits", [](TitleOptions& o) { o.audioName = "Audio - en-US;x"; }, 5, 25005, nullptr);
    add(
        "no subtitle name", [](TitleOptions& o) { o.subtitleName = nullptr; }, 5, 25017, nullptr);
    add(
        "wrong handler", [](TitleOptions& o) { o.videoHandler = "MJPG"; }, 7, 28004, nullptr);
    // Only the compression differs from the good title, and that alone changes the number of video
    // streams found.
    add(
        "wrong compression", [](TitleOptions& o) { o.videoCompression = "MP42"; }, 0, 19001,
        "There is not extactly 1 video stream. Riff Offset(0x8)");
    // 1000 / 32 is 31.25, while 44100 / 1152 is 38.28125.
    add(
        "audio rate", [](TitleOptions& o) { o.audioRate = 1000; }, 14, 35004,
        "Audio's rate(1000)/scale(32) != nSamplesPerSec(44100)/nBlockAlign(1152). Riff Offset(0x8)");
    add(
        "stream count", [](TitleOptions& o) { o.avihStreams = 7; }, 11, 32001,
        "nTotalStreams(7) != nStreamHeaders(4). Riff Offset(0x8)");
    add(
        "video length", [](TitleOptions& o) { o.videoLength = 5; }, 12, 33003,
        "Video's dwLength parameter is incorrect.");
    add(
        "frame count", [](TitleOptions& o) { o.avihFrames = 9; }, 17, 40004,
        "Avi Main header value is 9 should be 3. Riff Offset(0x8)");
    add(
        "index offset", [](TitleOptions& o) { o.indexOffsetDelta = 2; }, 15, 38004, nullptr);

    // Only the named test is examined, as one fault may fail others too.
    for (const Mutation& c : cases) {
        const Outcome o = checkBytes(buildTitle(c.options));
        ASSERT_EQ(o.results.size(), 18u) << c.what;
        const ParseMessage* m = o.find(c.test, c.code);
        ASSERT_NE(m, nullptr) << c.what << "\n" << describe(o);
        EXPECT_EQ(m->status, kStatusError) << c.what;
        if (c.text) {
            EXPECT_EQ(m->text, c.text) << c.what;
        }
    }
}

TEST(FileTests, KvsbSubtitleIsNotASecondVideoAndVbrMp3RatePasses)
{
    const Outcome o = checkBytes(buildTitle());
    EXPECT_TRUE(o.passed(0));
    EXPECT_TRUE(o.passed(14)); // rate/scale 1225/32 = 44100/1152
    // The other wave fields still describe the MP3 stream, so only the audio code test is looked
    // at.
    TitleOptions ac3;
    ac3.formatTag = 0x2000;
    EXPECT_TRUE(checkBytes(buildTitle(ac3)).passed(9));
}

TEST(FileTests, VideoCodesInJunkAreInformationOnly)
{
    TitleOptions o;
    // The zeros are added as a string of their own because a literal would end at the first one.
    // The codes stand at 2 and 8, the first off a four-byte boundary, and the 15 bytes make the
    // chunk need padding.
    o.junk = std::string("ab00dcxx01wb") + std::string(3, '\0');
    const Outcome out = checkBytes(buildTitle(o));
    const ParseMessage* v = out.find(16, 44002);
    const ParseMessage* a = out.find(16, 44003);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(v->status, kStatusInformation);
    EXPECT_EQ(v->text.rfind("Video Stream 4CC detected in JunkChunk at ", 0), 0u);
    EXPECT_TRUE(out.passed(16));
}

TEST(FileTestList, NumberedProgressCallbackStopAndCrashingTest)
{
    test::ScratchDir dir;
    test::writeWholeFile(dir.file("t.avi"), buildTitle());
    auto file = MediaFileParser::create(dir.file("t.avi"));
    ASSERT_TRUE(file);
    // Parsed once; both blocks below run their own list over the same parsed file.
    ASSERT_EQ(file->parse(), 0);

    { // a negative answer before the first test stops the run at once
        FileTestList list;
        addStandardFileTests(list);
        int calls = 0;
        // The callback's negative answer becomes the result of run(). It is given at the first
        // call, before any test has started, so no results exist.
        EXPECT_EQ(list.run(
                      *file,
                      [&](std::vector<ParseMessage>&, int, void*) {
                          ++calls;
                          return -1;
                      },
                      nullptr),
                  -1);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(list.results().empty());
    }
    {
        // A test that throws, placed second of three to show what happens to its neighbours on
        // both sides.
        struct Throws : FileTest {
            Throws() : FileTest("Throws") {}
            void check(const MediaFileParser&) override { throw std::runtime_error("x"); }
        };
        FileTestList list;
        list.setNumbered(true);
        auto tests = makeStandardFileTests();
        list.add(std::move(tests[0]));
        list.add(std::make_unique<Throws>());
        list.add(std::move(tests[1]));
        std::vector<std::string> seen;
        const int rc = list.run(
            *file,
            [&](std::vector<ParseMessage>& r, int phase, void*) {
                // At phase 0 the front message is the progress line, here carrying the test's
                // number and the total.
                if (phase == 0) seen.push_back(r.front().text);
                return 0;
            },
            nullptr);
        // run() turns the exception into -2 and stops, so the third test never announces itself
        // and seen ends at [02/03].
        EXPECT_EQ(rc, -2);
        EXPECT_EQ(seen, (std::vector<std::string>{"Test executing [01/03]", "Test executing [02/03]"}));
        ASSERT_FALSE(list.results().empty());
        const ParseMessage& last = list.results().back();
        // The message counts tests from 1, so the one at position 1 is called Test 2.
        EXPECT_EQ(last.text, "Critical error: Test 2 crashed (Throws)");
        EXPECT_EQ(last.status, kStatusError);
        EXPECT_EQ(last.value, -2);
    }
}

// Damaged files: each is parsed and put through every test; nothing may
// crash, hang or allocate more than a small block.
TEST(DamagedFiles, ParseAndTestWithoutLargeAllocations)
{
    struct Damaged {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Damaged> table;

    { // sizes of 0xFFFFFFFF at every level
        auto b = buildTitle();
        // Position 4 is the size of the RIFF, 16 that of the hdrl list.
        putLE32(b.data() + 4, 0xFFFFFFFF);
        putLE32(b.data() + 16, 0xFFFFFFFF);
        table.push_back({"0xFFFFFFFF sizes", b});
    }
    { // an index that claims far more than the file holds
        auto b = buildTitle();
        // Steps back over six entries of 16 bytes and the size field itself. The value written
        // below claims 134217727 entries.
        const std::size_t at = b.size() - 16 * 6 - 4;
        putLE32(b.data() + at, 0x7FFFFFF0);
        table.push_back({"index past the end", b});
    }
    { // a junk chunk claiming nearly 4 GB in a 2 KB file, inside and outside the segment
        RiffBuilder r;
        const auto riff = r.begin("RIFF", "AVI ");
        // The first claim has 2000 bytes behind it inside a RIFF of correct size; the second,
        // after that RIFF, has no data at all.
        r.header("JUNK", 0xFFFFFFF0);
        r.raw(std::vector<std::uint8_t>(2000, 0).data(), 2000);
        r.end(riff);
        r.header("JUNK", 0xFFFFFFF0);
        table.push_back({"huge junk claim", r.bytes});
    }
    { // menu lists and menu videos nested far beyond any real file
        RiffBuilder r;
        std::vector<std::size_t> open;
        open.push_back(r.begin("RIFF", "MENU"));
        // Makes 4001 lists one inside the other. Each takes only 12 bytes, so the whole file has
        // 48012.
        for (int i = 0; i < 2000; ++i) {
            open.push_back(r.begin("LIST", "KMNU"));
            open.push_back(r.begin("MRIF", "AVI "));
        }
        while (!open.empty()) {
            // Nothing is appended between these calls, so each size reaches to the end of the
            // file. The sizes are honest and only the depth is unusual.
            r.end(open.back());
            open.pop_back();
        }
        table.push_back({"deep nesting", r.bytes});
    }
    { // index entries pointing past the end of the file and to nowhere
        auto b = buildTitle();
        const std::size_t first = b.size() - 16 * 6;
        // The offset is the third field of an entry, at 8. Subtracting e gives each entry a
        // different value.
        for (std::size_t e = 0; e < 6; ++e)
            putLE32(b.data() + first + e * 16 + 8, 0xFFFFFF00u - static_cast<std::uint32_t>(e));
        table.push_back({"index offsets beyond the file", b});
    }
    { // a stream format and name that claim huge sizes
        auto b = buildTitle();
        // The bound keeps the four bytes written at i + 4 inside the vector.
        for (std::size_t i = 0; i + 8 < b.size(); ++i)
            if (std::memcmp(b.data() + i, "strn", 4) == 0 || std::memcmp(b.data() + i, "strf", 4) == 0)
                putLE32(b.data() + i + 4, 0xFFFFFFF0);
        table.push_back({"huge header claims", b});
    }
    // Three bytes are too few for even one chunk id.
    table.push_back({"only a tag", {'R', 'I', 'F'}});
    table.push_back({"random bytes", std::vector<std::uint8_t>(2048, 0xA5)});

    for (const Damaged& d : table) {
        test::ScratchDir dir;
        test::writeWholeFile(dir.file("d.avi"), d.bytes);
        // Cleared before counting starts, so building and writing the file leaves no trace in the
        // figure.
        gLargest = 0;
        gCounting = true;
        const Outcome o = checkFile(dir.file("d.avi"));
        // Switched off before the assertions, which may allocate strings of their own.
        gCounting = false;
        // One MiB is far above the largest file in the table, yet far below the sizes the damaged
        // fields claim.
        EXPECT_LE(gLargest.load(), 1u << 20) << d.what;
        EXPECT_EQ(o.run, 0) << d.what; // no test crashed
        EXPECT_EQ(o.results.size(), 18u) << d.what;
        // The damage must also be noticed: a run in which no test reports an error would be wrong
        // here.
        EXPECT_GT(o.failing(), 0) << d.what;
    }
}

TEST(DamagedFiles, DeepNestingIsCutOffWithAMessage)
{
    RiffBuilder r;
    std::vector<std::size_t> open;
    open.push_back(r.begin("RIFF", "MENU"));
    // 100 rounds give 201 nested lists with correct sizes, so the messages counted below come from
    // the depth.
    for (int i = 0; i < 100; ++i) {
        open.push_back(r.begin("LIST", "KMNU"));
        open.push_back(r.begin("MRIF", "AVI "));
    }
    while (!open.empty()) {
        r.end(open.back());
        open.pop_back();
    }
    test::ScratchDir dir;
    test::writeWholeFile(dir.file("d.avi"), r.bytes);
    auto f = MediaFileParser::create(dir.file("d.avi"));
    ASSERT_TRUE(f);
    // Reaching the depth limit gives a message but does not fail the parse.
    EXPECT_EQ(f->parse(), 0);
    // The limit may fall on a KMNU list or on an MRIF, hence two possible texts. Exactly one in
    // total shows that the levels below the cut are not reported one by one.
    int cut = 0;
    for (const ParseMessage* m : f->allMessages())
        if (m->text.rfind("Unexpected List Chunk encountered - Tag: AVI ", 0) == 0 ||
            m->text.rfind("Unable to process item encountered in MRIF- Tag:KMNU", 0) == 0)
            ++cut;
    EXPECT_EQ(cut, 1);
}

// Titles muxed by kovamux from the sample AVIs with stream names on their
// audio tracks pass all eighteen tests; kmfcheck says so with exit code 0.
TEST(MuxedTitles, SampleMediaPassEveryTest)
{
    test::ScratchDir dir;
    const std::vector<std::string> inputs = {"av_xvid_mp3.avi", "av_xvid_mp2.avi", "av_xvid_ntsc_mp3.avi",
                                             "av_kv50_mp3.avi", "av_xvid_mp3_ac3_bytestream.avi"};
    // Gathers the quoted paths so that a single kmfcheck call covers all seven files.
    std::string all;
    for (const std::string& in : inputs) {
        const std::string out = dir.file(in + ".out.avi");
        // The same sample supplies video and audio; the name in parentheses precedes the input it
        // applies to.
        const auto r = test::runKovaMux(
            {"-v", test::mediaFixture(in), "-a", "(Audio-en-US;02)", test::mediaFixture(in), "-o", out});
        ASSERT_EQ(r.exitCode, 0) << in << r.output;
        const Outcome o = checkFile(out);
        ASSERT_EQ(o.results.size(), 18u);
        for (std::size_t i = 0; i < 18; ++i) EXPECT_TRUE(o.passed(i)) << in << " test " << i + 1 << "\n" << describe(o);
        all += " '" + out + "'";
    }
    const auto second = dir.file("two-audio.avi");
    ASSERT_EQ(test::runKovaMux({"-v", test::mediaFixture("av_xvid_mp3.avi"), "-a", "(Audio-en-US;02)",
                                test::mediaFixture("av_xvid_mp3.avi"), "-a", "(Audio-de-DE;03)", "#2",
                                test::mediaFixture("av_xvid_mp3_ac3.avi"), "-o", second})
                  .exitCode,
              0);
    EXPECT_EQ(checkFile(second).failing(), 0) << describe(checkFile(second));
    all += " '" + second + "'";

    // With a subtitle track drawn from a SubRip file.
    const auto subtitled = dir.file("subtitled.avi");
    ASSERT_EQ(test::runKovaMux({"-v", test::mediaFixture("av_xvid_mp3.avi"), "-a", "(Audio-en-US;02)",
                                test::mediaFixture("av_xvid_mp3.avi"), "-s", "(Subtitle-en-US;01)",
                                test::fixture("subtitles/subs.srt"), "-o", subtitled})
                  .exitCode,
              0);
    const Outcome withSubtitles = checkFile(subtitled);
    ASSERT_EQ(withSubtitles.results.size(), 18u);
    for (std::size_t i = 0; i < 18; ++i)
        EXPECT_TRUE(withSubtitles.passed(i)) << "subtitled test " << i + 1 << "\n" << describe(withSubtitles);
    all += " '" + subtitled + "'";

    // system() gives a wait status, from which WEXITSTATUS takes the exit code of the program.
    const int rc = std::system((std::string(KMFCHECK_BIN) + all + " > /dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
}

TEST(MuxedTitles, MissingNameAndPcmAudioFailTheirTests)
{
    test::ScratchDir dir;
    const std::string noName = dir.file("noname.avi");
    ASSERT_EQ(test::runKovaMux({"-r", test::mediaFixture("av_xvid_mp3.avi"), "-o", noName}).exitCode, 0);
    Outcome o = checkFile(noName);
    EXPECT_EQ(o.failing(), 1) << describe(o);
    // 25002 and not 25017: the muxed file does have a strn, but its text lacks the separator.
    ASSERT_NE(o.find(5, 25002), nullptr) << describe(o);
    EXPECT_EQ(o.find(5, 25002)->text.rfind("Did not find \" - \" in strn. Offset(0x", 0), 0u);

    const std::string pcm = dir.file("pcm.avi");
    ASSERT_EQ(test::runKovaMux({"-v", test::mediaFixture("av_xvid_pcm.avi"), "-a", "(Audio-en-US;02)",
                                test::mediaFixture("av_xvid_pcm.avi"), "-o", pcm})
                  .exitCode,
              0);
    o = checkFile(pcm);
    ASSERT_NE(o.find(9, 30004), nullptr) << describe(o);
    EXPECT_EQ(o.find(9, 30004)->text, "Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0x1");

    // A damaged index: kmfcheck reports the error and exits with 1.
    auto bytes = test::readWholeFile(noName);
    // The index is the last thing in this file, so its last entry fills the final 16 bytes: id at
    // -16, flags at -12, offset at -8, size at -4.
    putLE32(bytes.data() + bytes.size() - 8, 0x00FFFFFF); // offset of the last entry
    const std::string damaged = dir.file("damaged.avi");
    test::writeWholeFile(damaged, bytes);
    o = checkFile(damaged);
    EXPECT_NE(o.find(15, 38004), nullptr) << describe(o);
    const int rc = std::system((std::string(KMFCHECK_BIN) + " '" + damaged + "' > /dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 1);
}

// A title long enough to continue in "AVIX" parts: the first part's idx1
// indexes only its own chunks, while the stream headers count the whole
// title. The tests read the title as a whole.
TEST(MuxedTitles, TitlesWithAvixPartsPassEveryTest)
{
    test::ScratchDir dir;
    const std::string title = dir.file("title.avi");
    ASSERT_EQ(test::runKovaMux({"-v", test::mediaFixture("av_xvid_mp3.avi"), "-a", "(Audio-en-US;02)",
                                test::mediaFixture("av_xvid_mp3.avi"), "-o", title})
                  .exitCode,
              0);
    // The muxed title is read back to provide the stream descriptions and chunks that are written
    // again below.
    const test::OutputFile source = test::readOutput(title);
    ASSERT_TRUE(source.state);
    VideoStreamInfo video;
    AudioStreamInfo audio;
    ASSERT_EQ(source.state->videoInfo(0, video), 0);
    ASSERT_EQ(source.state->audioInfo(1, audio), 0);

    const std::string split = dir.file("split.avi");
    {
        auto writer = AviWriter::create(split, false);
        ASSERT_TRUE(writer);
        // Set before the first chunk. At 64 KiB even a short sample has to continue in further
        // parts.
        writer->setRiffSplitSize(64 * 1024);
        int v = -1, a = -1;
        ASSERT_EQ(writer->addVideoStream(video, v), 0);
        ASSERT_EQ(writer->addAudioStream(audio, a), 0);
        int frame = 0;
        for (const test::OutChunk& c : source.chunks) {
            // frame++ stands behind &&, so it counts video chunks only: frames 0, 12, 24 and so on
            // are key frames, and audio chunks get no flag.
            const unsigned flags = c.stream == 0 && frame++ % 12 == 0 ? kWriteKeyFrame : 0u;
            // Uses the stream numbers handed out by the writer, and keeps the order in which the
            // source interleaves its chunks.
            ASSERT_EQ(writer->writeChunk(c.stream == 0 ? v : a, flags, c.data.data(),
                                         static_cast<std::uint32_t>(c.data.size())),
                      0);
        }
        // The file is closed before checkFile opens it, and a failure while finishing it ends the
        // test here.
        ASSERT_EQ(writer->close(), 0);
    }
    const Outcome o = checkFile(split);
    ASSERT_EQ(o.results.size(), 18u);
    EXPECT_EQ(o.failing(), 0) << describe(o);
}
