#pragma once
// Frame-by-frame reading of an audio elementary stream (MPEG audio, AC-3):
// an 8192-byte read buffer refilled behind the bytes kept from the last
// frame, and a byte-by-byte search for the next frame header. The header
// itself is recognised by a probe given by the format's reader.
#include "avi/RiffFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kova {

class FrameStream {
public:
    static constexpr std::size_t kReadBufferSize = 8192;
    static constexpr std::size_t kMaxFrameLength = 4096;

    // Frame length in bytes when a valid header starts at `bytes` (at least
    // headerBytes are given), else 0.
    using Probe = std::function<std::size_t(const std::uint8_t* bytes, std::size_t length)>;

    FrameStream(RiffFile& file, std::size_t headerBytes, Probe probe);

    enum class Step {
        Frame,   // the next frame is in frame()
        End,     // nothing more, or a frame cut off by the end of the file
        NoFrame, // held bytes without any frame header
        TooLong, // a frame longer than the frame buffer
    };

    // When set, zero bytes that run to the end of the file end the stream
    // like the end of the file itself: encoders and disc rips pad streams
    // with zeros, and that padding is no gap between frames.
    void setZeroPaddingEndsStream(bool on) { zeroPaddingEnds_ = on; }
    // True when every byte from `position` to the end of the file is zero.
    bool zerosToEnd(std::int64_t position) const;

    // Starts reading again at `position` with empty buffers.
    void restart(std::int64_t position);
    // Takes the next frame. A quiet step prints nothing.
    Step next(bool quiet = false);

    // Offset of the first valid header in bytes[0, length), or false (with
    // "No audio frame in this buffer chunk.\n" unless quiet).
    bool search(const std::uint8_t* bytes, std::size_t length, std::size_t& offset, std::size_t& frameLength,
                bool quiet = false) const;

    const std::uint8_t* frame() const { return frame_.data(); }
    // File position just after the frame taken last (0 before the first).
    std::int64_t lastFrameEnd() const { return lastFrameEnd_; }
    std::size_t frameLength() const { return frameLength_; }
    std::size_t headerBytes() const { return headerBytes_; }

private:
    RiffFile& file_;
    std::size_t headerBytes_;
    Probe probe_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> read_;
    std::size_t frameLength_ = 0;
    std::size_t refill_ = kReadBufferSize;
    std::size_t held_ = 0;
    std::size_t kept_ = 0;
    bool zeroPaddingEnds_ = false;
    std::int64_t lastFrameEnd_ = 0;
};

} // namespace kova
