// Writes a synthetic AVI for the remux benchmark through AviWriter: 640 x 480
// MPEG-4-sized video frames at 25 frames per second (a key frame every 250
// frames, larger than the frames between) and a constant-rate audio stream
// declared as a byte stream (16000 bytes per second), one audio chunk per
// frame, as muxers interleave them.
//
//   make_remux_input <output path> [total MiB, default 1024]
#include "avi/AviWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kova;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_remux_input <output path> [total MiB]\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::uint64_t totalMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const std::uint64_t target = totalMiB << 20;

    VideoStreamInfo video;
    video.rate = 25;
    video.scale = 1;
    video.width = 640;
    video.height = 480;
    std::memcpy(video.handler, "XVID", 5);
    std::memcpy(video.compression, "XVID", 5);
    video.quality = 10000;

    AudioStreamInfo audio;
    audio.scale = 1;
    audio.rate = 16000;
    audio.sampleSize = 1;
    audio.format.formatTag = 0x55;
    audio.format.channels = 2;
    audio.format.samplesPerSec = 44100;
    audio.format.avgBytesPerSec = 16000;
    audio.format.blockAlign = 1;

    auto w = createWriter(path, false);
    if (!w) return 1;
    int v = 0, a = 0;
    if (w->addVideoStream(video, v) || w->addAudioStream(audio, a)) return 1;

    // A frame starts with an MPEG-4 VOP start code; its coding type is intra
    // for key frames, so a reader can tell them apart without the index.
    std::vector<std::uint8_t> data(200000);
    std::uint32_t seed = 12345;
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    std::uint64_t written = 0;
    for (std::uint64_t frame = 0; written < target; ++frame) {
        const bool key = frame % 250 == 0;
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t vsize = key ? 90000 + (seed >> 20) % 20000 : 12000 + (seed >> 16) % 36000;
        data[0] = 0;
        data[1] = 0;
        data[2] = 1;
        data[3] = 0xB6;
        data[4] = key ? 0x00 : 0x40;
        if (w->writeChunk(v, key ? kWriteKeyFrame : 0u, data.data(), vsize) != 0) return 1;
        if (w->writeChunk(a, kWriteKeyFrame, data.data() + 5000, 640) != 0) return 1;
        written += vsize + 640 + 16;
    }
    return w->close();
}
