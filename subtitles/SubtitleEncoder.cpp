// Run-length encoder and decoder of subtitle packets.
#include "subtitles/SubtitleEncoder.h"

#include <limits>
#include <new>

namespace kova {

namespace {

// Appends nibbles to a byte vector it does not own, which must outlive the writer. high_ is true
// when the next nibble opens a new byte.
class NibbleWriter {
public:
    explicit NibbleWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void put(unsigned nibble)
    {
        nibble &= 0x0F;
        // The new byte starts with a zero low half, so the next nibble can be ORed in and a
        // half-used byte is already padded.
        if (high_)
            out_.push_back(static_cast<std::uint8_t>(nibble << 4));
        else
            out_.back() = static_cast<std::uint8_t>(out_.back() | nibble);
        high_ = !high_;
    }

    // A code of run n (1..255) and colour c in the fewest nibbles.
    void putRun(unsigned n, unsigned c)
    {
        // A run of 20 in colour 1 gives 81 (0x51). As 16 <= 20 < 64 it takes three nibbles, 0, 5,
        // 1, and the leading zero tells the decoder to read on.
        const unsigned value = (n << 2) | c;
        const int nibbles = n < 4 ? 1 : n < 16 ? 2 : n < 64 ? 3 : 4;
        for (int i = nibbles - 1; i >= 0; --i) put(value >> (4 * i));
    }

    // Four nibbles with a value below 4 mean a run of 0, which the decoder takes as "up to the end
    // of the row".
    void putRestOfRow(unsigned c)
    {
        put(0);
        put(0);
        put(0);
        put(c);
    }

    // Ends a row on a byte boundary; the low nibble of the last byte is
    // already zero.
    void alignToByte() { high_ = true; }

    std::size_t bytesWritten() const { return out_.size(); }

private:
    std::vector<std::uint8_t>& out_;
    bool high_ = true;
};

// Codes one row as runs of equal colour and leaves the writer on a byte boundary. A row of width 0
// adds no bytes.
void encodeRow(const SubtitleBitmap& bitmap, int row, NibbleWriter& writer)
{
    const int width = bitmap.width();
    int x = 0;
    while (x < width) {
        const unsigned colour = bitmap.pixel(x, row) & 3u;
        int n = 1;
        while (x + n < width && (bitmap.pixel(x + n, row) & 3u) == colour) ++n;
        const bool reachesRowEnd = x + n == width;
        // 300 equal pixels in mid-row become runs of 255 and 45; at the end of the row they become
        // a single rest-of-row code.
        if (!reachesRowEnd && n > 255) n = 255;
        if (reachesRowEnd && n >= 256)
            writer.putRestOfRow(colour);
        else
            writer.putRun(static_cast<unsigned>(n), colour);
        x += n;
    }
    writer.alignToByte();
}

// Reads the codes of one field, row by row in field order.
class FieldReader {
public:
    FieldReader(std::span<const std::uint8_t> data, std::size_t firstNibble, std::size_t endNibble, int firstRow,
                SubtitleBitmap& bitmap)
        : data_(data), pos_(firstNibble), end_(endNibble), row_(firstRow), bitmap_(bitmap)
    {
        // A field without rows is finished from the start, as the second field of a one-row
        // picture is with firstRow -1.
        if (row_ < 0 || bitmap_.width() == 0) done_ = true;
    }

    bool done() const { return done_; }

    // Decodes one code into the current row.
    void step()
    {
        if (done_) return;
        unsigned value = 0;
        if (!readCode(value)) {
            // Out of data: the rest of the field stays transparent.
            done_ = true;
            return;
        }
        const int remaining = bitmap_.width() - x_;
        int run = static_cast<int>(value >> 2);
        // Cutting the run to what is left of the row keeps damaged data from filling past its end.
        if (run == 0 || run > remaining) run = remaining;
        const std::uint8_t colour = static_cast<std::uint8_t>(value & 3u);
        if (colour != 0) bitmap_.fillRun(x_, row_, run, colour);
        x_ += run;
        if (x_ >= bitmap_.width()) {
            x_ = 0;
            row_ -= 2;
            // Rows start on whole bytes, so an odd nibble position moves up by one (5 to 6) and an
            // even one stays.
            pos_ = (pos_ + 1) & ~static_cast<std::size_t>(1);
            if (row_ < 0) done_ = true;
        }
    }

private:
    bool nibble(unsigned& out)
    {
        if (pos_ >= end_) return false;
        const std::uint8_t byte = data_[pos_ / 2];
        out = (pos_ & 1) ? (byte & 0x0Fu) : (byte >> 4);
        ++pos_;
        return true;
    }

    // Reads on while the value is too small for its length. For 0, 5, 1 the value goes 0 (below
    // 4), 5 (below 16), 81 (not below 64), which is run 20, colour 1. A code cut off by the end of
    // the field counts as no code.
    bool readCode(unsigned& value)
    {
        unsigned n = 0;
        if (!nibble(value)) return false;
        for (unsigned limit : {4u, 16u, 64u}) {
            if (value >= limit) break;
            if (!nibble(n)) return false;
            value = (value << 4) | n;
        }
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_;
    std::size_t end_;
    int row_;
    int x_ = 0;
    bool done_ = false;
    SubtitleBitmap& bitmap_;
};

} // namespace

std::optional<SubtitlePacket> encodeSubtitleBitmap(const SubtitleBitmap& bitmap)
{
    constexpr int kMaxSide = std::numeric_limits<std::uint16_t>::max();
    if (bitmap.width() > kMaxSide || bitmap.height() > kMaxSide) return std::nullopt;
    try {
        // Grows as needed, so no picture width can overrun it.
        std::vector<std::uint8_t> data;
        data.reserve(static_cast<std::size_t>(bitmap.height()) * 16);
        NibbleWriter writer(data);
        const int height = bitmap.height();
        // With height 5 this codes rows 4, 2, 0; the second loop codes 3, 1.
        for (int row = height - 1; row >= 0; row -= 2) encodeRow(bitmap, row, writer);
        // Each row ended on a byte boundary, so the size so far is exactly where the second field
        // starts.
        const std::size_t secondField = writer.bytesWritten();
        // Must come before the cast below, which would silently drop the upper bits of a larger
        // offset.
        if (secondField > kMaxSide) return std::nullopt;
        for (int row = height - 2; row >= 0; row -= 2) encodeRow(bitmap, row, writer);

        SubtitlePacket packet;
        packet.width = static_cast<std::uint16_t>(bitmap.width());
        packet.height = static_cast<std::uint16_t>(height);
        packet.secondFieldOffset = static_cast<std::uint16_t>(secondField);
        packet.setOwnedData(std::move(data));
        return packet;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<SubtitleBitmap> decodeSubtitlePacket(const SubtitlePacket& packet)
{
    const std::size_t pixels = static_cast<std::size_t>(packet.width) * packet.height;
    if (pixels > kMaxDecodedSubtitlePixels) return std::nullopt;
    try {
        SubtitleBitmap bitmap(packet.width, packet.height);
        const std::span<const std::uint8_t> data = packet.data();
        const std::size_t endNibble = data.size() * 2;
        std::size_t split = static_cast<std::size_t>(packet.secondFieldOffset) * 2;
        // An offset past the end gives all data to the first field and leaves the second one
        // empty.
        if (split > endNibble) split = endNibble;

        const int height = packet.height;
        FieldReader first(data, 0, split, height - 1, bitmap);
        FieldReader second(data, split, endNibble, height - 2, bitmap);
        // The fields may finish at different times; step() does nothing on a finished one. Any
        // other step uses up at least one nibble or ends its field, so the loop ends.
        while (!first.done() || !second.done()) {
            first.step();
            second.step();
        }
        return bitmap;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace kova
