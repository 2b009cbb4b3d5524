/*
 * Turns DVD sub-pictures, stored in a pack file or held in memory, into finished bitmap subtitle
 * packets, handed out one per readNext call. open or openUnits must come first: they fill the
 * track list, palette and active index that the later steps share. From there readNext asks
 * fetchPicture for an entry, which takes the unit's bytes from memory or has fetchUnit collect
 * them from the packs, then has interpretUnit decode them. One picture is read ahead, because a
 * picture without an end time borrows the start of its successor. Allocation failures while
 * parsing and collecting are caught and returned as status values.
 */
#include "subtitles/VobSubReader.h"

#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "subtitles/SubtitleEncoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace kova {

namespace {

// Sixteen colours of three bytes (R, G, B), in force until a readable palette line replaces them.
constexpr std::uint8_t kDefaultPalette[48] = {
    0x1f, 0x1f, 0x1f, 0xc7, 0xc8, 0xc5, 0x00, 0x00, 0x00, 0xfe, 0xfe, 0xfe, 0xda, 0xf3, 0x66, 0xcf,
    0x7a, 0x5c, 0xbf, 0x6c, 0xc0, 0x6a, 0xbc, 0x7f, 0xcd, 0xad, 0x4f, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf,
    0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0x3f, 0x3f, 0x3f, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf,
};

bool startsWith(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 16 colours of six hex digits, separated by commas and blanks. All or nothing.
bool parsePalette(const char* text, std::uint8_t (&palette)[48])
{
    // Filled first and copied only after all 16 colours have parsed, so a malformed line leaves
    // the caller's palette untouched.
    std::uint8_t colours[48];
    const char* p = text;
    for (int i = 0; i < 16; ++i) {
        while (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) ++p;
        for (int b = 0; b < 3; ++b) {
            const int hi = hexDigit(p[0]);
            // The second character is looked at only when the first is a digit, so a string ending
            // inside a colour is not read past its terminator.
            const int lo = hi < 0 ? -1 : hexDigit(p[1]);
            if (lo < 0) return false;
            colours[i * 3 + b] = static_cast<std::uint8_t>(hi << 4 | lo);
            p += 2;
        }
    }
    std::memcpy(palette, colours, sizeof colours);
    return true;
}

// Packet palette entry `entry` gets index colour `colour`.
void setEntry(SubtitlePacket& header, int entry, int colour, const std::uint8_t (&palette)[48])
{
    // The mask keeps the colour within 0 to 15, so the three bytes copied lie inside the 48-byte
    // palette; colour 15 starts at byte 45.
    std::memcpy(header.palette + entry * 3, palette + (colour & 0x0F) * 3, 3);
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) { return getBE16(b.data() + at); }

} // namespace

// Swaps the extension for ".sub", or appends it when the file name has none. A dot counts only
// after the last slash or backslash: "a/b.idx" gives "a/b.sub", but "dir.v2/movie" gives
// "dir.v2/movie.sub".
std::string vobSubDataPath(const std::string& indexPath)
{
    const std::size_t slash = indexPath.find_last_of("/\\");
    const std::size_t dot = indexPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return indexPath + ".sub";
    return indexPath.substr(0, dot) + ".sub";
}

VobSubReader::VobSubReader() { std::memcpy(palette_, kDefaultPalette, sizeof palette_); }

VobSubReader::~VobSubReader() = default;

// The first track whose declared index matches wins; the index is the number from its "id:" line,
// not its place in the list. Null when none matches.
const VobSubTrack* VobSubReader::activeTrack() const
{
    for (const VobSubTrack& t : tracks_)
        if (t.index == activeIndex_) return &t;
    return nullptr;
}

int VobSubReader::parseIndex(std::FILE* index)
{
    // A longer line arrives from fgets in pieces of up to 1023 characters, each handled as a line
    // of its own.
    char line[1024];
    VobSubTrack* current = nullptr;
    try {
        while (std::fgets(line, sizeof line, index)) {
            bool bad = false;
            if (headerLine(line, bad)) {
                if (bad) return kVobSubBadIndex;
            } else if (startsWith(line, "langidx:")) {
                int idx = 0;
                // Only the number is kept here; it is matched to a track after the whole index is
                // read, so this line may precede the "id:" lines. An unreadable number leaves the
                // earlier value.
                if (std::sscanf(line, "langidx: %d", &idx) == 1) activeIndex_ = idx;
            } else if (startsWith(line, "id:")) {
                VobSubTrack track;
                // The width of 2 in the format leaves room for the terminator in the three-byte
                // language field.
                if (std::sscanf(line, "id: %2s, index: %d", track.language, &track.index) != 2) return kVobSubBadIndex;
                tracks_.push_back(std::move(track));
                // Taken again after each push_back, since growing the vector moves the tracks and
                // would leave an older pointer dangling.
                current = &tracks_.back();
            } else if (startsWith(line, "timestamp:")) {
                int h = 0, m = 0, s = 0, ms = 0;
                unsigned int pos = 0;
                if (std::sscanf(line, "timestamp: %d:%d:%d:%d, filepos: %x", &h, &m, &s, &ms, &pos) != 5)
                    return kVobSubBadIndex;
                // The line has already been parsed at this point, so a malformed timestamp fails
                // the index even before the first track.
                if (!current) continue; // before the first track
                VobSubEntry e;
                // Hours, minutes and seconds fold into milliseconds: 00:01:02:500 gives 62 * 1000
                // + 500 = 62500. Widening to 64 bits first keeps the products from overflowing an
                // int.
                e.timeMs = ((static_cast<std::int64_t>(h) * 60 + m) * 60 + s) * 1000 + ms;
                e.position = pos;
                current->entries.push_back(e);
            }
        }
    } catch (const std::bad_alloc&) {
        return kVobSubNoMemory;
    }
    // fgets returns null both at the end of the file and on a read error; ferror tells them apart.
    if (std::ferror(index)) return kVobSubBadIndex;
    return activeTrack() ? kVobSubOk : kVobSubBadIndex;
}

bool VobSubReader::headerLine(const char* line, bool& bad)
{
    if (startsWith(line, "size:")) {
        bad = std::sscanf(line, "size: %dx%d", &frameWidth_, &frameHeight_) != 2;
        return true;
    }
    if (startsWith(line, "palette:")) {
        // The result is not used: an unreadable palette line is no error and the palette in force
        // stays. Only a size line can set `bad`.
        parsePalette(line + 8, palette_);
        return true;
    }
    return false;
}

int VobSubReader::openUnits(std::string_view header, std::vector<VobSubUnit> units)
{
    try {
        std::size_t at = 0;
        while (at < header.size()) {
            std::size_t end = header.find('\n', at);
            if (end == std::string_view::npos) end = header.size();
            // Capped at 1023 characters, the most parseIndex sees in one read; here the rest of a
            // longer line is dropped.
            const std::string line(header.substr(at, std::min<std::size_t>(end - at, 1023)));
            bool bad = false;
            if (headerLine(line.c_str(), bad) && bad) return kVobSubBadIndex;
            at = end + 1;
        }
        VobSubTrack track;
        track.entries.reserve(units.size());
        // In memory, an entry's position is its index in the unit list, not a byte offset;
        // fetchPicture relies on this.
        for (std::size_t i = 0; i < units.size(); ++i)
            track.entries.push_back(VobSubEntry{units[i].timeMs, static_cast<std::uint32_t>(i)});
        tracks_.assign(1, std::move(track));
    } catch (const std::bad_alloc&) {
        return kVobSubNoMemory;
    }
    // The single track keeps its default index 0, so this selects it. The units and the in-memory
    // flag are set only after everything that can fail has succeeded.
    activeIndex_ = 0;
    units_ = std::move(units);
    inMemory_ = true;
    return kVobSubOk;
}

int VobSubReader::open(const std::string& indexPath)
{
    std::unique_ptr<std::FILE, FileCloser> index(openInputStream(indexPath, "r"));
    if (!index) return kVobSubBadIndex;
    if (const int r = parseIndex(index.get()); r != kVobSubOk) return r;
    sub_.reset(openInputStream(vobSubDataPath(indexPath), "rb"));
    return sub_ ? kVobSubOk : kVobSubFailure;
}

// Collects one sub-picture unit of the active track from the pack at
// `position` and, when it is longer than one pack, from the following packs
// of the same sub-stream.
int VobSubReader::fetchUnit(std::uint32_t position, std::vector<std::uint8_t>& unit)
{
    if (!sub_) return kVobSubFailure;
    try {
        if (pack_.empty()) pack_.resize(kPackSize);
    } catch (const std::bad_alloc&) {
        return kVobSubNoMemory;
    }
    // DVD sub-picture streams are numbered from 0x20 to 0x3F, so the low five bits of the track
    // index choose one: track 3 is 0x23.
    const std::uint8_t subStream = static_cast<std::uint8_t>((activeIndex_ & 0x1F) | 0x20);
    std::uint8_t* pack = pack_.data();

    if (std::fseek(sub_.get(), static_cast<long>(position), SEEK_SET) != 0) return kVobSubFailure;
    std::size_t got = std::fread(pack, 1, kPackSize, sub_.get());
    if (got == 0) return kVobSubFailure;
    // A short pack at the end of a truncated file counts only with the bytes it has.
    std::memset(pack + got, 0, kPackSize - got);

    static constexpr std::uint8_t kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};
    static constexpr std::uint8_t kPrivate1[4] = {0x00, 0x00, 0x01, 0xBD};
    // The pack header takes 14 bytes, then comes a private stream 1 packet. Its byte 22 holds the
    // length l of the optional header that starts at 23, so the sub-stream number sits at 23 + l
    // and the payload follows it.
    auto isOurPack = [&](std::size_t length) {
        if (length < 24 || std::memcmp(pack, kPackStart, 4) != 0 || std::memcmp(pack + 14, kPrivate1, 4) != 0)
            return false;
        const std::size_t l = pack[22];
        return 23 + l < length && pack[23 + l] == subStream;
    };
    // The first pack must also carry a presentation time (flag in byte 21, prefix 2 in byte 23),
    // which marks the start of a unit. Continuation packs are not held to this.
    if (!isOurPack(got) || !(pack[21] & 0x80) || (pack[23] >> 4) != 0x2) return kVobSubFailure;

    std::size_t l = pack[22];
    // Both bytes of the size field, at 24 + l and 25 + l, must have been read.
    if (25 + l >= got) return kVobSubFailure;
    const std::size_t size = getBE16(pack + 24 + l);
    // A unit holds at least its size and control offset fields; a smaller
    // size field (0 included) marks damaged data, not an empty picture.
    if (size < 4) return kVobSubFailure;
    try {
        unit.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return kVobSubNoMemory;
    }
    std::size_t have = 0;
    for (;;) {
        // With a full pack and l = 5 this is 2048 - 24 - 5 = 2019 bytes, so a 3000-byte unit needs
        // 981 more from later packs. The comparison keeps the unsigned subtraction from wrapping.
        const std::size_t available = got > 24 + l ? got - 24 - l : 0;
        const std::size_t n = std::min(available, size - have);
        std::memcpy(unit.data() + have, pack + 24 + l, n);
        have += n;
        if (have >= size) return kVobSubOk;
        // Following packs until one of the same sub-stream; the end of the
        // file leaves the unit incomplete.
        do {
            got = std::fread(pack, 1, kPackSize, sub_.get());
            if (got == 0) return kVobSubFailure;
            std::memset(pack + got, 0, kPackSize - got);
        } while (!isOurPack(got));
        // The optional header may differ in length from pack to pack, so the payload start is
        // worked out anew.
        l = pack[22];
    }
}

std::optional<VobSubPicture> VobSubReader::interpretUnit(std::span<const std::uint8_t> unit, std::int64_t timeMs,
                                                         const std::uint8_t (&palette)[48])
{
    const std::size_t size = unit.size();
    if (size < 4) return std::nullopt;
    const std::size_t control = be16(unit, 2);
    // The first control sequence needs at least its four bytes of delay and next offset inside the
    // unit.
    if (control < 4 || control + 4 > size) return std::nullopt;

    VobSubPicture pic;
    SubtitlePacket& h = pic.header;
    // Starting colours for a unit that has no colour command. Entries run opposite to the colour
    // numbers, in the same 3 to 0 order that command 0x03 fills them.
    setEntry(h, 3, 0, palette);
    setEntry(h, 2, 1, palette);
    setEntry(h, 1, 2, palette);
    setEntry(h, 0, 3, palette);
    pic.startMs = timeMs;
    pic.endMs = 0;

    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::size_t firstField = 0;
    std::size_t secondField = 0;
    bool haveArea = false;
    bool haveFields = false;

    // Sequences follow each other forwards; one that points back or to
    // itself is the last, so the walk always ends.
    std::size_t seq = control;
    for (;;) {
        if (seq + 4 > size) return std::nullopt;
        // Delays count steps of 1024 ticks of the 90 kHz clock: 100 steps give 102400 / 90 = 1137
        // ms, rounded down.
        const std::int64_t delayMs = static_cast<std::int64_t>(be16(unit, seq)) * 1024 / 90;
        const std::size_t next = be16(unit, seq + 2);
        std::size_t at = seq + 4;
        bool closed = false;
        while (at < size && !closed) {
            const std::uint8_t code = unit[at++];
            // `at` is captured by reference and already stands past the command byte, so this
            // checks the argument bytes of the current command.
            auto need = [&](std::size_t n) { return at + n <= size; };
            switch (code) {
            case 0x00: break;
            case 0x01: pic.startMs = timeMs + delayMs; break;
            case 0x02: pic.endMs = timeMs + delayMs; break;
            case 0x03:
                if (!need(2)) return std::nullopt;
                setEntry(h, 3, unit[at] >> 4, palette);
                setEntry(h, 2, unit[at] & 0x0F, palette);
                setEntry(h, 1, unit[at + 1] >> 4, palette);
                setEntry(h, 0, unit[at + 1] & 0x0F, palette);
                at += 2;
                break;
            case 0x04:
                // The two argument bytes are stepped over unused, so that they are not taken for
                // commands.
                if (!need(2)) return std::nullopt;
                at += 2;
                break;
            case 0x05: {
                if (!need(6)) return std::nullopt;
                const std::uint8_t* b = unit.data() + at;
                // Four 12-bit coordinates are packed into six bytes, left and right before top and
                // bottom. Bytes 00 02 CF give left 0 and right 0x2CF = 719, a width of 720.
                left = b[0] << 4 | b[1] >> 4;
                right = (b[1] & 0x0F) << 8 | b[2];
                top = b[3] << 4 | b[4] >> 4;
                bottom = (b[4] & 0x0F) << 8 | b[5];
                haveArea = true;
                at += 6;
                break;
            }
            case 0x06:
                if (!need(4)) return std::nullopt;
                firstField = be16(unit, at);
                secondField = be16(unit, at + 2);
                haveFields = true;
                at += 4;
                break;
            case 0xFF: closed = true; break;
            default: break;
            }
        }
        // A sequence must end with 0xFF; running off the end of the unit rejects it whole.
        if (!closed) return std::nullopt;
        if (next <= seq) break;
        seq = next;
    }

    // The picture: an area of at least one pixel, fields inside the
    // run-length data that ends where the control sequences begin.
    if (!haveArea || !haveFields || right < left || bottom < top) return std::nullopt;
    if (firstField < 4 || firstField > secondField || secondField > control) return std::nullopt;
    width = right - left + 1;
    height = bottom - top + 1;
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.left = static_cast<std::uint16_t>(left);
    h.top = static_cast<std::uint16_t>(top);
    h.right = static_cast<std::uint16_t>(right);
    h.bottom = static_cast<std::uint16_t>(bottom);
    // The stored data begins at the first field, so the second field's offset is rebased to it:
    // fields at 4 and 1000 give 996.
    h.secondFieldOffset = static_cast<std::uint16_t>(secondField - firstField);
    try {
        h.setOwnedData(std::vector<std::uint8_t>(unit.begin() + static_cast<std::ptrdiff_t>(firstField),
                                                 unit.begin() + static_cast<std::ptrdiff_t>(control)));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::optional<SubtitleBitmap> bitmap = decodeSubtitlePacket(h);
    if (!bitmap) return std::nullopt;
    pic.bitmap = std::move(*bitmap);
    return pic;
}

int VobSubReader::fetchPicture(std::size_t entry, std::optional<VobSubPicture>& out)
{
    out.reset();
    const VobSubTrack* track = activeTrack();
    if (!track) return kVobSubFailure;
    // Being past the last entry is reported apart from damage, since readNext meets it normally
    // when looking ahead from the last picture.
    if (entry >= track->entries.size()) return kVobSubEnd;
    const VobSubEntry& e = track->entries[entry];
    if (inMemory_) {
        out = interpretUnit(units_[e.position].bytes, e.timeMs, palette_);
        return out ? kVobSubOk : kVobSubFailure;
    }
    std::vector<std::uint8_t> unit;
    if (const int r = fetchUnit(e.position, unit); r != kVobSubOk) return r;
    out = interpretUnit(unit, e.timeMs, palette_);
    return out ? kVobSubOk : kVobSubFailure;
}

int VobSubReader::readNext(std::vector<std::uint8_t>& packet)
{
    packet.clear();
    if (!started_) {
        started_ = true;
        if (const int r = fetchPicture(nextEntry_++, current_); r != kVobSubOk) return r;
    } else {
        current_ = std::move(lookAhead_);
        // A moved-from optional still counts as holding a value, so it is emptied explicitly;
        // otherwise the end test on later calls would not work.
        lookAhead_.reset();
        if (!current_) return kVobSubEnd;
    }
    // Must come before the end time is settled below. Reaching the end here only means that the
    // current picture is the last one.
    if (const int r = fetchPicture(nextEntry_++, lookAhead_); r != kVobSubOk && r != kVobSubEnd) return r;

    VobSubPicture& pic = *current_;
    // A sub-picture without a hide command lasts until the next one begins;
    // the track's last one is shown for a fixed time.
    if (pic.endMs == 0) pic.endMs = lookAhead_ ? lookAhead_->startMs : pic.startMs + kLastEntryDisplayMs;
    char text[kSubtitleTimeTextLength + 1] = {};
    // Times below zero are raised to 0 first, as the cast to unsigned would turn them into huge
    // values.
    formatSubtitleTimestamp(static_cast<std::uint64_t>(std::max<std::int64_t>(pic.startMs, 0)),
                            static_cast<std::uint64_t>(std::max<std::int64_t>(pic.endMs, 0)), text);
    pic.header.setTimeText(std::string_view(text, kSubtitleTimeTextLength));
    std::optional<std::vector<std::uint8_t>> built = buildSubtitlePacket(pic.bitmap, pic.header);
    if (!built) return kVobSubNoMemory;
    packet = std::move(*built);
    return kVobSubOk;
}

} // namespace kova
