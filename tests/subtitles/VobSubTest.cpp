// VobSub pairs: index parsing, control sequences, packs, look-ahead, damaged
// input, and the sample pair muxed beside a video.
#include "core/Console.h"
#include "mux/MuxSession.h"
#include "mux/VobSubInputFile.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/VobSubReader.h"
#include "tests/support/TestSupport.h"
#include "tests/mux/MuxTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

namespace kova::test {
namespace {

std::string subFixture(const std::string& name) { return fixture("subtitles/" + name); }

// Feeds index text to the reader through a temporary file. The rewind is needed because the stream
// stands at the end of the text after writing; the reader does not own the handle, so it is closed
// here. The return value is the reader's own code (kVobSubOk, kVobSubBadIndex), not a mux Result.
int parseIndexText(VobSubReader& reader, const std::string& text)
{
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    const int r = reader.parseIndex(f);
    std::fclose(f);
    return r;
}

// Formats three bytes in stored order as six lowercase hex digits, so a failed colour check prints
// readable text. The caller must pass a pointer to at least three readable bytes; palette entry n
// starts at byte 3 * n.
std::string rgb(const std::uint8_t* p)
{
    char s[8];
    std::snprintf(s, sizeof s, "%02x%02x%02x", p[0], p[1], p[2]);
    return s;
}

// A made-up sub-picture unit: a width x height picture of one colour at
// (100, 200), a show command, optional CLUT, optional hide sequence.
struct SpuSpec {
    int width = 8;
    int height = 4;
    std::uint8_t colour = 1;
    // Delays count in steps of 1024/90 ms, measured from the time of the index entry: 45 gives 512
    // ms and 90 gives 1024 ms.
    int showDelay = 0;
    int hideDelay = 90; // -1: no hide command
    int clut = -1;      // two bytes as one value, -1: none
};

// Builds the unit front to back: 4-byte header, even rows, odd rows, then one or two control
// sequences. With the defaults the even rows start at 4, the odd rows at 8, the first sequence at
// 12 and the hide sequence at 33, for 39 bytes in total. The damage tests below rely on this
// layout.
std::vector<std::uint8_t> makeSpu(const SpuSpec& s)
{
    // Unit size and control offset are not known yet, so the header is reserved as zeros and
    // filled in at the end.
    std::vector<std::uint8_t> u(4, 0);
    const std::size_t first = u.size();
    // The two bytes form a 16-bit run code with count 0, which means "this colour to the end of
    // the line". A row therefore takes two bytes whatever its width. Even and odd rows are stored
    // as separate fields.
    for (int r = 0; r < s.height; r += 2) u.insert(u.end(), {0x00, s.colour});
    const std::size_t second = u.size();
    for (int r = 1; r < s.height; r += 2) u.insert(u.end(), {0x00, s.colour});
    const std::size_t control = u.size();
    auto put16 = [&](std::size_t v) {
        u.insert(u.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    };
    // Right and bottom are inclusive: the default 8 x 4 picture spans 100 to 107 and 200 to 203.
    const int left = 100, right = 100 + s.width - 1, top = 200, bottom = 200 + s.height - 1;
    std::vector<std::uint8_t> cmds = {0x01};
    if (s.clut >= 0)
        cmds.insert(cmds.end(), {0x03, static_cast<std::uint8_t>(s.clut >> 8), static_cast<std::uint8_t>(s.clut)});
    // Contrast has one nibble per pixel value, from value 3 down to value 0. FFF0 makes values 3,
    // 2 and 1 opaque and leaves 0 transparent.
    cmds.insert(cmds.end(), {0x04, 0xFF, 0xF0});
    // Four 12-bit coordinates are packed into six bytes. Left 100 (064) and right 107 (06B) become
    // 06 40 6B; top 200 (0C8) and bottom 203 (0CB) become 0C 80 CB.
    cmds.insert(cmds.end(),
                {0x05, static_cast<std::uint8_t>(left >> 4), static_cast<std::uint8_t>((left & 0xF) << 4 | right >> 8),
                 static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(top >> 4),
                 static_cast<std::uint8_t>((top & 0xF) << 4 | bottom >> 8), static_cast<std::uint8_t>(bottom)});
    cmds.insert(cmds.end(), {0x06});
    // The offset of the first field is 4, directly after the header, so its high byte can be a
    // constant zero. The second offset grows with the height and needs both bytes.
    cmds.push_back(0);
    cmds.push_back(static_cast<std::uint8_t>(first));
    cmds.push_back(static_cast<std::uint8_t>(second >> 8));
    cmds.push_back(static_cast<std::uint8_t>(second));
    cmds.push_back(0xFF);
    // Start of the hide sequence: the first sequence takes 4 bytes for delay and link, followed by
    // its commands. Nothing may be added to the commands after this line, or the link would miss
    // its target.
    const std::size_t seq2 = control + 4 + cmds.size();
    put16(static_cast<std::size_t>(s.showDelay));
    // A sequence that links to itself is the last one. Without a hide command the first sequence
    // therefore points at its own start.
    put16(s.hideDelay >= 0 ? seq2 : control);
    u.insert(u.end(), cmds.begin(), cmds.end());
    if (s.hideDelay >= 0) {
        put16(static_cast<std::size_t>(s.hideDelay));
        put16(seq2);
        u.insert(u.end(), {0x02, 0xFF});
    }
    // Both header values are big-endian. The size counts the whole unit including these four
    // bytes, and a reader needs it to know where the unit stops inside zero-padded packs.
    u[0] = static_cast<std::uint8_t>(u.size() >> 8);
    u[1] = static_cast<std::uint8_t>(u.size());
    u[2] = static_cast<std::uint8_t>(control >> 8);
    u[3] = static_cast<std::uint8_t>(control);
    return u;
}

// Packs of 2048 bytes carrying the unit in private stream 1, sub-stream 0x20.
std::vector<std::uint8_t> packUnit(const std::vector<std::uint8_t>& unit, std::uint8_t subStream = 0x20)
{
    std::vector<std::uint8_t> out;
    std::size_t done = 0;
    bool firstPack = true;
    // The second condition yields one pack even for an empty unit.
    while (done < unit.size() || firstPack) {
        std::vector<std::uint8_t> p(2048, 0);
        p[2] = 1;
        p[3] = 0xBA;
        p[16] = 1;
        p[17] = 0xBD;
        p[20] = 0x81;
        const std::size_t l = firstPack ? 5 : 0;
        // The top bit says that a presentation time follows. Just the first pack of a unit has
        // one, which tells a unit's start from its continuation.
        p[21] = firstPack ? 0x80 : 0x00;
        p[22] = static_cast<std::uint8_t>(l);
        // First of the five time stamp bytes: the marker bits with a time of 0. The display times
        // checked in these tests come from the index, not from here.
        if (firstPack) p[23] = 0x21;
        p[23 + l] = subStream;
        const std::size_t n = std::min(unit.size() - done, 2048 - 24 - l);
        std::memcpy(p.data() + 24 + l, unit.data() + done, n);
        done += n;
        firstPack = false;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Writes name.idx / name.sub with one entry per unit (times in ms).
std::string writePair(const ScratchDir& dir, const std::string& name,
                      const std::vector<std::pair<int, std::vector<std::uint8_t>>>& units)
{
    std::string idx = "size: 720x480\nlangidx: 0\nid: en, index: 0\n";
    std::vector<std::uint8_t> sub;
    for (const auto& [ms, packs] : units) {
        char line[96];
        std::snprintf(line, sizeof line, "timestamp: 00:00:%02d:%03d, filepos: %09zx\n", ms / 1000, ms % 1000,
                      sub.size());
        idx += line;
        sub.insert(sub.end(), packs.begin(), packs.end());
    }
    writeWholeFile(dir.file(name + ".idx"), std::vector<std::uint8_t>(idx.begin(), idx.end()));
    writeWholeFile(dir.file(name + ".sub"), sub);
    return dir.file(name + ".idx");
}

// Reads every packet of a pair; the result code that ended the track.
Result readAll(const std::string& idx, std::vector<std::vector<std::uint8_t>>& packets)
{
    VobSubInputFile in(idx, false);
    if (Result r = in.parse(); r != KOVAMUX_SUCCESS) return r;
    ChunkData chunk;
    // The bound keeps a reader that never reports an end from hanging the test; after 1000 packets
    // the result is KOVAMUX_FAILURE, which no test expects.
    for (int guard = 0; guard < 1000; ++guard) {
        const Result r = in.getNextChunk(chunk);
        if (r != KOVAMUX_SUCCESS) return r;
        // The same chunk object is filled again on the next round, so its bytes are copied out.
        packets.emplace_back(chunk.bytes(), chunk.bytes() + chunk.size);
    }
    return KOVAMUX_FAILURE;
}

// The packet starts with its display time as plain text of fixed length, such as
// [00:00:01.000-00:00:02.024]. The packet must be at least that long.
std::string timeText(const std::vector<std::uint8_t>& packet)
{
    return std::string(reinterpret_cast<const char*>(packet.data()), kSubtitleTimeTextLength);
}

// The visible pixels of a picture relative to their bounding box.
std::map<std::pair<int, int>, int> visible(const SubtitleBitmap& b)
{
    int minX = b.width(), minRow = b.height();
    for (int r = 0; r < b.height(); ++r)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, r)) {
                minX = std::min(minX, x);
                minRow = std::min(minRow, r);
            }
    std::map<std::pair<int, int>, int> out;
    for (int r = 0; r < b.height(); ++r)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, r)) out[{x - minX, r - minRow}] = b.pixel(x, r);
    return out;
}

// The visible pixels as the packet builder keeps them: a box of odd width or
// height loses its last column or row.
std::map<std::pair<int, int>, int> visibleEvenBox(const SubtitleBitmap& b)
{
    std::map<std::pair<int, int>, int> all = visible(b);
    int w = 0, h = 0;
    for (const auto& [at, v] : all) {
        w = std::max(w, at.first + 1);
        h = std::max(h, at.second + 1);
    }
    std::map<std::pair<int, int>, int> out;
    // Rounds the box down to even sides: a width of 37 keeps columns 0 to 36 - 1, and a width of 1
    // keeps nothing. The origin stays at the top left, so the remaining keys need no shift.
    for (const auto& [at, v] : all)
        if (at.first < w / 2 * 2 && at.second < h / 2 * 2) out[at] = v;
    return out;
}

// Parses a stored packet and decodes its picture. A failure is recorded and an empty bitmap
// returned, so the caller goes on to its own checks instead of reading an empty optional.
SubtitleBitmap decodeStored(const std::vector<std::uint8_t>& bytes)
{
    std::optional<SubtitlePacket> p = parseSubtitlePacket(bytes);
    EXPECT_TRUE(p.has_value());
    if (!p) return {};
    std::optional<SubtitleBitmap> b = decodeSubtitlePacket(*p);
    EXPECT_TRUE(b.has_value());
    return b ? *b : SubtitleBitmap{};
}

TEST(VobSubIndex, LinesAndTheirFailures)
{
    {
        VobSubReader r;
        ASSERT_EQ(parseIndexText(r, "size: 720x576\nlangidx: 1\nid: de, index: 1\n"), kVobSubOk);
        EXPECT_EQ(r.frameWidth(), 720);
        EXPECT_EQ(r.frameHeight(), 576);
        // No palette line: the default palette.
        EXPECT_EQ(rgb(r.palette()), "1f1f1f");
        // Byte 9 is entry 3 and byte 39 is entry 13.
        EXPECT_EQ(rgb(r.palette() + 9), "fefefe");
        EXPECT_EQ(rgb(r.palette() + 39), "3f3f3f");
        ASSERT_NE(r.activeTrack(), nullptr);
        EXPECT_STREQ(r.activeTrack()->language, "de");
    }
    {
        VobSubReader r;
        ASSERT_EQ(parseIndexText(r, "palette: 000000, f0f0f0, 202020, 808080, 3333fa, 11bb11, fa3333, ffff00, "
                                    "606060, c0c0c0, 8080ff, 80ff80, ff8080, ffff80, 404040, e0e0e0\n"
                                    "timestamp: 00:00:01:000, filepos: 000000000\n"
                                    "langidx: 0\nid: en, index: 0\n"
                                    "timestamp: 01:02:03:004, filepos: 000001800\n"),
                  kVobSubOk);
        // Byte 21 is entry 7, the eighth colour in the list.
        EXPECT_EQ(rgb(r.palette() + 21), "ffff00");
        // The timestamp before the first id line is ignored.
        ASSERT_EQ(r.activeTrack()->entries.size(), 1u);
        // 01:02:03:004 is 3723004 ms. The position is read as hex: 1800 is byte 6144, the start of
        // the fourth pack.
        EXPECT_EQ(r.activeTrack()->entries[0].timeMs, ((1 * 60 + 2) * 60 + 3) * 1000 + 4);
        EXPECT_EQ(r.activeTrack()->entries[0].position, 0x1800u);
    }
    // A short palette leaves the default palette.
    {
        VobSubReader r;
        ASSERT_EQ(parseIndexText(r, "palette: 000000, f0f0f0\nlangidx: 0\nid: en, index: 0\n"), kVobSubOk);
        EXPECT_EQ(rgb(r.palette()), "1f1f1f");
    }
    const std::vector<std::string> bad = {
        "langidx: 1\nid: en, index: 0\n",                   // langidx names no track
        "id: en, index: 0\n",                               // no langidx at all
        "size: wide\nlangidx: 0\nid: en, index: 0\n",       // size does not parse
        "langidx: 0\nid: en\n",                             // id without index
        "langidx: 0\nid: en, index: 0\ntimestamp: 00:00\n", // timestamp does not parse
    };
    for (const std::string& text : bad) {
        VobSubReader r;
        EXPECT_EQ(parseIndexText(r, text), kVobSubBadIndex) << text;
    }
}

TEST(VobSubUnit, ControlSequencesGiveTimesAreaAndColours)
{
    VobSubReader r; // default palette
    SpuSpec spec;
    spec.showDelay = 45; // 512 ms
    std::optional<VobSubPicture> p = VobSubReader::interpretUnit(makeSpu(spec), 10000, r.palette());
    ASSERT_TRUE(p);
    // The entry time 10000 plus the 512 ms show delay. The hide delay also counts from 10000, not
    // from the moment of showing, so the end is 11024.
    EXPECT_EQ(p->startMs, 10512);
    EXPECT_EQ(p->endMs, 11024); // delay 90 is 1024 ms
    EXPECT_EQ(p->header.left, 100);
    EXPECT_EQ(p->header.top, 200);
    EXPECT_EQ(p->bitmap.width(), 8);
    EXPECT_EQ(p->bitmap.height(), 4);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(p->bitmap.pixel(x, row), 1);
    // Without a CLUT command: entry 0 is colour 3, entry 3 colour 0.
    EXPECT_EQ(rgb(p->header.palette + 0), "fefefe");
    EXPECT_EQ(rgb(p->header.palette + 3), "000000");
    EXPECT_EQ(rgb(p->header.palette + 6), "c7c8c5");
    EXPECT_EQ(rgb(p->header.palette + 9), "1f1f1f");

    spec.clut = 0x4D02; // entry 3 colour 4, entry 2 colour 13, entry 1 colour 0, entry 0 colour 2
    spec.hideDelay = -1;
    p = VobSubReader::interpretUnit(makeSpu(spec), 0, r.palette());
    ASSERT_TRUE(p);
    // An end of 0 means that the unit has no hide command. The track reader then has to find an
    // end itself, as the look-ahead test shows.
    EXPECT_EQ(p->endMs, 0);
    EXPECT_EQ(rgb(p->header.palette + 9), "daf366");
    EXPECT_EQ(rgb(p->header.palette + 6), "3f3f3f");
    EXPECT_EQ(rgb(p->header.palette + 3), "1f1f1f");
    EXPECT_EQ(rgb(p->header.palette + 0), "000000");
}

TEST(VobSubUnit, DamagedUnitsAreRefusedWithoutReadingOutside)
{
    VobSubReader r;
    const std::vector<std::uint8_t> good = makeSpu(SpuSpec{});
    const std::size_t control = good[2] << 8 | good[3];
    // The damage cases poke fixed offsets, so the layout is checked first. From the control
    // offset: delay at 0, link at 2, show at 4, contrast at 5, area at 8, field offsets at 15 and
    // the end command at 20.
    ASSERT_EQ(good[control + 8], 0x05);
    ASSERT_EQ(good[control + 15], 0x06);
    ASSERT_TRUE(VobSubReader::interpretUnit(good, 0, r.palette()));

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        // True if the unit must be rejected, false if it must still give a picture.
        bool refused;
    };
    const std::vector<Case> cases = {
        {"shorter than its header", [](auto& u) { u.resize(3); }, true},
        {"control offset past the end", [](auto& u) { u[2] = 0xFF; }, true},
        {"control offset inside the header",
         [](auto& u) {
             u[2] = 0;
             u[3] = 1;
         },
         true},
        {"cut inside the commands", [&](auto& u) { u.resize(control + 8); }, true},
        {"no end of commands", [&](auto& u) { u.resize(u.size() - 5); }, true},
        {"first field past the data", [&](auto& u) { u[control + 16] = 0x7F; }, true},
        {"second field before the first",
         [&](auto& u) {
             // The second field now starts at 2, inside the unit header and before the first field
             // at 4.
             u[control + 18] = 0;
             u[control + 19] = 2;
         },
         true},
        {"area with right before left",
         [&](auto& u) {
             // These two bytes hold the low nibble of left and the whole of right, so left becomes
             // 96 and right becomes 0.
             u[control + 10] = 0x00;
             u[control + 11] = 0x00;
         },
         true},
        {"next sequence points past the end", [&](auto& u) { u[control + 2] = 0x7F; }, true},
        // Sequences that point back (a loop) end the walk; the unit stays usable.
        {"last sequence points back to the first",
         [&](auto& u) {
             // The last six bytes are the hide sequence: delay, link, hide, end. Its link
             // therefore starts four bytes before the end of the unit.
             u[u.size() - 4] = static_cast<std::uint8_t>(control >> 8);
             u[u.size() - 3] = static_cast<std::uint8_t>(control);
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage does not add up.
        std::vector<std::uint8_t> u = good;
        c.damage(u);
        EXPECT_EQ(!VobSubReader::interpretUnit(u, 0, r.palette()).has_value(), c.refused) << c.what;
    }
}

TEST(VobSubReading, LookAheadGivesEndsAndTheLastEntryIsDelivered)
{
    ScratchDir dir;
    SpuSpec noHide;
    noHide.hideDelay = -1;
    SpuSpec big; // wider than the display: scaled down by the builder
    big.width = 600;
    big.height = 40;
    big.colour = 2;
    std::vector<std::uint8_t> bigUnit = makeSpu(big);
    const std::string idx = writePair(dir, "la",
                                      {{1000, packUnit(makeSpu(SpuSpec{}))},
                                       {3000, packUnit(makeSpu(noHide))},
                                       {5000, packUnit(bigUnit)},
                                       {7000, packUnit(makeSpu(noHide))}});
    std::vector<std::vector<std::uint8_t>> packets;
    // Reaching the end without a read failure matters here: the last entry has no successor to
    // look ahead to and must still come out before the end is reported.
    EXPECT_EQ(readAll(idx, packets), KOVAMUX_ENDFILE);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(timeText(packets[0]), "[00:00:01.000-00:00:02.024]");
    EXPECT_EQ(timeText(packets[1]), "[00:00:03.000-00:00:05.000]"); // until the next begins
    EXPECT_EQ(timeText(packets[2]), "[00:00:05.000-00:00:06.024]");
    // 7000 ms plus 4000 ms, since neither a hide command nor a next entry gives an end.
    EXPECT_EQ(timeText(packets[3]), "[00:00:07.000-00:00:11.000]"); // last one: fixed display time

    // A track of one entry gives that entry.
    const std::string one = writePair(dir, "one", {{2000, packUnit(makeSpu(SpuSpec{}))}});
    packets.clear();
    EXPECT_EQ(readAll(one, packets), KOVAMUX_ENDFILE);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(timeText(packets[0]), "[00:00:02.000-00:00:03.024]");
}

TEST(VobSubReading, UnitSpreadOverPacksAndSkippedForeignPacks)
{
    ScratchDir dir;
    // A unit over three packs, with a pack of another sub-stream between.
    std::vector<std::uint8_t> unit = makeSpu(SpuSpec{});
    const std::size_t control = unit[2] << 8 | unit[3];
    std::vector<std::uint8_t> padded(unit.begin(), unit.begin() + 4);
    // Blows the 39-byte unit up to 4539 bytes, so it needs three packs: 2019 + 2024 + 496. The
    // filler goes between header and run data, which moves everything behind the header by 4500.
    padded.insert(padded.end(), 4500, 0); // unused bytes before the run data
    padded.insert(padded.end(), unit.begin() + 4, unit.end());
    const std::size_t shift = 4500;
    const std::size_t size = padded.size();
    padded[0] = static_cast<std::uint8_t>(size >> 8);
    padded[1] = static_cast<std::uint8_t>(size);
    padded[2] = static_cast<std::uint8_t>((control + shift) >> 8);
    padded[3] = static_cast<std::uint8_t>(control + shift);
    // Move the field offsets and sequence links along.
    const std::size_t c = control + shift;
    // Adds to a big-endian 16-bit value in place. Both bytes are rebuilt, so a carry out of the
    // low byte is kept.
    auto add = [&](std::size_t at, std::size_t d) {
        const std::size_t v = (padded[at] << 8 | padded[at + 1]) + d;
        padded[at] = static_cast<std::uint8_t>(v >> 8);
        padded[at + 1] = static_cast<std::uint8_t>(v);
    };
    // The link of the first sequence to the hide sequence.
    add(c + 2, shift);
    // The field offsets follow the show (1 byte), contrast (3) and area (7) commands.
    ASSERT_EQ(padded[c + 15], 0x06);
    add(c + 16, shift);
    add(c + 18, shift);
    // The link of the hide sequence to itself. Left unmoved it would point back into the filler
    // instead of at its own start.
    add(padded.size() - 4, shift);
    std::vector<std::uint8_t> packs = packUnit(padded);
    ASSERT_EQ(packs.size(), 3u * 2048);
    std::vector<std::uint8_t> foreign = packUnit(std::vector<std::uint8_t>(100, 0), 0x21);
    // Clears the time stamp flag, so the pack looks like a continuation and differs from the
    // wanted ones by its sub-stream number. The header length stays 5, which keeps that number at
    // byte 28.
    foreign[21] = 0;
    // Placed between the first and second pack. If its zeros were joined to the unit, the data
    // behind them would move and the control offset 4512 would land in filler.
    packs.insert(packs.begin() + 2048, foreign.begin(), foreign.end());
    const std::string idx = writePair(dir, "multi", {{500, packs}});
    std::vector<std::vector<std::uint8_t>> packets;
    EXPECT_EQ(readAll(idx, packets), KOVAMUX_ENDFILE);
    ASSERT_EQ(packets.size(), 1u);
    // 8 x 4 pixels of value 1: the picture survived the joining of the packs complete.
    EXPECT_EQ(visible(decodeStored(packets[0])).size(), 32u);
}

TEST(VobSubReading, DamagedFilesEndTheTrackWithAReadFailure)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // Offsets in the single pack of the unit: 3 and 17 are start codes, 21 the time stamp flag, 22
    // the header length, 28 the sub-stream, 29 and 30 the unit size, 31 and 32 the control offset.
    const std::vector<Case> cases = {
        {"no pack start code", [](auto& s) { s[3] = 0xBB; }},
        {"no private stream 1", [](auto& s) { s[17] = 0xE0; }},
        {"no presentation time", [](auto& s) { s[21] = 0; }},
        {"another sub-stream", [](auto& s) { s[28] = 0x21; }},
        {"not a sub-picture stream", [](auto& s) { s[28] = 0x80; }},
        {"header length past the pack", [](auto& s) { s[22] = 0xFF; }},
        {"truncated inside the first pack", [](auto& s) { s.resize(20); }},
        {"unit longer than the file", [](auto& s) { s[29] = 0x40; }},
        {"unit size 0", [](auto& s) { s[29] = s[30] = 0; }},
        {"unit size shorter than its header", [](auto& s) { s[29] = 0, s[30] = 3; }},
        {"damaged control sequences", [](auto& s) { s[31] = 0xFF; }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string idx = writePair(dir, "bad", {{500, packUnit(makeSpu(SpuSpec{}))}});
        std::vector<std::uint8_t> sub = readWholeFile(dir.file("bad.sub"));
        c.damage(sub);
        writeWholeFile(dir.file("bad.sub"), sub);
        std::vector<std::vector<std::uint8_t>> packets;
        EXPECT_EQ(readAll(idx, packets), KOVAMUX_READ_FAILURE) << c.what;
        // The damaged unit is the first entry, so nothing may be delivered before the failure.
        EXPECT_TRUE(packets.empty()) << c.what;
    }
    // A file position past the end of the file.
    {
        ScratchDir dir;
        const std::string idx = writePair(dir, "far", {{500, packUnit(makeSpu(SpuSpec{}))}});
        // The position is hex 100000, one MiB into a file of 2048 bytes. Index and .sub file both
        // exist, so parsing succeeds and the failure comes from the read.
        std::string text = "langidx: 0\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000100000\n";
        writeWholeFile(idx, std::vector<std::uint8_t>(text.begin(), text.end()));
        std::vector<std::vector<std::uint8_t>> packets;
        EXPECT_EQ(readAll(idx, packets), KOVAMUX_READ_FAILURE);
    }
    // The ".sub" file missing, or an index that is not one.
    {
        ScratchDir dir;
        const std::string idx = writePair(dir, "gone", {{500, packUnit(makeSpu(SpuSpec{}))}});
        std::remove(dir.file("gone.sub").c_str());
        VobSubInputFile in(idx, false);
        EXPECT_EQ(in.parse(), KOVAMUX_PARSE_FAILURE);
        VobSubInputFile missing(dir.file("nothing.idx"), false);
        EXPECT_EQ(missing.parse(), KOVAMUX_PARSE_FAILURE);
        // The same index is muxed without trouble in the sample test below; here the second
        // argument alone makes parse refuse it.
        VobSubInputFile menu(subFixture("vobsub.idx"), true);
        EXPECT_EQ(menu.parse(), KOVAMUX_INVALIDFORMAT);
    }
}

TEST(VobSubSample, MuxedBesideTheVideoWithTimesShapesAndColours)
{
    ScratchDir dir;
    const std::string out = dir.file("out.avi");
    {
        MuxSession s;
        ASSERT_EQ(s.setOutput(out), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addVideo(mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
        ASSERT_EQ(s.addSubtitle(subFixture("vobsub.idx"), "", -1, false, 0), KOVAMUX_SUCCESS);
        console().beginCapture();
        const Result r = s.mux();
        // The capture ends before the result is checked, because a failing ASSERT leaves the test
        // at once and would otherwise leave the console captured.
        const std::string text = console().endCapture();
        ASSERT_EQ(r, KOVAMUX_SUCCESS);
        EXPECT_NE(text.find("  TrackId 1: Subtitle Stream: From VobSub Input\n     Resolution: 640x480\n"),
                  std::string::npos);
    }
    const OutputFile file = readOutput(out);
    // Stream 0 is the video, stream 1 the subtitle.
    const std::vector<OutChunk> subs = file.ofStream(1);
    ASSERT_EQ(subs.size(), 5u);
    // The third unit ends exactly where the fourth begins. The others last a multiple of the delay
    // step: 1024 ms is 90 steps, 512 ms is 45 and 1536 ms is 135.
    const char* times[] = {"[00:00:00.500-00:00:01.524]", "[00:00:02.500-00:00:03.524]", "[00:00:04.000-00:00:05.000]",
                           "[00:00:05.000-00:00:05.512]", "[00:00:06.500-00:00:08.036]"};
    // Pixel value 1 (letters) and 2 (outline) colours by the CLUT of each unit.
    const char* letters[] = {"f0f0f0", "ffff00", "f0f0f0", "fa3333", "f0f0f0"};
    const char* outline[] = {"202020", "202020", "202020", "11bb11", "202020"};

    // The original units, straight from the sample's one-pack sub-pictures.
    VobSubReader index;
    ASSERT_EQ(index.open(subFixture("vobsub.idx")), kVobSubOk);
    const std::vector<std::uint8_t> sub = readWholeFile(subFixture("vobsub.sub"));
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::uint8_t>& packet = subs[i].data;
        EXPECT_EQ(timeText(packet), times[i]);
        // Three bytes per palette entry, so + 3 is the colour of pixel value 1 and + 6 that of
        // value 2.
        EXPECT_EQ(rgb(packet.data() + kSubtitlePaletteOffset + 3), letters[i]);
        EXPECT_EQ(rgb(packet.data() + kSubtitlePaletteOffset + 6), outline[i]);
        const SubtitleBitmap shown = decodeStored(packet);
        if (i == 3) {
            // 360 x 48 stripes of values 1 to 3, every pixel visible.
            const auto px = visible(shown);
            EXPECT_EQ(px.size(), 360u * 48u);
            // Equal along the diagonal but different along the row, so the stripes kept their
            // slant and were not shifted or blurred together.
            EXPECT_EQ(px.at({0, 0}), px.at({1, 1}));
            EXPECT_NE(px.at({0, 0}), px.at({1, 0}));
            continue;
        }
        const std::size_t pos = index.activeTrack()->entries[i].position;
        // Finds the unit by hand: the header length at byte 22 moves the data start to 24 + l,
        // where the big-endian unit size stands. The span reads straight on from there, which is
        // right only for a unit that fits in one pack, since a second pack would put its headers
        // in between.
        const std::size_t l = sub[pos + 22];
        const std::size_t size = sub[pos + 24 + l] << 8 | sub[pos + 25 + l];
        std::span<const std::uint8_t> unit(sub.data() + pos + 24 + l, size);
        const std::optional<VobSubPicture> original = VobSubReader::interpretUnit(unit, 0, index.palette());
        ASSERT_TRUE(original);
        // Compares pixel values as well as shape. The position is left out, because both sides
        // count from their own bounding box.
        EXPECT_EQ(visible(shown), visibleEvenBox(original->bitmap));
        // Guards the comparison above, which two empty pictures would also pass.
        EXPECT_GT(visible(shown).size(), 100u);
    }
}

TEST(VobSubSample, IndexWithoutPaletteUsesTheDefaultColours)
{
    std::vector<std::vector<std::uint8_t>> packets;
    EXPECT_EQ(readAll(subFixture("vobsub_nopal.idx"), packets), KOVAMUX_ENDFILE);
    ASSERT_EQ(packets.size(), 3u);
    // Colour of pixel value e in packet p, read from the stored palette.
    auto entry = [&](std::size_t p, int e) { return rgb(packets[p].data() + kSubtitlePaletteOffset + e * 3); };
    // No CLUT: entry 0 colour 3, entry 3 colour 0.
    EXPECT_EQ(entry(0, 0), "fefefe");
    EXPECT_EQ(entry(0, 1), "000000");
    EXPECT_EQ(entry(0, 2), "c7c8c5");
    EXPECT_EQ(entry(0, 3), "1f1f1f");
    // CLUT 0, 2, 3, 1 (pixel 3, 2, 1, 0).
    EXPECT_EQ(entry(1, 3), "1f1f1f");
    EXPECT_EQ(entry(1, 2), "000000");
    EXPECT_EQ(entry(1, 1), "fefefe");
    EXPECT_EQ(entry(1, 0), "c7c8c5");
    EXPECT_EQ(timeText(packets[2]), "[00:00:05.000-00:00:06.024]");
}

TEST(VobSubSample, CommandLine)
{
    ScratchDir dir;
    const ProcessResult r = runKovaMux({"-v", mediaFixture("v_xvid.avi"), "-s", subFixture("vobsub.idx"), "-s",
                                        subFixture("bitmaps.txt"), "-o", dir.file("out.avi")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const OutputFile file = readOutput(dir.file("out.avi"));
    // The two -s inputs become streams 1 and 2 in the order given, behind the video: five VobSub
    // units, then four bitmaps.
    EXPECT_EQ(file.ofStream(1).size(), 5u);
    EXPECT_EQ(file.ofStream(2).size(), 4u);
}

} // namespace
} // namespace kova::test
