/*
 * Splits an AC-3 file into sync frames and derives the stream description from them. A FrameStream
 * finds the frames by calling parseAc3Header through a callback, which also stores the accepted
 * header in header_. Opening checks the first buffer of the file, then steps through the stream to
 * count frames and measure the sound data, and rewinds. readFrame then delivers the frames one by
 * one, while streamInfo uses the totals gathered at opening.
 */
#include "mux/Ac3Reader.h"

#include "core/Console.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace kova {

namespace {

constexpr std::size_t kHeaderBytes = 7;
constexpr std::int64_t kSamplesPerFrame = 1536;

// Indexed by frmsizecod / 2: the codes 0 to 37 come in pairs that share a bit rate, giving the
// indexes 0 to 18.
const std::int32_t kBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                    192, 224, 256, 320, 384, 448, 512, 576, 640};
const std::int32_t kSampleRates[3] = {48000, 44100, 32000};
const std::int32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// Frame size in 16-bit words: a frame holds 1536 samples, so the words are
// bit rate x 96 / sample rate (in kHz); at 44.1 kHz the odd code of each
// pair carries one word more.
std::int32_t frameWords(std::int32_t fscod, std::int32_t frmsizecod)
{
    // Code 28 selects entry 14, 384 kbit/s. That gives 768 words at 48 kHz, 1152 at 32 kHz, and
    // 835 at 44.1 kHz, where code 29 gives 836.
    const std::int32_t kbps = kBitRates[frmsizecod / 2];
    switch (fscod) {
    case 0: return kbps * 2;
    // The product is formed before the division so that only the final result is rounded down; at
    // 640 kbit/s it is 61,440,000, well within 32 bits.
    case 1: return kbps * 96000 / 44100 + (frmsizecod & 1);
    default: return kbps * 3;
    }
}

} // namespace

// Fills a local header and assigns it at the end, so out is untouched whenever the result is
// false.
bool parseAc3Header(const std::uint8_t* b, std::size_t length, Ac3FrameHeader& out)
{
    if (!b || length < kHeaderBytes) return false;
    if (b[0] != 0x0B || b[1] != 0x77) return false;
    Ac3FrameHeader h;
    h.crc1 = (b[2] << 8) | b[3];
    // Byte 4 packs two fields: 0x1C gives fscod 0 from the top two bits and frmsizecod 28 from the
    // other six.
    h.fscod = b[4] >> 6;
    h.frmsizecod = b[4] & 0x3F;
    h.bsid = b[5] >> 3;
    h.bsmod = b[5] & 7;
    h.acmod = b[6] >> 5;
    // Has to precede the table lookups: fscod 3 and codes above 37 lie outside the tables.
    if (h.fscod == 3 || h.frmsizecod > 37) return false;
    h.channels = kChannels[h.acmod];
    h.sampleRate = kSampleRates[h.fscod];
    h.bitRate = kBitRates[h.frmsizecod / 2];
    h.frameWords = frameWords(h.fscod, h.frmsizecod);
    h.frameBytes = static_cast<float>(h.frameWords * 2);
    out = h;
    return true;
}

// The callback returns the frame length in bytes, or 0 where no frame starts. It captures this, so
// the reader must keep its address while the stream exists. stream_ is built from *file_, which
// therefore has to be declared before it.
Ac3Reader::Ac3Reader(std::unique_ptr<RiffFile> file)
    : file_(std::move(file)),
      stream_(*file_, kHeaderBytes, [this](const std::uint8_t* bytes, std::size_t length) -> std::size_t {
          Ac3FrameHeader h;
          if (!parseAc3Header(bytes, length, h)) return 0;
          header_ = h;
          return static_cast<std::size_t>(h.frameWords) * 2;
      })
{
    stream_.setZeroPaddingEndsStream(true);
}

// Returns null when the file cannot be opened, the first window fails the check or no complete
// frame is found.
std::unique_ptr<Ac3Reader> Ac3Reader::open(const std::string& path)
{
    auto file = RiffFile::open(path, OpenMode::Read);
    if (!file) return nullptr;
    std::unique_ptr<Ac3Reader> reader(new Ac3Reader(std::move(file)));
    // Set before scanStart, which needs the size to tell a header cut by the window from one cut
    // by the end of the file.
    reader->fileSize_ = reader->file_->size();
    if (!reader->scanStart()) return nullptr;

    // The count starts from the beginning, independently of the scan. It ends at the first step
    // that is not a frame, whether that is the end or a stretch without one.
    reader->stream_.restart(0);
    reader->frameCount_ = 0;
    while (reader->step() == 0) ++reader->frameCount_;
    // Zero padding after the last frame carries no sound: the average byte
    // rate is taken over the bytes up to the end of the last frame.
    reader->dataBytes_ = reader->fileSize_;
    const std::int64_t lastEnd = reader->stream_.lastFrameEnd();
    if (lastEnd > 0 && lastEnd < reader->fileSize_ && reader->stream_.zerosToEnd(lastEnd)) reader->dataBytes_ = lastEnd;
    if (reader->frameCount_ == 0) {
        // Without one whole frame there is no rate to declare.
        console().write("AC3 file holds no complete audio frame.\n");
        return nullptr;
    }
    // Rewinds after counting, so the first readFrame returns the first frame.
    reader->stream_.restart(0);
    return reader;
}

bool Ac3Reader::scanStart()
{
    std::vector<std::uint8_t> scan(FrameStream::kReadBufferSize);
    const std::int64_t got = file_->readAt(0, scan.data(), scan.size());
    if (got <= 0) {
        console().write("AC3 file is empty.\n");
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    std::size_t pos = 0;
    bool haveFirst = false;
    std::int32_t firstRate = 0;
    while (pos < n) {
        // A header cut by the end of the window, with the file going on
        // behind it, is the start of the next frame, not a gap.
        if (n - pos < kHeaderBytes && fileSize_ > static_cast<std::int64_t>(n)) break;
        // Zero padding after the last frame ends the stream.
        if (scan[pos] == 0 &&
            std::all_of(scan.begin() + static_cast<std::ptrdiff_t>(pos), scan.begin() + static_cast<std::ptrdiff_t>(n),
                        [](std::uint8_t b) { return b == 0; }) &&
            stream_.zerosToEnd(static_cast<std::int64_t>(n)))
            break;
        std::size_t offset = 0;
        std::size_t length = 0;
        // offset is relative to pos and skips bytes before the frame; the search also sets header_
        // through the callback, which the bit rate test below reads.
        if (!stream_.search(scan.data() + pos, n - pos, offset, length)) {
            console().write("Could not get next audio frame.\n");
            return false;
        }
        if (!haveFirst) {
            haveFirst = true;
            firstRate = header_.bitRate;
        } else if (header_.bitRate != firstRate) {
            break;
        }
        // A frame may reach beyond the window; pos then passes n and the loop ends.
        pos += offset + length;
    }
    return true;
}

int Ac3Reader::step()
{
    switch (stream_.next()) {
    case FrameStream::Step::Frame: return 0;
    case FrameStream::Step::End: return -1;
    case FrameStream::Step::NoFrame: console().write("Could not get next audio frame.\n"); return 1;
    case FrameStream::Step::TooLong: return 1;
    }
    return 1;
}

int Ac3Reader::readFrame()
{
    if (!file_ || !file_->isOpen()) return -1;
    const int r = step();
    if (r == 1) console().write("Couldn't get next audio frame.\n");
    return r;
}

void ac3StreamInfo(int channels, int sampleRate, std::uint32_t byteRate, AudioStreamInfo& info)
{
    info.format.formatTag = 0x2000;
    info.format.channels = static_cast<std::uint16_t>(channels);
    info.format.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    info.format.avgBytesPerSec = byteRate;
    info.format.blockAlign = 1;
    info.format.bitsPerSample = 0;
    info.format.extraSize = 0;
    info.initialFrames = 1;
    info.scale = 1;
    info.rate = byteRate;
    info.start = 0;
    info.sampleSize = 1;
}

void Ac3Reader::streamInfo(AudioStreamInfo& info) const
{
    std::uint64_t average = 0;
    if (frameCount_ > 0 && dataBytes_ > 0) {
        // Total bytes divided by playing time. For 100 frames of 1536 bytes at 48000 Hz: 153600 x
        // 48000 / (100 x 1536) = 48000 bytes a second, which is 384 kbit/s.
        average = static_cast<std::uint64_t>(dataBytes_) * static_cast<std::uint64_t>(header_.sampleRate) /
                  (static_cast<std::uint64_t>(frameCount_) * kSamplesPerFrame);
        // Capped because the description stores the rate in 32 bits, and a plain conversion would
        // wrap.
        average = std::min<std::uint64_t>(average, std::numeric_limits<std::uint32_t>::max());
    }
    ac3StreamInfo(header_.channels, header_.sampleRate, static_cast<std::uint32_t>(average), info);
}

void Ac3Reader::close()
{
    if (file_) file_->close();
}

} // namespace kova
