// The AVI reader: the sample media, synthetic files for the structures the
// samples do not show, and damaged files that must fail cleanly.
#include "avi/AviParseState.h"
#include "avi/ByteOrder.h"
#include "avi/HeaderRecords.h"
#include "avi/RiffFile.h"
#include "core/Console.h"
#include "mux/AviInputFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>

// --- largest allocation ---------------------------------------------------------
// Damaged files must never make the reader allocate more than the file holds,
// so this program counts the largest single allocation.

namespace {
// Holds the largest request since attempt() last set it to 0. It is atomic because operator new
// can be entered by several threads at once.
std::atomic<std::size_t> gLargestAllocation{0};
}

// The replacements pair malloc with free; the compiler cannot see that every
// pointer freed here came from this operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    // Raises the stored maximum without a lock. When another thread changes the value first,
    // compare_exchange_weak reloads seen and the test runs again, so the loop ends once the stored
    // value is at least n. With 100 stored, a request of 40 leaves it alone and one of 300
    // replaces it.
    std::size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {}
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // give a valid pointer even for size 0. Asking for one byte avoids that.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Goes through the single-object form so that array requests are counted too.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace kova;
using kova::test::mediaFixture;
using kova::test::readWholeFile;
using kova::test::ScratchDir;
using kova::test::writeWholeFile;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBigCapacity = 4 * 1024 * 1024;
constexpr int kCallLimit = 200000; // far more calls than any test file has chunks

// Reads exactly four characters, so shorter ids must be padded by the caller, as in "AVI " and
// "rec ".
FourCC id4(const char* s) { return makeFourCC(s[0], s[1], s[2], s[3]); }

// --- reading helpers ---------------------------------------------------------------

struct ChunkRead {
    // One entry holds what a single readNextChunk call gave back. The data member stays empty
    // unless readAll was asked to keep data and the call succeeded.
    Result result = 0;
    int type = 0;
    int stream = -1;
    std::uint32_t bytes = 0;
    std::string id;
    Bytes data;
};

// Reads every chunk until the end or until reading stops; the last entry
// holds the final result. Fails the test when the calls never end.
std::vector<ChunkRead> readAll(AviParseState& s, std::size_t capacity = kBigCapacity, bool keepData = false)
{
    std::vector<ChunkRead> out;
    Bytes buffer(capacity);
    for (int calls = 0;; ++calls) {
        // A reader that keeps failing without stopping would loop forever; the limit turns that
        // into a test failure instead of a hang.
        if (calls >= kCallLimit) {
            ADD_FAILURE() << "readNextChunk never reached an end";
            break;
        }
        ChunkRead r;
        // Four id characters and the closing zero.
        char id[5];
        r.result = s.readNextChunk(buffer.data(), capacity, r.type, r.stream, r.bytes, id);
        r.id = id;
        // The bytes are copied out because the next call reuses the same buffer.
        if (keepData && r.result == KOVAMUX_SUCCESS) r.data.assign(buffer.begin(), buffer.begin() + r.bytes);
        out.push_back(std::move(r));
        // A failed chunk does not end the loop by itself: it stays in the list with its result and
        // reading goes on. Only the end of the file or a reader that has stopped ends it, so the
        // last entry tells how the reading finished.
        if (out.back().result == KOVAMUX_ENDFILE || s.readingStopped()) break;
    }
    return out;
}

// --- facts of the sample media ---------------------------------------------------------

struct MediaFacts {
    const char* file;
    int streams;
    std::uint32_t avihFrames;
    // Slots in this array and the next four go by stream number. A file with fewer than three
    // streams leaves the rest at zero, and the tests look only at the first m.streams of them.
    int kinds[3];
    std::uint32_t chunks[3];      // movi chunks per stream number
    std::uint64_t bytes[3];       // movi payload bytes per stream number
    std::uint32_t idx1Entries[3]; // idx1 entries per stream number
    std::uint32_t keyFrames[3];   // idx1 entries with the key-frame flag
    const char* compression;
    int width, height;
    int audioTag; // format tag of stream 1 (0: none)
};

// clang-format off
const MediaFacts kMedia[] = {
    {"av_fmp4_mp3.avi", 2, 75, {kStreamVideo, kStreamAudio}, {75, 116}, {204263, 48483}, {75, 116}, {7, 116}, "FMP4", 320, 240, 0x0055},
    {"av_kova_mp3.avi", 2, 150, {kStreamVideo, kStreamAudio}, {150, 231}, {337205, 96548}, {150, 231}, {13, 231}, "kova", 320, 240, 0x0055},
    {"av_kv50_mp3.avi", 2, 150, {kStreamVideo, kStreamAudio}, {150, 231}, {337205, 96548}, {150, 231}, {13, 231}, "KV50", 320, 240, 0x0055},
    {"av_mp42_mp3.avi", 2, 75, {kStreamVideo, kStreamAudio}, {75, 116}, {206264, 48483}, {75, 116}, {7, 116}, "MP42", 320, 240, 0x0055},
    {"av_xvid_mp2.avi", 2, 75, {kStreamVideo, kStreamAudio}, {75, 123}, {204263, 70848}, {75, 123}, {7, 123}, "XVID", 320, 240, 0x0050},
    {"av_xvid_mp3.avi", 2, 150, {kStreamVideo, kStreamAudio}, {150, 231}, {337205, 96548}, {150, 231}, {13, 231}, "XVID", 320, 240, 0x0055},
    {"av_xvid_mp3_ac3.avi", 3, 125, {kStreamVideo, kStreamAudio, kStreamAudio}, {125, 193, 155}, {294584, 80666, 119040}, {125, 193, 155}, {11, 193, 155}, "XVID", 320, 240, 0x0055},
    {"av_xvid_mp3_ac3_bytestream.avi", 3, 125, {kStreamVideo, kStreamAudio, kStreamAudio}, {125, 193, 155}, {294584, 80666, 119040}, {125, 193, 155}, {11, 193, 155}, "XVID", 320, 240, 0x0055},
    {"av_xvid_mp3_bytestream.avi", 2, 150, {kStreamVideo, kStreamAudio}, {150, 231}, {337205, 96548}, {150, 231}, {13, 231}, "XVID", 320, 240, 0x0055},
    {"av_xvid_mp3_zerochunk.avi", 2, 76, {kStreamVideo, kStreamAudio}, {76, 116}, {204263, 48483}, {76, 116}, {7, 116}, "XVID", 320, 240, 0x0055},
    {"av_xvid_ntsc_mp3.avi", 2, 120, {kStreamVideo, kStreamAudio}, {120, 168}, {46446, 48384}, {120, 168}, {8, 168}, "xvid", 352, 240, 0x0055},
    {"av_xvid_pcm.avi", 2, 100, {kStreamVideo, kStreamAudio}, {100, 170}, {250308, 696320}, {100, 170}, {9, 170}, "XVID", 320, 240, 0x0001},
    {"av_xvid_wma.avi", 2, 75, {kStreamVideo, kStreamAudio}, {75, 65}, {204263, 48295}, {75, 65}, {7, 65}, "XVID", 320, 240, 0x0161},
    {"clip.gvi", 2, 100, {kStreamVideo, kStreamAudio}, {100, 155}, {161332, 64783}, {100, 155}, {9, 155}, "XVID", 320, 240, 0x0055},
    {"my holiday.gvi", 2, 45, {kStreamVideo, kStreamAudio}, {45, 117}, {137747, 24450}, {45, 117}, {4, 117}, "XVID", 240, 180, 0x0055},
    {"v_xvid.avi", 1, 150, {kStreamVideo}, {150}, {337205}, {150}, {13}, "XVID", 320, 240, 0},
};
// clang-format on

TEST(AviSampleMedia, HeadersStreamsAndIndex)
{
    // Opens each sample and compares the header records, the stream kinds and the idx1 totals with
    // kMedia. No chunk is read here; the movi list has its own test below.
    for (const auto& m : kMedia) {
        SCOPED_TRACE(m.file);
        auto s = AviParseState::openAvi(mediaFixture(m.file), false);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->streamCounts().total, m.streams);
        EXPECT_EQ(s->streamCounts().videoWithStrd, 0);
        EXPECT_EQ(s->mainHeader().totalFrames, m.avihFrames);
        EXPECT_EQ(s->mainHeader().streams, static_cast<std::uint32_t>(m.streams));
        EXPECT_EQ(s->odmlTotalFrames(), 0u); // none of the samples has a dmlh header
        EXPECT_FALSE(s->hasMenuList());
        EXPECT_FALSE(s->hasMetadataList());
        for (int n = 0; n < m.streams; ++n) EXPECT_EQ(s->streamKind(n), m.kinds[n]) << "stream " << n;
        // A number one past the last stream is a valid question with the answer kStreamOther,
        // while videoInfo and audioInfo refuse the same number with KOVAMUX_FAILURE.
        EXPECT_EQ(s->streamKind(m.streams), kStreamOther);

        VideoStreamInfo v;
        std::uint32_t length = 0;
        ASSERT_EQ(s->videoInfo(0, v, &length), KOVAMUX_SUCCESS);
        EXPECT_STREQ(v.compression, m.compression);
        EXPECT_EQ(v.width, m.width);
        EXPECT_EQ(v.height, m.height);
        // In these samples the video length in the stream header equals the number of movi chunks
        // of stream 0, counting an empty one: 76 for av_xvid_mp3_zerochunk.avi.
        EXPECT_EQ(length, m.chunks[0]);
        EXPECT_FALSE(v.strdPresent);
        EXPECT_EQ(s->videoInfo(m.streams, v), KOVAMUX_FAILURE);
        AudioStreamInfo a;
        // The tag is 0 for v_xvid.avi, which has no stream 1, so the audio checks are left out
        // there.
        if (m.audioTag) {
            ASSERT_EQ(s->audioInfo(1, a), KOVAMUX_SUCCESS);
            EXPECT_EQ(s->audioInfo(0, a), KOVAMUX_FAILURE); // stream 0 is video
            EXPECT_EQ(a.format.formatTag, m.audioTag);
        }
        EXPECT_EQ(s->audioInfo(m.streams, a), KOVAMUX_FAILURE);

        // idx1: entries and key frames per stream.
        std::map<int, std::uint32_t> entries, keys;
        // The map entries start at 0 on first use, so a stream without entries or key frames
        // compares as 0. The count is also the first number out of range, which the check after
        // the loop relies on.
        std::uint32_t count = s->idx1EntryCount();
        for (std::uint32_t n = 0; n < count; ++n) {
            Idx1Entry e;
            ASSERT_EQ(s->idx1Entry(n, e), KOVAMUX_SUCCESS) << n;
            ++entries[e.streamNumber];
            if (e.keyFrame) ++keys[e.streamNumber];
        }
        Idx1Entry past;
        EXPECT_EQ(s->idx1Entry(count, past), KOVAMUX_FAILURE);
        for (int n = 0; n < m.streams; ++n) {
            EXPECT_EQ(entries[n], m.idx1Entries[n]) << "stream " << n;
            EXPECT_EQ(keys[n], m.keyFrames[n]) << "stream " << n;
        }
    }
}

// Reads every movi chunk and looks up the idx1 entry of the same number between two reads. This
// checks that both describe the same stream, type and size, and also that an index lookup leaves
// the chunk position alone.
TEST(AviSampleMedia, ChunksInFileOrderMatchTheIndex)
{
    Bytes buffer(kBigCapacity);
    for (const auto& m : kMedia) {
        SCOPED_TRACE(m.file);
        auto s = AviParseState::openAvi(mediaFixture(m.file), false);
        ASSERT_TRUE(s);
        std::map<int, std::uint32_t> chunks;
        std::map<int, std::uint64_t> bytes;
        int zeroSize = 0;
        Result r = KOVAMUX_SUCCESS;
        std::uint32_t n = 0;
        for (;; ++n) {
            // Stops a reader that never reaches an end; the sample with the most chunks has 473 of
            // them (125 + 193 + 155).
            ASSERT_LT(n, 100000u);
            int type = 0, stream = 0;
            std::uint32_t got = 0;
            r = s->readNextChunk(buffer.data(), buffer.size(), type, stream, got);
            if (r != KOVAMUX_SUCCESS) break;
            ++chunks[stream];
            bytes[stream] += got;
            if (got == 0) ++zeroSize;
            // The n-th chunk of the movi list is the n-th idx1 entry, looked
            // up while reading as the video reader does.
            Idx1Entry e;
            ASSERT_EQ(s->idx1Entry(n, e), KOVAMUX_SUCCESS) << "chunk " << n;
            EXPECT_EQ(e.streamNumber, stream) << "chunk " << n;
            EXPECT_EQ(e.chunkType, type) << "chunk " << n;
            EXPECT_EQ(e.size, got) << "chunk " << n;
        }
        EXPECT_EQ(r, KOVAMUX_ENDFILE);
        for (int k = 0; k < m.streams; ++k) {
            EXPECT_EQ(chunks[k], m.chunks[k]) << "stream " << k;
            EXPECT_EQ(bytes[k], m.bytes[k]) << "stream " << k;
        }
        // The zero-size chunk is a video chunk: that sample has 76 video chunks with the same
        // 204263 bytes that av_xvid_mp3_ac3.avi's neighbours of 75 frames carry in 75.
        EXPECT_EQ(zeroSize, std::string(m.file) == "av_xvid_mp3_zerochunk.avi" ? 1 : 0);
        // After the end there is nothing more to read.
        int type = 0, stream = 0;
        std::uint32_t got = 0;
        // KOVAMUX_ENDFILE is given once. After it the reader counts as stopped, and a further call
        // gives KOVAMUX_FAILURE rather than the end again.
        EXPECT_TRUE(s->readingStopped());
        EXPECT_EQ(s->readNextChunk(buffer.data(), buffer.size(), type, stream, got), KOVAMUX_FAILURE);
    }
}

TEST(AviSampleMedia, AviInputFileRecordsEveryTrack)
{
    for (const auto& m : kMedia) {
        SCOPED_TRACE(m.file);
        AviInputFile input(mediaFixture(m.file));
        // Video other than MPEG-4 Part 2 (FMP4 is, by its frames) and audio
        // other than MPEG, AC-3 or PCM are refused by their track readers;
        // the streams are recorded all the same.
        const std::string compression = m.compression;
        // Two samples meet this condition: av_mp42_mp3.avi by its video and av_xvid_wma.avi by its
        // audio tag. For them parse() must give KOVAMUX_INVALIDFORMAT and yet leave a full track
        // list.
        const bool refused = compression == "MP42" || m.audioTag == 0x0161;
        ASSERT_EQ(input.parse(), refused ? KOVAMUX_INVALIDFORMAT : KOVAMUX_SUCCESS);
        const auto& tracks = input.trackDescriptors();
        ASSERT_EQ(static_cast<int>(tracks.size()), m.streams);
        for (int n = 0; n < m.streams; ++n) {
            EXPECT_EQ(tracks[static_cast<std::size_t>(n)].streamNumber, n);
            EXPECT_EQ(tracks[static_cast<std::size_t>(n)].kind, m.kinds[n]);
        }
    }
}

// --- synthetic files ----------------------------------------------------------------

struct StreamLayout {
    int kind = kStreamVideo; // kStreamOther writes a "txts" stream
    std::string name;        // strn when not empty
    // The strd chunk is written in the branch of Writer::stream that serves video and subtitle
    // streams; audio and other streams ignore these three fields.
    bool strd = false;
    std::uint32_t strdValue = 0;
    Bytes strdData;
    const char* indexedId = nullptr; // an "indx" chunk indexing this chunk id
    std::uint32_t length = 0;        // strh length
};

// Sets the kind alone and keeps the remaining defaults: no name, no strd, no indx and length 0.
StreamLayout ofKind(int kind)
{
    StreamLayout s;
    s.kind = kind;
    return s;
}

struct Chunk {
    std::string id;
    Bytes data;
};

struct AviLayout {
    // The defaults describe a small file that opens: a header list with one video stream, a movi
    // list of two chunks and an idx1. A test changes only what it is about. The second default
    // chunk, "01wb", names stream 1 although only stream 0 has a header, and it is still read.
    const char* form = "AVI ";
    std::size_t prefix = 0; // bytes before the RIFF header
    bool headerList = true;
    std::vector<StreamLayout> streams{StreamLayout{}};
    std::uint32_t totalFrames = 2;
    bool odml = false;
    std::uint32_t odmlFrames = 0;
    bool metadata = false;
    Bytes metadataData;
    bool menu = false;
    Bytes menuData;
    bool idx1BeforeMovi = false;
    bool movi = true;
    // The second chunk has an odd size on purpose, so even the default file needs a pad byte.
    std::vector<Chunk> moviChunks{{"00dc", {1, 2, 3, 4}}, {"01wb", {5, 6, 7}}};
    bool reversedIdx1 = false; // idx1 ids byte-reversed
    bool idx1 = true;
    // idx1Chunk is given moviChunks only, so chunks in these parts have no idx1 entry.
    std::vector<std::vector<Chunk>> avixParts; // further RIFF "AVIX" parts
    const char* trailingForm = nullptr;        // one more RIFF part of this form
    Bytes trailingBytes;                       // raw bytes after everything
};

Bytes fill(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    // Byte i is seed + 7 * i, cut to eight bits: fill(3, 2) gives 2, 9, 16. Different seeds let a
    // test tell which chunk it got back, and the same call rebuilds the expected bytes.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

class Writer {
public:
    explicit Writer(const std::string& path) : f_(RiffFile::open(path, OpenMode::WriteNew)) {}
    // The write helpers collect their errors in err_ rather than return early, so a failed write
    // anywhere in the file is reported once, when the writer goes away.
    ~Writer() { EXPECT_EQ(err_, 0u); }
    RiffFile& f() { return *f_; }
    std::uint32_t& err() { return err_; }

    // Writes id, size, data and, after an odd size, one zero byte that the size does not count.
    // Three data bytes give 8 + 3 + 1 = 12 bytes with a size field of 3. idx1Chunk repeats this
    // sum for its offsets, so the two must change together.
    void chunk(const std::string& id, const Bytes& data)
    {
        err_ |= static_cast<std::uint32_t>(writeFourCC(*f_, id4(id.c_str())));
        err_ |= static_cast<std::uint32_t>(writeU32(*f_, static_cast<std::uint32_t>(data.size())));
        if (!data.empty()) err_ |= static_cast<std::uint32_t>(writeBytes(*f_, data.data(), data.size()));
        if (data.size() & 1) err_ |= static_cast<std::uint32_t>(writeU8(*f_, 0));
    }

    // Writes one strl list: strh first, then strf, and after them the optional strd, strn and
    // indx. The number is used only for the width of a video stream. The position from beginList
    // must reach endChunk after the last record, so that the list takes all of them in.
    void stream(const StreamLayout& s, int number)
    {
        std::int64_t strl = beginList(*f_, fcc("strl"), err_);
        StreamHeader h;
        h.length = s.length;
        if (s.kind == kStreamAudio) {
            h.type = fcc("auds");
            h.scale = 1152;
            h.rate = 44100;
            // The start of 7 and the 3 initial frames are unlike the other header values, so
            // StreamRecords would notice swapped fields.
            h.start = 7;
            h.initialFrames = 3;
            writeStrh(*f_, h, err_);
            WaveFormat w;
            w.formatTag = 0x55;
            w.channels = 2;
            w.samplesPerSec = 44100;
            w.blockAlign = 1152;
            writeAudioStrf(*f_, w, err_);
        } else if (s.kind == kStreamOther) {
            h.type = fcc("txts");
            writeStrh(*f_, h, err_);
            chunk("strf", {0, 0, 0, 0});
        } else {
            // A subtitle stream carries the type "vids" just as video does; here it differs by its
            // handler "kova" and its compression "KVSB". The reader has to tell the two apart from
            // these records.
            const bool subtitle = s.kind == kStreamSubtitle;
            h.type = fcc("vids");
            h.handler = subtitle ? fcc("kova") : fcc("XVID");
            h.scale = 1;
            h.rate = 25;
            h.quality = 10000;
            writeStrh(*f_, h, err_);
            BitmapInfoHeader b;
            // Adding the stream number gives each video stream its own width: stream 0 is 320 wide
            // and stream 4 is 324.
            b.width = subtitle ? 640 : 320 + number;
            b.height = subtitle ? 480 : 240;
            b.compression = subtitle ? fcc("KVSB") : fcc("XVID");
            writeVideoStrf(*f_, b, err_);
            if (s.strd) {
                StreamData d;
                d.value = s.strdValue;
                d.data = s.strdData;
                writeStrd(*f_, &d, err_);
            }
        }
        if (!s.name.empty()) writeStrn(*f_, s.name, err_);
        if (s.indexedId) {
            // 24 bytes of header and one entry of 16 bytes, which stays zero. StreamRecords reads
            // the header fields back, among them the 0x11 at offset 12 as reserved[0].
            Bytes indx(24 + 16, 0);
            putLE16(indx.data(), 4);     // longs per entry
            indx[2] = 0;                 // sub type
            indx[3] = 0;                 // index type: index of indexes
            putLE32(indx.data() + 4, 1); // entries in use
            putLE32(indx.data() + 8, id4(s.indexedId));
            putLE32(indx.data() + 12, 0x11);
            chunk("indx", indx);
        }
        endChunk(*f_, strl, err_);
    }

    void movi(const std::vector<Chunk>& chunks)
    {
        std::int64_t list = beginList(*f_, fcc("movi"), err_);
        for (const auto& c : chunks) chunk(c.id, c.data);
        endChunk(*f_, list, err_);
    }

private:
    std::unique_ptr<RiffFile> f_;
    std::uint32_t err_ = 0;
};

void idx1Chunk(Writer& w, const std::vector<Chunk>& chunks, bool reversed)
{
    Bytes idx;
    // Offsets count from the "movi" type id, whose own four bytes come before the first chunk. The
    // default chunks of 4 and 3 bytes get offsets 4 and 16, since 4 + 8 + 4 = 16, and a third
    // would be at 16 + 8 + 3 + 1 = 28.
    std::uint32_t offset = 4;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Bytes e(16);
        FourCC id = id4(chunks[i].id.c_str());
        // With reversed set, the id is turned around in the index only; the ids in the movi list
        // stay as the layout gives them.
        putLE32(e.data(), reversed ? reverseFourCC(id) : id);
        // Entries 0, 2, 4 and so on get the key-frame flag whatever their stream. In the default
        // layout that marks "00dc" and leaves "01wb" without it.
        putLE32(e.data() + 4, i % 2 == 0 ? 0x10 : 0);
        putLE32(e.data() + 8, offset);
        putLE32(e.data() + 12, static_cast<std::uint32_t>(chunks[i].data.size()));
        offset += 8 + static_cast<std::uint32_t>(chunks[i].data.size() + (chunks[i].data.size() & 1));
        idx.insert(idx.end(), e.begin(), e.end());
    }
    w.chunk("idx1", idx);
}

void writeAvi(const std::string& path, const AviLayout& layout)
{
    // Puts the parts down in file order: filler, the main RIFF part with its lists, the AVIX
    // parts, one more RIFF part and raw bytes. Inner lists are closed before the RIFF part around
    // them. AVIX parts and trailing bytes therefore lie outside the size of the first RIFF part.
    Writer w(path);
    if (layout.prefix) {
        Bytes pre = fill(layout.prefix, 0x40);
        w.err() |= static_cast<std::uint32_t>(writeBytes(w.f(), pre.data(), pre.size()));
    }
    std::int64_t riff = beginRiff(w.f(), id4(layout.form), w.err());
    if (layout.headerList) {
        std::int64_t hdrl = beginList(w.f(), fcc("hdrl"), w.err());
        MainHeader m;
        m.totalFrames = layout.totalFrames;
        m.streams = static_cast<std::uint32_t>(layout.streams.size());
        // Differs from the 640 x 480 of a subtitle stream's own format record, so a test can see
        // which of the two sizes was used.
        m.width = 720;
        m.height = 576;
        writeAvih(w.f(), m, w.err());
        for (std::size_t i = 0; i < layout.streams.size(); ++i) w.stream(layout.streams[i], static_cast<int>(i));
        if (layout.odml) {
            std::int64_t odml = beginList(w.f(), fcc("odml"), w.err());
            // The frame count sits in the first four bytes; the rest of the record stays zero.
            Bytes dmlh(248, 0);
            putLE32(dmlh.data(), layout.odmlFrames);
            w.chunk("dmlh", dmlh);
            endChunk(w.f(), odml, w.err());
        }
        endChunk(w.f(), hdrl, w.err());
    }
    if (layout.metadata) {
        std::int64_t l = beginList(w.f(), fcc("KVDT"), w.err());
        // The junk chunk in front means the reader has to pass over a chunk to find MTDA rather
        // than expect it first in the list.
        w.chunk("JUNK", {1, 2});
        w.chunk("MTDA", layout.metadataData);
        endChunk(w.f(), l, w.err());
    }
    if (layout.menu) {
        std::int64_t l = beginList(w.f(), fcc("KMNU"), w.err());
        w.chunk("MENU", layout.menuData);
        w.chunk("JUNK", {9, 9, 9, 9});
        endChunk(w.f(), l, w.err());
    }
    // Separates the header lists from the movi list, so the movi list is not simply the next chunk
    // after them.
    writeJunk(w.f(), 64, w.err());
    if (layout.idx1 && layout.idx1BeforeMovi) idx1Chunk(w, layout.moviChunks, layout.reversedIdx1);
    if (layout.movi) w.movi(layout.moviChunks);
    if (layout.idx1 && !layout.idx1BeforeMovi) idx1Chunk(w, layout.moviChunks, layout.reversedIdx1);
    endChunk(w.f(), riff, w.err());
    for (const auto& part : layout.avixParts) {
        std::int64_t avix = beginRiff(w.f(), fcc("AVIX"), w.err());
        w.movi(part);
        endChunk(w.f(), avix, w.err());
    }
    if (layout.trailingForm) {
        std::int64_t t = beginRiff(w.f(), id4(layout.trailingForm), w.err());
        // The byte 0xEE marks a chunk that belongs to another part. With a form other than AVIX it
        // must not turn up among the chunks read.
        w.movi({{"00dc", {0xEE}}});
        endChunk(w.f(), t, w.err());
    }
    if (!layout.trailingBytes.empty())
        w.err() |=
            static_cast<std::uint32_t>(writeBytes(w.f(), layout.trailingBytes.data(), layout.trailingBytes.size()));
}

// Keeps successful reads only, so the closing end entry and failed chunks do not appear in the
// list that a test compares.
std::vector<std::string> idsOf(const std::vector<ChunkRead>& reads)
{
    std::vector<std::string> ids;
    for (const auto& r : reads)
        if (r.result == KOVAMUX_SUCCESS) ids.push_back(r.id);
    return ids;
}

TEST(AviSynthetic, ReadingContinuesIntoAvixParts)
{
    ScratchDir dir;
    AviLayout layout;
    layout.moviChunks = {{"00dc", fill(10, 1)}, {"01wb", fill(3, 2)}};
    layout.streams = {StreamLayout{}, ofKind(kStreamAudio)};
    layout.avixParts = {
        {{"00dc", fill(11, 3)}, {"01wb", fill(4, 4)}},
        {}, // an AVIX part with an empty movi list
        {{"ix00", fill(32, 5)}, {"00dc", fill(5, 6)}},
    };
    writeAvi(dir.file("avix.avi"), layout);
    auto s = AviParseState::openAvi(dir.file("avix.avi"), false);
    ASSERT_TRUE(s);
    auto reads = readAll(*s, kBigCapacity, true);
    // Two chunks of the first part, two of the first AVIX part, none of the empty one, two of the
    // last and the end entry make 7. The empty movi list must be stepped over, not taken as the
    // end.
    ASSERT_EQ(reads.size(), 7u);
    const std::vector<std::string> ids = {"00dc", "01wb", "00dc", "01wb", "ix00", "00dc"};
    EXPECT_EQ(idsOf(reads), ids);
    EXPECT_EQ(reads[0].data, fill(10, 1));
    EXPECT_EQ(reads[3].data, fill(4, 4));
    // An index chunk inside a movi list is handed out like any other chunk, with its own type and
    // with the stream number from its id.
    EXPECT_EQ(reads[4].type, kChunkIndex);
    EXPECT_EQ(reads[4].stream, 0);
    EXPECT_EQ(reads[5].data, fill(5, 6));
    EXPECT_EQ(reads[6].result, KOVAMUX_ENDFILE);
    EXPECT_TRUE(s->readingStopped());
    // The idx1 chunk of the first part is found behind the movi list.
    EXPECT_GT(s->idx1Position(), s->moviPosition());
}

TEST(AviSynthetic, PartsOtherThanAvixEndTheChunks)
{
    struct Case {
        const char* what;
        const char* trailingForm;
        Bytes trailingBytes;
    };
    Bytes avixNotMovi; // RIFF AVIX whose first chunk is not a movi list
    {
        // Builds 24 bytes by hand: a RIFF header of 12 and a list header of 12. The RIFF size of
        // 16 covers "AVIX" (4), the LIST id and size (8) and the type "rec " (4). The list size of
        // 4 covers its type alone.
        avixNotMovi.resize(12 + 12);
        std::memcpy(avixNotMovi.data(), "RIFF", 4);
        putLE32(avixNotMovi.data() + 4, 16);
        std::memcpy(avixNotMovi.data() + 8, "AVIX", 4);
        std::memcpy(avixNotMovi.data() + 12, "LIST", 4);
        putLE32(avixNotMovi.data() + 16, 4);
        std::memcpy(avixNotMovi.data() + 20, "rec ", 4);
    }
    const Case cases[] = {
        {"RIFF WAVE", "WAVE", {}},
        {"RIFF MENU", "MENU", {}},
        {"AVIX without movi", nullptr, avixNotMovi},
        {"a few stray bytes", nullptr, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        AviLayout layout;
        layout.trailingForm = c.trailingForm;
        layout.trailingBytes = c.trailingBytes;
        writeAvi(dir.file("t.avi"), layout);
        auto s = AviParseState::openAvi(dir.file("t.avi"), false);
        ASSERT_TRUE(s);
        auto reads = readAll(*s);
        // Whatever follows, the two chunks of the main part are read and then comes a normal end.
        // A foreign or broken part behind the file is no read error.
        EXPECT_EQ(idsOf(reads), (std::vector<std::string>{"00dc", "01wb"}));
        EXPECT_EQ(reads.back().result, KOVAMUX_ENDFILE);
    }
}

TEST(AviSynthetic, FilesThatDoNotOpen)
{
    struct Case {
        const char* what;
        AviLayout layout;
    };
    std::vector<Case> cases;
    // Each case spoils one thing in the default layout, which by itself opens, so a refusal can be
    // put down to that one change.
    cases.push_back({"form AVIX", {}});
    cases.back().layout.form = "AVIX";
    cases.push_back({"RIFF WAVE", {}});
    cases.back().layout.form = "WAVE";
    cases.push_back({"header list without movi", {}});
    cases.back().layout.movi = false;
    cases.push_back({"empty movi list", {}});
    cases.back().layout.moviChunks.clear();
    cases.push_back({"no header list", {}});
    cases.back().layout.headerList = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeAvi(dir.file("bad.avi"), c.layout);
        EXPECT_FALSE(AviParseState::openAvi(dir.file("bad.avi"), true));
    }
    // Opening prints its message on the console. The capture lets the test compare the exact text
    // and keeps it out of the test output.
    console().beginCapture();
    EXPECT_FALSE(AviParseState::openAvi("/nonexistent/dir/none.avi", true));
    EXPECT_EQ(console().endCapture(), "Failed to open file: /nonexistent/dir/none.avi\n");
    // The parse step of the input file reports the failure.
    ScratchDir dir;
    AviLayout wave;
    wave.form = "WAVE";
    writeAvi(dir.file("wave.avi"), wave);
    AviInputFile input(dir.file("wave.avi"));
    console().beginCapture();
    Result r = input.parse();
    std::string text = console().endCapture();
    // A file that openAvi refuses comes out of parse() as KOVAMUX_OPEN_FAILURE with one line of
    // text, and the track list stays empty.
    EXPECT_EQ(r, KOVAMUX_OPEN_FAILURE);
    EXPECT_EQ(text, "AviInputFile::Parse() Open failure\n");
    EXPECT_TRUE(input.trackDescriptors().empty());
}

TEST(AviSynthetic, Idx1BeforeMoviIsFound)
{
    ScratchDir dir;
    AviLayout layout;
    layout.idx1BeforeMovi = true;
    writeAvi(dir.file("i.avi"), layout);
    auto s = AviParseState::openAvi(dir.file("i.avi"), false);
    ASSERT_TRUE(s);
    EXPECT_GT(s->idx1Position(), 0);
    EXPECT_LT(s->idx1Position(), s->moviPosition());
    ASSERT_EQ(s->idx1EntryCount(), 2u);
    Idx1Entry e;
    ASSERT_EQ(s->idx1Entry(1, e), KOVAMUX_SUCCESS);
    EXPECT_EQ(e.streamNumber, 1);
    EXPECT_EQ(e.chunkType, kChunkAudio);
    // The entry has an odd number, so idx1Chunk wrote it without the key-frame flag. Its size is
    // the 3 data bytes without the pad byte.
    EXPECT_FALSE(e.keyFrame);
    EXPECT_EQ(e.size, 3u);
    // Looking up the index does not disturb chunk reading.
    auto reads = readAll(*s);
    EXPECT_EQ(idsOf(reads), (std::vector<std::string>{"00dc", "01wb"}));

    AviLayout none;
    none.idx1 = false;
    writeAvi(dir.file("n.avi"), none);
    s = AviParseState::openAvi(dir.file("n.avi"), false);
    ASSERT_TRUE(s);
    // Position 0 stands for no idx1 at all. The count is then 0, and even entry 0 is refused.
    EXPECT_EQ(s->idx1Position(), 0);
    EXPECT_EQ(s->idx1EntryCount(), 0u);
    EXPECT_EQ(s->idx1Entry(0, e), KOVAMUX_FAILURE);
}

TEST(AviSynthetic, StreamRecords)
{
    ScratchDir dir;
    AviLayout layout;
    StreamLayout video;
    video.strd = true;
    video.strdValue = 0xABCD;
    video.strdData = fill(33, 9);
    video.name = "Main video";
    video.indexedId = "00dc";
    video.length = 77;
    StreamLayout audio;
    audio.kind = kStreamAudio;
    audio.name = "English";
    audio.indexedId = "01wb";
    StreamLayout subtitle;
    subtitle.kind = kStreamSubtitle;
    subtitle.length = 5;
    subtitle.name = "ignored"; // nothing after the strf of a subtitle stream is read
    StreamLayout other;
    other.kind = kStreamOther;
    // The order matters to the checks below: stream 3 is the unknown kind, and stream 4 is a plain
    // video stream without strd, for the case that must be refused.
    layout.streams = {video, audio, subtitle, other, StreamLayout{}};
    layout.odml = true;
    layout.odmlFrames = 123456;
    writeAvi(dir.file("s.avi"), layout);

    auto s = AviParseState::openAvi(dir.file("s.avi"), false);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->streamCounts().total, 5);
    EXPECT_EQ(s->streamCounts().videoWithStrd, 1);
    EXPECT_EQ(s->odmlTotalFrames(), 123456u);
    EXPECT_EQ(s->mainHeader().width, 720u);
    const int kinds[] = {kStreamVideo, kStreamAudio, kStreamSubtitle, kStreamOther, kStreamVideo};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(s->streamKind(n), kinds[n]) << n;
    ASSERT_NE(s->streamHeader(3), nullptr);
    EXPECT_EQ(s->streamHeader(3)->type, fcc("txts"));
    // There is no header for number 5, one past the last stream; the answer is a null pointer, so
    // callers have to check it.
    EXPECT_EQ(s->streamHeader(5), nullptr);

    VideoStreamInfo v;
    std::uint32_t length = 0;
    ASSERT_EQ(s->videoInfo(0, v, &length), KOVAMUX_SUCCESS);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(v.rate, 25u);
    EXPECT_EQ(v.scale, 1u);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_STREQ(v.handler, "XVID");
    EXPECT_STREQ(v.compression, "XVID");
    EXPECT_EQ(v.quality, 10000u);
    EXPECT_TRUE(v.strdPresent);
    EXPECT_EQ(v.strdValue, 0xABCDu);
    EXPECT_EQ(v.strdData, fill(33, 9));
    EXPECT_EQ(v.name, "Main video");
    // The strd position points at the data in the file.
    Bytes file = readWholeFile(dir.file("s.avi"));
    // Must be an ASSERT: the position is used as an offset into the file bytes on the next line.
    ASSERT_GT(v.strdPosition, 0);
    EXPECT_EQ(Bytes(file.begin() + v.strdPosition, file.begin() + v.strdPosition + 33), fill(33, 9));
    const std::uint8_t* data = nullptr;
    std::size_t dataLength = 0;
    ASSERT_EQ(s->protectionData(0, data, dataLength), KOVAMUX_SUCCESS);
    EXPECT_EQ(Bytes(data, data + dataLength), fill(33, 9));
    EXPECT_EQ(s->protectionData(4, data, dataLength), KOVAMUX_FAILURE); // video without strd
    EXPECT_EQ(s->protectionData(1, data, dataLength), KOVAMUX_FAILURE); // audio

    AudioStreamInfo a;
    ASSERT_EQ(s->audioInfo(1, a), KOVAMUX_SUCCESS);
    EXPECT_EQ(a.scale, 1152u);
    EXPECT_EQ(a.rate, 44100u);
    EXPECT_EQ(a.start, 7u);
    EXPECT_EQ(a.initialFrames, 3u);
    EXPECT_EQ(a.format.formatTag, 0x55);
    EXPECT_EQ(a.format.blockAlign, 1152);
    EXPECT_EQ(a.name, "English");

    SubtitleStreamInfo t;
    ASSERT_EQ(s->subtitleInfo(2, t, &length), KOVAMUX_SUCCESS);
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(t.handler, "kova");
    EXPECT_STREQ(t.compression, "KVSB");
    EXPECT_EQ(t.width, 640);
    EXPECT_EQ(t.height, 480);
    EXPECT_TRUE(t.name.empty());
    EXPECT_EQ(s->subtitleInfo(0, t), KOVAMUX_FAILURE);
    EXPECT_EQ(s->videoInfo(2, v), KOVAMUX_FAILURE);

    const SuperIndexHeader& vi = s->superIndex(0);
    EXPECT_GT(vi.position, 0);
    EXPECT_EQ(vi.id, fcc("indx"));
    EXPECT_EQ(vi.longsPerEntry, 4);
    EXPECT_EQ(vi.entriesInUse, 1u);
    EXPECT_EQ(vi.chunkId, fcc("00dc"));
    EXPECT_EQ(vi.reserved[0], 0x11u);
    EXPECT_EQ(s->superIndex(1).chunkId, fcc("01wb"));
    // superIndex returns a reference and cannot report a failure. Position 0 marks a stream
    // without an indx chunk, and a number such as 25 that no file can have gives the same answer.
    EXPECT_EQ(s->superIndex(2).position, 0);
    EXPECT_EQ(s->superIndex(25).position, 0);

    // The input file keeps video, audio and subtitle streams, not the other one.
    AviInputFile input(dir.file("s.avi"));
    // The size then comes from the main header (720 x 576) and not from the subtitle stream's own
    // record (640 x 480), as the last two checks show.
    input.setSubtitleSizeFromMainHeader(true);
    ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
    // Four of the five streams are kept. From there on the place in the list and the stream number
    // differ: descriptor 3 is stream 4.
    ASSERT_EQ(input.trackDescriptors().size(), 4u);
    EXPECT_EQ(input.trackDescriptors()[2].kind, kStreamSubtitle);
    EXPECT_EQ(input.trackDescriptors()[3].streamNumber, 4);
    EXPECT_EQ(input.subtitleWidth(), 720);
    EXPECT_EQ(input.subtitleHeight(), 576);
}

TEST(AviSynthetic, StreamLimits)
{
    struct Case {
        const char* what;
        int video, audio, subtitle, other;
        bool opens;
    };
    // Two limits are tried apart from each other: at most 19 streams in all and at most 12 of one
    // kind. 7 + 7 + 6 makes 20 with no kind above 12, so the total alone refuses it. The 13-stream
    // cases stay below 20, so there the limit per kind decides. Streams of kind other count
    // towards the total.
    const Case cases[] = {
        {"19 streams", 7, 6, 6, 0, true},
        {"20 streams", 7, 7, 6, 0, false},
        {"20 streams, mostly other", 1, 0, 0, 19, false},
        {"12 audio streams", 1, 12, 0, 0, true},
        {"13 audio streams", 1, 13, 0, 0, false},
        {"13 video streams", 13, 0, 0, 0, false},
        {"13 subtitle streams", 1, 0, 13, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AviLayout layout;
        layout.streams.clear();
        for (int i = 0; i < c.video; ++i) layout.streams.push_back(ofKind(kStreamVideo));
        for (int i = 0; i < c.audio; ++i) layout.streams.push_back(ofKind(kStreamAudio));
        for (int i = 0; i < c.subtitle; ++i) layout.streams.push_back(ofKind(kStreamSubtitle));
        for (int i = 0; i < c.other; ++i) layout.streams.push_back(ofKind(kStreamOther));
        ScratchDir dir;
        writeAvi(dir.file("l.avi"), layout);
        auto s = AviParseState::openAvi(dir.file("l.avi"), false);
        EXPECT_EQ(static_cast<bool>(s), c.opens);
        if (s) {
            EXPECT_EQ(s->streamCounts().total, c.video + c.audio + c.subtitle + c.other);
        }
    }
}

TEST(AviSynthetic, ReversedChunkIdsOnlyWhenAllowed)
{
    ScratchDir dir;
    AviLayout layout;
    // "cd00" is "00dc" read backwards and "bw10" is "01wb", as if each id had been stored with its
    // bytes in the opposite order.
    layout.moviChunks = {{"cd00", fill(6, 1)}, {"bw10", fill(2, 2)}};
    layout.reversedIdx1 = false; // the idx1 ids are written as given ("cd00", ...)
    layout.streams = {StreamLayout{}, ofKind(kStreamAudio)};
    layout.form = "AVI ";
    writeAvi(dir.file("r.avi"), layout);
    // Embedded menu videos use "MRIF" for their RIFF id.
    Bytes bytes = readWholeFile(dir.file("r.avi"));
    // Only the first four bytes change, so both files hold the same chunks and must give the same
    // results.
    std::memcpy(bytes.data(), "MRIF", 4);
    writeWholeFile(dir.file("m.avi"), bytes);

    for (const char* file : {"r.avi", "m.avi"}) {
        SCOPED_TRACE(file);
        for (bool allowed : {false, true}) {
            auto s = AviParseState::openAvi(dir.file(file), allowed);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->reversedIdsAllowed(), allowed);
            Idx1Entry e;
            ASSERT_EQ(s->idx1Entry(0, e), KOVAMUX_SUCCESS);
            // Without permission the id is not understood: stream -1 and kChunkNone. The entry and
            // the chunk are still returned with success, so a caller has to look at the type and
            // not only at the result.
            EXPECT_EQ(e.streamNumber, allowed ? 0 : -1);
            EXPECT_EQ(e.chunkType, allowed ? kChunkVideo : kChunkNone);
            auto reads = readAll(*s);
            ASSERT_EQ(reads.size(), 3u);
            EXPECT_EQ(reads[0].id, "cd00");
            EXPECT_EQ(reads[0].stream, allowed ? 0 : -1);
            EXPECT_EQ(reads[0].type, allowed ? kChunkVideo : kChunkNone);
            EXPECT_EQ(reads[1].stream, allowed ? 1 : -1);
            EXPECT_EQ(reads[1].type, allowed ? kChunkAudio : kChunkNone);
            EXPECT_EQ(reads[2].result, KOVAMUX_ENDFILE);
        }
    }
}

TEST(AviSynthetic, MenuAndMetadataChunks)
{
    ScratchDir dir;
    AviLayout layout;
    layout.menu = true;
    layout.menuData = fill(100, 3); // a MENU chunk of size 100
    layout.metadata = true;
    layout.metadataData = fill(41, 5);
    writeAvi(dir.file("k.avi"), layout);
    const Bytes file = readWholeFile(dir.file("k.avi"));
    const char* tag = "MENU";
    // Finds the chunk id and not the list type, which is "KMNU". The list starts 12 bytes earlier,
    // as LIST, its size and its type take four bytes each; the position check below uses that
    // distance.
    auto at = std::search(file.begin(), file.end(), tag, tag + 4);
    ASSERT_NE(at, file.end());
    const std::size_t menuPos = static_cast<std::size_t>(at - file.begin());

    auto s = AviParseState::openAvi(dir.file("k.avi"), false);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->hasMenuList());
    ASSERT_TRUE(s->hasMenuChunk());
    EXPECT_EQ(s->menuChunkSize(), 100u);
    EXPECT_EQ(s->menuListPosition(), static_cast<std::int64_t>(menuPos) - 12);
    // A buffer of 110 bytes starting at "MENU": the whole 108-byte chunk,
    // then zeros.
    const Bytes& menu = s->menuChunk();
    ASSERT_EQ(menu.size(), 110u);
    EXPECT_EQ(Bytes(menu.begin(), menu.begin() + 108), Bytes(file.begin() + menuPos, file.begin() + menuPos + 108));
    EXPECT_EQ(Bytes(menu.begin() + 108, menu.end()), Bytes(2, 0));

    EXPECT_TRUE(s->hasMetadataList());
    ASSERT_TRUE(s->hasMetadataChunk());
    EXPECT_EQ(s->metadataChunk(), fill(41, 5));
    // writeAvi puts the metadata list before the menu list, and the reader must find both in that
    // order.
    EXPECT_LT(s->metadataListPosition(), s->menuListPosition());
    EXPECT_EQ(idsOf(readAll(*s)), (std::vector<std::string>{"00dc", "01wb"}));

    s->close();
    // Closing drops the stored menu chunk and the stream counts, so the object answers as an empty
    // one afterwards.
    EXPECT_FALSE(s->hasMenuChunk());
    EXPECT_TRUE(s->menuChunk().empty());
    EXPECT_EQ(s->streamCounts().total, 0);
}

TEST(AviSynthetic, ChunkLargerThanCapacityIsLeftUnread)
{
    ScratchDir dir;
    AviLayout layout;
    layout.moviChunks = {{"00dc", fill(100, 1)}, {"01wb", fill(10, 2)}, {"00dc", fill(101, 3)}};
    writeAvi(dir.file("c.avi"), layout);
    auto s = AviParseState::openAvi(dir.file("c.avi"), false);
    ASSERT_TRUE(s);
    Bytes buffer(50, 0xCC);
    int type = 0, stream = 0;
    // Starts at a value other than 0, so the check below proves that the failed call itself set it
    // to 0. The 0xCC bytes in the buffer do the same job for the data.
    std::uint32_t got = 99;
    char id[5];
    EXPECT_EQ(s->readNextChunk(buffer.data(), buffer.size(), type, stream, got, id), KOVAMUX_FAILURE);
    EXPECT_EQ(got, 0u);
    // Type, stream and id are filled in even though the chunk did not fit, so a caller can tell
    // which chunk was passed over.
    EXPECT_EQ(type, kChunkVideo);
    EXPECT_EQ(stream, 0);
    EXPECT_STREQ(id, "00dc");
    EXPECT_EQ(buffer, Bytes(50, 0xCC));
    EXPECT_FALSE(s->readingStopped());
    // The next call goes on with the following chunk.
    EXPECT_EQ(s->readNextChunk(buffer.data(), buffer.size(), type, stream, got, id), KOVAMUX_SUCCESS);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), fill(10, 2));
    // An exact fit is fine; the odd size's pad byte is skipped.
    Bytes exact(101);
    EXPECT_EQ(s->readNextChunk(exact.data(), exact.size(), type, stream, got, id), KOVAMUX_SUCCESS);
    EXPECT_EQ(exact, fill(101, 3));
    EXPECT_EQ(s->readNextChunk(exact.data(), exact.size(), type, stream, got, id), KOVAMUX_ENDFILE);
}

TEST(AviSynthetic, OpenAtAnOffsetInsideALargerFile)
{
    ScratchDir dir;
    AviLayout layout;
    layout.prefix = 1000;
    layout.avixParts = {{{"01wb", fill(7, 7)}}};
    layout.trailingForm = "AVI "; // the next file after this one is not read
    writeAvi(dir.file("o.avi"), layout);
    // Offset 0 holds filler bytes, so the plain open finds no RIFF header. The next three offsets
    // are two bytes too early, negative and far past the end of the file. Each must be refused
    // rather than searched from.
    EXPECT_FALSE(AviParseState::openAvi(dir.file("o.avi"), false));
    EXPECT_FALSE(AviParseState::openAviAt(dir.file("o.avi"), false, 998));
    EXPECT_FALSE(AviParseState::openAviAt(dir.file("o.avi"), false, -12));
    EXPECT_FALSE(AviParseState::openAviAt(dir.file("o.avi"), false, 1 << 30));
    auto s = AviParseState::openAviAt(dir.file("o.avi"), false, 1000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->idx1EntryCount(), 2u);
    auto reads = readAll(*s, kBigCapacity, true);
    // Two chunks come from the main part and one from its AVIX part. The trailing "AVI " part
    // holds another "00dc", which would be a fourth id if reading ran on into it.
    EXPECT_EQ(idsOf(reads), (std::vector<std::string>{"00dc", "01wb", "01wb"}));
    EXPECT_EQ(reads[2].data, fill(7, 7));
    EXPECT_EQ(reads.back().result, KOVAMUX_ENDFILE);
}

// --- damaged files -------------------------------------------------------------------

enum class Outcome {
    OpenFails,    // openAvi gives null
    EndsClean,    // every chunk reads, then KOVAMUX_ENDFILE
    FailsReading, // opens; some read gives 1 before the chunks end or stop
};

struct Attempt {
    // OpenFails is the starting value, so an attempt whose open gives null needs no further
    // assignment.
    Outcome outcome = Outcome::OpenFails;
    std::size_t chunks = 0; // chunks read successfully
    Result last = 0;
    std::size_t largestAllocation = 0;
    bool endedEarly = false; // the sizes claim more than the file holds
    bool unfilled = false;   // a size was never filled in
};

// Opens and reads a file to its end, also walking its idx1 entries.
Attempt attempt(const std::string& path, bool allowReversed, Bytes& buffer)
{
    Attempt a;
    // The count starts here, so only requests made while opening, reading and closing this file
    // are measured.
    gLargestAllocation = 0;
    {
        auto s = AviParseState::openAvi(path, allowReversed);
        if (s) {
            bool failed = false;
            a.outcome = Outcome::EndsClean;
            for (int calls = 0;; ++calls) {
                if (calls >= kCallLimit) {
                    ADD_FAILURE() << "readNextChunk never reached an end";
                    break;
                }
                int type = 0, stream = 0;
                std::uint32_t got = 0;
                a.last = s->readNextChunk(buffer.data(), buffer.size(), type, stream, got);
                if (a.last == KOVAMUX_SUCCESS) ++a.chunks;
                // One failed chunk settles the outcome, but reading goes on, since later chunks
                // may still be found and counted.
                if (a.last == KOVAMUX_FAILURE) failed = true;
                if (a.last == KOVAMUX_ENDFILE || s->readingStopped()) break;
            }
            if (failed) a.outcome = Outcome::FailsReading;
            a.endedEarly = s->sizeClaims().endedEarly();
            a.unfilled = s->sizeClaims().unfilled;
            Idx1Entry e;
            // 380 and 381 are the last entry of av_xvid_mp3.avi (150 + 231 = 381 entries) and the
            // first one past it. The two large numbers bring n * 16 to the edge of 32 bits and
            // beyond. The results do not matter; the calls just have to return without a crash.
            for (std::uint32_t n : {0u, 1u, 380u, 381u, 0x0FFFFFFFu, 0xFFFFFFFFu}) (void)s->idx1Entry(n, e);
            (void)s->idx1EntryCount();
        }
    }
    a.largestAllocation = gLargestAllocation;
    return a;
}

std::size_t allocationLimit(const std::string& path)
{
    // A reader that believes a damaged size would ask for far more than this. The extra 4096 bytes
    // leave room for small objects that do not depend on the file, which matters when a cut file
    // is only a few bytes long.
    return static_cast<std::size_t>(std::filesystem::file_size(path)) + 4096;
}

// Layout of av_xvid_mp3.avi (see the sample media notes).
constexpr std::size_t kMoviHeader = 9950;
// Comes to 446836. The 6104 bytes left in the file are the idx1 chunk: 8 bytes of header and 381
// entries of 16.
constexpr std::size_t kMoviEnd = 9950 + 8 + 436878; // where idx1 starts
constexpr std::size_t kFileSize = 452940;

// Cuts one copy of the sample shorter and shorter and checks how it opens and reads at each
// length. The cuts have to go downwards, because resize_file can take bytes away but could not
// bring the original ones back.
TEST(AviDamaged, TruncatedAtEveryHeaderOffsetAndThroughTheMovi)
{
    ScratchDir dir;
    const std::string path = dir.file("cut.avi");
    Bytes original = readWholeFile(mediaFixture("av_xvid_mp3.avi"));
    ASSERT_EQ(original.size(), kFileSize);
    writeWholeFile(path, original);
    Bytes buffer(1 << 20);

    std::vector<std::size_t> cuts;
    // The odd step lengths make the cuts fall on even and odd offsets and at varying places within
    // chunks and index entries, without trying every length of the large parts.
    for (std::size_t t = kFileSize; t > kMoviEnd; t -= 509) cuts.push_back(t);
    for (std::size_t t = kMoviEnd; t > kMoviHeader + 12; t -= 997) cuts.push_back(t);
    // The decrement happens in the test, so the first cut is at 9961, one byte short of a whole
    // movi list header, and the last is an empty file.
    for (std::size_t t = kMoviHeader + 12; t-- > 0;) cuts.push_back(t); // every header offset
    for (std::size_t t : cuts) {
        std::filesystem::resize_file(path, t);
        Attempt a = attempt(path, true, buffer);
        if (t < kMoviHeader + 12) {
            ASSERT_EQ(a.outcome, Outcome::OpenFails) << "cut at " << t;
        } else if (t < kMoviEnd) {
            // The movi list says more than the file holds: the chunks up to
            // the last whole one, then a clean end, known as an early one.
            ASSERT_EQ(a.outcome, Outcome::EndsClean) << "cut at " << t;
            ASSERT_LT(a.chunks, 381u) << "cut at " << t;
            ASSERT_TRUE(a.endedEarly) << "cut at " << t;
        } else {
            // Only the index is damaged at these lengths, and reading chunks does not need it: all
            // 381 still come.
            ASSERT_EQ(a.outcome, Outcome::EndsClean) << "cut at " << t;
            ASSERT_EQ(a.chunks, 381u) << "cut at " << t;
        }
        ASSERT_LE(a.largestAllocation, allocationLimit(path)) << "cut at " << t;
    }
}

TEST(AviDamaged, CorruptedSizeFields)
{
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        Outcome outcome;
        int chunks; // -1: not checked
    };
    // Offsets are places of 32-bit size fields in av_xvid_mp3.avi. Damage to the header records
    // mostly refuses the file, while a wrong RIFF, movi or idx1 size can still leave chunks to
    // read. A count of 382 is the 381 chunks and the idx1 chunk taken in as one more.
    const Case cases[] = {
        // A size never filled in (written to a pipe) ends with the file.
        {"RIFF size 0", 4, 0, Outcome::EndsClean, 381},
        {"RIFF size beyond the file", 4, 0xFFFFFFFF, Outcome::EndsClean, 381},
        {"RIFF size ends inside the header list", 4, 1000, Outcome::OpenFails, -1},
        {"hdrl size 0", 16, 0, Outcome::OpenFails, -1},
        {"hdrl size 3", 16, 3, Outcome::OpenFails, -1},
        {"hdrl swallows the movi list", 16, kFileSize - 20, Outcome::OpenFails, -1},
        {"hdrl size beyond the file", 16, 0xFFFFFFF0, Outcome::OpenFails, -1},
        {"avih size 0", 28, 0, Outcome::OpenFails, -1},
        {"avih size beyond the file", 28, 0xFFFFFFF0, Outcome::OpenFails, -1},
        {"strl size 0", 92, 0, Outcome::OpenFails, -1},
        {"strl size 4", 92, 4, Outcome::OpenFails, -1},
        {"strl size beyond the file", 92, 0xFFFFFFF0, Outcome::OpenFails, -1},
        {"strh size 0", 104, 0, Outcome::OpenFails, -1},
        {"strh size beyond the file", 104, 0xFFFFFFFF, Outcome::OpenFails, -1},
        {"video strf header size beyond its chunk", 172, 41, Outcome::OpenFails, -1},
        {"video strf header size below 40", 172, 39, Outcome::OpenFails, -1},
        {"audio strl size 0", 4420, 0, Outcome::OpenFails, -1},
        {"audio strf beyond its list", 4496, 0xFFFFFFF0, Outcome::OpenFails, -1},
        {"audio strf size 0", 4496, 0, Outcome::OpenFails, -1},
        // The movi list then takes in the idx1 chunk, read as one more chunk.
        {"movi size 0", kMoviHeader + 4, 0, Outcome::EndsClean, 382},
        {"movi size 4 (empty)", kMoviHeader + 4, 4, Outcome::OpenFails, -1},
        {"movi list ends after its first chunk", kMoviHeader + 4, 100, Outcome::EndsClean, 1},
        {"movi size never filled in", kMoviHeader + 4, 0xFFFFFFFF, Outcome::EndsClean, 382},
        {"movi size beyond the file", kMoviHeader + 4, 0x7FFFFFF0, Outcome::EndsClean, 382},
        {"first chunk claims 4 GiB", kMoviHeader + 16, 0xFFFFFFF0, Outcome::FailsReading, 0},
        {"first chunk runs into the next", kMoviHeader + 16, 1000, Outcome::FailsReading, -1},
        {"idx1 size 20", kMoviEnd + 4, 20, Outcome::EndsClean, 381},
        {"idx1 size beyond the file", kMoviEnd + 4, 0xFFFFFFFF, Outcome::EndsClean, 381},
    };
    ScratchDir dir;
    const std::string path = dir.file("bad.avi");
    const Bytes original = readWholeFile(mediaFixture("av_xvid_mp3.avi"));
    ASSERT_EQ(original.size(), kFileSize);
    Bytes buffer(1 << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = original;
        // Every case starts again from the original bytes and overwrites a single field, so cases
        // do not affect each other.
        putLE32(&bytes[c.offset], c.value);
        writeWholeFile(path, bytes);
        Attempt a = attempt(path, true, buffer);
        EXPECT_EQ(a.outcome, c.outcome);
        if (c.chunks >= 0) {
            EXPECT_EQ(a.chunks, static_cast<std::size_t>(c.chunks));
        }
        EXPECT_LE(a.largestAllocation, allocationLimit(path));
    }

    // idx1 whose size is not a multiple of 16: only whole entries count.
    Bytes bytes = original;
    putLE32(&bytes[kMoviEnd + 4], 20);
    writeWholeFile(path, bytes);
    auto s = AviParseState::openAvi(path, true);
    ASSERT_TRUE(s);
    // A size of 20 holds one entry of 16 bytes and 4 bytes over, so entry 0 is given and entry 1
    // is refused although its bytes are in the file.
    EXPECT_EQ(s->idx1EntryCount(), 1u);
    Idx1Entry e;
    EXPECT_EQ(s->idx1Entry(0, e), KOVAMUX_SUCCESS);
    EXPECT_EQ(s->idx1Entry(1, e), KOVAMUX_FAILURE);
}

TEST(AviDamaged, RecordsClaimingMoreThanTheFile)
{
    // A synthetic file whose private records are patched to claim huge sizes.
    struct Case {
        const char* what;
        const char* record;         // the fourcc searched for
        std::ptrdiff_t fieldOffset; // of the patched field, from that fourcc
        std::uint32_t value;
        Outcome outcome;
    };
    constexpr std::uint32_t kJustPastTheFile = 1; // placeholder: the MTDA size one byte past the end
    // The field offset counts from the record's id: 4 is the size of a chunk, and -4 is the size
    // of a list, since a list's type comes after its size. 16 is the chunk id inside indx, and 12
    // is the data length inside strd. That length is really 33, so 34 is too long by a single
    // byte.
    const Case cases[] = {
        {"strd chunk size 4 GiB", "strd", 4, 0xFFFFFFF0, Outcome::OpenFails},
        {"strd data length 4 GiB", "strd", 12, 0xFFFFFFF0, Outcome::OpenFails},
        {"strd data length beyond its chunk", "strd", 12, 34, Outcome::OpenFails},
        {"strn size 2 GiB", "strn", 4, 0x7FFFFFF0, Outcome::OpenFails},
        {"indx size 4 GiB", "indx", 4, 0xFFFFFFF0, Outcome::OpenFails},
        {"indx for stream 99", "indx", 16, id4("99dc"), Outcome::EndsClean},
        {"MENU size 4 GiB", "MENU", 4, 0xFFFFFFF0, Outcome::OpenFails},
        {"MTDA size 4 GiB", "MTDA", 4, 0xFFFFFFF0, Outcome::OpenFails},
        {"MTDA size just past the file", "MTDA", 4, kJustPastTheFile, Outcome::OpenFails},
        {"KMNU list size 0", "KMNU", -4, 0, Outcome::OpenFails},
        {"KMNU list size 4", "KMNU", -4, 4, Outcome::EndsClean},
        {"dmlh size 0", "dmlh", 4, 0, Outcome::EndsClean},
    };
    ScratchDir dir;
    AviLayout layout;
    StreamLayout video;
    video.strd = true;
    video.strdData = fill(33, 1);
    video.name = "name";
    video.indexedId = "00dc";
    layout.streams = {video, ofKind(kStreamAudio)};
    layout.menu = true;
    layout.menuData = fill(20, 2);
    layout.metadata = true;
    layout.metadataData = fill(30, 3);
    layout.odml = true;
    layout.odmlFrames = 9;
    writeAvi(dir.file("base.avi"), layout);
    const Bytes original = readWholeFile(dir.file("base.avi"));
    Bytes buffer(1 << 16);
    // The file must read well before it is patched; otherwise the refusals below would prove
    // nothing about the patch.
    ASSERT_EQ(attempt(dir.file("base.avi"), false, buffer).outcome, Outcome::EndsClean);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = original;
        // Takes the first match in the file, so the record has to appear there before any data
        // that happens to hold the same four bytes.
        auto at = std::search(bytes.begin(), bytes.end(), c.record, c.record + 4);
        ASSERT_NE(at, bytes.end());
        const std::ptrdiff_t tagPos = at - bytes.begin();
        std::uint32_t value = c.value;
        // This size depends on where the record lies, so it is worked out here. In a file of 1000
        // bytes with the id at 500, the data starts at 508 and 492 bytes remain, so the size
        // becomes 493.
        if (std::string(c.record) == "MTDA" && value == kJustPastTheFile)
            value = static_cast<std::uint32_t>(bytes.size() - static_cast<std::size_t>(tagPos + 8) + 1);
        putLE32(&bytes[static_cast<std::size_t>(tagPos + c.fieldOffset)], value);
        writeWholeFile(dir.file("bad.avi"), bytes);
        Attempt a = attempt(dir.file("bad.avi"), false, buffer);
        EXPECT_EQ(a.outcome, c.outcome);
        EXPECT_LE(a.largestAllocation, allocationLimit(dir.file("bad.avi")));
    }
}

TEST(AviDamaged, RandomDamageToTheHeadersNeverHangsOrCrashes)
{
    ScratchDir dir;
    const std::string path = dir.file("fuzz.avi");
    const Bytes original = readWholeFile(mediaFixture("av_xvid_ntsc_mp3.avi"));
    const std::size_t headerBytes = 12000; // the header lists and the start of the movi list
    ASSERT_GT(original.size(), headerBytes);
    writeWholeFile(path, original);
    // A fixed seed gives the same damage on every run, so a round number from a failure message
    // can be tried again.
    std::mt19937 random(20240611);
    const std::uint32_t sizes[] = {0, 1, 3, 4, 7, 8, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF7, 0xFFFFFFFF};
    Bytes buffer(1 << 20);
    for (int round = 0; round < 400; ++round) {
        // Damage 1 to 4 places: either a whole word set to a size-like value
        // or a single byte.
        std::vector<std::pair<std::size_t, Bytes>> saved;
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        int places = 1 + static_cast<int>(random() % 4);
        for (int p = 0; p < places; ++p) {
            // Leaves room for a whole word: the largest start is 11995, and its four bytes end
            // within the first 12000.
            std::size_t at = random() % (headerBytes - 4);
            Bytes patch(4);
            std::copy(original.begin() + static_cast<std::ptrdiff_t>(at),
                      original.begin() + static_cast<std::ptrdiff_t>(at + 4), patch.begin());
            if (random() % 2) {
                // Rounds down to a multiple of 4, so 10 becomes 8. RIFF fields begin at even
                // offsets, and an aligned word often hits a whole id or size. The single-byte
                // damage keeps its odd places.
                at &= ~std::size_t{3};
                putLE32(patch.data(), sizes[random() % std::size(sizes)]);
            } else {
                patch[0] = static_cast<std::uint8_t>(random());
            }
            // Taken from the original and not from the damaged file, so places that overlap are
            // still restored correctly.
            saved.emplace_back(at, Bytes(original.begin() + static_cast<std::ptrdiff_t>(at),
                                         original.begin() + static_cast<std::ptrdiff_t>(at + 4)));
            f.seekp(static_cast<std::streamoff>(at));
            f.write(reinterpret_cast<const char*>(patch.data()), 4);
        }
        // The stream must be closed first, or the damage could still sit in its buffer when the
        // reader opens the file.
        f.close();
        Attempt a = attempt(path, round % 2 == 0, buffer);
        // No outcome is expected, because a random change may or may not matter. What has to hold
        // in each round is that attempt() returns, that reading reaches an end and that no
        // allocation goes past the limit.
        ASSERT_LE(a.largestAllocation, allocationLimit(path)) << "round " << round;
        // Put the original bytes back for the next round.
        std::fstream g(path, std::ios::in | std::ios::out | std::ios::binary);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            g.seekp(static_cast<std::streamoff>(it->first));
            g.write(reinterpret_cast<const char*>(it->second.data()), 4);
        }
    }
    // Shows that every round put its bytes back, so damage did not pile up from one round to the
    // next.
    EXPECT_EQ(readWholeFile(path), original);
}

} // namespace
