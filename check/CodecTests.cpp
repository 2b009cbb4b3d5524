// The file tests of codes and formats: video and subtitle fourccs, and each
// audio stream's format tag, extra size and rate.
#include "check/FileTestGroups.h"
#include "check/FileTestSegments.h"
#include "check/FormatText.h"

#include <algorithm>
#include <cmath>

namespace kova {

using namespace filetest;

namespace {

// Tests 8 and 9: the codes of "vids" streams, with their own texts.
class VideoCodes : public FileTest {
public:
    // What sets the two instances apart. Result codes are base plus a step: with base 28000,
    // missing stream headers give 28001 and a wrong compression gives 28005.
    struct Texts {
        const char* name;
        const char* zeroFormats;
        const char* handler;
        const char* compression;
        int base;
    };
    explicit VideoCodes(const Texts& t) : FileTest(t.name), t_(t) {}

protected:
    void check(const MediaFileParser& file) override
    {
        std::vector<const ChunkNode*> headers, formats;
        if (file.collectByKind(ChunkKind::StreamHeader, headers) == 0) {
            addResult("Zero stream headers", kStatusError, t_.base + 1);
            return;
        }
        if (file.collectByKind(ChunkKind::StreamFormat, formats) == 0) {
            addResult(t_.zeroFormats, kStatusError, t_.base + 2);
            return;
        }
        for (const Segment& s : segmentsOf(file)) {
            // Unequal counts are reported but do not end the segment: its streams are paired up to
            // the smaller count, so with three headers and two formats the first two pairs are
            // still examined.
            if (s.strh.size() != s.strf.size())
                addResult(formatText("nFormatHeaders(%d) != nStreamHeaders(%d). Riff Offset(0x%llX)",
                                     static_cast<int>(s.strf.size()), static_cast<int>(s.strh.size()), ull(s.offset())),
                          kStatusError, t_.base + 3);
            for (const Stream& st : s.streams) {
                // The filter is the header's type, not the stream's kind, so subtitle streams come
                // through as well as pictures. That is why KVSB has to be among the compressions
                // accepted below.
                if (!st.headerRead || !is(st.header.type, "vids")) continue;
                const std::uint32_t h = st.header.handler;
                // Codes are compared as whole 32-bit values, so letter case counts: XVID and xvid
                // pass while Xvid is reported.
                if (!is(h, "kova") && !is(h, "KOVA") && !is(h, "XVID") && !is(h, "xvid"))
                    addResult(formatText(t_.handler, fourccText(h).c_str(), ull(st.strh->dataOffset())), kStatusError,
                              t_.base + 4);
                // The compression stays 0 when the bitmap header could not be read; 0 matches none
                // of the codes, so such a stream is reported too.
                const std::uint32_t c = st.compression;
                if (!is(c, "KV50") && !is(c, "XVID") && !is(c, "xvid") && !is(c, "KVSB"))
                    addResult(formatText(t_.compression, fourccText(c).c_str(), ull(st.strf->dataOffset())),
                              kStatusError, t_.base + 5);
            }
        }
    }

private:
    Texts t_;
};

// Tests 10, 11 and 15: checks of each audio stream after the common
// preconditions.
class AudioCheck : public FileTest {
public:
    // The shared checks use base plus 1 to 3; each derived test reports its own finding as base
    // plus 4.
    AudioCheck(const char* name, int base) : FileTest(name), base_(base) {}

protected:
    void check(const MediaFileParser& file) override
    {
        std::vector<const ChunkNode*> headers, formats;
        if (file.collectByKind(ChunkKind::StreamHeader, headers) == 0) {
            addResult("Zero stream headers", kStatusError, base_ + 1);
            return;
        }
        if (file.collectByKind(ChunkKind::StreamFormat, formats) == 0) {
            addResult("Zero format headers", kStatusError, base_ + 2);
            return;
        }
        for (const Segment& s : segmentsOf(file)) {
            if (s.strh.size() != s.strf.size())
                addResult(formatText("nFormatHeaders(%d) != nStreamHeaders(%d). Riff Offset(0x%llX)",
                                     static_cast<int>(s.strf.size()), static_cast<int>(s.strh.size()), ull(s.offset())),
                          kStatusError, base_ + 3);
            for (const Stream& st : s.streams) {
                // Audio kind is given only to streams whose header was read, so checkAudio may use
                // st.header without testing headerRead.
                if (st.kind != StreamKindOf::Audio) continue;
                // An unreadable format goes on as a default WaveFormat, so the stream still
                // reaches checkAudio rather than being passed over in silence.
                const auto wave = readWaveFormat(*st.strf);
                checkAudio(s, st, wave ? *wave : WaveFormat{});
            }
        }
    }
    virtual void checkAudio(const Segment& s, const Stream& st, const WaveFormat& w) = 0;
    int base_;
};

class AudioFormatTag : public AudioCheck {
public:
    AudioFormatTag() : AudioCheck("Check audio fourcc codes", 30000) {}

protected:
    void checkAudio(const Segment&, const Stream&, const WaveFormat& w) override
    {
        if (w.formatTag != 0x55 && w.formatTag != 0x50 && w.formatTag != 0x2000)
            addResult(formatText("Stream Header incorrect fourcc (MP3 or AC3 only). formatTag = 0x%X", w.formatTag),
                      kStatusError, 30004);
    }
};

class AudioExtraSize : public AudioCheck {
public:
    AudioExtraSize() : AudioCheck("Check audio extra header data", 31000) {}

protected:
    void checkAudio(const Segment&, const Stream& st, const WaveFormat& w) override
    {
        // The format is 18 fixed bytes plus the extra bytes it announces: extraSize 12 needs a
        // chunk of exactly 30 bytes, and a longer chunk is an error as much as a shorter one.
        if (18 + static_cast<std::uint64_t>(w.extraSize) != st.strf->size())
            addResult(formatText("cbSize(%d) is incorrect. Offset(0x%llX)", w.extraSize, ull(st.strf->dataOffset())),
                      kStatusError, 31004);
    }
};

class AudioRate : public AudioCheck {
public:
    AudioRate() : AudioCheck("Checks values in strl versus waveformatex", 35000) {}

protected:
    void checkAudio(const Segment& s, const Stream& st, const WaveFormat& w) override
    {
        const StreamHeader& h = st.header;
        // A zero scale gives -1, which equals no rate computed from the format, so the stream is
        // reported and nothing is divided by zero.
        const double rate = h.scale != 0 ? static_cast<double>(h.rate) / h.scale : -1.0;
        // The tolerance is relative, since quotients such as 125/3 and 48000/1152, both 41.666...,
        // need not come out bit for bit equal.
        auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
        // With these block sizes the header's rate is held against blocks per second: 48000 Hz at
        // 1152 gives 41.67. With others it is held against bytes per second.
        if (w.blockAlign == 1152 || w.blockAlign == 576) {
            // A Layer II stream (tag 0x50) states its frame length in bytes
            // there; its frames hold 1152 samples whatever that length is.
            const bool layer2Frames = w.formatTag == 0x50 && same(rate, w.samplesPerSec / 1152.0);
            // Either relation lets a Layer II stream pass. At 48000 Hz with 576-byte frames,
            // 48000/1152 = 41.67 is accepted, though dividing by the block size would demand
            // 83.33.
            if (!layer2Frames && !same(rate, static_cast<double>(w.samplesPerSec) / w.blockAlign))
                addResult(
                    formatText("Audio's rate(%d)/scale(%d) != nSamplesPerSec(%d)/nBlockAlign(%d). Riff Offset(0x%llX)",
                               static_cast<int>(h.rate), static_cast<int>(h.scale), static_cast<int>(w.samplesPerSec),
                               w.blockAlign, ull(s.offset())),
                    kStatusError, 35004);
        } else if (!same(rate, static_cast<double>(w.avgBytesPerSec))) {
            addResult(formatText("Audio's rate(%d)/scale(%d) != nAvgBytesPerSec(%d). Riff Offset(0x%llX)",
                                 static_cast<int>(h.rate), static_cast<int>(h.scale),
                                 static_cast<int>(w.avgBytesPerSec), ull(s.offset())),
                      kStatusError, 35004);
        }
    }
};

} // namespace

std::unique_ptr<FileTest> videoFourccTest()
{
    // The last two texts must take a string and then a 64-bit offset, the order in which check
    // passes them.
    return std::make_unique<VideoCodes>(
        VideoCodes::Texts{"Check video fourcc codes", "Zero stream format headers.",
                          "Stream Header has incorrect video fourcc (should be kova is %s). Offset(0x%llX)",
                          "BITMAPINFOHEADER has wrong fourcc code %s should be KV50. Offset(0x%llX)", 28000});
}

std::unique_ptr<FileTest> subtitleFourccTest()
{
    return std::make_unique<VideoCodes>(
        VideoCodes::Texts{"Check subtitle fourcc codes", "Zero format headers",
                          "Stream Header has incorrect subtitle fourcc (should be kova is %s). Offset(0x%llX)",
                          "BITMAPINFOHEADER has wrong fourcc code %s should be KVSB. Offset(0x%llX)", 29000});
}

std::unique_ptr<FileTest> audioFormatTagTest() { return std::make_unique<AudioFormatTag>(); }
std::unique_ptr<FileTest> audioExtraSizeTest() { return std::make_unique<AudioExtraSize>(); }
std::unique_ptr<FileTest> audioRateTest() { return std::make_unique<AudioRate>(); }

} // namespace kova
