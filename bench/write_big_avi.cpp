// Writes a real AVI of more than 4 GiB through AviWriter at the default RIFF
// split size (video-sized chunks at 25 frames per second plus one audio chunk
// per frame), checks the RIFF parts and the idx1 offsets, reads every chunk
// back through the reader, prints timings and deletes the file.
//
//   write_big_avi <output path> [total MiB, default 4608] [--keep] [--no-read] [--small-chunks]
//
// --small-chunks writes a low-rate file (chunks of about 1 KiB), whose first
// part holds more chunks than the idx1 can list: the idx1 is then at its
// largest, and the first part must still stay below 4 GiB.
#include "avi/AviParseState.h"
#include "avi/AviWriter.h"
#include "avi/ByteOrder.h"
#include "avi/FourCC.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kova;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Repeats pread until n bytes have arrived, since one call may return fewer. An error or the end
// of the file gives false, so a range that runs past the end fails as a whole. The descriptor's
// own position is not used.
bool preadAll(int fd, void* buf, std::size_t n, std::int64_t at)
{
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        at += r;
    }
    return true;
}

// The first 12 bytes of a chunk. The type means something only for RIFF and LIST; for other chunks
// it is the first four data bytes.
struct Header {
    std::string id, type;
    std::uint32_t size = 0;
};

bool readHeader(int fd, std::int64_t at, Header& h)
{
    std::uint8_t b[12];
    if (!preadAll(fd, b, 12, at)) return false;
    h.id = fourccToString(getLE32(b));
    h.size = getLE32(b + 4);
    h.type = fourccToString(getLE32(b + 8));
    return true;
}

// Returns 1 so that a caller can either return it at once or store it as its result. Stored
// failures are not reset to 0, so later checks still run and print without hiding an earlier one.
int fail(const char* what)
{
    std::printf("VERIFY FAILED: %s\n", what);
    return 1;
}

// Checks the top-level parts and the idx1 of the first RIFF part.
int verifyStructure(const std::string& path, std::uint64_t fileSize, std::uint64_t chunksWritten,
                    std::uint32_t framesWritten)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return fail("cannot open the output");
    int result = 0;
    std::int64_t pos = 0;
    int part = 0;
    std::int64_t moviFourcc = -1, idx1Pos = -1, firstMoviEnd = -1;
    std::uint32_t idx1Size = 0;
    // Each pass moves on by at least 8 bytes, so the walk ends even on a size of 0. A tail shorter
    // than a 12-byte header is left over and caught by the comparison with the file size below.
    while (static_cast<std::uint64_t>(pos) + 12 <= fileSize) {
        Header h;
        if (!readHeader(fd, pos, h) || h.id != "RIFF") {
            result = fail("top-level chunk is not RIFF");
            break;
        }
        // The size field leaves out its own 8-byte header. Summing in 64 bits lets the total pass
        // 32 bits: a size of 4294967287 gives 4294967295 and is accepted, one more is rejected by
        // the checks below.
        std::uint64_t total = 8ull + h.size;
        std::printf("  part %d at %lld: RIFF '%s' size %u (%.3f GiB)\n", part, static_cast<long long>(pos),
                    h.type.c_str(), h.size, static_cast<double>(total) / (1ull << 30));
        if (part == 0) {
            if (h.type != "AVI ") result = fail("first part is not RIFF AVI ");
            if (total > 0xFFFFFFFFull) result = fail("first RIFF part is 4 GiB or larger");
            // hdrl, JUNK, (metadata), movi, idx1
            std::int64_t p = pos + 12, end = pos + static_cast<std::int64_t>(total);
            while (p + 8 <= end) {
                Header c;
                if (!readHeader(fd, p, c)) break;
                if (c.id == "LIST" && c.type == "movi") {
                    // The position of the 'movi' type itself, 8 bytes into the list; idx1 offsets
                    // are counted from here.
                    moviFourcc = p + 8;
                    // The list's size counts from its type field, so the end is also 8 bytes plus
                    // the size from the start of the list.
                    firstMoviEnd = p + 8 + c.size;
                }
                if (c.id == "idx1") {
                    idx1Pos = p;
                    idx1Size = c.size;
                }
                // Chunks are padded to an even length that the size field does not show: a size of
                // 5 takes 8 + 5 + 1 = 14 bytes.
                p += 8 + static_cast<std::int64_t>(c.size) + (c.size & 1);
            }
        } else {
            Header movi;
            if (h.type != "AVIX") result = fail("later part is not RIFF AVIX");
            // Skips the 12 bytes of RIFF header to reach the part's first chunk. Only that chunk
            // is examined in later parts.
            if (!readHeader(fd, pos + 12, movi) || movi.id != "LIST" || movi.type != "movi")
                result = fail("AVIX part does not start with LIST movi");
            if (total > 0xFFFFFFFFull) result = fail("AVIX part is 4 GiB or larger");
        }
        pos += static_cast<std::int64_t>(total);
        ++part;
    }
    if (static_cast<std::uint64_t>(pos) != fileSize) result = fail("parts do not cover the file");
    // A total too small to make the writer start a second part therefore fails the check.
    if (part < 2) result = fail("no AVIX part");
    if (moviFourcc < 0 || idx1Pos < 0) {
        ::close(fd);
        return fail("first part has no movi list or no idx1");
    }

    // Every idx1 entry must point at a chunk header with the same id and size,
    // and together they must walk the first movi list without a gap.
    const std::uint32_t entries = idx1Size / 16;
    std::vector<std::uint8_t> idx(idx1Size);
    if (!preadAll(fd, idx.data(), idx.size(), idx1Pos + 8)) {
        ::close(fd);
        return fail("cannot read idx1");
    }
    // The first chunk follows the four bytes of 'movi', so the first entry must have offset 4. If
    // that chunk holds 150001 bytes, it takes 8 + 150001 + 1 = 150010, and the next entry must
    // have offset 150014.
    std::int64_t expected = moviFourcc + 4;
    std::uint32_t bad = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = &idx[i * 16];
        std::uint32_t id = getLE32(e), offset = getLE32(e + 8), size = getLE32(e + 12);
        std::int64_t at = moviFourcc + offset;
        std::uint8_t head[8];
        // The tests run left to right: head is compared only after it has been read in full.
        if (at != expected || !preadAll(fd, head, 8, at) || getLE32(head) != id || getLE32(head + 4) != size) {
            // Counts every mismatch but prints only the first five.
            if (bad++ < 5)
                std::printf("  idx1 entry %u does not match the chunk at %lld\n", i, static_cast<long long>(at));
        }
        // Continues from where this entry points, not from where it should have pointed, so one
        // wrong offset spoils at most this entry and the next instead of all that follow.
        expected = at + 8 + size + (size & 1);
    }
    if (bad) result = fail("idx1 offsets");
    // A full idx1 lists only the first chunks of the part.
    if (entries < AviWriter::kIdx1Capacity && expected != firstMoviEnd)
        result = fail("idx1 does not cover the first movi list");
    std::printf("  idx1: %u entries, all matching; %llu chunks written in all; %u video frames\n", entries,
                static_cast<unsigned long long>(chunksWritten), framesWritten);
    ::close(fd);
    return result;
}

// Reads every chunk back through the reader and compares the counts.
int readBack(const std::string& path, std::uint64_t chunksWritten, std::uint32_t framesWritten)
{
    auto r = AviParseState::openAvi(path, true);
    if (!r) return fail("the reader cannot open the output");
    if (r->odmlTotalFrames() != framesWritten) return fail("dmlh frame count");
    // The main header may count only the first part's frames. The file has at least two parts by
    // now, so a count equal to the total is wrong too.
    if (r->mainHeader().totalFrames >= framesWritten) return fail("avih counts more than the first part");
    // 1 MiB, well above the largest chunk written here (150001 bytes).
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t chunks = 0, frames = 0, bytes = 0;
    for (;;) {
        int type = 0, stream = -1;
        std::uint32_t got = 0;
        Result res = r->readNextChunk(buffer.data(), buffer.size(), type, stream, got);
        if (res == KOVAMUX_ENDFILE) break;
        if (res != KOVAMUX_SUCCESS) return fail("reader failed on a chunk");
        ++chunks;
        bytes += got;
        if (type == kChunkVideo) ++frames;
    }
    std::printf("  reader: %llu chunks, %llu video frames, %.1f MiB of data (avih frames %u, dmlh frames %u)\n",
                static_cast<unsigned long long>(chunks), static_cast<unsigned long long>(frames),
                static_cast<double>(bytes) / (1 << 20), r->mainHeader().totalFrames, r->odmlTotalFrames());
    // Both counts are compared, since the total alone would miss a chunk reported under the wrong
    // type.
    if (chunks != chunksWritten || frames != framesWritten) return fail("chunk counts differ");
    return 0;
}

} // namespace

// Writes, closes, checks the structure and then reads back, in that order, as the later steps open
// the finished file by its path. Returns 2 on wrong usage, 1 on failure and 0 on success.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output path> [total MiB] [--keep] [--no-read] [--small-chunks]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    // 4608 MiB is 4.5 GiB, enough to go past the 4 GiB that a single part must stay below.
    std::uint64_t totalMiB = 4608;
    bool keep = false, read = true, small = false;
    // Anything that is not a known option is taken as the total, the last one winning. Text that
    // is not a number gives 0, and then no chunk is written.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else if (std::strcmp(argv[i], "--no-read") == 0)
            read = false;
        else if (std::strcmp(argv[i], "--small-chunks") == 0)
            small = true;
        else
            totalMiB = std::strtoull(argv[i], nullptr, 10);
    }
    const std::uint64_t target = totalMiB << 20;

    VideoStreamInfo video;
    video.rate = 25;
    video.scale = 1;
    video.width = 720;
    video.height = 576;
    std::memcpy(video.handler, "XVID", 5);
    std::memcpy(video.compression, "XVID", 5);
    video.quality = 10000;
    AudioStreamInfo audio;
    audio.scale = 1152;
    audio.rate = 48000;
    audio.format.formatTag = 0x55;
    audio.format.channels = 2;
    audio.format.samplesPerSec = 48000;
    audio.format.avgBytesPerSec = 24000;
    audio.format.blockAlign = 1152;

    // About 8 Mbit/s of video and 192 kbit/s of audio; sizes vary a little
    // (odd ones included) so that padding is exercised.
    std::vector<std::uint8_t> data(200000);
    // A fixed seed makes each run write the same bytes. The bytes are taken from bit 16 up because
    // the low bits of such a generator repeat after a short period.
    std::uint32_t seed = 12345;
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }

    // The write time runs from creating the writer to the end of close, so it includes whatever is
    // written out on closing.
    auto t0 = Clock::now();
    auto w = createWriter(path, false);
    if (!w) return 1;
    int v = 0, a = 0;
    if (w->addVideoStream(video, v) || w->addAudioStream(audio, a)) return 1;
    std::uint64_t written = 0, chunks = 0;
    std::uint32_t frames = 0;
    while (written < target) {
        // One key frame in 250 is one every 10 seconds at 25 frames per second, starting with
        // frame 0.
        const bool key = frames % 250 == 0;
        // Sizes between the key frames run from 38000 to 43000: frame 1 gives 38000 + 7919 % 5001
        // = 40918. The product may wrap for high frame numbers, which changes the pattern but not
        // the range.
        std::uint32_t vsize = key ? 150001 : 38000 + (frames * 7919u) % 5001;
        std::uint32_t asize = 960 + (frames & 1);
        if (small) {
            vsize = key ? 20001 : 1200 + (frames * 7919u) % 501;
            asize = 400 + (frames & 1);
        }
        if (w->writeChunk(v, key ? kWriteKeyFrame : 0u, data.data(), vsize) != 0) return fail("video write");
        if (w->writeChunk(a, kWriteKeyFrame, data.data() + 1000, asize) != 0) return fail("audio write");
        // The 16 is two 8-byte chunk headers, and odd sizes add a padding byte. Frame 0 at the
        // normal sizes counts 16 + 150001 + 960 + 1 = 150978. Headers of the file and its indexes
        // are not counted, so the file ends up larger than this sum.
        written += 16ull + vsize + asize + (vsize & 1) + (asize & 1);
        chunks += 2;
        ++frames;
    }
    if (w->close() != 0) return fail("close");
    const double writeSeconds = secondsSince(t0);

    struct stat st {};
    ::stat(path.c_str(), &st);
    // When stat fails, st is still all zeros; the size is then 0 and the structure check fails.
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    std::printf("wrote %s: %llu bytes (%.3f GiB), %u frames, %llu chunks in %.2f s = %.1f MiB/s\n", path.c_str(),
                static_cast<unsigned long long>(fileSize), static_cast<double>(fileSize) / (1ull << 30), frames,
                static_cast<unsigned long long>(chunks), writeSeconds,
                static_cast<double>(fileSize) / (1 << 20) / writeSeconds);

    auto t1 = Clock::now();
    int result = verifyStructure(path, fileSize, chunks, frames);
    std::printf("structure check: %.2f s\n", secondsSince(t1));
    // A file with a broken structure is not read back, so the first fault found is the one
    // reported.
    if (result == 0 && read) {
        auto t2 = Clock::now();
        result = readBack(path, chunks, frames);
        const double readSeconds = secondsSince(t2);
        std::printf("read back through the reader: %.2f s = %.1f MiB/s\n", readSeconds,
                    static_cast<double>(fileSize) / (1 << 20) / readSeconds);
    }
    // The file is deleted after a failed check as well; pass --keep to examine it.
    if (!keep) ::unlink(path.c_str());
    std::printf("%s\n", result == 0 ? "OK" : "FAILED");
    return result;
}
