#pragma once
// DVD sub-pictures given as an index (".idx") and a file of 2048-byte
// program-stream packs (".sub"). The reader parses the index, fetches the
// sub-picture units of the active track pack by pack, interprets their control
// sequences and turns each into a bitmap subtitle packet placed on the
// subtitle display.
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/SubtitlePacket.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct VobSubEntry {
    std::int64_t timeMs = 0;
    std::uint32_t position = 0; // byte position of the entry's first pack
};

struct VobSubTrack {
    int index = 0;
    char language[3] = {};
    std::vector<VobSubEntry> entries;
};

// One sub-picture unit held in memory, as other containers store them: the
// whole unit and the time it is shown at.
struct VobSubUnit {
    std::int64_t timeMs = 0;
    std::vector<std::uint8_t> bytes;
};

// Status values of the reader.
enum VobSubStatus : int {
    kVobSubOk = 0,
    kVobSubFailure = 1, // unreadable or damaged sub-picture data, ".sub" missing
    kVobSubNoMemory = 2,
    kVobSubEnd = 3,
    kVobSubBadIndex = 4, // unreadable or malformed index, no active track
};

// One sub-picture after its control sequences have been read: the packet
// header (time text not yet written), the decoded picture and its times.
struct VobSubPicture {
    SubtitlePacket header;
    SubtitleBitmap bitmap;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0; // 0 when the unit has no hide command
};

class VobSubReader {
public:
    static constexpr std::size_t kPackSize = 2048;
    // Display time of a track's last sub-picture when it has no hide command.
    static constexpr std::int64_t kLastEntryDisplayMs = 4000;

    VobSubReader();
    ~VobSubReader();
    VobSubReader(const VobSubReader&) = delete;
    VobSubReader& operator=(const VobSubReader&) = delete;

    // Parses the index, then opens the ".sub" file beside it (same name,
    // extension ".sub"). 0, 4 for a bad index or a missing active track, 1
    // when the ".sub" file cannot be opened.
    int open(const std::string& indexPath);
    // Parses index text line by line (used by open).
    int parseIndex(std::FILE* index);
    // Sub-picture units from memory in place of a ".sub" file, with the
    // lines of an index header that give the frame size and the palette
    // (the codec data other containers keep; may be empty: the default
    // palette). 0, or 4 when a size line is malformed.
    int openUnits(std::string_view header, std::vector<VobSubUnit> units);

    // The next finished packet (53-byte header and run-length data). 0 with
    // a packet, 3 at the end, 1 or 2 on failure.
    int readNext(std::vector<std::uint8_t>& packet);

    // Interprets one whole sub-picture unit shown at timeMs with this palette
    // (16 x R, G, B). Every offset is checked against the unit's size.
    static std::optional<VobSubPicture> interpretUnit(std::span<const std::uint8_t> unit, std::int64_t timeMs,
                                                      const std::uint8_t (&palette)[48]);

    const std::uint8_t (&palette() const)[48] { return palette_; }
    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }
    int activeTrackIndex() const { return activeIndex_; }
    const std::vector<VobSubTrack>& tracks() const { return tracks_; }
    const VobSubTrack* activeTrack() const;

private:
    int fetchUnit(std::uint32_t position, std::vector<std::uint8_t>& unit);
    // A size or palette line of an index: true when it was one, with `bad`
    // set when it could not be read.
    bool headerLine(const char* line, bool& bad);
    int fetchPicture(std::size_t entry, std::optional<VobSubPicture>& out);

    struct FileCloser {
        void operator()(std::FILE* f) const
        {
            if (f) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, FileCloser> sub_;
    std::vector<VobSubUnit> units_; // units held in memory, by entry position
    bool inMemory_ = false;
    std::uint8_t palette_[48] = {};
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    std::vector<VobSubTrack> tracks_;
    int activeIndex_ = -1;
    std::size_t nextEntry_ = 0;
    bool started_ = false;
    std::vector<std::uint8_t> pack_;
    std::optional<VobSubPicture> current_;
    std::optional<VobSubPicture> lookAhead_;
};

// The path of the ".sub" file that belongs to an index path.
std::string vobSubDataPath(const std::string& indexPath);

} // namespace kova
