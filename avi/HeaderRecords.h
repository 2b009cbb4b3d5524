#pragma once
// AVI header records (avih, strh, strf for video and audio, strd, strn) with
// one reader and one writer each, and the chunk writers that open and close
// RIFF and LIST chunks whose sizes are patched afterwards.
#include "avi/FourCC.h"
#include "avi/RiffFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

struct MainHeader { // avih, 56 bytes
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t maxBytesPerSec = 0;
    std::uint32_t paddingGranularity = 0;
    std::uint32_t flags = 0;
    std::uint32_t totalFrames = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t streams = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t reserved[4] = {0, 0, 0, 0};
};

struct StreamHeader { // strh, 56 bytes
    FourCC type = 0;
    FourCC handler = 0;
    std::uint32_t flags = 0;
    std::uint16_t priority = 0;
    std::uint16_t language = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0;
    std::uint32_t sampleSize = 0;
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
};

struct BitmapInfoHeader { // strf of a video stream, 40 bytes
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    FourCC compression = 0;
    std::uint32_t imageSize = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t colorsImportant = 0;
};

inline constexpr std::size_t kMaxWaveExtra = 22;

struct WaveFormat { // strf of an audio stream, 18 + extra bytes
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
    std::uint8_t extra[kMaxWaveExtra] = {};
    // Extra bytes actually held (extraSize when it fits in 22, else 0).
    std::size_t storedExtra() const { return extraSize <= kMaxWaveExtra ? extraSize : 0; }
};

inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// The format tag named by the sub-format GUID of a WAVE_FORMAT_EXTENSIBLE
// wave format (tag 0xFFFE, at least 22 extra bytes, GUID on the base
// xxxxxxxx-0000-0010-8000-00aa00389b71); 0 for any other wave format.
std::uint16_t extensibleSubFormat(const WaveFormat& w);

struct StreamData { // strd
    std::uint32_t value = 0;
    std::vector<std::uint8_t> data;
    std::int64_t position = 0; // file position of the data when read
};

// --- chunk writers: each ORs 0/1 into err ---------------------------------

// Writes "RIFF"/"LIST", the placeholder size 0xFFFFFFFF and the type; returns
// the position of the size field. beginList writes nothing and returns -1
// when err is already set.
std::int64_t beginRiff(RiffFile& f, FourCC formType, std::uint32_t& err);
std::int64_t beginList(RiffFile& f, FourCC listType, std::uint32_t& err);
// Patches the size at sizePosition to count every byte up to the current
// position, which is kept.
void endChunk(RiffFile& f, std::int64_t sizePosition, std::uint32_t& err);
// "JUNK" filled with "Kova " so that the chunk ends on a multiple of
// alignment (a full block when already aligned). Only when err is zero.
void writeJunk(RiffFile& f, std::uint64_t alignment, std::uint32_t& err);

// --- record writers --------------------------------------------------------

// Returns the position of the avih size field, or -1 when a write failed.
std::int64_t writeAvih(RiffFile& f, const MainHeader& h, std::uint32_t& err);
void writeStrh(RiffFile& f, const StreamHeader& h, std::uint32_t& err);
// The 40-byte header, then the decoder set-up bytes when there are any: the
// header size becomes 40 + their count, the chunk is padded to an even size.
void writeVideoStrf(RiffFile& f, const BitmapInfoHeader& h, std::uint32_t& err,
                    const std::vector<std::uint8_t>& setup = {});
void writeAudioStrf(RiffFile& f, const WaveFormat& w, std::uint32_t& err);
void writeStrd(RiffFile& f, const StreamData* d, std::uint32_t& err); // nothing for null
void writeStrn(RiffFile& f, const std::string& name, std::uint32_t& err);

// Encoders into memory (used by the writers above and by the tests).
void encodeMainHeader(const MainHeader& h, std::uint8_t out[56]);
void encodeStreamHeader(const StreamHeader& h, std::uint8_t out[56]);
void encodeBitmapInfoHeader(const BitmapInfoHeader& h, std::uint8_t out[40]);
MainHeader decodeMainHeader(const std::uint8_t in[56]);
StreamHeader decodeStreamHeader(const std::uint8_t in[56]);
BitmapInfoHeader decodeBitmapInfoHeader(const std::uint8_t in[40]);

// --- record readers (0 = success, 1 = failure), at the current position ----

struct ChunkHeader {
    FourCC id = 0;
    std::uint32_t size = 0;
    FourCC type = 0;
};
// Reads id, size and type and seeks back 12 bytes.
int peekHeader(RiffFile& f, ChunkHeader& out);

int readAvih(RiffFile& f, MainHeader& h);
int readStrh(RiffFile& f, StreamHeader& h);
// Accepts a header size from 40 up to the chunk size; the bytes between 40
// and the header size (a decoder set-up header, for MPEG-4 the VOL) go to
// setup when given. The rest of the chunk (an even-size pad) is skipped.
int readVideoStrf(RiffFile& f, BitmapInfoHeader& h, std::vector<std::uint8_t>* setup = nullptr);
int readAudioStrf(RiffFile& f, WaveFormat& w);
int readStrd(RiffFile& f, StreamData& d);
int readStrn(RiffFile& f, std::string& name); // replaces any earlier name

} // namespace kova
