// The file tests of a segment's tracks: how many there are of each kind, their
// formats and their stream names.
#include "check/FileTestGroups.h"
#include "check/FileTestSegments.h"
#include "check/FormatText.h"
#include "core/StreamName.h"

#include <algorithm>
#include <cstring>

namespace kova {

using namespace filetest;

namespace {

// Both zero and two or more video streams give the error. A "vids" stream counts only if its
// compression is a video one, so a stream of that type with another compression does not raise the
// number.
class OneVideoTrack : public FileTest {
public:
    OneVideoTrack() : FileTest("Check exactly 1 video track.") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            int videos = 0;
            for (const Stream& st : s.streams)
                if (st.headerRead && is(st.header.type, "vids") && isVideoCompression(st.compression)) ++videos;
            if (videos != 1)
                addResult(formatText("There is not extactly 1 video stream. Riff Offset(0x%llX)", ull(s.offset())),
                          kStatusError, 19001);
        }
    }
};

// One class serves both kinds, with the kind, the word for the message and the two result codes
// passed in. The limit depends on whether the segment is a menu.
class TrackLimit : public FileTest {
public:
    TrackLimit(const char* name, StreamKindOf kind, const char* word, int titleCode, int menuCode)
        : FileTest(name), kind_(kind), word_(word), titleCode_(titleCode), menuCode_(menuCode)
    {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            int n = 0;
            // Audio is counted from the stream header chunks themselves, by their "auds" type; a
            // header that cannot be read is not counted. Other kinds rely on the kind already
            // worked out for the stream.
            if (kind_ == StreamKindOf::Audio) {
                for (const ChunkNode* h : s.strh)
                    if (auto hdr = readStreamHeader(*h); hdr && is(hdr->type, "auds")) ++n;
            } else {
                for (const Stream& st : s.streams)
                    if (st.kind == kind_) ++n;
            }
            // The limits are inclusive: a menu with 1 track and a title with 8 pass, while 2 and 9
            // fail. Having no track at all is accepted here.
            if (s.menu && n > 1)
                addResult(
                    formatText("Has %d %s tracks, max is 1 for menus. Riff Offset(0x%llX)", n, word_, ull(s.offset())),
                    kStatusError, menuCode_);
            else if (!s.menu && n > 8)
                addResult(
                    formatText("Has %d %s tracks, max is 8 for titles. Riff Offset(0x%llX)", n, word_, ull(s.offset())),
                    kStatusError, titleCode_);
        }
    }

private:
    StreamKindOf kind_;
    // Kept as a bare pointer, so the text must outlive the test; the factories below pass string
    // literals.
    const char* word_;
    int titleCode_, menuCode_;
};

// Compares the totals of header and format chunks per segment; it does not look at which list each
// chunk sits in.
class FormatCount : public FileTest {
public:
    FormatCount() : FileTest("Check strf count = strl count") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file))
            if (s.strh.size() != s.strf.size())
                addResult(formatText("nStreamHeaders(%d) should equal  nStreamFormats(%d). Riff Offset(0x%llX)",
                                     static_cast<int>(s.strh.size()), static_cast<int>(s.strf.size()), ull(s.offset())),
                          kStatusError, 22001);
    }
};

// Works over the whole file rather than by segment. It starts from each format chunk, goes up to
// the enclosing stream list to find the header and name beside it, works out the track kind, and
// then hands the name text to checkName. A problem with one stream skips to the next and leaves
// the others checked.
class StreamNameFormat : public FileTest {
public:
    StreamNameFormat() : FileTest("Check strn format") {}

protected:
    void check(const MediaFileParser& file) override
    {
        std::vector<const ChunkNode*> formats;
        if (file.collectByKind(ChunkKind::StreamFormat, formats) == 0) {
            addResult("No Stream Format headers.", kStatusWarning, 25016);
            return;
        }
        for (const ChunkNode* strf : formats) {
            const ChunkNode* list = strf->parent();
            if (list == nullptr || list->kind() != ChunkKind::StreamList) {
                addResult("Stream Format parent == NULL", kStatusInformation, 25013);
                continue;
            }
            const ChunkNode* strh = nullptr;
            const ChunkNode* strn = nullptr;
            // The first header and the first name in the list win, in whichever order they stand;
            // later duplicates are ignored.
            for (const auto& c : list->children()) {
                if (c->kind() == ChunkKind::StreamHeader && strh == nullptr) strh = c.get();
                if (c->kind() == ChunkKind::StreamName && strn == nullptr) strn = c.get();
            }
            if (strh == nullptr) {
                addResult(formatText("No Stream Header on KMFStreamList at offset 0x%llx(%lld)",
                                     ull(list->dataOffset()), sll(list->dataOffset())),
                          kStatusError, 25014);
                continue;
            }
            const auto header = readStreamHeader(*strh);
            // Stays 0 for streams that are not "vids" and for a bitmap header that cannot be read;
            // kindOf is then given that 0.
            std::uint32_t compression = 0;
            if (header && is(header->type, "vids"))
                if (auto b = readBitmapInfoHeader(*strf)) compression = b->compression;
            const StreamKindOf kind = header ? kindOf(*header, compression) : StreamKindOf::Other;
            if (kind == StreamKindOf::Other) {
                addResult("Unable to determine track type", kStatusWarning, 25015);
                continue;
            }
            // A missing name is only a warning for video but an error for audio and subtitles.
            if (strn == nullptr) {
                const std::string text = formatText("No Stream Name on KMFStreamList at offset 0x%llx(%lld)",
                                                    ull(list->dataOffset()), sll(list->dataOffset()));
                if (kind == StreamKindOf::Video)
                    addResult(text, kStatusWarning, 25001);
                else
                    addResult(text, kStatusError, 25017);
                continue;
            }
            // Name text that cannot be read is treated as empty, which checkName reports by kind:
            // a warning for audio, an error for subtitles, and for video the missing separator
            // error.
            checkName(kind, readStreamNameText(*strn).value_or(std::string()), strn->dataOffset());
        }
    }

private:
    // Takes a name apart as prefix, " - ", language, "-", country, ";" and type code. For "Audio -
    // en-US;01" the separator is at 5 and the rest is "en-US;01", with the dash at 2 and the
    // semicolon at 5, giving "en", "US" and "01". A bad prefix or missing separator ends the
    // check, but the later tests run on, so one name can yield several results.
    void checkName(StreamKindOf kind, const std::string& name, std::uint64_t offset)
    {
        const unsigned long long at = ull(offset);
        const char* n = name.c_str();
        if (kind == StreamKindOf::Audio) {
            if (name.empty()) {
                addResult(formatText("Audio strn size is zero. Offset(0x%llX)", at), kStatusWarning, 25009);
                return;
            }
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The trailing space is part of it: "Audio1 - en" fails.
            if (name.rfind("Audio ", 0) != 0) {
                addResult(formatText("\"Audio \" is required in strn. strn(%s) Offset(0x%llX)", n, at), kStatusError,
                          25010);
                return;
            }
        } else if (kind == StreamKindOf::Subtitle) {
            if (name.empty()) {
                addResult(formatText("Subtitle strn size is zero. Offset(0x%llX)", at), kStatusError, 25011);
                return;
            }
            if (name.rfind("Subtitle ", 0) != 0) {
                addResult(formatText("\"Subtitle \" is required in strn. strn(%s) Offset(0x%llX)", n, at), kStatusError,
                          25012);
                return;
            }
        }
        // The name our muxer gives a video track without stream-name data is
        // the bare type word: no language data to check, like a missing name
        // for video, but nothing the user has to act on either.
        if (kind == StreamKindOf::Video && (name == "Video " || name == "Video")) return;
        const auto sep = name.find(" - ");
        if (sep == std::string::npos) {
            addResult(formatText("Did not find \" - \" in strn. Offset(0x%llX)", at), kStatusError, 25002);
            return;
        }
        // Skips the three characters of the separator. Only the first one splits the name; a later
        // " - " stays in the rest.
        const std::string rest = name.substr(sep + 3);
        const auto dash = rest.find('-');
        const auto semi = rest.find(';');
        // npos is the largest value, so min picks whichever mark exists, and with neither mark the
        // whole rest is taken as the language.
        const std::string language = rest.substr(0, std::min(dash, semi));
        std::string country;
        // A dash after the semicolon belongs to the type code, not to a country: "en;0-1" gives
        // language "en", no country and the code "0-1", which then fails the digit test.
        if (dash != std::string::npos && (semi == std::string::npos || dash < semi))
            country = rest.substr(dash + 1, semi == std::string::npos ? std::string::npos : semi - dash - 1);
        const std::string role = semi == std::string::npos ? std::string() : rest.substr(semi + 1);

        if (language.empty())
            addResult(formatText("No Language code. strn(%s) Offset(0x%llX)", n, at), kStatusWarning, 25003);
        if (country.empty())
            addResult(formatText("No Country code. strn(%s) Offset(0x%llX)", n, at), kStatusWarning, 25004);
        const bool twoDigits = role.size() == 2 && role[0] >= '0' && role[0] <= '9' && role[1] >= '0' && role[1] <= '9';
        if (!twoDigits)
            addResult(formatText("Type code must be 2 digits. strn(%s) Offset(0x%llX)", n, at), kStatusError, 25005);
        // Empty codes were already reported above, so the table lookups skip them to avoid a
        // second result for the same gap.
        if (!language.empty() && languageName(language) == nullptr)
            addResult(formatText("langCode(%s) not found in table. Offset(0x%llX)", language.c_str(), at), kStatusError,
                      25006);
        if (!country.empty() && countryName(country) == nullptr)
            addResult(formatText("Country Code(%s) not found in table. Offset(0x%llX)", country.c_str(), at),
                      kStatusError, 25007);
        // The code is looked up in the table of the track's kind, and only when well formed. The
        // caller has already turned away kind Other, so the last branch stands for subtitles.
        if (twoDigits) {
            const char* type = kind == StreamKindOf::Video   ? "Video"
                               : kind == StreamKindOf::Audio ? "Audio"
                                                             : "Subtitle";
            if (roleName(type, role) == nullptr) {
                if (kind == StreamKindOf::Video)
                    addResult(formatText("typeTag(%s) not found in table. Offset(0x%llX)", role.c_str(), at),
                              kStatusError, 25008);
                else
                    addResult(formatText("TypeTag(%s) not found in table. Offset(0x%llX)", role.c_str(), at),
                              kStatusError, kind == StreamKindOf::Audio ? 25018 : 25019);
            }
        }
    }
};

// Compares the stream count declared in the segment's first main header with the stream headers
// present. Declaring 3 with 2 headers present is an error.
class StreamCount : public FileTest {
public:
    StreamCount() : FileTest("Check number of stream headers") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.mainHeaders.empty()) continue; // reported by the main header test
            const auto main = readMainHeader(*s.mainHeaders.front());
            // A main header that cannot be read counts as declaring 0 streams, so it gives the
            // mismatch error as soon as the segment holds a stream header.
            const std::uint32_t streams = main ? main->streams : 0;
            if (streams != s.strh.size())
                addResult(formatText("nTotalStreams(%d) != nStreamHeaders(%d). Riff Offset(0x%llX)",
                                     static_cast<int>(streams), static_cast<int>(s.strh.size()), ull(s.offset())),
                          kStatusError, 32001);
        }
    }
};

} // namespace

std::unique_ptr<FileTest> oneVideoTrackTest() { return std::make_unique<OneVideoTrack>(); }

// Despite the wording of the test name, exactly 8 tracks pass. The code for titles comes before
// the one for menus; swapping them would compile but report the wrong number.
std::unique_ptr<FileTest> audioTrackLimitTest()
{
    return std::make_unique<TrackLimit>("Check less than 8 audio tracks", StreamKindOf::Audio, "audio", 20001, 20002);
}

std::unique_ptr<FileTest> subtitleTrackLimitTest()
{
    return std::make_unique<TrackLimit>("Check less than 8 subtitle tracks", StreamKindOf::Subtitle, "subtitle", 21001,
                                        21002);
}

std::unique_ptr<FileTest> formatCountTest() { return std::make_unique<FormatCount>(); }
std::unique_ptr<FileTest> streamNameFormatTest() { return std::make_unique<StreamNameFormat>(); }
std::unique_ptr<FileTest> streamCountTest() { return std::make_unique<StreamCount>(); }

} // namespace kova
