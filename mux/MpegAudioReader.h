#pragma once
// Reader of MPEG audio elementary streams (".mp3", ".mp2": MPEG-1, MPEG-2
// and MPEG-2.5, Layers II and III), one compressed frame at a time.
#include "avi/RiffFile.h"
#include "avi/StreamInfo.h"
#include "mux/FrameStream.h"
#include "mux/MpegHeader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kova {

// Size of a leading ID3v2 tag (header, body and footer) in the first bytes
// of a file of `fileSize` bytes, or 0 when there is no such tag or its
// declared size does not fit in the file.
std::int64_t id3v2TagSize(const std::uint8_t* bytes, std::size_t length, std::int64_t fileSize);

// The description of an MPEG audio stream whose frames have this header:
// frame-based (one frame per chunk, block align of the frame's samples) or
// a constant-rate byte stream.
void mpegAudioStreamInfo(const MpegFrameHeader& header, bool frameBased, AudioStreamInfo& info);

class MpegAudioReader {
public:
    // The reader, or null when the file cannot be opened or holds no usable
    // frame (the console tells why).
    static std::unique_ptr<MpegAudioReader> open(const std::string& path);

    // 0 with the next frame in chunk(), -1 when there is no further frame.
    int readFrame();
    void streamInfo(AudioStreamInfo& info) const;
    void close();

    const std::uint8_t* chunk() const { return stream_.frame(); }
    std::size_t chunkLength() const { return stream_.frameLength(); }
    bool variableBitRate() const { return variableBitRate_; }
    // The header the stream information is made from.
    const MpegFrameHeader& header() const { return header_; }
    // Bytes of a leading tag that reading starts behind.
    std::int64_t dataStart() const { return dataStart_; }

private:
    explicit MpegAudioReader(std::unique_ptr<RiffFile> file);
    void scanStart();
    void scanWholeFile();

    std::unique_ptr<RiffFile> file_;
    MpegFrameHeader header_; // the header examined last
    MpegFrameHeader probed_; // the header of the last valid probe
    bool variableBitRate_ = false;
    std::int64_t dataStart_ = 0;
    FrameStream stream_;
};

} // namespace kova
