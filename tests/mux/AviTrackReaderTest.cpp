// The AVI track readers: accepted and refused streams, chunk delivery per
// kind, the sample media, key frames outside or beside the idx1 index, shared
// and independent readers, one-track opens and damaged files.
#include "avi/AviWriter.h"
#include "avi/ByteOrder.h"
#include "avi/HeaderRecords.h"
#include "core/Console.h"
#include "mux/AviDemuxer.h"
#include "mux/AviInputFile.h"
#include "mux/AviTrackReaders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kova;
using kova::test::mediaFixture;
using kova::test::readWholeFile;
using kova::test::ScratchDir;
using kova::test::writeWholeFile;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The read loops below go on until a reader stops returning success. readTrack counts its calls
// against this limit and readTracksInTurn its rounds, so a reader that never ends makes the test
// fail instead of hanging.
constexpr int kCallLimit = 100000; // far more calls than any test file has chunks

// Bytes that hold no MPEG-4 start code.
Bytes plain(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    // Each byte lies between 0x80 and 0xE3, so the zeros of a start code cannot occur. Seed 1
    // gives 0x81, 0x88, 0x8F and so on. The pattern repeats after 100 bytes, and seeds 100 apart
    // give the same bytes, so payloads compared with each other need different seeds or lengths.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x80 + (seed + i * 7) % 100);
    return b;
}

// A frame whose first video object plane has the given coding type
// (0 intra, 1 predicted, 2 bidirectional), after a few header bytes.
Bytes vopFrame(int codingType, std::size_t n, std::uint8_t seed)
{
    // The filler comes first and its first ten bytes are then overwritten, so n must be at least
    // 10; a smaller n would write past the vector.
    Bytes b = plain(n, seed);
    // The coding type sits in the top two bits of the byte after the B6 start code: type 0 gives
    // 0x15, 1 gives 0x55 and 2 gives 0x95. The B2 start code in front means that a reader cannot
    // simply take the first start code it finds for the picture header.
    const std::uint8_t head[] = {0x00, 0x00, 0x01, 0xB2, 0x91,
                                 0x00, 0x00, 0x01, 0xB6, static_cast<std::uint8_t>((codingType << 6) | 0x15)};
    std::memcpy(b.data(), head, sizeof head);
    return b;
}

// --- building AVI files in memory ------------------------------------------------------

class RiffBuilder {
public:
    // Public because buildAvi goes back into the finished bytes to fill in index chunks whose
    // contents are known only after the data chunks have their positions.
    Bytes bytes;

    std::size_t pos() const { return bytes.size(); }
    void raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void u32(std::uint32_t v)
    {
        std::uint8_t b[4];
        putLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Takes exactly the first four characters, so the string needs at least four; short ids carry
    // their blank, as in "rec ".
    void fourcc(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.begin() + 4); }
    // Starts a RIFF or LIST with a size of 0 and remembers where its header is; close() fills in
    // the size. The returned position is that of the header: the size field is 4 bytes on, the
    // type 8 and the first child 12.
    std::size_t open(const std::string& id, const std::string& type)
    {
        std::size_t at = pos();
        fourcc(id);
        u32(0);
        fourcc(type);
        open_.push_back(at);
        return at;
    }
    void close()
    {
        std::size_t at = open_.back();
        open_.pop_back();
        // The size counts from the type code to the current end, not the eight header bytes. A
        // list opened at 12 and closed without children ends at 24 and gets the size 24 - 12 - 8 =
        // 4.
        putLE32(&bytes[at + 4], static_cast<std::uint32_t>(pos() - at - 8));
    }
    // Returns the position of the chunk header, not of the data, which starts 8 bytes later. The
    // index code and the tests that damage sizes rely on this.
    std::size_t chunk(const std::string& id, const Bytes& data)
    {
        std::size_t at = pos();
        fourcc(id);
        u32(static_cast<std::uint32_t>(data.size()));
        raw(data);
        // The pad byte keeps the next header on an even position but is not counted in the size
        // field: 3 data bytes give size 3 and take 12 bytes in the file.
        if (data.size() & 1) bytes.push_back(0);
        return at;
    }

private:
    // Header positions of the lists still open, innermost last. close() takes the last one, so
    // each open() needs its own close(), in reverse order.
    std::vector<std::size_t> open_;
};

// One struct serves the three kinds, and buildAvi picks the fields by kind. An audio stream uses
// formatTag and waveExtra and ignores fourcc, setup, the frame size and strd; name and superIndex
// work for each kind.
struct TestStream {
    int kind = kStreamVideo;
    std::string fourcc = "XVID";    // video compression; subtitle handler
    std::uint16_t formatTag = 0x55; // audio
    // Only the bytes after cbSize go here, since buildAvi writes cbSize from their number. The 22
    // bytes of the extensible test therefore give a cbSize of 22; when empty, cbSize stays 0.
    Bytes waveExtra;                // audio: cbSize and the extra bytes after the 18-byte wave format
    Bytes setup;                    // video: strf bytes after the 40-byte bitmap header
    int width = 320, height = 240;
    std::string name;
    Bytes strd;              // protection data of a video stream
    bool superIndex = false; // an "indx" naming the stream's ix chunks
};

TestStream videoStream(const std::string& fourcc = "XVID")
{
    TestStream s;
    s.fourcc = fourcc;
    return s;
}
TestStream audioStream(std::uint16_t tag = 0x55)
{
    TestStream s;
    s.kind = kStreamAudio;
    s.formatTag = tag;
    return s;
}
// The 640 x 480 default differs from the 720 x 576 that buildAvi puts in the main header, so a
// test can tell which of the two a subtitle reader took its size from.
TestStream subtitleStream(const std::string& handler = "kova")
{
    TestStream s;
    s.kind = kStreamSubtitle;
    s.fourcc = handler;
    s.width = 640;
    s.height = 480;
    return s;
}

// A "rec " item uses inner and not data; other items use data and not inner. For an "ix" item
// buildAvi works out the chunk body itself, so its data can stay empty.
struct MoviItem {
    std::string id; // "00dc", "01wb", ...; "rec " for a rec list; "ix00" for a standard index
    Bytes data;
    bool key = false;            // idx1 key-frame flag
    bool listed = true;          // has an idx1 entry
    // Separate from key, so that a test can make idx1 and the OpenDML index contradict each other
    // for the same chunk and see which one the reader follows. It reaches the file only if the
    // part holds an ix chunk for the stream.
    bool odmlKey = true;         // key flag in the OpenDML index
    std::vector<MoviItem> inner; // chunks of a rec list
};

MoviItem item(const std::string& id, Bytes data, bool key = false)
{
    MoviItem m;
    m.id = id;
    m.data = std::move(data);
    m.key = key;
    return m;
}

// Where idx1 offsets count from: the "movi" type code or the start of the file. The first chunk of
// the list follows the four-byte code directly, so its relative offset is 4, while its absolute
// offset is its real header position.
enum class Idx1Mode { None, Relative, Absolute };

struct TestAvi {
    std::vector<TestStream> streams{videoStream(), audioStream()};
    std::vector<std::vector<MoviItem>> parts; // [0]: the movi of RIFF "AVI ", then "AVIX" parts
    Idx1Mode idx1 = Idx1Mode::Relative;
    // Goes into the main header as it stands and need not match the chunks written. Tests compare
    // it with totalFrames of the video reader, which shows that the value comes from the header
    // and not from counting.
    std::uint32_t totalFrames = 7;
};

// Header positions of the chunks written, in file order (rec lists
// included, their inner chunks after them).
struct Built {
    Bytes bytes;
    std::vector<std::size_t> positions;
};

// Reads the first two characters as decimal digits, so "01wb" gives 1. Ids without digits give
// numbers far above the streams used here: "JUNK" gives 26 * 10 + 37 = 297, so such a chunk
// matches no stream when the indexes are filled.
int streamOf(const std::string& id) { return (id[0] - '0') * 10 + (id[1] - '0'); }

// Data chunks of a stream among the items, rec lists included.
std::size_t countChunks(const std::vector<MoviItem>& items, int stream)
{
    std::size_t n = 0;
    for (const auto& it : items) {
        // The descent into rec lists mirrors the one in buildAvi. The result fixes the room of an
        // ix chunk, so it must equal the number of entries filled in later; a lower count would
        // let them overwrite the chunks behind it.
        if (it.id == "rec ")
            n += countChunks(it.inner, stream);
        else if (it.id.rfind("ix", 0) != 0 && streamOf(it.id) == stream)
            ++n;
    }
    return n;
}

// Works in two passes. The first writes headers, movi parts and idx1 in file order, leaving the
// OpenDML indexes as zeros of the right length. The second patches those indexes, since they hold
// positions not known before. Nothing may be inserted once positions are recorded. At least one
// part is needed, because the first RIFF is closed inside the loop over the parts.
Built buildAvi(const TestAvi& avi)
{
    RiffBuilder b;
    Built out;
    b.open("RIFF", "AVI ");
    b.open("LIST", "hdrl");
    MainHeader m;
    m.totalFrames = avi.totalFrames;
    m.streams = static_cast<std::uint32_t>(avi.streams.size());
    m.width = 720;
    m.height = 576;
    // Scratch space for both the main header and the stream headers, each 56 bytes long. Its bytes
    // are copied into the file before the next use.
    std::uint8_t rec[56];
    encodeMainHeader(m, rec);
    b.chunk("avih", Bytes(rec, rec + 56));
    // indx chunks are patched once the ix chunks are written.
    std::map<int, std::size_t> indxAt;
    for (std::size_t n = 0; n < avi.streams.size(); ++n) {
        const TestStream& s = avi.streams[n];
        b.open("LIST", "strl");
        StreamHeader h;
        if (s.kind == kStreamAudio) {
            h.type = fcc("auds");
            h.scale = 1152;
            h.rate = 44100;
            encodeStreamHeader(h, rec);
            b.chunk("strh", Bytes(rec, rec + 56));
            // The usual wave format layout: tag at 0, channels at 2, sample rate at 4, bytes per
            // second at 8, block size at 12. Bits per sample at 14 stays 0, and so does the extra
            // size at 16 unless waveExtra is set.
            Bytes wf(18, 0);
            putLE16(wf.data(), s.formatTag);
            putLE16(wf.data() + 2, 2);
            putLE32(wf.data() + 4, 44100);
            putLE32(wf.data() + 8, 16000);
            putLE16(wf.data() + 12, 1152);
            if (!s.waveExtra.empty()) {
                putLE16(wf.data() + 16, static_cast<std::uint16_t>(s.waveExtra.size()));
                wf.insert(wf.end(), s.waveExtra.begin(), s.waveExtra.end());
            }
            b.chunk("strf", wf);
        } else {
            // Subtitle streams carry the video type as well. What sets them apart in the file is
            // the compression KVSB and the handler under test.
            h.type = fcc("vids");
            // Ordinary video gets the handler "abcd", which is none of the expected names. A test
            // that reads back "xvid" therefore knows that the reader derived it from the
            // compression.
            h.handler = s.kind == kStreamSubtitle ? makeFourCC(s.fourcc[0], s.fourcc[1], s.fourcc[2], s.fourcc[3])
                                                  : fcc("abcd");
            h.scale = 1;
            h.rate = 25;
            encodeStreamHeader(h, rec);
            b.chunk("strh", Bytes(rec, rec + 56));
            BitmapInfoHeader bih;
            bih.width = s.width;
            bih.height = s.height;
            bih.compression = s.kind == kStreamSubtitle
                                  ? fcc("KVSB")
                                  : makeFourCC(s.fourcc[0], s.fourcc[1], s.fourcc[2], s.fourcc[3]);
            // The header states its true length including the setup bytes, while the chunk may be
            // one byte longer through the padding below: 3 setup bytes give a size of 43 in a
            // chunk of 44.
            bih.size = static_cast<std::uint32_t>(40 + s.setup.size());
            Bytes bb(40);
            encodeBitmapInfoHeader(bih, bb.data());
            bb.insert(bb.end(), s.setup.begin(), s.setup.end());
            if (bb.size() & 1) bb.push_back(0); // padded inside the chunk, as stream copies do
            b.chunk("strf", bb);
            if (!s.strd.empty()) {
                // Eight bytes precede the protection data, the last four of them holding its
                // length. The reader is expected to hand out only the bytes after this prefix.
                Bytes d(8, 0);
                putLE32(d.data(), 0x1234);
                putLE32(d.data() + 4, static_cast<std::uint32_t>(s.strd.size()));
                d.insert(d.end(), s.strd.begin(), s.strd.end());
                b.chunk("strd", d);
            }
        }
        if (!s.name.empty()) {
            Bytes name(s.name.begin(), s.name.end());
            // The terminating zero belongs to the chunk and is counted in its size: "Feature"
            // makes a chunk of 8 bytes.
            name.push_back(0);
            b.chunk("strn", name);
        }
        // Reserves a 24-byte header and eight entries of 16 bytes, 152 bytes in all. A stream may
        // thus have at most eight ix chunks; a ninth would be written over whatever follows.
        if (s.superIndex) indxAt[static_cast<int>(n)] = b.chunk("indx", Bytes(24 + 16 * 8, 0));
        b.close();
    }
    b.close();
    // An unrelated chunk between the header list and the movi list, so a reader has to step over
    // it to find the data.
    b.chunk("JUNK", Bytes(100, 0));

    struct IndexChunk {
        std::size_t at;
        int stream;
        std::size_t part;
    };
    // Notes where each ix chunk was reserved, for which stream and in which part, for the patching
    // at the end.
    std::vector<IndexChunk> indexChunks;
    // Data chunks per part: (stream, header position, OpenDML key flag).
    struct Written {
        int stream;
        std::size_t at;
        bool odmlKey;
    };
    std::vector<std::vector<Written>> written(avi.parts.size());
    std::size_t moviFourcc = 0;
    // One entry per data chunk and rec list of the first part, in file order, rec lists before
    // their contents. The item pointers point into avi, which outlives this call.
    std::vector<std::pair<const MoviItem*, std::size_t>> firstPart; // for idx1

    for (std::size_t p = 0; p < avi.parts.size(); ++p) {
        // For the first part the RIFF opened at the top is still open; later parts each start one
        // of their own. The close at the end of the loop body ends whichever is open.
        if (p > 0) b.open("RIFF", "AVIX");
        std::size_t movi = b.open("LIST", "movi");
        if (p == 0) moviFourcc = movi + 8;
        // A std::function, because the lambda calls itself for the chunks of a rec list.
        std::function<void(const MoviItem&)> put = [&](const MoviItem& it) {
            std::size_t at = 0;
            if (it.id == "rec ") {
                at = b.open("LIST", "rec ");
                out.positions.push_back(at);
                if (p == 0) firstPart.emplace_back(&it, at);
                for (const auto& inner : it.inner) put(inner);
                b.close();
                return;
            }
            if (it.id.rfind("ix", 0) == 0) {
                int stream = (it.id[2] - '0') * 10 + (it.id[3] - '0');
                // Counts the whole part, not only what has been written so far, so an ix chunk may
                // stand before the chunks it lists.
                const std::size_t count = countChunks(avi.parts[p], stream);
                at = b.chunk(it.id, Bytes(24 + 8 * count, 0));
                indexChunks.push_back({at, stream, p});
                // The return below skips firstPart, so an ix chunk gets no idx1 entry whatever its
                // listed flag says. It still counts in positions, which a test must bear in mind
                // when it picks a chunk by number.
                out.positions.push_back(at);
                return;
            }
            at = b.chunk(it.id, it.data);
            out.positions.push_back(at);
            // Keeps the header position; the index loop below adds 8 to reach the data. JUNK
            // chunks are recorded too, but under a stream number that no ix chunk asks for.
            written[p].push_back({streamOf(it.id), at, it.odmlKey});
            if (p == 0) firstPart.emplace_back(&it, at);
        };
        for (const auto& it : avi.parts[p]) put(it);
        b.close();
        // idx1 belongs to the first RIFF only and follows its movi list, which was closed just
        // above. Chunks of later parts are left to the OpenDML indexes or to their picture
        // headers.
        if (p == 0 && avi.idx1 != Idx1Mode::None) {
            Bytes idx;
            for (const auto& [it, at] : firstPart) {
                if (!it->listed) continue;
                Bytes e(16, 0);
                std::memcpy(e.data(), it->id.data(), 4);
                // 0x1 marks an entry as a list and 0x10 as a key frame; a rec list's own key flag
                // is ignored.
                putLE32(e.data() + 4, it->id == "rec " ? 0x1 : (it->key ? 0x10 : 0));
                // The offset points at the chunk header in both modes. With the movi code at 500,
                // a chunk at 512 is stored as 12 in relative mode and as 512 in absolute mode.
                putLE32(e.data() + 8,
                        static_cast<std::uint32_t>(avi.idx1 == Idx1Mode::Relative ? at - moviFourcc : at));
                putLE32(e.data() + 12, static_cast<std::uint32_t>(it->id == "rec " ? 0 : it->data.size()));
                idx.insert(idx.end(), e.begin(), e.end());
            }
            b.chunk("idx1", idx);
        }
        b.close(); // the RIFF part
    }

    // Standard indexes: every data chunk of the stream in the part; then the
    // super indexes naming them.
    std::map<int, std::vector<std::size_t>> ixOfStream;
    for (const auto& ix : indexChunks) {
        // Skips the eight header bytes, so the offsets below count from the start of the chunk
        // data. The pointer stays valid because b.bytes no longer grows from here on.
        std::uint8_t* h = &b.bytes[ix.at + 8];
        // Later parts use a base other than 0, so a reader that forgets to add it lands in the
        // wrong place.
        const std::uint64_t base = ix.part == 0 ? 0 : 300; // any base below the chunks
        std::uint32_t n = 0;
        for (const auto& w : written[ix.part]) {
            if (w.stream != ix.stream) continue;
            std::uint8_t* e = h + 24 + 8 * n++;
            // Unlike idx1, these entries point at the chunk data and are relative to the base. A
            // chunk with its header at 1000 in the second part is stored as 1008 - 300 = 708.
            putLE32(e, static_cast<std::uint32_t>(w.at + 8 - base));
            const std::uint32_t size = getLE32(&b.bytes[w.at + 4]);
            // A set top bit means that the chunk is not a key frame, the opposite sense of the
            // idx1 flag. A predicted frame of 50 bytes is stored as 0x80000032.
            putLE32(e + 4, size | (w.odmlKey ? 0 : 0x80000000u));
        }
        // Header of a standard index: 2 is the entry length in 32-bit words, followed by the index
        // type, the number of entries, the chunk id and the base.
        putLE16(h, 2);
        h[2] = 0;
        h[3] = 1; // index of chunks
        putLE32(h + 4, n);
        char id[5];
        std::snprintf(id, sizeof id, "%02ddc", ix.stream);
        std::memcpy(h + 8, id, 4);
        putLE64(h + 12, base);
        // Gathers the ix chunks in the order they were written, so the super index lists the parts
        // in file order.
        ixOfStream[ix.stream].push_back(ix.at);
    }
    for (const auto& [stream, at] : indxAt) {
        std::uint8_t* h = &b.bytes[at + 8];
        putLE16(h, 4);
        h[2] = 0;
        h[3] = 0; // index of indexes
        // For a stream that asked for a super index but has no ix chunk, the lookup creates an
        // empty list, and the index is written with 0 entries.
        const auto& list = ixOfStream[stream];
        putLE32(h + 4, static_cast<std::uint32_t>(list.size()));
        char id[5];
        std::snprintf(id, sizeof id, "%02ddc", stream);
        std::memcpy(h + 8, id, 4);
        for (std::size_t k = 0; k < list.size(); ++k) {
            // Here the position is that of the ix chunk header, and the size below includes its
            // eight bytes. An ix chunk with 3 entries holds 24 + 3 * 8 = 48 bytes and is entered
            // as 56. The last four bytes of each entry stay 0.
            putLE64(h + 24 + 16 * k, list[k]);
            putLE32(h + 24 + 16 * k + 8, getLE32(&b.bytes[list[k] + 4]) + 8);
        }
    }
    out.bytes = std::move(b.bytes);
    return out;
}

std::string writeAvi(const ScratchDir& dir, const std::string& name, const TestAvi& avi)
{
    std::string path = dir.file(name);
    writeWholeFile(path, buildAvi(avi).bytes);
    return path;
}

// --- reading -----------------------------------------------------------------------------

struct Delivered {
    // A copy of the bytes, since the chunk buffer they came from is used again for the next chunk.
    Bytes data;
    bool key = false;
    bool protection = false;
};

struct TrackRun {
    std::vector<Delivered> chunks;
    // The result that ended the run: KOVAMUX_ENDFILE after a whole track, another code after a
    // failure. It stays 0 only if the call limit was hit first.
    Result last = 0;
    std::size_t bufferSize = 0; // storage of the chunk buffer at the end
};

// Reads a track to its end (or failure); the chunk buffer is reused.
TrackRun readTrack(InputFile& t)
{
    TrackRun run;
    ChunkData buffer;
    for (int calls = 0;; ++calls) {
        if (calls >= kCallLimit) {
            ADD_FAILURE() << "getNextChunk never reached an end";
            break;
        }
        run.last = t.getNextChunk(buffer);
        if (run.last != KOVAMUX_SUCCESS) {
            // A call that delivers nothing must also leave the buffer with size 0, or a caller
            // could take the previous chunk for a new one.
            EXPECT_EQ(buffer.size, 0u);
            break;
        }
        // The key and protection flags describe the chunk delivered last, so they are read before
        // the next getNextChunk call.
        run.chunks.push_back(
            {Bytes(buffer.bytes(), buffer.bytes() + buffer.size), t.isKeyFrame(), t.lastWasProtectionChunk()});
    }
    // Measures only the buffer's own storage. Chunks shared from the read window do not use it, so
    // the value can be 0 even though data was delivered.
    run.bufferSize = buffer.data.size();
    return run;
}

// Reads several tracks by turns: track k is asked pattern[i % size] times
// in round i, so the readers of a shared file overtake each other.
std::vector<TrackRun> readTracksInTurn(const std::vector<InputFile*>& tracks, const std::vector<int>& pattern)
{
    std::vector<TrackRun> runs(tracks.size());
    // Each track keeps a buffer of its own across rounds, so one reader's chunk is not overwritten
    // by another's.
    std::vector<ChunkData> buffers(tracks.size());
    std::vector<bool> done(tracks.size(), false);
    std::size_t finished = 0;
    for (int round = 0; finished < tracks.size(); ++round) {
        if (round >= kCallLimit) {
            ADD_FAILURE() << "the tracks never reached their ends";
            break;
        }
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            // Each round shifts the pattern by one, so every track goes through all of its
            // entries. With {3, 1, 2}, track 0 is asked 3, 1, 2 times and track 1 is asked 1, 2, 3
            // times. The pattern must not be empty and needs at least one entry above 0, or the
            // rounds run up to the limit.
            for (int n = 0; n < pattern[(k + static_cast<std::size_t>(round)) % pattern.size()] && !done[k]; ++n) {
                Result r = tracks[k]->getNextChunk(buffers[k]);
                runs[k].last = r;
                if (r != KOVAMUX_SUCCESS) {
                    done[k] = true;
                    ++finished;
                    break;
                }
                runs[k].chunks.push_back({Bytes(buffers[k].bytes(), buffers[k].bytes() + buffers[k].size),
                                          tracks[k]->isKeyFrame(), tracks[k]->lastWasProtectionChunk()});
            }
        }
    }
    return runs;
}

std::vector<bool> keys(const TrackRun& run)
{
    std::vector<bool> out;
    for (const auto& c : run.chunks) out.push_back(c.key);
    return out;
}

std::vector<Bytes> datas(const TrackRun& run)
{
    std::vector<Bytes> out;
    for (const auto& c : run.chunks) out.push_back(c.data);
    return out;
}

// Parses a reader, keeping the console text.
Result parseQuietly(InputFile& t, std::string* text = nullptr)
{
    // Callers may pass no text when they only want the output kept off the console. The capture is
    // closed before returning, so a test can start its own right afterwards.
    console().beginCapture();
    Result r = t.parse();
    std::string out = console().endCapture();
    if (text) *text = out;
    return r;
}

// --- stream checks of the parse step -------------------------------------------------------

TEST(AviTrackParse, VideoCompressionFourccs)
{
    struct Case {
        const char* compression;
        Result result;
        const char* handler;
        const char* stored;
    };
    // The spelling has to match exactly: "kova" and "KOVA" pass but "Xvid" does not, and KV50
    // passes in capitals only. Different spellings end up as one stored form: "kova", "KOVA" and
    // "KV50" all give the compression KV50 and the handler "kova".
    const Case cases[] = {
        {"kova", 0, "kova", "KV50"},
        {"KOVA", 0, "kova", "KV50"},
        {"KV50", 0, "kova", "KV50"},
        {"xvid", 0, "xvid", "XVID"},
        {"XVID", 0, "xvid", "XVID"},
        {"MP42", KOVAMUX_INVALIDFORMAT, "", ""},
        {"Xvid", KOVAMUX_INVALIDFORMAT, "", ""},
        {"kv50", KOVAMUX_INVALIDFORMAT, "", ""},
        {"MJPG", KOVAMUX_INVALIDFORMAT, "", ""},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        TestAvi avi;
        avi.streams = {videoStream(c.compression)};
        avi.parts = {{item("00dc", plain(10, 1), true)}};
        std::string path = writeAvi(dir, "v.avi", avi);
        AviVideoInputFile v(path, 0);
        std::string text;
        ASSERT_EQ(parseQuietly(v, &text), c.result);
        EXPECT_EQ(text, ""); // a refusal prints nothing of its own
        if (c.result == 0) {
            EXPECT_STREQ(v.video.handler, c.handler);
            EXPECT_STREQ(v.video.compression, c.stored);
            // 7 is the TestAvi default from the main header, although the file holds a single
            // frame.
            EXPECT_EQ(v.totalFrames, 7u);
        }
    }
}

TEST(AviTrackParse, AudioFormatTagsAndSubtitleHandlers)
{
    ScratchDir dir;
    // Four of these tags are accepted: 0x0001, 0x0050, 0x0055 and 0x2000. The others must be
    // refused as a format, not as a parse failure.
    for (std::uint16_t tag : {0x0001, 0x0050, 0x0055, 0x2000, 0x0161, 0x00FF, 0x0000}) {
        SCOPED_TRACE(tag);
        TestAvi avi;
        avi.streams = {videoStream(), audioStream(tag)};
        avi.parts = {{item("00dc", plain(10, 1), true), item("01wb", plain(4, 2))}};
        AviAudioInputFile a(writeAvi(dir, "a.avi", avi), 1);
        const bool accepted = tag == 0x0001 || tag == 0x0050 || tag == 0x0055 || tag == 0x2000;
        EXPECT_EQ(parseQuietly(a), accepted ? KOVAMUX_SUCCESS : KOVAMUX_INVALIDFORMAT);
        // The tag is filled in even when the stream is refused, so a caller can still tell which
        // format it was.
        EXPECT_EQ(a.audio.format.formatTag, tag);
    }
    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID decides; an accepted one
    // becomes the plain tag without extra bytes.
    struct Extensible {
        std::uint16_t subFormat;
        bool baseGuid;
        Result result;
    };
    for (const Extensible& c :
         {Extensible{0x2000, true, KOVAMUX_SUCCESS}, Extensible{0x0055, true, KOVAMUX_SUCCESS},
          Extensible{0x0001, true, KOVAMUX_SUCCESS}, Extensible{0x0161, true, KOVAMUX_INVALIDFORMAT},
          Extensible{0x2000, false, KOVAMUX_INVALIDFORMAT}}) {
        SCOPED_TRACE(testing::Message() << "extensible " << c.subFormat << (c.baseGuid ? "" : " other GUID"));
        TestStream audio = audioStream(0xFFFE);
        // Two bytes of valid bits, four of channel mask, then the 16-byte sub-format GUID, whose
        // first two bytes hold the tag, low byte first: 0x2000 becomes 0x00, 0x20. The other 14
        // bytes are the base GUID shared by wave format tags.
        audio.waveExtra = {0x10,
                           0x00,
                           0x3F,
                           0x00,
                           0x00,
                           0x00, // valid bits, channel mask
                           static_cast<std::uint8_t>(c.subFormat),
                           static_cast<std::uint8_t>(c.subFormat >> 8),
                           0,
                           0,
                           0x00,
                           0x00,
                           0x10,
                           0x00,
                           0x80,
                           0x00,
                           0x00,
                           0xAA,
                           0x00,
                           0x38,
                           0x9B,
                           0x71};
        // Changes the last byte of the GUID only. The tag inside still reads 0x2000, so a reader
        // that looks at the tag without comparing the rest would accept the stream and fail the
        // test.
        if (!c.baseGuid) audio.waveExtra[21] = 0x72;
        TestAvi avi;
        avi.streams = {videoStream(), audio};
        avi.parts = {{item("00dc", plain(10, 1), true), item("01wb", plain(4, 2))}};
        AviAudioInputFile a(writeAvi(dir, "x.avi", avi), 1);
        EXPECT_EQ(parseQuietly(a), c.result);
        if (c.result == KOVAMUX_SUCCESS) {
            EXPECT_EQ(a.audio.format.formatTag, c.subFormat);
            EXPECT_EQ(a.audio.format.extraSize, 0);
            EXPECT_EQ(a.audio.format.channels, 2);
        } else {
            // A refused stream keeps the extensible tag; it is replaced only on success.
            EXPECT_EQ(a.audio.format.formatTag, 0xFFFE);
        }
    }
    // The handler comparison is case sensitive: only "kova" passes. The compression is the same in
    // each round and is read even when the handler is refused.
    for (const char* handler : {"kova", "KOVA", "xvid", "kovb"}) {
        SCOPED_TRACE(handler);
        TestAvi avi;
        avi.streams = {videoStream(), subtitleStream(handler)};
        avi.parts = {{item("00dc", plain(10, 1), true), item("01sb", plain(4, 2))}};
        AviSubtitleInputFile s(writeAvi(dir, "s.avi", avi), 1);
        EXPECT_EQ(parseQuietly(s), std::string(handler) == "kova" ? KOVAMUX_SUCCESS : KOVAMUX_INVALIDFORMAT);
        EXPECT_STREQ(s.subtitle.compression, "KVSB");
    }
}

TEST(AviTrackParse, StreamOfAnotherKindOrNoFile)
{
    ScratchDir dir;
    TestAvi avi;
    avi.streams = {videoStream(), audioStream(), subtitleStream()};
    avi.parts = {{item("00dc", plain(10, 1), true)}};
    const std::string path = writeAvi(dir, "k.avi", avi);
    // Holds the readers through their base class, so that one loop can check the three kinds.
    struct Case {
        std::unique_ptr<InputFile> reader;
        std::string message;
    };
    // Filled with push_back and not with an initializer list, because the unique_ptr in a Case can
    // be moved but not copied.
    std::vector<Case> cases;
    // Stream 0 is video, 1 audio, 2 subtitles, and there is no stream 3. A wrong kind and a
    // missing number both give the same result and a message that names the reader's own class.
    cases.push_back({std::make_unique<AviVideoInputFile>(path, 1), "AviVideoInputFile::Parse() FAILURE\n"});
    cases.push_back({std::make_unique<AviVideoInputFile>(path, 2), "AviVideoInputFile::Parse() FAILURE\n"});
    cases.push_back({std::make_unique<AviAudioInputFile>(path, 0), "AviAudioInputFile::Parse() FAILURE\n"});
    cases.push_back({std::make_unique<AviAudioInputFile>(path, 3), "AviAudioInputFile::Parse() FAILURE\n"});
    cases.push_back({std::make_unique<AviSubtitleInputFile>(path, 1), "AviSubtitleInputFile::Parse() FAILURE\n"});
    cases.push_back({std::make_unique<AviVideoInputFile>(dir.file("none.avi"), 0),
                     "Failed to open file: " + dir.file("none.avi") + "\nAviVideoInputFile::Parse() FAILURE\n"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        std::string text;
        EXPECT_EQ(parseQuietly(*cases[i].reader, &text), KOVAMUX_PARSE_FAILURE);
        EXPECT_EQ(text, cases[i].message);
        // A reader that did not parse delivers nothing.
        ChunkData c;
        // The capture only keeps the console quiet; what the failed read prints is not checked.
        console().beginCapture();
        EXPECT_EQ(cases[i].reader->getNextChunk(c), KOVAMUX_READ_FAILURE);
        console().endCapture();
    }
}

TEST(AviTrackParse, NamesFramesAndProtectionData)
{
    ScratchDir dir;
    TestAvi avi;
    TestStream v = videoStream("KOVA");
    v.name = "Feature";
    v.strd = plain(21, 3);
    TestStream a = audioStream();
    a.name = "Deutsch";
    avi.streams = {v, a, subtitleStream(), videoStream()};
    avi.totalFrames = 4321;
    avi.parts = {{item("00dc", plain(10, 1), true)}};
    AviInputFile input(writeAvi(dir, "n.avi", avi));
    // Set before parse(). Without it the subtitle track would report the 640 x 480 of its own
    // stream header and not the 720 x 576 expected below.
    input.setSubtitleSizeFromMainHeader(true);
    ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
    auto tracks = input.takeTracks();
    ASSERT_EQ(tracks.size(), 4u);
    // takeTracks() moves the readers out, so the AviInputFile has none left and the local vector
    // now owns them.
    EXPECT_TRUE(input.tracks().empty());

    auto* video = dynamic_cast<AviVideoInputFile*>(tracks[0].get());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->kind(), TrackKind::AviVideo);
    EXPECT_EQ(video->name(), "Feature");
    EXPECT_EQ(video->totalFrames, 4321u);
    EXPECT_TRUE(video->video.strdPresent);
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    // The reader gives out a pointer and a length instead of filling a buffer. The bytes equal
    // v.strd, without the eight-byte prefix written in front of it.
    ASSERT_EQ(video->protectionData(data, length), KOVAMUX_SUCCESS);
    EXPECT_EQ(Bytes(data, data + length), plain(21, 3));
    EXPECT_EQ(video->streamNumber(), 0);

    EXPECT_EQ(tracks[1]->kind(), TrackKind::AviAudio);
    EXPECT_EQ(tracks[1]->name(), "Deutsch");
    EXPECT_EQ(tracks[1]->streamNumber(), 1);
    EXPECT_EQ(tracks[2]->kind(), TrackKind::AviSubtitle);
    // Streams without a strn chunk get a name by kind, trailing blank included; the fourth stream
    // below is "Video ".
    EXPECT_EQ(tracks[2]->name(), "Subtitle ");
    EXPECT_EQ(tracks[2]->subtitleWidth, 720);
    EXPECT_EQ(tracks[2]->subtitleHeight, 576);
    auto* second = dynamic_cast<AviVideoInputFile*>(tracks[3].get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), "Video ");
    // Without a strd chunk there is no protection data, and the call says so by its result. data
    // and length still hold the first reader's values here, so they are not checked.
    EXPECT_EQ(second->protectionData(data, length), KOVAMUX_FAILURE);
}

// --- chunk delivery --------------------------------------------------------------------------

TEST(AviTrackRead, EachReaderTakesItsOwnChunksInFileOrder)
{
    ScratchDir dir;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "byte-reversed ids" : "plain ids");
        TestAvi avi;
        // Turns "00dc" into "cd00", an id with its four bytes in reverse order, which the readers
        // must accept as well.
        auto id = [&](const char* s) { return reversed ? std::string{s[3], s[2], s[1], s[0]} : std::string(s); };
        // The JUNK chunk and the 00db chunk belong to no expected list: the audio reader must give
        // its three 01wb chunks and the video reader its three 00dc chunks, with nothing else
        // between them.
        avi.parts = {{item(id("00dc"), plain(10, 1), true), item(id("01wb"), plain(5, 2)),
                      item(id("01wb"), plain(6, 3)), item(id("00dc"), plain(11, 4)), item("JUNK", plain(3, 9)),
                      item(id("00db"), plain(7, 9)), item(id("01wb"), plain(7, 5)), item(id("00dc"), plain(12, 6))}};
        const std::string path = writeAvi(dir, "f.avi", avi);
        AviAudioInputFile audio(path, 1);
        ASSERT_EQ(parseQuietly(audio), KOVAMUX_SUCCESS);
        TrackRun a = readTrack(audio);
        EXPECT_EQ(datas(a), (std::vector<Bytes>{plain(5, 2), plain(6, 3), plain(7, 5)}));
        EXPECT_EQ(a.last, KOVAMUX_ENDFILE);
        EXPECT_TRUE(audio.ended());
        EXPECT_EQ(audio.delivered(), 3);
        // The items carry no idx1 key flag, yet each audio chunk is reported as a key frame.
        EXPECT_EQ(keys(a), std::vector<bool>(3, true));
        // After the end it stays at the end.
        ChunkData c;
        EXPECT_EQ(audio.getNextChunk(c), KOVAMUX_ENDFILE);

        AviVideoInputFile video(path, 0);
        ASSERT_EQ(parseQuietly(video), KOVAMUX_SUCCESS);
        TrackRun v = readTrack(video);
        EXPECT_EQ(datas(v), (std::vector<Bytes>{plain(10, 1), plain(11, 4), plain(12, 6)}));
        EXPECT_EQ(v.last, KOVAMUX_ENDFILE);
        EXPECT_EQ(keys(v), (std::vector<bool>{true, false, false}));
    }
}

TEST(AviTrackRead, ProtectedVideoDeliversItsDdChunks)
{
    ScratchDir dir;
    TestAvi avi;
    TestStream v = videoStream();
    // Protection data in the header is what makes this a protected stream, whose 00dd chunks are
    // delivered along with the frames.
    v.strd = plain(16, 1);
    avi.streams = {v, audioStream()};
    avi.parts = {{item("00dd", plain(9, 1)), item("00dc", vopFrame(0, 20, 2), true), item("01wb", plain(4, 3)),
                  item("00dd", plain(9, 4)), item("00dc", vopFrame(1, 20, 5))}};
    const std::string path = writeAvi(dir, "p.avi", avi);
    AviVideoInputFile video(path, 0);
    ASSERT_EQ(parseQuietly(video), KOVAMUX_SUCCESS);
    TrackRun run = readTrack(video);
    ASSERT_EQ(run.chunks.size(), 4u);
    EXPECT_EQ(run.last, KOVAMUX_ENDFILE);
    // Follows the file order: each 00dd chunk comes right before the frame it was written with,
    // and the audio chunk between them is left out.
    const bool protection[] = {true, false, true, false};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(run.chunks[i].protection, protection[i]) << i;
    EXPECT_EQ(run.chunks[0].data, plain(9, 1));
    EXPECT_EQ(run.chunks[1].data, vopFrame(0, 20, 2));
    EXPECT_TRUE(run.chunks[1].key);
    EXPECT_FALSE(run.chunks[3].key);

    // Cut inside the last frame: a download that stopped. The frames before
    // it are read, the cut one is dropped, and a warning says so.
    Bytes bytes = readWholeFile(path);
    const Bytes last = vopFrame(1, 20, 5);
    const auto at = std::search(bytes.begin(), bytes.end(), last.begin(), last.end());
    ASSERT_NE(at, bytes.end());
    // Position of the frame's data, not of its header. The size field is the four bytes just
    // before it, which the damaged copy further down overwrites.
    const std::size_t lastData = static_cast<std::size_t>(at - bytes.begin());
    // Keeps 5 of the last frame's 20 bytes. The idx1 behind it is lost as well, as in a real
    // partial download.
    Bytes cutBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lastData) + 5);
    writeWholeFile(dir.file("cut.avi"), cutBytes);
    AviVideoInputFile cut(dir.file("cut.avi"), 0);
    ASSERT_EQ(parseQuietly(cut), KOVAMUX_SUCCESS);
    console().beginCapture();
    run = readTrack(cut);
    EXPECT_NE(console().endCapture().find("File: " + dir.file("cut.avi") +
                                          " ended early (cut short); recovered 1 video frames"),
              std::string::npos);
    // Two protection chunks and one whole frame, though the warning speaks of 1 video frame:
    // protection chunks are not counted as frames.
    EXPECT_EQ(run.chunks.size(), 3u);
    EXPECT_EQ(run.last, KOVAMUX_ENDFILE);
    ChunkData c;
    EXPECT_EQ(cut.getNextChunk(c), KOVAMUX_ENDFILE);

    // The last frame's size damaged inside a whole file: the protected
    // stream reports its failure under its own name.
    putLE32(&bytes[lastData - 4], 0x7FFFFFF0u);
    writeWholeFile(dir.file("damaged.avi"), bytes);
    AviVideoInputFile damaged(dir.file("damaged.avi"), 0);
    ASSERT_EQ(parseQuietly(damaged), KOVAMUX_SUCCESS);
    console().beginCapture();
    run = readTrack(damaged);
    EXPECT_EQ(console().endCapture(), "AviDRMInputFile::GetNextChunk FAILURE\n");
    EXPECT_EQ(run.chunks.size(), 3u);
    // The same three chunks come out as from the cut file, but the run ends in a read failure and
    // not at the end of the file, and a later call repeats that failure.
    EXPECT_EQ(run.last, KOVAMUX_READ_FAILURE);
    EXPECT_TRUE(damaged.ended());
    EXPECT_EQ(damaged.getNextChunk(c), KOVAMUX_READ_FAILURE);
}

TEST(AviTrackRead, ChunkLargerThanItsKindAllowsIsAReadFailure)
{
    struct Case {
        const char* what;
        int streamKind;
        std::size_t size;
        bool fits;
        const char* message;
    };
    // Each kind is tried with a chunk exactly at its limit and with one byte more. For video the
    // limit depends on the frame size and is 2048 bytes for 16 x 16; for audio and subtitles it is
    // the fixed number shown.
    const Case cases[] = {
        {"video 16x16, 2048 bytes", kStreamVideo, 2048, true, ""},
        {"video 16x16, 2049 bytes", kStreamVideo, 2049, false, "AviVideoInputFile::GetNextChunk FAILURE\n"},
        {"audio 800000 bytes", kStreamAudio, 800000, true, ""},
        {"audio 800001 bytes", kStreamAudio, 800001, false, "AviAudioInputFile::GetNextChunk FAILURE\n"},
        {"subtitle 2764800 bytes", kStreamSubtitle, 2764800, true, ""},
        {"subtitle 2764801 bytes", kStreamSubtitle, 2764801, false, "AviSubtitleInputFile::GetNextChunk FAILURE\n"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestAvi avi;
        TestStream video = videoStream();
        video.width = 16;
        video.height = -16; // a top-down frame counts the same
        const char* id = c.streamKind == kStreamVideo ? "00dc" : c.streamKind == kStreamAudio ? "01wb" : "02sb";
        avi.streams = {video, audioStream(), subtitleStream()};
        // The large chunk comes first, so a single read decides the case. The small chunks after
        // it show that the failure is not due to the file simply ending there.
        avi.parts = {{item(id, plain(c.size, 1)), item(id, plain(5, 2)), item("00dc", plain(6, 3))}};
        const std::string path = writeAvi(dir, "l.avi", avi);
        AviInputFile input(path);
        ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
        auto tracks = input.takeTracks();
        InputFile& t = *tracks[c.streamKind == kStreamVideo ? 0 : c.streamKind == kStreamAudio ? 1 : 2];
        ChunkData buffer;
        console().beginCapture();
        Result r = t.getNextChunk(buffer);
        EXPECT_EQ(console().endCapture(), c.message);
        if (c.fits) {
            EXPECT_EQ(r, KOVAMUX_SUCCESS);
            EXPECT_EQ(buffer.size, c.size);
        } else {
            EXPECT_EQ(r, KOVAMUX_READ_FAILURE);
            EXPECT_EQ(buffer.size, 0u);
            EXPECT_TRUE(buffer.data.empty()); // nothing was allocated for it
            // The reader counts as ended after the refusal; it does not go on to the small chunk
            // behind.
            EXPECT_TRUE(t.ended());
        }
    }
}

// Video frames come as bytes shared from the read window, not copies. A
// shared frame must stay intact while it is held, however far the window
// has moved on, and sharing stops before the held windows grow without
// bound: the later frames are copies. Both when the video reader walks the
// file itself and when the audio reader's walk meets the frames first.
TEST(AviTrackRead, SharedFramesStayIntactWhileHeld)
{
    constexpr int kFrames = 48;
    constexpr std::size_t kFrameSize = 500000; // 24 MB of video: a dozen windows
    ScratchDir dir;
    TestAvi avi;
    avi.totalFrames = kFrames;
    avi.parts.emplace_back();
    std::vector<Bytes> frames;
    for (int k = 0; k < kFrames; ++k) {
        frames.push_back(vopFrame(k % 10 == 0 ? 0 : 1, kFrameSize, static_cast<std::uint8_t>(k)));
        avi.parts[0].push_back(item("00dc", frames.back(), k % 10 == 0));
        // A small audio chunk after each frame, so an audio reader on the shared file has to walk
        // past all the video to reach its end.
        avi.parts[0].push_back(item("01wb", plain(417, static_cast<std::uint8_t>(k))));
    }
    const std::string path = writeAvi(dir, "shared.avi", avi);
    for (const bool audioFirst : {false, true}) {
        SCOPED_TRACE(audioFirst ? "the audio walks first" : "the video walks");
        AviInputFile input(path);
        ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
        auto tracks = input.takeTracks();
        if (audioFirst) {
            // Reading the audio to its end takes the shared walk over all 48 frames before the
            // video track is asked for its first one.
            const TrackRun audio = readTrack(*tracks[1]);
            EXPECT_EQ(audio.chunks.size(), static_cast<std::size_t>(kFrames));
        }
        // Keeps every chunk until the checks are done, which holds on to the windows behind the
        // shared ones. The extra last element takes the call that reports the end.
        std::vector<ChunkData> held(kFrames + 1);
        for (int k = 0; k < kFrames; ++k)
            ASSERT_EQ(tracks[0]->getNextChunk(held[static_cast<std::size_t>(k)]), KOVAMUX_SUCCESS) << k;
        EXPECT_EQ(tracks[0]->getNextChunk(held.back()), KOVAMUX_ENDFILE);
        // Frames from the same window have the same owner, so the size of this set is the number
        // of windows held.
        std::set<const void*> owners;
        for (int k = 0; k < kFrames; ++k) {
            const ChunkData& c = held[static_cast<std::size_t>(k)];
            ASSERT_EQ(c.size, kFrameSize) << k;
            EXPECT_EQ(Bytes(c.bytes(), c.bytes() + c.size), frames[static_cast<std::size_t>(k)]) << k;
            if (c.shared) owners.insert(c.shared.owner.get());
        }
        // Some frames must be shared, but the last one must be a copy. Together the two checks
        // show that sharing happens and that it stops while the earlier frames are still held.
        EXPECT_FALSE(owners.empty());
        EXPECT_FALSE(held[kFrames - 1].shared);
        EXPECT_LE(owners.size(), 8u); // 2 MiB windows: the current two and six retired
    }
}

// --- the sample media ------------------------------------------------------------------------

struct MediaTracks {
    // chunks and bytes are indexed by stream number; entries past the number of streams stay 0.
    // videoKeyFrames applies to stream 0, which is the video stream in each file.
    const char* file;
    int streams;
    std::uint32_t chunks[3];
    std::uint64_t bytes[3];
    std::uint32_t videoKeyFrames;
    Result videoParse, audioParse; // of stream 0 and stream 1
};

// In av_xvid_mp3_zerochunk.avi the 76 video chunks hold the same 204263 bytes as the 75 of other
// files, so an empty chunk has to be delivered and not skipped. Counts of files with a refused
// stream are not compared, since the test leaves those files early.
const MediaTracks kMedia[] = {
    {"av_fmp4_mp3.avi", 2, {75, 116}, {204263, 48483}, 7, 0, 0}, // MPEG-4 Part 2 by its frames
    {"av_kova_mp3.avi", 2, {150, 231}, {337205, 96548}, 13, 0, 0},
    {"av_kv50_mp3.avi", 2, {150, 231}, {337205, 96548}, 13, 0, 0},
    {"av_mp42_mp3.avi", 2, {75, 116}, {206264, 48483}, 7, KOVAMUX_INVALIDFORMAT, 0},
    {"av_xvid_mp2.avi", 2, {75, 123}, {204263, 70848}, 7, 0, 0},
    {"av_xvid_mp3.avi", 2, {150, 231}, {337205, 96548}, 13, 0, 0},
    {"av_xvid_mp3_ac3.avi", 3, {125, 193, 155}, {294584, 80666, 119040}, 11, 0, 0},
    {"av_xvid_mp3_ac3_bytestream.avi", 3, {125, 193, 155}, {294584, 80666, 119040}, 11, 0, 0},
    {"av_xvid_mp3_bytestream.avi", 2, {150, 231}, {337205, 96548}, 13, 0, 0},
    {"av_xvid_mp3_zerochunk.avi", 2, {76, 116}, {204263, 48483}, 7, 0, 0},
    {"av_xvid_ntsc_mp3.avi", 2, {120, 168}, {46446, 48384}, 8, 0, 0},
    {"av_xvid_pcm.avi", 2, {100, 170}, {250308, 696320}, 9, 0, 0},
    {"av_xvid_wma.avi", 2, {75, 65}, {204263, 48295}, 7, 0, KOVAMUX_INVALIDFORMAT},
    {"clip.gvi", 2, {100, 155}, {161332, 64783}, 9, 0, 0},
    {"my holiday.gvi", 2, {45, 117}, {137747, 24450}, 4, 0, 0},
    {"v_xvid.avi", 1, {150}, {337205}, 13, 0, 0},
};

std::uint64_t total(const TrackRun& run)
{
    std::uint64_t n = 0;
    for (const auto& c : run.chunks) n += c.data.size();
    return n;
}

TEST(AviSampleMediaTracks, EveryTrackDeliversItsStream)
{
    for (const auto& m : kMedia) {
        SCOPED_TRACE(m.file);
        AviInputFile input(mediaFixture(m.file));
        const bool refused = m.videoParse != 0 || m.audioParse != 0;
        // One refused stream makes the parse of the whole file fail with the format result.
        ASSERT_EQ(input.parse(), refused ? KOVAMUX_INVALIDFORMAT : KOVAMUX_SUCCESS);
        if (refused) {
            // The refusing reader is not kept; the ones before it are.
            EXPECT_EQ(input.tracks().size(), m.videoParse != 0 ? 0u : 1u);
            continue;
        }
        auto tracks = input.takeTracks();
        ASSERT_EQ(static_cast<int>(tracks.size()), m.streams);
        std::vector<InputFile*> list;
        for (auto& t : tracks) list.push_back(t.get());
        // Video read ahead of the audio, as the multiplexer does.
        auto runs = readTracksInTurn(list, {3, 1, 2});
        for (int n = 0; n < m.streams; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(runs[static_cast<std::size_t>(n)].last, KOVAMUX_ENDFILE);
            EXPECT_EQ(runs[static_cast<std::size_t>(n)].chunks.size(), m.chunks[n]);
            EXPECT_EQ(total(runs[static_cast<std::size_t>(n)]), m.bytes[n]);
            EXPECT_EQ(tracks[static_cast<std::size_t>(n)]->delivered(), static_cast<int>(m.chunks[n]));
        }
        const auto k = keys(runs[0]);
        EXPECT_EQ(static_cast<std::uint32_t>(std::count(k.begin(), k.end(), true)), m.videoKeyFrames);
        EXPECT_TRUE(k.front());
        // Audio tracks must report a key frame for every chunk, the third stream of the AC-3 files
        // included.
        for (int n = 1; n < m.streams; ++n) {
            const auto a = keys(runs[static_cast<std::size_t>(n)]);
            EXPECT_EQ(std::count(a.begin(), a.end(), false), 0);
        }
    }
}

TEST(AviSampleMediaTracks, RefusedStreams)
{
    // Opens each stream with a reader of its own, so a refused neighbour does not matter: the
    // audio of av_mp42_mp3.avi parses although the file as a whole is refused.
    for (const auto& m : kMedia) {
        SCOPED_TRACE(m.file);
        AviVideoInputFile video(mediaFixture(m.file), 0);
        EXPECT_EQ(parseQuietly(video), m.videoParse);
        if (m.streams < 2) continue;
        AviAudioInputFile audio(mediaFixture(m.file), 1);
        EXPECT_EQ(parseQuietly(audio), m.audioParse);
    }
}

// Shared readers of one file deliver exactly what independent readers do,
// whatever order they are asked in.
TEST(AviSampleMediaTracks, SharedReadersMatchIndependentOnes)
{
    ScratchDir dir;
    // A badly interleaved file: all video first, then all audio, then a
    // subtitle; two AVIX parts.
    TestAvi avi;
    avi.streams = {videoStream(), audioStream(), subtitleStream()};
    std::vector<MoviItem> videoPart, audioPart;
    for (int i = 0; i < 60; ++i)
        videoPart.push_back(
            item("00dc", vopFrame(i % 12 == 0 ? 0 : 1, 300 + i, static_cast<std::uint8_t>(i)), i % 12 == 0));
    for (int i = 0; i < 90; ++i) audioPart.push_back(item("01wb", plain(100 + i, static_cast<std::uint8_t>(i))));
    audioPart.push_back(item("02sb", plain(50, 1)));
    // The last part adds one more video and one more audio chunk, which makes 61 and 91; both are
    // checked at the end of the loop.
    avi.parts = {videoPart, audioPart, {item("00dc", vopFrame(0, 40, 1)), item("01wb", plain(33, 3))}};
    const std::string bad = writeAvi(dir, "bad.avi", avi);

    std::vector<std::string> files = {bad};
    for (const auto& m : kMedia)
        if (m.videoParse == 0 && m.audioParse == 0) files.push_back(mediaFixture(m.file));
    // From even turns to bursts: with {0, 0, 7} a track is left alone for two rounds and then
    // asked seven times, so the walk runs far ahead of the other tracks.
    const std::vector<std::vector<int>> patterns = {{1}, {5, 0, 1}, {0, 0, 7}, {2, 3}};
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        AviInputFile probe(path);
        ASSERT_EQ(probe.parse(), KOVAMUX_SUCCESS);
        // The reference: each stream read by a reader that shares nothing. The order follows the
        // track descriptors, so index k means the same track here and in the shared runs.
        std::vector<TrackRun> alone;
        for (const auto& t : probe.trackDescriptors()) {
            std::unique_ptr<InputFile> r;
            if (t.kind == kStreamVideo) r = std::make_unique<AviVideoInputFile>(path, t.streamNumber);
            if (t.kind == kStreamAudio) r = std::make_unique<AviAudioInputFile>(path, t.streamNumber);
            if (t.kind == kStreamSubtitle) r = std::make_unique<AviSubtitleInputFile>(path, t.streamNumber);
            ASSERT_EQ(parseQuietly(*r), KOVAMUX_SUCCESS);
            alone.push_back(readTrack(*r));
        }
        for (const auto& pattern : patterns) {
            AviInputFile input(path);
            ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
            auto tracks = input.takeTracks();
            std::vector<InputFile*> list;
            for (auto& t : tracks) list.push_back(t.get());
            auto shared = readTracksInTurn(list, pattern);
            // Stops before the loop indexes alone with the positions of shared.
            ASSERT_EQ(shared.size(), alone.size());
            for (std::size_t k = 0; k < shared.size(); ++k) {
                EXPECT_EQ(shared[k].last, alone[k].last) << k;
                EXPECT_EQ(datas(shared[k]), datas(alone[k])) << k;
                EXPECT_EQ(keys(shared[k]), keys(alone[k])) << k;
            }
        }
        if (path == bad) {
            EXPECT_EQ(alone[0].chunks.size(), 61u);
            EXPECT_EQ(alone[1].chunks.size(), 91u);
            EXPECT_EQ(alone[2].chunks.size(), 1u);
        }
    }

    // Each track read to its end in turn, the audio first, over more video
    // than the readers keep in memory for each other; a track dropped
    // unread takes its queue with it.
    TestAvi big;
    big.streams = {videoStream(), audioStream(), subtitleStream()};
    std::vector<MoviItem> frames;
    for (int i = 0; i < 200; ++i)
        frames.push_back(
            item("00dc", vopFrame(i % 25 == 0 ? 0 : 1, 50000 + i, static_cast<std::uint8_t>(i)), i % 25 == 0));
    // The audio lies behind all 200 frames, about 10 MB, so the first audio chunk is reached only
    // after walking past the whole video.
    for (int i = 0; i < 20; ++i) frames.push_back(item("01wb", plain(400, static_cast<std::uint8_t>(i))));
    frames.push_back(item("02sb", plain(10, 1)));
    big.parts = {frames};
    const std::string bigPath = writeAvi(dir, "big.avi", big);
    AviVideoInputFile videoAlone(bigPath, 0);
    ASSERT_EQ(parseQuietly(videoAlone), KOVAMUX_SUCCESS);
    const TrackRun expected = readTrack(videoAlone);
    ASSERT_EQ(expected.chunks.size(), 200u);
    AviInputFile input(bigPath);
    ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
    auto tracks = input.takeTracks();
    // Drops the subtitle reader before anything is read. Its chunk is still in the file, and the
    // walk of the other two must cope with a track that no longer exists.
    tracks[2].reset();
    EXPECT_EQ(readTrack(*tracks[1]).chunks.size(), 20u);
    const TrackRun video = readTrack(*tracks[0]);
    EXPECT_EQ(video.last, KOVAMUX_ENDFILE);
    // The video must arrive complete although the audio reader has already been over it.
    EXPECT_EQ(datas(video), datas(expected));
    EXPECT_EQ(keys(video), keys(expected));
}

// --- one track of a file -----------------------------------------------------------------------

TEST(AviOpenTrack, TrackNumbers)
{
    struct Case {
        const char* file;
        TrackKind kind;
        int number;
        Result result;
        int stream;
    };
    // Numbers count tracks of the requested kind from 1, not streams: audio 2 of the AC-3 file is
    // stream 2. For audio, -1, 0 and 1 all give the first track. A number past the last track
    // gives KOVAMUX_NO_TRACK, while a track that exists but is refused gives the format result.
    const Case cases[] = {
        {"av_xvid_mp3.avi", TrackKind::AviVideo, -1, 0, 0},
        {"av_xvid_mp3.avi", TrackKind::AviAudio, -1, 0, 1},
        {"av_xvid_mp3.avi", TrackKind::AviAudio, 0, 0, 1},
        {"av_xvid_mp3.avi", TrackKind::AviAudio, 1, 0, 1},
        {"av_xvid_mp3.avi", TrackKind::AviAudio, 2, KOVAMUX_NO_TRACK, -1},
        {"av_xvid_mp3.avi", TrackKind::AviSubtitle, -1, KOVAMUX_NO_TRACK, -1},
        {"av_xvid_mp3_ac3.avi", TrackKind::AviAudio, 2, 0, 2},
        {"av_xvid_mp3_ac3.avi", TrackKind::AviAudio, 3, KOVAMUX_NO_TRACK, -1},
        {"av_xvid_mp3_ac3.avi", TrackKind::AviVideo, 2, KOVAMUX_NO_TRACK, -1},
        {"v_xvid.avi", TrackKind::AviAudio, -1, KOVAMUX_NO_TRACK, -1},
        {"v_xvid.avi", TrackKind::AviVideo, 1, 0, 0}, // the only track of the file
        {"v_xvid.avi", TrackKind::AviVideo, 2, KOVAMUX_NO_TRACK, -1},
        {"av_xvid_wma.avi", TrackKind::AviVideo, -1, 0, 0}, // the refused audio is not looked at
        {"av_xvid_wma.avi", TrackKind::AviAudio, 1, KOVAMUX_INVALIDFORMAT, -1},
        {"av_mp42_mp3.avi", TrackKind::AviAudio, 1, 0, 1},
        {"av_mp42_mp3.avi", TrackKind::AviVideo, -1, KOVAMUX_INVALIDFORMAT, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.number));
        std::unique_ptr<InputFile> t;
        console().beginCapture();
        Result r = openAviTrack(mediaFixture(c.file), c.kind, c.number, t);
        EXPECT_EQ(console().endCapture(), "");
        ASSERT_EQ(r, c.result);
        if (r != 0) {
            // On failure no reader may be handed out. t is new in each round, so a reader left
            // from an earlier case cannot hide a mistake here.
            EXPECT_FALSE(t);
            continue;
        }
        ASSERT_TRUE(t);
        EXPECT_EQ(t->kind(), c.kind);
        EXPECT_EQ(t->streamNumber(), c.stream);
        TrackRun run = readTrack(*t);
        EXPECT_EQ(run.last, KOVAMUX_ENDFILE);
        EXPECT_FALSE(run.chunks.empty());
    }

    ScratchDir dir;
    std::unique_ptr<InputFile> t;
    console().beginCapture();
    EXPECT_EQ(openAviTrack(dir.file("none.avi"), TrackKind::AviAudio, -1, t), KOVAMUX_OPEN_FAILURE);
    EXPECT_EQ(console().endCapture(),
              "Failed to open file: " + dir.file("none.avi") + "\nAviInputFile::Parse() Open failure\n");
    // A file without a RIFF header gives the same result as a missing one, but only the second of
    // the two messages, because the file itself could be opened.
    writeWholeFile(dir.file("junk.avi"), plain(300, 1));
    console().beginCapture();
    EXPECT_EQ(openAviTrack(dir.file("junk.avi"), TrackKind::AviVideo, -1, t), KOVAMUX_OPEN_FAILURE);
    EXPECT_EQ(console().endCapture(), "AviInputFile::Parse() Open failure\n");

    // A subtitle track may take its frame size from the main header.
    TestAvi avi;
    avi.streams = {videoStream(), subtitleStream(), subtitleStream()};
    // Only stream 2, the second subtitle track, gets a chunk. That tells the two apart: number 2
    // reads one chunk, while -1 picks the first subtitle track and finds none.
    avi.parts = {{item("00dc", plain(10, 1), true), item("02sb", plain(8, 2))}};
    const std::string path = writeAvi(dir, "s.avi", avi);
    ASSERT_EQ(openAviTrack(path, TrackKind::AviSubtitle, 2, t, true), KOVAMUX_SUCCESS);
    EXPECT_EQ(t->streamNumber(), 2);
    EXPECT_EQ(t->subtitleWidth, 720);
    EXPECT_EQ(t->subtitleHeight, 576);
    EXPECT_EQ(datas(readTrack(*t)), std::vector<Bytes>{plain(8, 2)});
    ASSERT_EQ(openAviTrack(path, TrackKind::AviSubtitle, -1, t), KOVAMUX_SUCCESS);
    EXPECT_EQ(t->subtitleWidth, 640);
    EXPECT_TRUE(readTrack(*t).chunks.empty());
}

// --- key frames ------------------------------------------------------------------------------

// Chunks the idx1 does not list (index chunks, rec lists) must not shift the
// key flags of the chunks after them, whichever way the idx1 counts its
// offsets.
TEST(AviKeyFrames, UnlistedChunksDoNotShiftTheIndex)
{
    ScratchDir dir;
    for (Idx1Mode mode : {Idx1Mode::Relative, Idx1Mode::Absolute}) {
        SCOPED_TRACE(mode == Idx1Mode::Relative ? "relative offsets" : "absolute offsets");
        MoviItem ix = item("ix00", {});
        ix.listed = false;
        MoviItem recList = item("rec ", {});
        // The rec list gets an idx1 entry of its own, flagged as a list, and so do the two chunks
        // inside it. The entries therefore do not match the video frames one to one.
        recList.inner = {item("00dc", plain(30, 1), true), item("01wb", plain(8, 2))};
        MoviItem unlisted = item("00dc", plain(31, 3), false);
        unlisted.listed = false; // a frame the idx1 forgot; no start code: not a key frame
        TestAvi avi;
        // The frames carry no start codes, so only the index can tell.
        avi.parts = {{ix, recList, item("00dc", plain(32, 4), false), item("00dc", plain(33, 5), true),
                      item("01wb", plain(9, 6)), unlisted, item("00dc", plain(34, 7), false),
                      item("00dc", plain(35, 8), true)}};
        avi.idx1 = mode;
        AviVideoInputFile video(writeAvi(dir, "k.avi", avi), 0);
        ASSERT_EQ(parseQuietly(video), KOVAMUX_SUCCESS);
        TrackRun run = readTrack(video);
        EXPECT_EQ(run.last, KOVAMUX_ENDFILE);
        // The frame inside the rec list comes first, in file order.
        EXPECT_EQ(datas(run), (std::vector<Bytes>{plain(30, 1), plain(32, 4), plain(33, 5), plain(31, 3), plain(34, 7),
                                                  plain(35, 8)}));
        // The unlisted frame is the fourth one delivered and has no flag of its own. Matching idx1
        // by count would give it the flag of the next frame and turn the fifth into a key frame,
        // so entries have to be matched by position.
        EXPECT_EQ(keys(run), (std::vector<bool>{true, false, true, false, false, true}));
    }
}

// MPEG-4 frames are key frames by their pictures, in the first RIFF part
// (where idx1 lists them) and in the AVIX parts alike: where the index
// disagrees with the picture, the picture wins.
TEST(AviKeyFrames, PicturesDecideInEveryPart)
{
    ScratchDir dir;
    const std::string path = dir.file("w.avi");
    std::vector<bool> written; // the key flag each frame should report
    {
        auto w = createWriter(path, false);
        ASSERT_TRUE(w);
        // A small split size makes the writer start AVIX parts early: the 120 frames and their
        // audio come to more than 100000 bytes.
        w->setRiffSplitSize(20000);
        VideoStreamInfo v;
        v.rate = 25;
        v.scale = 1;
        v.width = 64;
        v.height = 48;
        std::memcpy(v.handler, "XVID", 5);
        std::memcpy(v.compression, "XVID", 5);
        AudioStreamInfo a;
        a.scale = 1;
        a.rate = 8000;
        a.sampleSize = 1;
        a.format.formatTag = 1;
        a.format.channels = 1;
        a.format.samplesPerSec = 8000;
        a.format.blockAlign = 1;
        int vs = 0, as = 0;
        ASSERT_EQ(w->addVideoStream(v, vs), 0);
        ASSERT_EQ(w->addAudioStream(a, as), 0);
        for (int i = 0; i < 120; ++i) {
            // Out of every ten frames the first is intra, the sixth bidirectional and the rest
            // predicted.
            const int type = i % 10 == 0 ? 0 : (i % 10 == 5 ? 2 : 1);
            // Frames 3 and 13 are intra coded but the writer does not flag
            // them: the index says "not a key frame", the picture says key.
            const bool flag = type == 0;
            Bytes f =
                vopFrame(i == 3 || i == 13 ? 0 : type, 500 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
            ASSERT_EQ(w->writeChunk(vs, flag ? kWriteKeyFrame : 0u, f.data(), static_cast<std::uint32_t>(f.size())), 0);
            written.push_back(flag || i == 3 || i == 13);
            // 320 bytes at 8000 bytes a second last 40 ms, as long as one frame at 25 frames a
            // second, so audio and video stay in step.
            Bytes s = plain(320, static_cast<std::uint8_t>(i));
            ASSERT_EQ(w->writeChunk(as, kWriteKeyFrame, s.data(), static_cast<std::uint32_t>(s.size())), 0);
        }
        // The file is finished before it is read below, and the block around the writer also
        // releases it by then.
        ASSERT_EQ(w->close(), 0);
    }
    const Bytes b = readWholeFile(path);
    const char* avix = "AVIX";
    auto firstAvix = std::search(b.begin(), b.end(), avix, avix + 4);
    ASSERT_NE(firstAvix, b.end());

    AviInputFile input(path);
    ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
    auto tracks = input.takeTracks();
    ASSERT_EQ(tracks.size(), 2u);
    auto runs = readTracksInTurn({tracks[0].get(), tracks[1].get()}, {2, 1});
    ASSERT_EQ(runs[0].chunks.size(), 120u);
    EXPECT_EQ(runs[0].last, KOVAMUX_ENDFILE);
    EXPECT_EQ(runs[1].chunks.size(), 120u);
    // Which frames lie in the first part: those before the first AVIX.
    std::size_t inFirst = 0;
    for (int i = 0; i < 120; ++i) {
        // Builds the same bytes as the writing loop. The formulas for type, length and seed must
        // stay the same in both places, or the search below finds nothing.
        Bytes f = vopFrame(i == 3 || i == 13 ? 0 : (i % 10 == 0 ? 0 : (i % 10 == 5 ? 2 : 1)),
                           500 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
        auto at = std::search(b.begin(), b.end(), f.begin(), f.end());
        ASSERT_NE(at, b.end());
        if (at < firstAvix) ++inFirst;
    }
    // More than 14 frames in the first part puts frames 3 and 13, whose index flags are wrong on
    // purpose, under idx1. The upper bound makes sure that many frames lie in AVIX parts, so both
    // sources are tested.
    ASSERT_GT(inFirst, 14u);
    ASSERT_LT(inFirst, 100u);
    for (std::size_t i = 0; i < 120; ++i)
        EXPECT_EQ(runs[0].chunks[i].key, written[i]) << "frame " << i << (i < inFirst ? " (idx1)" : " (AVIX)");
}

// Frames without picture headers go by the indexes: an OpenDML index covers
// chunks the idx1 does not; where both list a chunk, idx1 wins. Frames with
// picture headers go by their pictures (type -1: no picture header).
TEST(AviKeyFrames, OpenDmlIndexBeyondIdx1)
{
    ScratchDir dir;
    TestAvi avi;
    TestStream v = videoStream();
    v.superIndex = true;
    avi.streams = {v, audioStream()};
    // Type -1 builds a frame without a picture header, which leaves the decision to the indexes.
    // The two flags are what idx1 and the OpenDML index will say about it.
    auto frame = [](const char* id, int type, std::uint8_t seed, bool idx1Key, bool odmlKey) {
        MoviItem m = item(id, type < 0 ? plain(40, seed) : vopFrame(type, 40, seed), idx1Key);
        m.odmlKey = odmlKey;
        return m;
    };
    MoviItem ix = item("ix00", {});
    ix.listed = false;
    // First part: idx1 and the OpenDML index disagree; idx1 wins.
    // Second part: no idx1; the OpenDML index wins over the coding type.
    avi.parts = {{frame("00dc", -1, 1, true, false), item("01wb", plain(9, 1)), frame("00dc", -1, 2, false, true), ix},
                 {ix, frame("00dc", -1, 3, false, true), item("01wb", plain(9, 2)), frame("00dc", -1, 4, false, false),
                  frame("00dc", -1, 5, false, true)},
                 // Third part: frames with pictures; the coding type decides.
                 {frame("00dc", 0, 6, false, false), frame("00dc", 2, 7, false, true)}};
    AviVideoInputFile video(writeAvi(dir, "o.avi", avi), 0);
    ASSERT_EQ(parseQuietly(video), KOVAMUX_SUCCESS);
    TrackRun run = readTrack(video);
    EXPECT_EQ(run.last, KOVAMUX_ENDFILE);
    // The first two flags are those of idx1, the next three those of the ix chunk in the second
    // part. The last two come from the pictures: intra gives true and bidirectional false. The
    // third part has no ix chunk, so the OpenDML flags given there do not reach the file.
    EXPECT_EQ(keys(run), (std::vector<bool>{true, false, true, false, true, true, false}));

    // Without any idx1, the same file relies on the OpenDML index alone.
    avi.idx1 = Idx1Mode::None;
    AviVideoInputFile noIdx1(writeAvi(dir, "n.avi", avi), 0);
    ASSERT_EQ(parseQuietly(noIdx1), KOVAMUX_SUCCESS);
    // Only the first two flags differ from the run before: without idx1 these frames follow the
    // OpenDML index, which says the opposite.
    EXPECT_EQ(keys(readTrack(noIdx1)), (std::vector<bool>{false, true, true, false, true, true, false}));
}

// --- damaged files -------------------------------------------------------------------------------

// Reads every track of a file, shared and on their own; both must agree and
// end with 3 or 6.
void checkDamaged(const std::string& path, const std::string& what)
{
    SCOPED_TRACE(what);
    // Upper limit for the chunk buffers below: a size field in a damaged file may claim far more
    // than the file can hold.
    const std::uint64_t fileSize = std::filesystem::file_size(path);
    console().beginCapture();
    AviInputFile input(path);
    Result r = input.parse();
    // A file may be too damaged to open, but then the result must be one of these three codes. The
    // capture has to be closed on this path as well.
    if (r != KOVAMUX_SUCCESS) {
        console().endCapture();
        EXPECT_TRUE(r == KOVAMUX_OPEN_FAILURE || r == KOVAMUX_INVALIDFORMAT || r == KOVAMUX_PARSE_FAILURE) << r;
        return;
    }
    auto tracks = input.takeTracks();
    std::vector<InputFile*> list;
    for (auto& t : tracks) list.push_back(t.get());
    auto shared = readTracksInTurn(list, {2, 1, 1});
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const InputFile& t = *tracks[k];
        std::unique_ptr<InputFile> alone;
        if (t.kind() == TrackKind::AviVideo) alone = std::make_unique<AviVideoInputFile>(path, t.streamNumber());
        if (t.kind() == TrackKind::AviAudio) alone = std::make_unique<AviAudioInputFile>(path, t.streamNumber());
        if (t.kind() == TrackKind::AviSubtitle) alone = std::make_unique<AviSubtitleInputFile>(path, t.streamNumber());
        ASSERT_EQ(alone->parse(), KOVAMUX_SUCCESS);
        TrackRun run = readTrack(*alone);
        EXPECT_TRUE(run.last == KOVAMUX_ENDFILE || run.last == KOVAMUX_READ_FAILURE) << run.last;
        // Damage must look the same to shared and to independent readers: the same chunks and the
        // same final result, whichever track met the bad place first.
        EXPECT_EQ(shared[k].last, run.last) << k;
        EXPECT_EQ(datas(shared[k]), datas(run)) << k;
        EXPECT_LE(run.bufferSize, fileSize);
    }
    console().endCapture();
}

TEST(AviDamagedTracks, TruncatedFiles)
{
    ScratchDir dir;
    const Bytes original = readWholeFile(mediaFixture("av_xvid_mp3.avi"));
    // The movi list runs from 9950 to 446836; idx1 follows.
    const std::size_t cuts[] = {
        9962, 9970, 10000, 20011, 100003, 250000, 446000, 446830, 446836, 446900, original.size() - 1};
    for (std::size_t cut : cuts) {
        const std::string path = dir.file("cut.avi");
        writeWholeFile(path, Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut)));
        checkDamaged(path, "cut at " + std::to_string(cut));
        // Each cut leaves at least the first 9962 bytes, which hold the headers and the twelve
        // bytes that open the movi list, so the file must still parse.
        AviInputFile input(path);
        ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
        auto tracks = input.takeTracks();
        console().beginCapture();
        auto runs = readTracksInTurn({tracks[0].get(), tracks[1].get()}, {1});
        const std::string text = console().endCapture();
        // A cut inside the movi list is a download that stopped: every track
        // ends cleanly after its last whole chunk, and a warning says how
        // much was recovered. A cut after it loses nothing.
        std::size_t whole[2] = {0, 0};
        // Counts the whole chunks before the cut by walking the undamaged file, starting after the
        // twelve bytes of the movi list header. A chunk counts only if its header and all its data
        // lie before the cut; its pad byte may be missing.
        for (std::size_t p = 9962; p + 8 <= cut && p < 446836;) {
            const std::uint32_t n = getLE32(&original[p + 4]);
            if (p + 8 + n > cut) break;
            // The second character of the id is the last digit of the stream number, '0' for
            // "00dc" and '1' for "01wb".
            ++whole[original[p + 1] == '0' ? 0 : 1];
            p += 8 + n + (n & 1);
        }
        // A cut exactly at 446836 leaves the whole list and costs only the index, so the full
        // counts are expected from there on.
        const bool inMovi = cut < 446836;
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(runs[k].last, KOVAMUX_ENDFILE) << cut;
            EXPECT_EQ(runs[k].chunks.size(), inMovi ? whole[k] : (k == 0 ? 150u : 231u)) << cut;
        }
        if (inMovi) {
            EXPECT_NE(text.find("WARNING: KOVAMUX_WARNINGFile: " + path + " ended early (cut short); recovered " +
                                std::to_string(whole[0]) + " video frames"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("ended early"), std::string::npos) << text;
        }
    }
}

TEST(AviDamagedTracks, SizesClaimingTooMuch)
{
    ScratchDir dir;
    {
        // A frame size of 100000 x 100000 pixels: small chunks still read,
        // and nothing of the frame size is allocated.
        TestAvi avi;
        TestStream v = videoStream();
        v.width = 100000;
        v.height = 100000;
        avi.streams = {v};
        avi.parts = {{item("00dc", vopFrame(0, 100, 1), true), item("00dc", vopFrame(1, 90, 2))}};
        AviVideoInputFile video(writeAvi(dir, "huge.avi", avi), 0);
        ASSERT_EQ(parseQuietly(video), KOVAMUX_SUCCESS);
        TrackRun run = readTrack(video);
        EXPECT_EQ(run.chunks.size(), 2u);
        // Frames shared from the read window need no buffer at all.
        EXPECT_LE(run.bufferSize, 100u);
    }
    {
        // A frame claiming 4 GiB in a small file: a read failure without an
        // allocation of that size; the audio after it is not reachable, and
        // its reader says so.
        TestAvi avi;
        avi.streams = {videoStream(), audioStream()};
        TestStream& v = avi.streams[0];
        v.width = 100000;
        v.height = 100000;
        avi.parts = {{item("00dc", plain(64, 1), true), item("01wb", plain(8, 2))}};
        Built built = buildAvi(avi);
        // positions[0] is the header of the video chunk, and its size field is four bytes on.
        putLE32(&built.bytes[built.positions[0] + 4], 0xFFFFFFF0u);
        writeWholeFile(dir.file("claim.avi"), built.bytes);
        checkDamaged(dir.file("claim.avi"), "4 GiB frame");
        AviInputFile input(dir.file("claim.avi"));
        ASSERT_EQ(input.parse(), KOVAMUX_SUCCESS);
        auto tracks = input.takeTracks();
        console().beginCapture();
        TrackRun video = readTrack(*tracks[0]);
        TrackRun audio = readTrack(*tracks[1]);
        // The audio chunk lies behind the damaged size, so the walk does not reach it. idx1 still
        // lists it, and the audio reader can therefore report that 1 chunk was expected and 0 were
        // found, while it ends normally.
        EXPECT_EQ(console().endCapture(),
                  "AviVideoInputFile::GetNextChunk FAILURE\n\nWARNING: KOVAMUX_WARNINGFile: " + dir.file("claim.avi") +
                      " TrackId 1: the index lists 1 chunks of this track, only 0 were found\n");
        EXPECT_EQ(video.last, KOVAMUX_READ_FAILURE);
        EXPECT_EQ(video.bufferSize, 0u);
        EXPECT_EQ(audio.last, KOVAMUX_ENDFILE);
        EXPECT_TRUE(audio.chunks.empty());
    }
    {
        // Index sizes and counts far beyond the file: the key flags fall back
        // to the coding type, nothing hangs.
        TestAvi avi;
        TestStream v = videoStream();
        v.superIndex = true;
        avi.streams = {v, audioStream()};
        MoviItem ix = item("ix00", {});
        ix.listed = false;
        // Every index agrees with the coding types, so whichever source a
        // damaged index leaves, the answers stay the same.
        MoviItem predicted = item("00dc", vopFrame(1, 50, 2));
        predicted.odmlKey = false;
        avi.parts = {{item("00dc", vopFrame(0, 50, 1), true)}, {ix, predicted, item("00dc", vopFrame(0, 50, 3))}};
        Built built = buildAvi(avi);
        Bytes& bytes = built.bytes;
        // Names one 32-bit field by the tag of its chunk and the distance from that tag: 4 is the
        // size, and 12 is the entry count of an OpenDML index, which lies four bytes into the
        // data.
        struct Field {
            const char* tag;
            std::size_t offset; // from the tag
            bool keepsChunks;   // the movi walk is not affected
        };
        const Field fields[] = {
            {"idx1", 4, true},  // size
            {"indx", 12, true}, // entries in use
            {"indx", 24, true}, // first entry: position of its ix chunk
            {"ix00", 12, true}, // entries in use
            {"ix00", 4, false}, // size
        };
        for (const auto& f : fields) {
            for (std::uint32_t value : {0xFFFFFFF0u, 0x7FFFFFFFu, 17u, 0u}) {
                const std::string what =
                    std::string(f.tag) + "+" + std::to_string(f.offset) + " = " + std::to_string(value);
                SCOPED_TRACE(what);
                // Damages a new copy each time, so one bad field is tested at a time.
                Bytes damaged = bytes;
                auto at = std::search(damaged.begin(), damaged.end(), f.tag, f.tag + 4);
                ASSERT_NE(at, damaged.end());
                putLE32(&damaged[static_cast<std::size_t>(at - damaged.begin()) + f.offset], value);
                writeWholeFile(dir.file("ix.avi"), damaged);
                checkDamaged(dir.file("ix.avi"), what);
                AviVideoInputFile video(dir.file("ix.avi"), 0);
                ASSERT_EQ(parseQuietly(video), KOVAMUX_SUCCESS);
                console().beginCapture();
                TrackRun run = readTrack(video);
                console().endCapture();
                // A wrong size of the ix00 chunk, which lies inside the movi list, misleads the
                // walk over the chunks themselves, so no fixed list of frames can be expected. For
                // that field only the general checks of checkDamaged apply.
                if (f.keepsChunks) {
                    EXPECT_EQ(run.last, KOVAMUX_ENDFILE);
                    EXPECT_EQ(keys(run), (std::vector<bool>{true, false, true}));
                }
            }
        }
    }
}

TEST(AviDamagedTracks, RandomDamageEndsCleanly)
{
    ScratchDir dir;
    const std::string path = dir.file("fuzz.avi");
    const Bytes original = readWholeFile(mediaFixture("av_xvid_ntsc_mp3.avi"));
    // A fixed seed makes each run damage the same places, so a failing round can be repeated.
    // Adding or removing a call to random() changes all the rounds after it.
    std::mt19937 random(1234567);
    // Sizes at the edges: zero, very small, and around the points where a signed number overflows
    // or where adding the eight header bytes wraps around.
    const std::uint32_t sizes[] = {0, 1, 7, 8, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF7, 0xFFFFFFFF};
    for (int round = 0; round < 120; ++round) {
        Bytes bytes = original;
        const int places = 1 + static_cast<int>(random() % 4);
        for (int p = 0; p < places; ++p) {
            // Mostly the movi list (chunk headers), sometimes the headers.
            const std::size_t span = random() % 4 == 0 ? 12000 : bytes.size() - 4;
            // The span ends four bytes before the end of the file, so a 32-bit value written at
            // this place still fits.
            std::size_t at = random() % span;
            if (random() % 2) {
                // Chunk headers start at even positions, so rounding down to an even one makes it
                // likelier to hit a real size field.
                putLE32(&bytes[at & ~std::size_t{1}], sizes[random() % std::size(sizes)]);
            } else {
                bytes[at] = static_cast<std::uint8_t>(random());
            }
        }
        // One round in four also cuts the file, keeping at least the first 12000 bytes and losing
        // at least one.
        if (random() % 4 == 0) bytes.resize(12000 + random() % (bytes.size() - 12000));
        writeWholeFile(path, bytes);
        checkDamaged(path, "round " + std::to_string(round));
        // Stops at the first failing round, so the report shows one damaged file and not a long
        // series of follow-up failures.
        if (HasFailure()) break;
    }
}

} // namespace
