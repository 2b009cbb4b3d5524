/*
 * Turns text cues into bitmap subtitle packets. The converter holds the cues, loaded from the file
 * by parse() or handed over in the constructor, and draws the next one on each getNextChunk()
 * call, where the picture is joined with its time text and palette. For a file, parse() must
 * succeed before chunks are asked for. The count of delivered packets also serves at the end to
 * tell how many cues were left out.
 */
#include "mux/SRTInputFile.h"

#include "avi/FileUtil.h"
#include "core/Console.h"
#include "core/ResultCodes.h"
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"
#include "subtitles/TextRenderer.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace kova {

SRTInputFile::SRTInputFile(std::string path, bool menuMode)
    : InputFile(TrackKind::Srt, std::move(path)), menuMode_(menuMode)
{
    KSConverterCreate(&converter_);
}

// The cues are loaded here, so parse() neither opens nor reads path.
SRTInputFile::SRTInputFile(std::string path, std::vector<SubtitleCue> cues)
    : InputFile(TrackKind::Srt, std::move(path)), givenCues_(true)
{
    KSConverterCreate(&converter_);
    KSConverterLoadCues(converter_, std::move(cues));
}

SRTInputFile::~SRTInputFile() { KSConverterClose(converter_); }

Result SRTInputFile::parse()
{
    if (!givenCues_) {
        // Only a regular file: a pipe or a device would block or never end.
        const int fd = openInput(path());
        if (fd < 0) return KOVAMUX_OPEN_FAILURE;
        ::close(fd);
    }
    // Tested after the open, so a missing file is reported as such even in menu mode.
    if (menuMode_) return KOVAMUX_INVALIDFORMAT;
    if (!converter_ || (!givenCues_ && KSConverterLoadFile(converter_, path().c_str()) != 0)) {
        console().write("SRTInputFile::Parse() Parse failure\n");
        return KOVAMUX_PARSE_FAILURE;
    }
    reportLoad();
    // The text is drawn later, cue by cue; a missing font is found now rather
    // than as a track of empty pictures.
    std::string error;
    // Points become pixels at 96 per inch: 18 points would be 24 pixels. Only the success of the
    // call is used here.
    if (!TextRenderer::create("Arial", kSubtitleFontPoints * 96 / 72, true, error)) {
        console().printf("SRTInputFile::Parse() No font to draw subtitles: %s\n", error.c_str());
        return KOVAMUX_PARSE_FAILURE;
    }
    return KOVAMUX_SUCCESS;
}

namespace {
void warning(const std::string& text)
{
    beginWarning();
    console().write(text);
    console().write("\n");
}
} // namespace

// What reading the text changed, said once per file.
void SRTInputFile::reportLoad() const
{
    const KSConverterLoadReport* load = KSConverterLastLoad(converter_);
    if (!load) return;
    if (!load->replacedLines.empty()) {
        // The list is capped: with 12 replaced lines, ten are named, followed by " and 2 more".
        constexpr std::size_t kLinesNamed = 10;
        std::string lines;
        for (std::size_t i = 0; i < load->replacedLines.size() && i < kLinesNamed; ++i)
            lines += (i ? ", " : "") + std::to_string(load->replacedLines[i]);
        if (load->replacedLines.size() > kLinesNamed)
            lines += " and " + std::to_string(load->replacedLines.size() - kLinesNamed) + " more";
        warning("File: " + path() + " is UTF-8 with bytes that are not; they were replaced by U+FFFD on line" +
                (load->replacedLines.size() == 1 ? " " : "s ") + lines + " ");
    }
    if (load->outOfOrder > 0)
        warning("File: " + path() + " " + std::to_string(load->outOfOrder) + " cue" +
                (load->outOfOrder == 1 ? " was" : "s were") +
                " out of time order; the cues were sorted by start time ");
}

int SRTInputFile::cuesLeft() const
{
    const std::vector<SubtitleCue>* cues = KSConverterCues(converter_);
    // Ten cues with seven delivered leave 3; without a cue list the answer is 0.
    return cues ? std::max(0, static_cast<int>(cues->size()) - delivered()) : 0;
}

void SRTInputFile::reportCuesLeft(const std::string& end, int leftOutByTheMuxer) const
{
    // Cues the muxer dropped after taking them already count as delivered here, so they are added:
    // 2 undelivered and 1 dropped make 3.
    const int left = cuesLeft() + leftOutByTheMuxer;
    if (left == 0) return;
    warning("File: " + path() + " " + std::to_string(left) + " cue" + (left == 1 ? " starts" : "s start") +
            " after the end of the title (" + end + ") and " + (left == 1 ? "was" : "were") + " left out ");
}

Result SRTInputFile::getNextChunk(ChunkData& out)
{
    // Cleared first, so each early return leaves an empty chunk.
    out.size = 0;
    if (ended()) return KOVAMUX_ENDFILE;
    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;
    std::uint32_t byteCount = 0;
    char timestamp[28] = {};
    const int r = KSConverterRenderNext(converter_, subtitleWidth, subtitleHeight, &width, &height, &pixels, &byteCount,
                                        timestamp);
    // Reported as a failure once; the ended flag makes later calls return the normal end.
    if (r == kKSConverterNoFont) {
        console().printf("SRTInputFile::GetNextChunk() No font to draw subtitles: %s\n",
                         KSConverterFontError(converter_).c_str());
        setEnded();
        return KOVAMUX_FAILURE;
    }
    // Any other nonzero result is taken as the end of the cues, and so is a picture larger than
    // the packet buffer.
    if (r != 0 || byteCount > kPacketBufferSize) {
        setEnded();
        return KOVAMUX_ENDFILE;
    }
    // Lines beyond the display height cannot be shown; the loss is reported.
    if (const int dropped = KSConverterDroppedLines(converter_); dropped > 0) {
        beginWarning();
        console().printf("Subtitle %.27s: %d line%s below the display height dropped. File: %s \n", timestamp, dropped,
                         dropped == 1 ? "" : "s", path().c_str());
    }

    SubtitlePacket header;
    // The time text is a field of fixed length, so the view takes that length instead of looking
    // for a terminator.
    header.setTimeText(std::string_view(timestamp, kSubtitleTimeTextLength));
    header.width = static_cast<std::uint16_t>(width);
    header.height = static_cast<std::uint16_t>(height);
    // Entry 0 transparent, 1 the black outline, 2 and 3 the white body.
    const std::uint8_t palette[kSubtitlePaletteLength] = {0, 0, 0, 0, 0, 0, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE};
    std::memcpy(header.palette, palette, sizeof palette);

    // The bitmap gets its own copy of the converter's pixels.
    const SubtitleBitmap bitmap(width, height, std::vector<std::uint8_t>(pixels, pixels + byteCount));
    std::optional<std::vector<std::uint8_t>> packet = buildSubtitlePacket(bitmap, header);
    // The limit is checked again on the finished packet, which also holds the header.
    if (!packet || packet->size() > kPacketBufferSize) {
        setEnded();
        return KOVAMUX_FAILURE;
    }
    std::memcpy(out.prepare(packet->size()), packet->data(), packet->size());
    // Counted only after the packet is copied, so a cue that failed still shows up in cuesLeft().
    countDelivered();
    return KOVAMUX_SUCCESS;
}

bool isFrameNumberedText(const std::string& path)
{
    const int fd = openInput(path);
    if (fd < 0) return false;
    char head[256] = {};
    const std::size_t n = readAll(fd, head, sizeof head);
    ::close(fd);
    // A UTF-8 byte-order mark is skipped, then blanks; a file with nothing else leaves i equal to
    // n and gives false.
    std::size_t i = 0;
    if (n >= 3 && static_cast<unsigned char>(head[0]) == 0xEF && static_cast<unsigned char>(head[1]) == 0xBB &&
        static_cast<unsigned char>(head[2]) == 0xBF)
        i = 3;
    while (i < n && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    // Text such as "{1}{50}Hello" passes; a zero byte anywhere in the bytes read marks the file as
    // binary.
    return i < n && head[i] == '{' && std::find(head, head + n, '\0') == head + n;
}

} // namespace kova
