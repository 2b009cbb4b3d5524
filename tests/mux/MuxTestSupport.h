#pragma once
// Helpers of the multiplexer tests: track sources made up in memory, and a
// reader of the output file that lists its chunks in file order.
#include "avi/AviParseState.h"
#include "mux/InputFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kova::test {

// A track source that hands out a fixed list of chunks, then the end (or a
// failure code at a chosen chunk).
class FakeTrack : public InputFile {
public:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        bool key = true;
        bool protection = false;
    };

    FakeTrack(TrackKind kind, int streamNumber = 0) : InputFile(kind, "fake") { setStreamNumber(streamNumber); }

    std::vector<Chunk> chunks;
    int failAt = -1; // chunk index that fails
    Result failure = KOVAMUX_READ_FAILURE;
    std::size_t next = 0;

    Result parse() override { return KOVAMUX_SUCCESS; }
    Result getNextChunk(ChunkData& out) override
    {
        out.size = 0;
        if (failAt >= 0 && next == static_cast<std::size_t>(failAt)) return failure;
        if (next >= chunks.size()) {
            setEnded();
            return KOVAMUX_ENDFILE;
        }
        const Chunk& c = chunks[next++];
        std::uint8_t* dst = out.prepare(c.bytes.size());
        if (!c.bytes.empty()) std::memcpy(dst, c.bytes.data(), c.bytes.size());
        countDelivered();
        last_ = &c;
        return KOVAMUX_SUCCESS;
    }
    bool isKeyFrame() override { return last_ ? last_->key : false; }
    bool lastWasProtectionChunk() override { return last_ && last_->protection; }

private:
    const Chunk* last_ = nullptr;
};

// Byte i of a made-up audio stream.
inline std::uint8_t audioByte(std::uint64_t i) { return static_cast<std::uint8_t>((i * 7 + 3) % 251 + 1); }

// A video track of `frames` frames at rate/scale; frame n is `size` bytes
// whose first two bytes are the tag and n.
inline std::unique_ptr<FakeTrack> fakeVideo(int frames, std::uint32_t rate = 25, std::uint32_t scale = 1,
                                            std::size_t size = 1000, std::uint8_t tag = 0)
{
    auto v = std::make_unique<FakeTrack>(TrackKind::AviVideo, 0);
    v->video.rate = rate;
    v->video.scale = scale;
    v->video.width = 320;
    v->video.height = 240;
    std::memcpy(v->video.handler, "xvid", 5);
    std::memcpy(v->video.compression, "XVID", 5);
    v->totalFrames = static_cast<std::uint32_t>(frames);
    for (int n = 0; n < frames; ++n) {
        FakeTrack::Chunk c;
        c.bytes.assign(size, static_cast<std::uint8_t>(n * 3));
        c.bytes[0] = tag;
        c.bytes[1] = static_cast<std::uint8_t>(n);
        c.key = n % 12 == 0;
        v->chunks.push_back(std::move(c));
    }
    return v;
}

// Constant-rate audio declared as a byte stream (scale 1, rate = bytes per
// second): `total` bytes of audioByte() in chunks of `chunk` bytes.
inline std::unique_ptr<FakeTrack> fakeByteStreamAudio(std::uint64_t total, std::size_t chunk,
                                                      std::uint32_t byteRate = 16000, int streamNumber = 1)
{
    auto a = std::make_unique<FakeTrack>(TrackKind::AviAudio, streamNumber);
    a->audio.scale = 1;
    a->audio.rate = byteRate;
    a->audio.sampleSize = 1;
    a->audio.format.formatTag = 0x0055;
    a->audio.format.channels = 2;
    a->audio.format.samplesPerSec = 44100;
    a->audio.format.avgBytesPerSec = byteRate;
    a->audio.format.blockAlign = 1;
    for (std::uint64_t pos = 0; pos < total; pos += chunk) {
        FakeTrack::Chunk c;
        const std::uint64_t n = std::min<std::uint64_t>(chunk, total - pos);
        for (std::uint64_t i = 0; i < n; ++i) c.bytes.push_back(audioByte(pos + i));
        a->chunks.push_back(std::move(c));
    }
    return a;
}

// One MPEG-1 Layer III frame of 128 kbit/s at 44.1 kHz (417 bytes), its
// payload tagged with n.
inline std::vector<std::uint8_t> mp3Frame(int n)
{
    std::vector<std::uint8_t> f(417, static_cast<std::uint8_t>(n));
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = 0x90;
    f[3] = 0x64;
    return f;
}

// Frame-based MP3 audio as stored frame by frame (block align 1152, scale
// 1152, rate 44100, sample size 0): `frames` frames, `perChunk` to a chunk.
inline std::unique_ptr<FakeTrack> fakeMp3Audio(int frames, int perChunk = 1, int streamNumber = 1)
{
    auto a = std::make_unique<FakeTrack>(TrackKind::AviAudio, streamNumber);
    a->audio.scale = 1152;
    a->audio.rate = 44100;
    a->audio.sampleSize = 0;
    a->audio.format.formatTag = 0x0055;
    a->audio.format.channels = 2;
    a->audio.format.samplesPerSec = 44100;
    a->audio.format.avgBytesPerSec = 16000;
    a->audio.format.blockAlign = 1152;
    for (int n = 0; n < frames; n += perChunk) {
        FakeTrack::Chunk c;
        for (int k = n; k < std::min(frames, n + perChunk); ++k) {
            auto f = mp3Frame(k);
            c.bytes.insert(c.bytes.end(), f.begin(), f.end());
        }
        a->chunks.push_back(std::move(c));
    }
    return a;
}

// The chunks of an output file in file order.
struct OutChunk {
    int stream = -1;
    int type = 0;
    std::vector<std::uint8_t> data;
};

struct OutputFile {
    std::unique_ptr<AviParseState> state;
    std::vector<OutChunk> chunks;

    std::vector<OutChunk> ofStream(int stream) const
    {
        std::vector<OutChunk> out;
        for (const auto& c : chunks)
            if (c.stream == stream) out.push_back(c);
        return out;
    }
    std::vector<std::uint8_t> bytesOf(int stream) const
    {
        std::vector<std::uint8_t> out;
        for (const auto& c : chunks)
            if (c.stream == stream) out.insert(out.end(), c.data.begin(), c.data.end());
        return out;
    }
};

inline OutputFile readOutput(const std::string& path)
{
    OutputFile out;
    out.state = AviParseState::openAvi(path, true);
    if (!out.state) {
        ADD_FAILURE() << "cannot parse " << path;
        return out;
    }
    auto reader = AviParseState::openAvi(path, true);
    std::vector<std::uint8_t> buffer(1 << 22);
    for (;;) {
        int type = 0;
        int stream = -1;
        std::uint32_t bytes = 0;
        Result r = reader->readNextChunk(buffer.data(), buffer.size(), type, stream, bytes);
        if (r == KOVAMUX_ENDFILE) break;
        if (r != KOVAMUX_SUCCESS) {
            ADD_FAILURE() << "read failure in " << path;
            break;
        }
        if (type == kChunkIndex || type == kChunkNone) continue;
        out.chunks.push_back(OutChunk{stream, type, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + bytes)});
    }
    return out;
}

} // namespace kova::test
