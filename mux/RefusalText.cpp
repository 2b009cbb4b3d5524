/*
 * Builds the "Cause: ..." lines for refused inputs and the ffmpeg command that would convert them.
 * A stream's fourcc or format tag is looked up by name, while a file that is no AVI file is judged
 * by tests on its first bytes. What was found is then joined with what a title holds and the
 * advice to convert, which is left out where converting would not help. Nothing is kept between
 * calls, and only the overload of notAviCause that takes just a path reads a file.
 */
#include "mux/RefusalText.h"

#include "avi/FileUtil.h"
#include "avi/FourCC.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace kova {

namespace {

// fourcc must have four characters, since the lookup reads indexes 0 to 3; shorter codes are
// padded with spaces, as in "DIB ".
struct NamedFourCC {
    const char* fourcc;
    const char* name;
};

// Compared without regard to case: files carry both spellings.
// clang-format off
constexpr NamedFourCC kVideoNames[] = {
    {"H264", "H.264"}, {"X264", "H.264"}, {"AVC1", "H.264"}, {"DAVC", "H.264"}, {"VSSH", "H.264"},
    {"HEVC", "H.265"}, {"H265", "H.265"}, {"HVC1", "H.265"}, {"HEV1", "H.265"}, {"X265", "H.265"},
    {"MJPG", "Motion JPEG"}, {"AVRN", "Motion JPEG"}, {"DMB1", "Motion JPEG"}, {"JPEG", "Motion JPEG"},
    {"MPG4", "Microsoft MPEG-4 v1"}, {"MP41", "Microsoft MPEG-4 v1"},
    {"MP42", "Microsoft MPEG-4 v2"}, {"DIV2", "Microsoft MPEG-4 v2"},
    {"MP43", "Microsoft MPEG-4 v3"}, {"DIV3", "Microsoft MPEG-4 v3"}, {"DIV4", "Microsoft MPEG-4 v3"},
    {"DIV5", "Microsoft MPEG-4 v3"}, {"DIV6", "Microsoft MPEG-4 v3"}, {"AP41", "Microsoft MPEG-4 v3"},
    {"WMV1", "WMV 7"}, {"WMV2", "WMV 8"}, {"WMV3", "WMV 9"}, {"WVC1", "WMV 9 Advanced (VC-1)"},
    {"VP60", "VP6"}, {"VP61", "VP6"}, {"VP62", "VP6"}, {"VP6F", "VP6"}, {"VP6A", "VP6"},
    {"VP80", "VP8"}, {"VP90", "VP9"}, {"AV01", "AV1"}, {"THEO", "Theora"},
    {"CVID", "Cinepak"}, {"IV31", "Indeo 3"}, {"IV32", "Indeo 3"}, {"IV41", "Indeo 4"}, {"IV50", "Indeo 5"},
    {"MPG1", "MPEG-1 video"}, {"MPG2", "MPEG-2 video"}, {"MPEG", "MPEG-1 video"},
    {"DVSD", "DV"}, {"DV25", "DV"}, {"DV50", "DV"}, {"HFYU", "HuffYUV"}, {"FFV1", "FFV1"},
    {"MSVC", "Microsoft Video 1"}, {"CRAM", "Microsoft Video 1"}, {"TSCC", "TechSmith screen video"},
    {"DIB ", "uncompressed"}, {"RGB ", "uncompressed"}, {"RAW ", "uncompressed"}, {"YUY2", "uncompressed"},
    {"UYVY", "uncompressed"}, {"YV12", "uncompressed"}, {"I420", "uncompressed"}, {"IYUV", "uncompressed"},
    {"DIVX", "MPEG-4 Part 2"}, {"DX50", "MPEG-4 Part 2"}, {"FMP4", "MPEG-4 Part 2"}, {"MP4V", "MPEG-4 Part 2"},
    {"M4S2", "MPEG-4 Part 2"}, {"XVID", "MPEG-4 Part 2"}, {"KV50", "MPEG-4 Part 2"}, {"KOVA", "MPEG-4 Part 2"},
};
// clang-format on

// The fourcc as it can be shown: printable characters in double quotes, or
// its four bytes in hex.
std::string showFourCC(const char fourcc[4])
{
    bool printable = true;
    // One unprintable byte is enough to show all four in hex. The cast matters because isprint is
    // undefined for negative char values.
    for (int i = 0; i < 4; ++i)
        if (!std::isprint(static_cast<unsigned char>(fourcc[i]))) printable = false;
    // The length is given because a fourcc has no terminating zero.
    if (printable) return "\"" + std::string(fourcc, 4) + "\"";
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", static_cast<unsigned char>(fourcc[0]),
                  static_cast<unsigned char>(fourcc[1]), static_cast<unsigned char>(fourcc[2]),
                  static_cast<unsigned char>(fourcc[3]));
    return std::string("bytes ") + text;
}

// keepVideo is passed on to the command; the audio refusal sets it, as there only the sound has to
// change.
std::string whatToDo(const std::string& path, bool keepVideo = false)
{
    return "To convert it: " + conversionCommand(path, keepVideo) + " (or, with kovamux, the option " +
           kConversionOption + ")";
}

bool startsWith(const std::uint8_t* head, std::size_t size, std::size_t at, std::string_view text)
{
    // Checked before any byte is compared, so a short head simply does not match: "AVI " at offset
    // 8 needs 12 bytes.
    if (size < at + text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (head[at + i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

// What the first bytes of a file show, and whether converting its format
// would help (not for an empty or damaged file, nor for an audio file that
// is given the wrong way).
struct Finding {
    std::string text; // empty when the bytes show nothing known
    // True by default, so the returns in recognise that give only a text also ask for the
    // conversion advice.
    bool convert = true;
};

// The first match wins, so order counts: the known RIFF types come before the general RIFF answer,
// and the loose text test comes last. n is the number of bytes at h, fileSize the size of the
// whole file, needed only to tell a cut AVI file.
Finding recognise(const std::uint8_t* h, std::size_t n, std::int64_t fileSize)
{
    // Must come first: with no bytes the text test at the end would pass and call the file text.
    if (n == 0) return {"the file is empty", false};
    if (startsWith(h, n, 0, "RIFF") && startsWith(h, n, 8, "AVI ")) {
        // Little-endian size at offsets 4 to 7, in range because "AVI " at 8 has matched. The top
        // byte is widened before its shift, since 0x80 or more shifted by 24 would not fit an int.
        const std::uint32_t riffSize =
            static_cast<std::uint32_t>(h[4] | (h[5] << 8) | (h[6] << 16)) | (static_cast<std::uint32_t>(h[7]) << 24);
        // The RIFF size leaves out its own 8 header bytes: a size of 1000 claims 1008, so a file
        // of 600 bytes holds "600 of the 1008". The sum is made in 64 bits so that it cannot wrap.
        if (riffSize != 0xFFFFFFFFu && static_cast<std::int64_t>(riffSize) + 8 > fileSize)
            return {"the file is an AVI file cut short before its first frame (it holds " + std::to_string(fileSize) +
                        " of the " + std::to_string(static_cast<std::int64_t>(riffSize) + 8) +
                        " bytes it claims), so nothing can be read from it",
                    false};
        return {"the file begins like an AVI file, but its headers are damaged and cannot be read", false};
    }
    if (startsWith(h, n, 0, "RIFF") && startsWith(h, n, 8, "WAVE")) return {"it is a WAV audio file, not an AVI file"};
    if (startsWith(h, n, 0, "RIFF") && startsWith(h, n, 8, "AMV ")) return {"it is an AMV file, not an AVI file"};
    // The type follows a four-byte box size, hence offset 4. The brand at 8 singles out QuickTime
    // and 3GP; any other brand is reported as MP4.
    if (startsWith(h, n, 4, "ftyp")) {
        if (startsWith(h, n, 8, "qt  ")) return {"it is a QuickTime (MOV) file, not an AVI file"};
        if (startsWith(h, n, 8, "3gp") || startsWith(h, n, 8, "3g2")) return {"it is a 3GP file, not an AVI file"};
        return {"it is an MP4 file (its first bytes hold \"ftyp\"), not an AVI file"};
    }
    if (startsWith(h, n, 4, "moov") || startsWith(h, n, 4, "mdat") || startsWith(h, n, 4, "wide"))
        return {"it is a QuickTime (MOV) file, not an AVI file"};
    if (n >= 4 && h[0] == 0x1A && h[1] == 0x45 && h[2] == 0xDF && h[3] == 0xA3) {
        // The bytes are searched for the document type rather than parsed. The explicit length
        // lets the search go past zero bytes.
        const std::string_view head(reinterpret_cast<const char*>(h), n);
        if (head.find("webm") != std::string_view::npos) return {"it is a WebM (Matroska) file, not an AVI file"};
        return {"it is a Matroska file (MKV), not an AVI file"};
    }
    if (startsWith(h, n, 0, "OggS")) return {"it is an Ogg file, not an AVI file"};
    if (startsWith(h, n, 0, "FLV")) return {"it is a Flash video (FLV) file, not an AVI file"};
    if (n >= 4 && h[0] == 0x30 && h[1] == 0x26 && h[2] == 0xB2 && h[3] == 0x75)
        return {"it is a Windows Media (ASF, WMV) file, not an AVI file"};
    if (n >= 4 && h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0xBA)
        return {"it is an MPEG program stream (MPG, VOB), not an AVI file"};
    // Transport packets are 188 bytes long and each starts with 0x47, so a second one is required
    // at index 188, which needs 189 bytes. The first alone would match any file starting with "G".
    if (n >= 189 && h[0] == 0x47 && h[188] == 0x47) return {"it is an MPEG transport stream (TS), not an AVI file"};
    // Frame sync is eleven set bits: all of the first byte and the top three of the second. FF FB
    // matches, FF D8 does not.
    if (startsWith(h, n, 0, "ID3") || (n >= 2 && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0))
        return {"it is an MPEG audio file (MP3, MP2), not an AVI file; give it with -a", false};
    if (n >= 2 && h[0] == 0x0B && h[1] == 0x77)
        return {"it is an AC-3 audio file, not an AVI file; give it with -a", false};
    // Unlike MP3 and AC-3, FLAC keeps the conversion advice, since a title does not hold it.
    if (startsWith(h, n, 0, "fLaC")) return {"it is a FLAC audio file, not an AVI file"};
    // With fewer than 12 bytes the type is incomplete and is shown as empty quotes.
    if (startsWith(h, n, 0, "RIFF"))
        return {"it is a RIFF file of type \"" + std::string(reinterpret_cast<const char*>(h) + 8, n >= 12 ? 4 : 0) +
                "\", not an AVI file"};
    // Text: printable characters, white space, and the bytes of UTF-8.
    bool text = true;
    // Bytes from 0x80 up pass, which lets UTF-8 through; a single zero or other control character
    // below 0x20 ends the loop with text false.
    for (std::size_t i = 0; i < n && text; ++i) {
        const std::uint8_t c = h[i];
        text = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
    }
    if (text) return {"it is a text file, not an AVI file", false};
    // An empty text tells notAviCause to show the first bytes instead.
    return {};
}

} // namespace

std::string videoCompressionName(const char fourcc[4])
{
    // In a bitmap header a compression of zero means plain RGB, so it is answered before the
    // table, which has only character codes.
    if (fourcc[0] == 0 && fourcc[1] == 0 && fourcc[2] == 0 && fourcc[3] == 0) return "uncompressed";
    const FourCC value = makeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    for (const NamedFourCC& n : kVideoNames)
        if (fourccEqualNoCase(value, makeFourCC(n.fourcc[0], n.fourcc[1], n.fourcc[2], n.fourcc[3]))) return n.name;
    return {};
}

// Several tags share one name, such as 0x00FF and 0x1600 for AAC. An empty result makes
// audioRefusalCause call the format unknown.
std::string audioFormatName(std::uint16_t tag)
{
    switch (tag) {
    case 0x0001: return "PCM";
    case 0x0002: return "Microsoft ADPCM";
    case 0x0003: return "PCM float";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG audio (MP2)";
    case 0x0055: return "MP3";
    case 0x0092: return "AC-3 over S/PDIF";
    case 0x00FF:
    case 0x1600:
    case 0x1610:
    case 0x706D:
    case 0xA106: return "AAC";
    case 0x0160:
    case 0x0161: return "WMA";
    case 0x0162: return "WMA Pro";
    case 0x0163: return "WMA Lossless";
    case 0x2000: return "AC-3";
    case 0x2001: return "DTS";
    case 0x674F:
    case 0x6750:
    case 0x6751:
    case 0x676F:
    case 0x6770:
    case 0x6771: return "Vorbis";
    case 0xF1AC: return "FLAC";
    case 0x4F67: return "Opus";
    default: return {};
    }
}

std::string conversionCommand(const std::string& path, bool keepVideo)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.rfind('.');
    // A dot starts an extension only after the last slash: "/a/clip.mkv" gives "/a/clip", while
    // "/a.b/clip" stays whole. The suffix added below keeps the output name different from the
    // input.
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    const char* video = keepVideo ? "-c:v copy" : "-c:v mpeg4 -vtag XVID -q:v 3";
    return "ffmpeg -i \"" + path + "\" " + video + " -c:a libmp3lame -q:a 2 \"" + stem + "-xvid.avi\"";
}

std::string videoRefusalCause(const std::string& path, int streamNumber, const char fourcc[4])
{
    const std::string name = videoCompressionName(fourcc);
    std::string found = "the video (stream " + std::to_string(streamNumber) + ") has compression " + showFourCC(fourcc);
    // With this name the fourcc itself is acceptable, so the cause has to be the content of the
    // frames.
    if (name == "MPEG-4 Part 2")
        found += ", named as MPEG-4 Part 2, but its frames hold no MPEG-4 Part 2 pictures";
    else if (!name.empty())
        found += " (" + name + ")";
    else
        found += ", a compression this program does not know";
    return "Cause: " + found + "; " + kTitleHolds + ". " + whatToDo(path);
}

std::string audioRefusalCause(const std::string& path, int streamNumber, std::uint16_t tag)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", tag);
    const std::string name = audioFormatName(tag);
    std::string found = "the audio (stream " + std::to_string(streamNumber) + ") has format tag " + hex;
    found += name.empty() ? std::string(", a format this program does not know") : " (" + name + ")";
    // true keeps the video as it is, so only the audio is encoded again.
    return "Cause: " + found + "; " + kTitleHolds + ". " + whatToDo(path, true);
}

std::string notAviCause(const std::string& path, const std::uint8_t* head, std::size_t size, std::int64_t fileSize)
{
    Finding found = recognise(head, size, fileSize);
    if (found.text.empty()) {
        std::string bytes;
        // At most eight bytes are shown, with a space before each but the first. recognise has
        // answered for an empty head, so there is at least one here.
        for (std::size_t i = 0; i < size && i < 8; ++i) {
            char b[8];
            std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", head[i]);
            bytes += b;
        }
        found.text =
            "it is not an AVI file: it begins with the bytes " + bytes + ", an AVI file with \"RIFF\" and \"AVI \"";
    }
    // Without conversion advice the line ends here; what a title holds is left out too.
    if (!found.convert) return "Cause: " + found.text + ".";
    return "Cause: " + found.text + "; " + kTitleHolds + ". " + whatToDo(path);
}

std::string notAviCause(const std::string& path)
{
    // Long enough for the transport stream test, which looks at index 188.
    std::uint8_t head[256] = {};
    const std::int64_t fileSize = fileSize64(path);
    // A failed size query skips the read and shares its -1, so both failures give the same
    // message. An empty file yields 0 and goes on to be reported as empty.
    const std::int64_t got = fileSize < 0 ? -1 : readBlockAt(path, 0, head, sizeof head);
    if (got < 0) return "Cause: the file cannot be opened for reading (missing, a folder, or no permission).";
    return notAviCause(path, head, static_cast<std::size_t>(got), fileSize);
}

} // namespace kova
