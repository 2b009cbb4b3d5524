#pragma once
// Reader of AC-3 elementary streams (".ac3"), one sync frame at a time. The
// stream is described as a byte stream whose rate is the average over the
// whole file.
#include "avi/RiffFile.h"
#include "avi/StreamInfo.h"
#include "mux/FrameStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kova {

struct Ac3FrameHeader {
    std::int32_t crc1 = 0;
    std::int32_t fscod = 0;
    std::int32_t frmsizecod = 0;
    std::int32_t frameWords = 0; // 16-bit words
    std::int32_t bitRate = 0;    // kbit/s
    std::int32_t sampleRate = 0; // Hz
    std::int32_t bsid = 0;
    std::int32_t bsmod = 0;
    std::int32_t acmod = 0;
    std::int32_t channels = 0; // full-bandwidth channels
    float frameBytes = 0;
};

// Reads a sync frame header from the first seven bytes; false when fewer are
// given or the header is not valid.
bool parseAc3Header(const std::uint8_t* bytes, std::size_t length, Ac3FrameHeader& header);

// The description of AC-3 audio stored as a byte stream of byteRate bytes
// a second.
void ac3StreamInfo(int channels, int sampleRate, std::uint32_t byteRate, AudioStreamInfo& info);

class Ac3Reader {
public:
    static std::unique_ptr<Ac3Reader> open(const std::string& path);

    // 0 with the next frame in chunk(), -1 at the end of the stream, 1 on a
    // stretch of bytes without a frame.
    int readFrame();
    void streamInfo(AudioStreamInfo& info) const;
    void close();

    const std::uint8_t* chunk() const { return stream_.frame(); }
    std::size_t chunkLength() const { return stream_.frameLength(); }
    std::int64_t frameCount() const { return frameCount_; }
    const Ac3FrameHeader& header() const { return header_; }

private:
    explicit Ac3Reader(std::unique_ptr<RiffFile> file);
    bool scanStart();
    // One frame step: 0 frame, -1 end, 1 no frame.
    int step();

    std::unique_ptr<RiffFile> file_;
    std::int64_t frameCount_ = 0;
    std::int64_t fileSize_ = 0;
    std::int64_t dataBytes_ = 0; // bytes up to the end of the last frame when zeros follow it
    Ac3FrameHeader header_;
    FrameStream stream_;
};

} // namespace kova
