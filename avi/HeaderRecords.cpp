/*
 * Turns the header records of an AVI file into little-endian bytes and back, and frames them as
 * chunks. A record is encoded into a buffer and written together with its id and size in one call.
 * Reading a record checks id and size, fills the caller's value only once the bytes are in, and
 * then seeks to the padded end. Writers OR failures into the caller's err, while readers return
 * non-zero. RIFF and LIST chunks are begun with an unknown size, so endChunk has to be called
 * after their contents are written.
 */
#include "avi/HeaderRecords.h"

#include "avi/ByteOrder.h"

#include <algorithm>

namespace kova {

// Gives the format tag held in the first two GUID bytes, or 0 when the format is not extensible,
// has fewer than 22 extra bytes (6 before the GUID and its 16), or has a GUID with other remaining
// bytes. A GUID that starts 01 00 00 00 and has the expected tail gives 1.
std::uint16_t extensibleSubFormat(const WaveFormat& w)
{
    // Extra bytes: valid bits (2), channel mask (4), the GUID (16), whose
    // first four bytes hold the tag.
    static const std::uint8_t kBaseGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                   0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (w.formatTag != kWaveFormatExtensible || w.storedExtra() < 22) return 0;
    const std::uint8_t* guid = w.extra + 6;
    if (getLE16(guid + 2) != 0 || !std::equal(kBaseGuidTail, kBaseGuidTail + 12, guid + 4)) return 0;
    return getLE16(guid);
}

// --- chunk writers ---------------------------------------------------------

static std::int64_t beginChunk(RiffFile& f, FourCC id, FourCC type, std::uint32_t& err)
{
    // The size is not known yet, so a filler is written and the position of the size field is
    // returned for endChunk: a chunk begun at 1000 returns 1004. A negative position is passed on,
    // and endChunk reports it as an error.
    std::int64_t pos = f.tell();
    if (pos < 0) {
        err |= 1;
        return pos;
    }
    std::uint8_t b[12];
    putLE32(b, id);
    putLE32(b + 4, 0xFFFFFFFFu);
    putLE32(b + 8, type);
    err |= static_cast<std::uint32_t>(writeBytes(f, b, 12));
    return pos + 4;
}

std::int64_t beginRiff(RiffFile& f, FourCC formType, std::uint32_t& err)
{
    return beginChunk(f, fcc("RIFF"), formType, err);
}

std::int64_t beginList(RiffFile& f, FourCC listType, std::uint32_t& err)
{
    // Nothing is written after an earlier failure, and the -1 keeps a later endChunk from seeking
    // anywhere.
    if (err) return -1;
    return beginChunk(f, fcc("LIST"), listType, err);
}

// The file must stand at the end of the chunk's contents. With the size field at 1004 and the end
// at 2012, d is 1008 and 1004 is stored: 4 type bytes and 1000 bytes of contents. The last seek
// returns to the end so that the next write follows on instead of overwriting the type.
void endChunk(RiffFile& f, std::int64_t sizePosition, std::uint32_t& err)
{
    if (sizePosition < 0) {
        err |= 1;
        return;
    }
    std::int64_t end = f.tell();
    if (end < sizePosition + 4) {
        err |= 1;
        return;
    }
    std::int64_t d = end - sizePosition;
    err |= static_cast<std::uint32_t>(f.seek(sizePosition, 0));
    err |= static_cast<std::uint32_t>(writeU32(f, static_cast<std::uint32_t>(d - 4)));
    err |= static_cast<std::uint32_t>(f.seek(end, 0));
}

// Writes a JUNK chunk that ends on a multiple of alignment. From 1000 with alignment 2048 the body
// begins at 1008, n is 1040 and the chunk ends at 2048. If the body would begin on a multiple
// already, as from 2040, n is a whole 2048 and not 0.
void writeJunk(RiffFile& f, std::uint64_t alignment, std::uint32_t& err)
{
    if (err || alignment == 0) return;
    std::int64_t start = f.tell();
    if (start < 0) {
        err |= 1;
        return;
    }
    std::uint64_t p = static_cast<std::uint64_t>(start) + 4; // position after the id
    std::uint64_t n = alignment - ((p + 4) % alignment);
    std::vector<std::uint8_t> b(8 + n);
    putLE32(b.data(), fcc("JUNK"));
    putLE32(b.data() + 4, static_cast<std::uint32_t>(n));
    static const char kFill[5] = {'K', 'o', 'v', 'a', ' '};
    for (std::uint64_t i = 0; i < n; ++i) b[8 + i] = static_cast<std::uint8_t>(kFill[i % 5]);
    err |= static_cast<std::uint32_t>(writeBytes(f, b.data(), b.size()));
}

// --- encoders --------------------------------------------------------------

void encodeMainHeader(const MainHeader& h, std::uint8_t out[56])
{
    // The order here is the order in the file, 14 fields of 4 bytes making 56. decodeMainHeader
    // repeats it, so the two lists must change together.
    const std::uint32_t w[14] = {
        h.microSecPerFrame, h.maxBytesPerSec, h.paddingGranularity,  h.flags,      h.totalFrames,
        h.initialFrames,    h.streams,        h.suggestedBufferSize, h.width,      h.height,
        h.reserved[0],      h.reserved[1],    h.reserved[2],         h.reserved[3]};
    for (int i = 0; i < 14; ++i) putLE32(out + 4 * i, w[i]);
}

MainHeader decodeMainHeader(const std::uint8_t in[56])
{
    MainHeader h;
    std::uint32_t* w[14] = {
        &h.microSecPerFrame, &h.maxBytesPerSec, &h.paddingGranularity,  &h.flags,      &h.totalFrames,
        &h.initialFrames,    &h.streams,        &h.suggestedBufferSize, &h.width,      &h.height,
        &h.reserved[0],      &h.reserved[1],    &h.reserved[2],         &h.reserved[3]};
    for (int i = 0; i < 14; ++i) *w[i] = getLE32(in + 4 * i);
    return h;
}

void encodeStreamHeader(const StreamHeader& h, std::uint8_t o[56])
{
    putLE32(o + 0, h.type);
    putLE32(o + 4, h.handler);
    putLE32(o + 8, h.flags);
    putLE16(o + 12, h.priority);
    putLE16(o + 14, h.language);
    putLE32(o + 16, h.initialFrames);
    putLE32(o + 20, h.scale);
    putLE32(o + 24, h.rate);
    putLE32(o + 28, h.start);
    putLE32(o + 32, h.length);
    putLE32(o + 36, h.suggestedBufferSize);
    putLE32(o + 40, h.quality);
    putLE32(o + 44, h.sampleSize);
    putLE16(o + 48, static_cast<std::uint16_t>(h.left));
    putLE16(o + 50, static_cast<std::uint16_t>(h.top));
    putLE16(o + 52, static_cast<std::uint16_t>(h.right));
    putLE16(o + 54, static_cast<std::uint16_t>(h.bottom));
}

StreamHeader decodeStreamHeader(const std::uint8_t i[56])
{
    StreamHeader h;
    h.type = getLE32(i + 0);
    h.handler = getLE32(i + 4);
    h.flags = getLE32(i + 8);
    h.priority = getLE16(i + 12);
    h.language = getLE16(i + 14);
    h.initialFrames = getLE32(i + 16);
    h.scale = getLE32(i + 20);
    h.rate = getLE32(i + 24);
    h.start = getLE32(i + 28);
    h.length = getLE32(i + 32);
    h.suggestedBufferSize = getLE32(i + 36);
    h.quality = getLE32(i + 40);
    h.sampleSize = getLE32(i + 44);
    // The cast brings back the sign that the unsigned read loses: 0xFFFF becomes -1.
    h.left = static_cast<std::int16_t>(getLE16(i + 48));
    h.top = static_cast<std::int16_t>(getLE16(i + 50));
    h.right = static_cast<std::int16_t>(getLE16(i + 52));
    h.bottom = static_cast<std::int16_t>(getLE16(i + 54));
    return h;
}

void encodeBitmapInfoHeader(const BitmapInfoHeader& h, std::uint8_t o[40])
{
    putLE32(o + 0, h.size);
    putLE32(o + 4, static_cast<std::uint32_t>(h.width));
    putLE32(o + 8, static_cast<std::uint32_t>(h.height));
    putLE16(o + 12, h.planes);
    putLE16(o + 14, h.bitCount);
    putLE32(o + 16, h.compression);
    putLE32(o + 20, h.imageSize);
    putLE32(o + 24, static_cast<std::uint32_t>(h.xPelsPerMeter));
    putLE32(o + 28, static_cast<std::uint32_t>(h.yPelsPerMeter));
    putLE32(o + 32, h.colorsUsed);
    putLE32(o + 36, h.colorsImportant);
}

BitmapInfoHeader decodeBitmapInfoHeader(const std::uint8_t i[40])
{
    BitmapInfoHeader h;
    h.size = getLE32(i + 0);
    h.width = static_cast<std::int32_t>(getLE32(i + 4));
    // A stored 0xFFFFFE20 comes back as -480; the sign of the height survives both directions.
    h.height = static_cast<std::int32_t>(getLE32(i + 8));
    h.planes = getLE16(i + 12);
    h.bitCount = getLE16(i + 14);
    h.compression = getLE32(i + 16);
    h.imageSize = getLE32(i + 20);
    h.xPelsPerMeter = static_cast<std::int32_t>(getLE32(i + 24));
    h.yPelsPerMeter = static_cast<std::int32_t>(getLE32(i + 28));
    h.colorsUsed = getLE32(i + 32);
    h.colorsImportant = getLE32(i + 36);
    return h;
}

// --- record writers ----------------------------------------------------------

// Writes id, size and body in one call, plus a zero pad byte for an odd body.
static void writeRecord(RiffFile& f, FourCC id, const std::uint8_t* body, std::size_t size, std::uint32_t& err)
{
    std::vector<std::uint8_t> b(8 + size + (size & 1), 0);
    putLE32(b.data(), id);
    // The field leaves out the pad: a body of 5 bytes has size 5 but takes 14 bytes in the file.
    putLE32(b.data() + 4, static_cast<std::uint32_t>(size));
    if (size) std::copy(body, body + size, b.begin() + 8);
    err |= static_cast<std::uint32_t>(writeBytes(f, b.data(), b.size()));
}

std::int64_t writeAvih(RiffFile& f, const MainHeader& h, std::uint32_t& err)
{
    std::int64_t pos = f.tell();
    std::uint8_t body[56];
    encodeMainHeader(h, body);
    // A separate flag, so that an error already in err from an earlier call does not make this one
    // return -1.
    std::uint32_t local = 0;
    writeRecord(f, fcc("avih"), body, 56, local);
    err |= local;
    if (local || pos < 0) return -1;
    return pos + 4;
}

void writeStrh(RiffFile& f, const StreamHeader& h, std::uint32_t& err)
{
    std::uint8_t body[56];
    encodeStreamHeader(h, body);
    writeRecord(f, fcc("strh"), body, 56, err);
}

void writeVideoStrf(RiffFile& f, const BitmapInfoHeader& h, std::uint32_t& err, const std::vector<std::uint8_t>& setup)
{
    // The chunk size is kept even (a zero byte after odd set-up bytes, inside
    // the chunk) as stream copies write it: readers that walk a stream list
    // without rounding odd sizes up stay in step.
    const std::size_t headerSize = 40 + setup.size();
    std::vector<std::uint8_t> body(headerSize + (headerSize & 1), 0);
    BitmapInfoHeader sized = h;
    // The header's own size counts the set-up bytes but not the zero byte. Five set-up bytes give
    // 45 here and a chunk size of 46, and readVideoStrf takes 45 - 40 = 5 bytes back. Without
    // set-up bytes the caller's value is written as it is.
    if (!setup.empty()) sized.size = static_cast<std::uint32_t>(headerSize);
    encodeBitmapInfoHeader(sized, body.data());
    std::copy(setup.begin(), setup.end(), body.begin() + 40);
    writeRecord(f, fcc("strf"), body.data(), body.size(), err);
}

void writeAudioStrf(RiffFile& f, const WaveFormat& w, std::uint32_t& err)
{
    // Only the extra bytes we hold are written, and the extra-size field says
    // so, so the chunk never claims bytes it does not contain.
    std::size_t extra = w.storedExtra();
    std::uint8_t body[18 + kMaxWaveExtra];
    putLE16(body + 0, w.formatTag);
    putLE16(body + 2, w.channels);
    putLE32(body + 4, w.samplesPerSec);
    putLE32(body + 8, w.avgBytesPerSec);
    putLE16(body + 12, w.blockAlign);
    putLE16(body + 14, w.bitsPerSample);
    putLE16(body + 16, static_cast<std::uint16_t>(extra));
    std::copy(w.extra, w.extra + extra, body + 18);
    writeRecord(f, fcc("strf"), body, 18 + extra, err);
}

void writeStrd(RiffFile& f, const StreamData* d, std::uint32_t& err)
{
    if (!d) return;
    // The data length is stored inside the body as well, and readStrd goes by that inner length.
    std::vector<std::uint8_t> body(8 + d->data.size());
    putLE32(body.data(), d->value);
    putLE32(body.data() + 4, static_cast<std::uint32_t>(d->data.size()));
    std::copy(d->data.begin(), d->data.end(), body.begin() + 8);
    writeRecord(f, fcc("strd"), body.data(), body.size(), err);
}

void writeStrn(RiffFile& f, const std::string& name, std::uint32_t& err)
{
    // The size field holds the length rounded up to even; an odd name is
    // followed by one zero byte.
    std::size_t n = name.size();
    // A name of 5 characters gets size 6, unlike in writeRecord, where the pad stays outside the
    // size. readStrn drops the zero byte again.
    std::size_t padded = n + (n & 1);
    std::vector<std::uint8_t> b(8 + padded, 0);
    putLE32(b.data(), fcc("strn"));
    putLE32(b.data() + 4, static_cast<std::uint32_t>(padded));
    std::copy(name.begin(), name.end(), b.begin() + 8);
    err |= static_cast<std::uint32_t>(writeBytes(f, b.data(), b.size()));
}

// --- record readers ----------------------------------------------------------

int peekHeader(RiffFile& f, ChunkHeader& out)
{
    std::uint8_t b[12];
    std::int64_t n = f.read(b, 12);
    // Going back by the number of bytes really read leaves the position unchanged after a short
    // read near the end of the file too.
    if (n > 0) f.seek(-n, 1);
    if (n != 12) return 1;
    out.id = getLE32(b);
    out.size = getLE32(b + 4);
    out.type = getLE32(b + 8);
    return 0;
}

// Reads a record's id and size; checks the id; reports where the body ends.
static int readRecordHeader(RiffFile& f, FourCC expected, std::uint32_t& size, std::int64_t& bodyEnd)
{
    // The position is not put back on failure, so a caller unsure which record follows has to look
    // first, for instance with peekHeader.
    std::uint8_t b[8];
    if (readBytes(f, b, 8)) return 1;
    if (!fourccEqualNoCase(getLE32(b), expected)) return 1;
    size = getLE32(b + 4);
    std::int64_t pos = f.tell();
    if (pos < 0) return 1;
    // The sum is made in 64 bits, so a large size does not wrap. A body of 5 bytes that starts at
    // 108 ends at 114, pad included.
    bodyEnd = pos + size + (size & 1);
    return 0;
}

// Bytes between the current position and the end of the file, or -1.
static std::int64_t remainingInFile(RiffFile& f)
{
    std::int64_t pos = f.tell(), total = f.size();
    if (pos < 0 || total < 0) return -1;
    return total - pos;
}

static int readFixedRecord(RiffFile& f, FourCC id, std::uint8_t body[56])
{
    std::uint32_t size = 0;
    std::int64_t end = 0;
    if (readRecordHeader(f, id, size, end)) return 1;
    // A longer record is accepted: its first 56 bytes are used and the seek passes over the rest.
    if (size < 56) return 1;
    if (readBytes(f, body, 56)) return 1;
    return f.seek(end, 0);
}

int readAvih(RiffFile& f, MainHeader& h)
{
    std::uint8_t body[56];
    if (readFixedRecord(f, fcc("avih"), body)) return 1;
    h = decodeMainHeader(body);
    return 0;
}

int readStrh(RiffFile& f, StreamHeader& h)
{
    std::uint8_t body[56];
    if (readFixedRecord(f, fcc("strh"), body)) return 1;
    h = decodeStreamHeader(body);
    return 0;
}

int readVideoStrf(RiffFile& f, BitmapInfoHeader& h, std::vector<std::uint8_t>* setup)
{
    std::uint32_t size = 0;
    std::int64_t end = 0;
    if (readRecordHeader(f, fcc("strf"), size, end)) return 1;
    if (size < 40) return 1;
    std::uint8_t body[40];
    if (readBytes(f, body, 40)) return 1;
    BitmapInfoHeader read = decodeBitmapInfoHeader(body);
    // A value below 40 would make the subtraction below wrap to a huge count; one above the chunk
    // size would take bytes of the next record.
    if (read.size < 40 || read.size > size) return 1;
    // Set-up bytes the file cannot hold come from a damaged header.
    const std::int64_t left = remainingInFile(f);
    if (left < 0 || static_cast<std::int64_t>(read.size - 40) > left) return 1;
    std::vector<std::uint8_t> extra(read.size - 40);
    if (!extra.empty() && readBytes(f, extra.data(), extra.size())) return 1;
    // Both outputs change only after the reads have succeeded. If the seek that follows fails, the
    // result is non-zero although they are filled.
    h = read;
    if (setup) *setup = std::move(extra);
    return f.seek(end, 0);
}

int readAudioStrf(RiffFile& f, WaveFormat& w)
{
    std::uint32_t size = 0;
    std::int64_t end = 0;
    if (readRecordHeader(f, fcc("strf"), size, end)) return 1;
    if (size < 16) return 1;
    std::uint8_t body[18 + kMaxWaveExtra] = {};
    std::size_t want = std::min<std::size_t>(size, sizeof body);
    if (readBytes(f, body, want)) return 1;
    WaveFormat r;
    r.formatTag = getLE16(body + 0);
    r.channels = getLE16(body + 2);
    r.samplesPerSec = getLE32(body + 4);
    r.avgBytesPerSec = getLE32(body + 8);
    r.blockAlign = getLE16(body + 12);
    r.bitsPerSample = getLE16(body + 14);
    r.extraSize = size >= 18 ? getLE16(body + 16) : 0;
    // The extra bytes are kept only when there are at most 22; bytes the
    // chunk does not hold stay zero.
    if (r.extraSize <= kMaxWaveExtra) {
        // A 30-byte chunk that claims 22 extra bytes has 12 after the first 18, so 12 are copied.
        // extraSize keeps the number from the file in any case.
        std::size_t avail = want > 18 ? want - 18 : 0;
        std::copy(body + 18, body + 18 + std::min<std::size_t>(r.extraSize, avail), r.extra);
    }
    w = r;
    return f.seek(end, 0);
}

int readStrd(RiffFile& f, StreamData& d)
{
    std::uint32_t size = 0;
    std::int64_t end = 0;
    if (readRecordHeader(f, fcc("strd"), size, end)) return 1;
    if (size < 8) return 1;
    std::uint32_t value = 0, length = 0;
    if (readU32(f, value) | readU32(f, length)) return 1;
    // A length the chunk (or the file) cannot hold is corrupt; refuse it
    // before allocating anything.
    std::int64_t left = remainingInFile(f);
    // size is at least 8 here, so size - 8 cannot wrap, and left is counted from behind the two
    // fields just read.
    if (length > size - 8 || left < 0 || static_cast<std::int64_t>(length) > left) return 1;
    StreamData r;
    r.value = value;
    r.position = f.tell();
    r.data.resize(length);
    if (length && readBytes(f, r.data.data(), length)) return 1;
    d = std::move(r);
    return f.seek(end, 0);
}

int readStrn(RiffFile& f, std::string& name)
{
    std::uint32_t size = 0;
    std::int64_t end = 0;
    if (readRecordHeader(f, fcc("strn"), size, end)) return 1;
    std::int64_t left = remainingInFile(f);
    // Checked before the string is made, so a damaged size cannot ask for more memory than the
    // file has bytes left.
    if (left < 0 || static_cast<std::int64_t>(size) > left) return 1;
    std::string text(size, '\0');
    if (size && readBytes(f, text.data(), size)) return 1;
    // The stored name ends at its first zero byte (the even-size pad).
    std::size_t zero = text.find('\0');
    // Text without a zero byte is kept whole, and a record of size 0 gives an empty name and still
    // succeeds.
    if (zero != std::string::npos) text.resize(zero);
    name = std::move(text);
    return f.seek(end, 0);
}

} // namespace kova
