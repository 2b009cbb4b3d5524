#pragma once
// Bitmap subtitle packets as stored in KVSB chunks: a fixed 53-byte header
// (display interval text, geometry, second-field offset, four-entry palette)
// followed by the two-field, 2-bit run-length coded picture. All integers of
// the header are unsigned 16-bit little-endian.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kova {

// Header layout (byte offsets).
inline constexpr std::size_t kSubtitleTimeTextOffset = 0;
inline constexpr std::size_t kSubtitleTimeTextLength = 27;
inline constexpr std::size_t kSubtitleWidthOffset = 27;
inline constexpr std::size_t kSubtitleHeightOffset = 29;
inline constexpr std::size_t kSubtitleLeftOffset = 31;
inline constexpr std::size_t kSubtitleTopOffset = 33;
inline constexpr std::size_t kSubtitleRightOffset = 35;
inline constexpr std::size_t kSubtitleBottomOffset = 37;
inline constexpr std::size_t kSubtitleSecondFieldOffset = 39;
inline constexpr std::size_t kSubtitlePaletteOffset = 41; // 4 entries of R, G, B
inline constexpr std::size_t kSubtitlePaletteLength = 12;
inline constexpr std::size_t kSubtitleHeaderSize = 53;

// In-memory form of a packet. The run-length data are either owned by the
// packet (encoder output) or a view into the bytes the packet was parsed from;
// in the second case those bytes must outlive the packet. Copies are safe in
// both cases: an owned packet copies its data, a view copies the view.
class SubtitlePacket {
public:
    char timeText[kSubtitleTimeTextLength + 1] = {}; // 27 characters and a spare zero
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;
    std::uint16_t secondFieldOffset = 0; // byte length of the first field
    std::uint8_t palette[kSubtitlePaletteLength] = {};

    // The run-length data (first field, then second field).
    std::span<const std::uint8_t> data() const { return ownsData_ ? std::span<const std::uint8_t>(owned_) : view_; }
    std::size_t dataLength() const { return data().size(); }
    bool ownsData() const { return ownsData_; }

    void setOwnedData(std::vector<std::uint8_t> bytes)
    {
        owned_ = std::move(bytes);
        view_ = {};
        ownsData_ = true;
    }
    // The bytes must stay alive and unchanged while the packet uses them.
    void setDataView(std::span<const std::uint8_t> bytes)
    {
        owned_.clear();
        view_ = bytes;
        ownsData_ = false;
    }

    // The 27 time characters (not terminated in the stored form).
    std::string_view timeTextView() const { return std::string_view(timeText, kSubtitleTimeTextLength); }
    void setTimeText(std::string_view text); // first 27 characters, the rest zero

private:
    bool ownsData_ = true;
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> view_;
};

// Writes the display interval of start..end (milliseconds) as
// "[HH:MM:SS.mmm-HH:MM:SS.mmm]" and stores exactly its first 27 characters at
// dest (no terminator). Hours of 100 and more make the text longer; only the
// first 27 characters are kept.
void formatSubtitleTimestamp(std::uint64_t startMs, std::uint64_t endMs, char* dest);

// Reads a time text ("[%d:%d:%d.%d-%d:%d:%d.%d]", at most its first 27
// characters are looked at) and gives start and end in seconds. Fields that
// cannot be read count as 0; returns true only when all eight were read.
bool parseSubtitleTimestamp(std::string_view text, double& startSeconds, double& endSeconds);

// The 53-byte header in stored order followed by the run-length data; the
// result is 53 + dataLength() bytes long.
std::vector<std::uint8_t> serializeSubtitlePacket(const SubtitlePacket& packet);

// Writes only the 53-byte header (dest must hold 53 bytes).
void writeSubtitlePacketHeader(const SubtitlePacket& packet, std::uint8_t* dest);

// Reads a stored packet. Fewer than 53 bytes give nothing. The packet's data
// is a view of the bytes from offset 53 on, so `bytes` must outlive it. The
// second-field offset is taken as stored; the decoder keeps every read inside
// the data whatever it says.
std::optional<SubtitlePacket> parseSubtitlePacket(std::span<const std::uint8_t> bytes);

} // namespace kova
