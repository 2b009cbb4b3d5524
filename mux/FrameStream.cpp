/*
 * Cuts an elementary stream into whole frames with one sliding read buffer. Each pass of next
 * reads refill_ bytes behind the kept_ bytes at the front, searches for the first header the probe
 * accepts, copies that frame out and moves the rest down. Reading goes on from the file's current
 * position, so a seek between two steps would join unrelated bytes; restart is the way to jump.
 */
#include "mux/FrameStream.h"

#include "core/Console.h"

#include <algorithm>
#include <cstring>

namespace kova {

FrameStream::FrameStream(RiffFile& file, std::size_t headerBytes, Probe probe)
    : file_(file), headerBytes_(headerBytes), probe_(std::move(probe)), frame_(kMaxFrameLength), read_(kReadBufferSize)
{}

void FrameStream::restart(std::int64_t position)
{
    file_.seek(position, 0);
    // With nothing kept, a full buffer is read. The sum of kept_ and refill_ must stay within the
    // size of read_.
    refill_ = kReadBufferSize;
    held_ = 0;
    kept_ = 0;
    frameLength_ = 0;
    lastFrameEnd_ = 0;
}

bool FrameStream::search(const std::uint8_t* bytes, std::size_t length, std::size_t& offset, std::size_t& frameLength,
                         bool quiet) const
{
    if (length >= headerBytes_) {
        for (std::size_t at = 0; at + headerBytes_ <= length; ++at) {
            const std::size_t n = probe_(bytes + at, length - at);
            // A frame shorter than its own header cannot be taken.
            if (n >= headerBytes_) {
                offset = at;
                frameLength = n;
                return true;
            }
        }
    }
    if (!quiet) console().write("No audio frame in this buffer chunk.\n");
    return false;
}

bool FrameStream::zerosToEnd(std::int64_t position) const
{
    if (position < 0) return false;
    std::uint8_t block[65536];
    for (;;) {
        const std::int64_t got = file_.readAt(position, block, sizeof block);
        if (got < 0) return false;
        // Reaching the end without a nonzero byte counts as all zeros, even when position is
        // already the end.
        if (got == 0) return true;
        if (!std::all_of(block, block + got, [](std::uint8_t b) { return b == 0; })) return false;
        position += got;
    }
}

FrameStream::Step FrameStream::next(bool quiet)
{
    for (;;) {
        std::int64_t got = refill_ ? file_.read(read_.data() + kept_, refill_) : 0;
        if (got < 0) got = 0;
        held_ = kept_ + static_cast<std::size_t>(got);
        if (held_ == 0) return Step::End;

        std::size_t offset = 0;
        std::size_t length = 0;
        if (zeroPaddingEnds_ && read_[0] == 0 &&
            std::all_of(read_.begin(), read_.begin() + static_cast<std::ptrdiff_t>(held_),
                        [](std::uint8_t b) { return b == 0; }) &&
            zerosToEnd(file_.tell())) {
            held_ = kept_ = 0;
            return Step::End;
        }
        if (!search(read_.data(), held_, offset, length, quiet)) {
            // Nothing usable is kept: the next step reads fresh bytes.
            kept_ = 0;
            refill_ = kReadBufferSize;
            return Step::NoFrame;
        }
        // A 417-byte frame at offset 8000 of a full buffer has only 192 bytes held: they move to
        // the front, 8000 more are read behind them, and the next pass finds the header at offset
        // 0. A frame still incomplete there gives End.
        if (offset + length > held_) {
            if (offset > 0) {
                // Bytes skipped in front of a frame that the buffer does not
                // hold whole yet: drop them and read the rest of the frame.
                std::memmove(read_.data(), read_.data() + offset, held_ - offset);
                kept_ = held_ - offset;
                refill_ = offset;
                continue;
            }
            return Step::End;
        }
        if (length > kMaxFrameLength) return Step::TooLong;

        std::memcpy(frame_.data(), read_.data() + offset, length);
        frameLength_ = length;
        const std::size_t used = offset + length;
        std::memmove(read_.data(), read_.data() + used, held_ - used);
        refill_ = used;
        kept_ = held_ - used;
        // The file has been read past the kept bytes, so they are subtracted: after 8192 bytes
        // from position 0 with 7775 kept, the frame ended at 417.
        lastFrameEnd_ = file_.tell() - static_cast<std::int64_t>(kept_);
        return Step::Frame;
    }
}

} // namespace kova
