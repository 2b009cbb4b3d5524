/*
 * Reads an MPEG audio file frame by frame and decides whether its stream is described as constant
 * or variable rate. Opening skips a leading tag, takes one frame to prove the file usable, then
 * looks for a change of bit rate, first in one buffer and, if none shows there, through the
 * following frames. The probe leaves the header it accepts in probed_, the scans copy it to
 * header_, and streamInfo describes the track from that. The scans move the stream, so it is
 * rewound before the reader is handed out.
 */
#include "mux/MpegAudioReader.h"

#include "avi/ByteOrder.h"
#include "core/Console.h"

#include <vector>

namespace kova {

namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kTagHeaderBytes = 10;

} // namespace

// Returns the bytes to skip, or 0 for no usable tag. Size bytes 00 00 02 01 give a body of 2 * 128
// + 1 = 257, so 267 with the ten-byte header and 277 with a footer, which the stored size leaves
// out.
std::int64_t id3v2TagSize(const std::uint8_t* b, std::size_t length, std::int64_t fileSize)
{
    if (length < kTagHeaderBytes) return 0;
    if (b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF || b[4] == 0xFF) return 0;
    std::int64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (b[i] & 0x80) return 0; // the size is stored seven bits to a byte
        body = (body << 7) | b[i];
    }
    const std::int64_t footer = (b[5] & 0x10) ? 10 : 0;
    const std::int64_t total = static_cast<std::int64_t>(kTagHeaderBytes) + body + footer;
    // A tag that claims the whole file or more is ignored, and reading starts at position 0.
    return total < fileSize ? total : 0;
}

// The stream refers to *file_ and its probe captures this, so file_ must be initialised first and
// the reader must stay at one address.
MpegAudioReader::MpegAudioReader(std::unique_ptr<RiffFile> file)
    : file_(std::move(file)),
      stream_(*file_, kHeaderBytes, [this](const std::uint8_t* bytes, std::size_t length) -> std::size_t {
          MpegFrameHeader h;
          if (!parseMpegHeader(bytes, length, h) || h.frameLength <= 0) return 0;
          probed_ = h;
          return static_cast<std::size_t>(h.frameLength);
      })
{}

std::unique_ptr<MpegAudioReader> MpegAudioReader::open(const std::string& path)
{
    auto file = RiffFile::open(path, OpenMode::Read);
    if (!file) return nullptr;
    std::unique_ptr<MpegAudioReader> reader(new MpegAudioReader(std::move(file)));

    // A leading ID3v2 tag is passed over by the size it declares, so that a
    // tag larger than the search window does not hide the first frame.
    std::uint8_t tag[kTagHeaderBytes] = {};
    const std::int64_t got = reader->file_->readAt(0, tag, sizeof tag);
    if (got > 0) reader->dataStart_ = id3v2TagSize(tag, static_cast<std::size_t>(got), reader->file_->size());

    reader->stream_.restart(reader->dataStart_);
    const bool found = reader->readFrame() == 0;
    // Copied now because the searches in scanStart overwrite probed_, while the layer test below
    // concerns the first frame.
    const MpegFrameHeader first = reader->probed_;
    reader->scanStart();
    if (!found) return nullptr;
    if (first.layer == 1) {
        console().write("MPEG audio Layer I is not supported.\n");
        return nullptr;
    }
    if (!reader->variableBitRate_) reader->scanWholeFile();
    reader->stream_.restart(reader->dataStart_);
    return reader;
}

void MpegAudioReader::scanStart()
{
    std::vector<std::uint8_t> scan(FrameStream::kReadBufferSize);
    std::int64_t got = file_->readAt(dataStart_, scan.data(), scan.size());
    if (got <= 0) {
        console().write("MP3 file is empty.\n");
        return;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    std::size_t pos = 0;
    bool haveFirst = false;
    std::int32_t firstRate = 0;
    while (pos < n) {
        std::size_t offset = 0;
        std::size_t length = 0;
        if (!stream_.search(scan.data() + pos, n - pos, offset, length)) {
            console().write("Could not get next audio frame.\n");
            return;
        }
        header_ = probed_;
        if (!haveFirst) {
            haveFirst = true;
            firstRate = header_.bitRate;
        } else if (header_.bitRate != firstRate) {
            variableBitRate_ = true;
            return;
        }
        // Only a frame's header has to lie in the window: a last frame running past it puts pos
        // beyond n and ends the loop.
        pos += offset + length;
    }
}

void MpegAudioReader::scanWholeFile()
{
    // The first bytes had one bit rate; the frame headers of the rest of the
    // file decide whether the stream is really constant-rate.
    stream_.restart(dataStart_);
    if (stream_.next(true) != FrameStream::Step::Frame) return;
    const std::int32_t firstRate = probed_.bitRate;
    while (stream_.next(true) == FrameStream::Step::Frame) {
        if (probed_.bitRate != firstRate) {
            // The differing header is kept, so a file that starts at 128 and changes to 160
            // reports 160 * 125 = 20000 bytes per second.
            header_ = probed_;
            variableBitRate_ = true;
            return;
        }
    }
}

int MpegAudioReader::readFrame()
{
    if (!file_ || !file_->isOpen()) return -1;
    return stream_.next() == FrameStream::Step::Frame ? 0 : -1;
}

void MpegAudioReader::streamInfo(AudioStreamInfo& info) const { mpegAudioStreamInfo(header_, variableBitRate_, info); }

void mpegAudioStreamInfo(const MpegFrameHeader& h, bool frameBased, AudioStreamInfo& info)
{
    // The bit rate is in thousands of bits: 128 gives 128 * 1000 / 8 = 16000 bytes per second.
    const std::uint32_t bytesPerSecond = static_cast<std::uint32_t>(h.bitRate) * 125;
    // Layer III outside MPEG-1, whose versionId is 3, has half the samples in a frame.
    const std::uint32_t frameSamples = (h.layer == 3 && h.versionId != 3) ? 576 : 1152;
    const std::uint16_t channels = h.channelMode == 3 ? 1 : 2;

    info.start = 0;
    // Frame-based audio counts time in frames: 1152 samples at 44100 Hz make each last about 26.1
    // ms, whatever its size in bytes. Otherwise time is counted in bytes, which fits only a
    // constant rate.
    if (frameBased) {
        info.scale = frameSamples;
        info.rate = static_cast<std::uint32_t>(h.sampleRate);
        info.sampleSize = 0;
        info.format.blockAlign = static_cast<std::uint16_t>(frameSamples);
    } else {
        info.scale = 1;
        info.rate = bytesPerSecond;
        info.sampleSize = 1;
        info.format.blockAlign = 1;
    }
    info.format.channels = channels;
    info.format.samplesPerSec = static_cast<std::uint32_t>(h.sampleRate);
    info.format.avgBytesPerSec = bytesPerSecond;
    info.format.bitsPerSample = 0;
    info.initialFrames = 1;

    std::uint8_t* x = info.format.extra;
    if (h.layer == 3) {
        info.format.formatTag = 0x0055;
        info.format.extraSize = 12;
        putLE16(x + 0, 1);   // identifier
        putLE32(x + 2, 0);   // flags
        putLE16(x + 6, 418); // block size
        putLE16(x + 8, 1);   // frames per block
        putLE16(x + 10, 0);  // codec delay
    } else {
        info.format.formatTag = 0x0050;
        info.format.extraSize = 22;
        putLE16(x + 0, 2);                                          // head layer
        putLE32(x + 2, static_cast<std::uint32_t>(h.bitRateIndex)); // head bit rate
        putLE16(x + 6, channels);                                   // head mode
        putLE16(x + 8, static_cast<std::uint16_t>(h.modeExtension));
        putLE16(x + 10, static_cast<std::uint16_t>(h.emphasis));
        putLE16(x + 12, 0x0010); // head flags
        putLE32(x + 14, 0);      // presentation time
        putLE32(x + 18, 0);
    }
}

void MpegAudioReader::close()
{
    if (file_) file_->close();
}

} // namespace kova
