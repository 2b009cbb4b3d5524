// Bitmap subtitle packets: header layout, time texts, serializing and parsing.
#include "subtitles/SubtitlePacket.h"

#include "avi/ByteOrder.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace kova {

// Clearing the whole array also resets the spare last byte, so the member stays zero-terminated
// even when 27 characters are copied.
void SubtitlePacket::setTimeText(std::string_view text)
{
    std::memset(timeText, 0, sizeof timeText);
    const std::size_t n = text.size() < kSubtitleTimeTextLength ? text.size() : kSubtitleTimeTextLength;
    std::memcpy(timeText, text.data(), n);
}

void formatSubtitleTimestamp(std::uint64_t startMs, std::uint64_t endMs, char* dest)
{
    // Wide enough for two 20-digit hour counts and the rest of the pattern.
    char text[96];
    // 3661005 ms is printed as 01:01:01.005. Hours are not wrapped at 24, and the widths are
    // minimums, so large hour counts print in full.
    std::snprintf(
        text, sizeof text, "[%02llu:%02llu:%02llu.%03llu-%02llu:%02llu:%02llu.%03llu]",
        static_cast<unsigned long long>(startMs / 3600000), static_cast<unsigned long long>((startMs / 60000) % 60),
        static_cast<unsigned long long>((startMs / 1000) % 60), static_cast<unsigned long long>(startMs % 1000),
        static_cast<unsigned long long>(endMs / 3600000), static_cast<unsigned long long>((endMs / 60000) % 60),
        static_cast<unsigned long long>((endMs / 1000) % 60), static_cast<unsigned long long>(endMs % 1000));
    // The shortest possible text is exactly 27 characters long.
    std::memcpy(dest, text, kSubtitleTimeTextLength);
}

namespace {

// A small scanner with the rules of "%d" and literal characters: leading
// white space skipped, an optional sign, at least one digit. Values are
// clamped instead of overflowing.
class TimeTextScanner {
public:
    explicit TimeTextScanner(std::string_view text) : text_(text) {}

    // Consumes the character only on a match. Unlike number() it skips no white space, so a blank
    // before a colon ends the parse.
    bool literal(char c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Works on a copy of the position, so a failed read changes neither pos_ nor value.
    bool number(long long& value)
    {
        std::size_t p = pos_;
        while (p < text_.size() && std::isspace(static_cast<unsigned char>(text_[p]))) ++p;
        bool negative = false;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
            negative = text_[p] == '-';
            ++p;
        }
        if (p >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[p]))) return false;
        long long v = 0;
        while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]))) {
            // Further digits are still consumed but no longer counted once v reaches 100000000, so
            // v stays below 1000000000. That keeps the hour-to-millisecond products of the caller
            // well inside long long.
            if (v < 100000000LL) v = v * 10 + (text_[p] - '0');
            ++p;
        }
        value = negative ? -v : v;
        pos_ = p;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

// Both results are written even when the return value is false, so a caller that needs a complete
// interval must check it.
bool parseSubtitleTimestamp(std::string_view text, double& startSeconds, double& endSeconds)
{
    if (text.size() > kSubtitleTimeTextLength) text = text.substr(0, kSubtitleTimeTextLength);
    // Text shorter than the field is padded with zeros, so the first zero ends it.
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);

    // "[%d:%d:%d.%d-%d:%d:%d.%d]": each number is preceded by one literal.
    static const char separators[8] = {'[', ':', ':', '.', '-', ':', ':', '.'};
    long long v[8] = {};
    TimeTextScanner scan(text);
    int read = 0;
    // Stops at the first mismatch and leaves the later fields at 0. "[00:00:05.250-" gives start
    // 5.25, end 0 and false, with four fields read.
    for (int i = 0; i < 8; ++i) {
        if (!scan.literal(separators[i]) || !scan.number(v[i])) break;
        ++read;
    }
    // The last field is taken as a count of milliseconds, not as a decimal fraction: ".5" adds 5
    // ms. Minutes and seconds above 59 are not refused but simply add up.
    const double start = static_cast<double>(((v[0] * 60 + v[1]) * 60 + v[2]) * 1000 + v[3]);
    const double end = static_cast<double>(((v[4] * 60 + v[5]) * 60 + v[6]) * 1000 + v[7]);
    startSeconds = start * 0.001;
    endSeconds = end * 0.001;
    return read == 8;
}

// Stores the 27 time characters without the spare zero that the struct keeps behind them. The
// fields are written one by one at their offsets, so struct padding and host byte order do not
// matter.
void writeSubtitlePacketHeader(const SubtitlePacket& packet, std::uint8_t* dest)
{
    std::memcpy(dest + kSubtitleTimeTextOffset, packet.timeText, kSubtitleTimeTextLength);
    putLE16(dest + kSubtitleWidthOffset, packet.width);
    putLE16(dest + kSubtitleHeightOffset, packet.height);
    putLE16(dest + kSubtitleLeftOffset, packet.left);
    putLE16(dest + kSubtitleTopOffset, packet.top);
    putLE16(dest + kSubtitleRightOffset, packet.right);
    putLE16(dest + kSubtitleBottomOffset, packet.bottom);
    putLE16(dest + kSubtitleSecondFieldOffset, packet.secondFieldOffset);
    std::memcpy(dest + kSubtitlePaletteOffset, packet.palette, kSubtitlePaletteLength);
}

std::vector<std::uint8_t> serializeSubtitlePacket(const SubtitlePacket& packet)
{
    const std::span<const std::uint8_t> data = packet.data();
    std::vector<std::uint8_t> bytes(kSubtitleHeaderSize + data.size());
    writeSubtitlePacketHeader(packet, bytes.data());
    // An empty span may hold a null pointer, which memcpy does not accept even for a length of 0.
    if (!data.empty()) std::memcpy(bytes.data() + kSubtitleHeaderSize, data.data(), data.size());
    return bytes;
}

std::optional<SubtitlePacket> parseSubtitlePacket(std::span<const std::uint8_t> bytes)
{
    // This one check covers the fixed-offset reads below, as the last of them, the palette, ends
    // at byte 53.
    if (bytes.size() < kSubtitleHeaderSize) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    SubtitlePacket packet;
    std::memcpy(packet.timeText, p + kSubtitleTimeTextOffset, kSubtitleTimeTextLength);
    // The stored text has no terminator, so the spare byte supplies it.
    packet.timeText[kSubtitleTimeTextLength] = '\0';
    packet.width = getLE16(p + kSubtitleWidthOffset);
    packet.height = getLE16(p + kSubtitleHeightOffset);
    packet.left = getLE16(p + kSubtitleLeftOffset);
    packet.top = getLE16(p + kSubtitleTopOffset);
    packet.right = getLE16(p + kSubtitleRightOffset);
    packet.bottom = getLE16(p + kSubtitleBottomOffset);
    packet.secondFieldOffset = getLE16(p + kSubtitleSecondFieldOffset);
    std::memcpy(packet.palette, p + kSubtitlePaletteOffset, kSubtitlePaletteLength);
    // With exactly 53 bytes the view is empty, and the packet is still returned.
    packet.setDataView(bytes.subspan(kSubtitleHeaderSize));
    return packet;
}

} // namespace kova
