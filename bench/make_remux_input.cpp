// Writes a synthetic AVI for the remux benchmark through AviWriter, shaped
// like the files users have: 640 x 480 MPEG-4-sized video frames of about
// 3 Mbit/s at 25 frames per second (a key frame every 250 frames, larger
// than the frames between) and MP3 audio at 128 kbit/s and 44.1 kHz stored
// frame by frame (chunks of 417 or 418 bytes, about 38 a second),
// interleaved with the video by time as muxers write them. The number of
// chunks, not only the bytes, decides what a remux costs.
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

    // One MP3 frame (1152 samples) per chunk.
    AudioStreamInfo audio;
    audio.scale = 1152;
    audio.rate = 44100;
    audio.sampleSize = 0;
    audio.format.formatTag = 0x55;
    audio.format.channels = 2;
    audio.format.samplesPerSec = 44100;
    audio.format.avgBytesPerSec = 16000;
    audio.format.blockAlign = 1152;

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
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo: 144 * 128000 / 44100
    // = 417.96 bytes a frame, so most frames carry the padding byte.
    std::vector<std::uint8_t> mp3(418);
    for (std::size_t i = 0; i < mp3.size(); ++i) mp3[i] = data[7000 + i];
    std::uint64_t padding = 0; // in 1/44100 bytes
    std::uint64_t audioFrames = 0;
    std::uint64_t written = 0;
    for (std::uint64_t frame = 0; written < target; ++frame) {
        const bool key = frame % 250 == 0;
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t vsize = key ? 40000 + (seed >> 20) % 20000 : 6000 + (seed >> 16) % 18000;
        data[0] = 0;
        data[1] = 0;
        data[2] = 1;
        data[3] = 0xB6;
        data[4] = key ? 0x00 : 0x40;
        if (w->writeChunk(v, key ? kWriteKeyFrame : 0u, data.data(), vsize) != 0) return 1;
        written += vsize + 8;
        // The audio frames that begin before the next video frame.
        while (audioFrames * 1152 * 25 < (frame + 1) * 44100) {
            padding += 144 * 128000 % 44100;
            const bool pad = padding >= 44100;
            if (pad) padding -= 44100;
            const std::uint32_t asize = 417 + (pad ? 1 : 0);
            mp3[0] = 0xFF;
            mp3[1] = 0xFB;
            mp3[2] = pad ? 0x92 : 0x90;
            mp3[3] = 0x44;
            if (w->writeChunk(a, kWriteKeyFrame, mp3.data(), asize) != 0) return 1;
            ++audioFrames;
            written += asize + 8 + (asize & 1);
        }
    }
    return w->close();
}
