// kvsb2png: writes every bitmap subtitle packet of one subtitle track of an
// AVI file (or the one packet of a packet file) as a PNG image in the
// packet's palette, named by the packet's time text. With -d each picture is
// shown where it is placed on the track's subtitle plane (its frame size;
// the 640 x 480 display for a packet file).
#include "avi/AviParseState.h"
#include "avi/FourCC.h"
#include "avi/StreamInfo.h"
#include "core/Console.h"
#include "core/ToolCommandLine.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kova;

// The plane of a packet file, and of a track that names no frame size.
constexpr int kDisplayWidth = 640;
constexpr int kDisplayHeight = 480;

constexpr const char* kUsage = "usage: kvsb2png [-d] [-t track] input.avi|packet.bin [output-folder]\n"
                               "  Writes each subtitle packet of the track (the n-th subtitle stream, default 0)\n"
                               "  as a PNG named by its time text. -d: on the track's plane at its place.\n"
                               "\n"
                               "  -d             draw each picture at its place on the track's frame size\n"
                               "                 (640 x 480 for a packet file)\n"
                               "  -t TRACK       the subtitle stream to read (0 for the first)\n"
                               "  -h, --help     print this text and exit\n"
                               "  --version      print the version and exit\n"
                               "\n"
                               "Exit code 0 when the pictures were written, 2 for a command line that cannot be run.\n";

void usage() { console().write(kUsage); }

// An 8-bit indexed picture: rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    // Holds width * height entries, one palette number per pixel, with row r starting at r *
    // width. writePng reads height rows of width bytes from it without a check, so whoever sets
    // the size must fill this vector to match.
    std::vector<std::uint8_t> index;
    png_color palette[5] = {};
    int paletteSize = 4;
};

bool writePng(const std::string& path, const Picture& p)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so it has to come before the first
    // call that writes. A failure to create either struct takes the same way out, which closes the
    // file and gives false.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, p.palette, p.paletteSize);
    png_byte alpha[1] = {0}; // entry 0 is the transparent background
    // The list covers palette entry 0 alone; PNG treats entries beyond the end of a tRNS list as
    // opaque, so the other colours need no alpha value.
    png_set_tRNS(png, info, alpha, 1, nullptr);
    png_write_info(png, info);
    for (int r = 0; r < p.height; ++r)
        png_write_row(png, const_cast<png_bytep>(p.index.data() + static_cast<std::size_t>(r) * p.width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show up only here. That is why
    // the result of fclose decides whether the picture counts as written.
    return std::fclose(f) == 0;
}

// Brackets are dropped, colons become dashes, and digits, dashes and dots stay. Packet 7 with the
// time text "[00:01:02.500-00:01:05.000]" gives "0007_00-01-02.500-00-01-05.000.png". The number
// keeps two packets with the same time text apart. Any other character turns into an underscore,
// so a slash in the text cannot reach the path.
std::string fileNameOf(const SubtitlePacket& packet, int number)
{
    std::string name;
    for (char c : packet.timeTextView()) {
        if (c == '[' || c == ']') continue;
        if (c == ':') c = '-';
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            name += c;
        else
            name += '_';
    }
    char prefix[16];
    // Four digits is a minimum width: 12345 gives "12345_". The longest int, its underscore and
    // the closing zero still fit in 16 bytes.
    std::snprintf(prefix, sizeof prefix, "%04d_", number);
    return prefix + name + ".png";
}

// The plane a picture is drawn on with -d.
struct Plane {
    int width = kDisplayWidth;
    int height = kDisplayHeight;
};

// Parses the packet, decodes its bitmap, copies the pixels into a Picture and writes that. False
// stands for a failure in any of these steps; only a failed write prints its own message, so the
// caller reports or counts the rest.
bool convert(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder, int number, bool display,
             Plane plane = {})
{
    std::optional<SubtitlePacket> packet = parseSubtitlePacket(bytes);
    if (!packet) return false;
    std::optional<SubtitleBitmap> bitmap = decodeSubtitlePacket(*packet);
    if (!bitmap) return false;
    Picture p;
    // The packet's palette is a flat run of red, green and blue bytes, so colour i starts at 3 *
    // i; colour 3 takes bytes 9 to 11.
    for (int i = 0; i < 4; ++i)
        p.palette[i] = png_color{packet->palette[3 * i], packet->palette[3 * i + 1], packet->palette[3 * i + 2]};
    int offsetX = 0;
    int offsetY = 0;
    if (display) {
        p.width = plane.width;
        p.height = plane.height;
        // Packet pixels are masked to 0 to 3 below, so entry 4 is free for the plane and cannot
        // clash with a packet colour. The palette size must grow to 5 with it, since the whole
        // plane is filled with index 4.
        p.palette[4] = png_color{0x40, 0x50, 0x60}; // the display, a dark blue-grey
        p.paletteSize = 5;
        p.index.assign(static_cast<std::size_t>(p.width) * p.height, 4);
        offsetX = packet->left;
        offsetY = packet->top;
    } else {
        // A PNG may not have a zero width or height, so an empty bitmap comes out as one
        // transparent pixel.
        p.width = std::max(1, bitmap->width());
        p.height = std::max(1, bitmap->height());
        p.index.assign(static_cast<std::size_t>(p.width) * p.height, 0);
    }
    for (int y = 0; y < bitmap->height(); ++y) {
        // The decoded rows run from the bottom up while Picture runs from the top down. With a
        // height of 48, y 0 reads row 47 and y 47 reads row 0.
        const int row = bitmap->height() - 1 - y; // bottom-up picture
        for (int x = 0; x < bitmap->width(); ++x) {
            const std::uint8_t v = bitmap->pixel(x, row) & 3;
            const int px = offsetX + x;
            const int py = offsetY + y;
            // With -d a picture may hang over the edge of the plane, and only the part inside is
            // drawn. At left 600 on a 640 wide plane, x 0 to 39 are kept and x 40 onwards is
            // skipped.
            if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
            // Background pixels leave the plane's colour in place; storing 0 would punch
            // transparent holes into it.
            if (display && v == 0) continue;
            p.index[static_cast<std::size_t>(py) * p.width + px] = v;
        }
    }
    const std::string path = (folder / fileNameOf(*packet, number)).string();
    if (!writePng(path, p)) {
        console().printf("kvsb2png: cannot write %s\n", path.c_str());
        return false;
    }
    console().printf("%s  %dx%d at %d,%d\n", path.c_str(), packet->width, packet->height, packet->left, packet->top);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const ToolDescription tool{"kvsb2png", kUsage, {{"-d", false}, {"-t", true}}, 2};
    const auto answered = answerStandardOptions(std::vector<std::string>(argv, argv + argc), tool,
                                                [](std::string_view text) { console().write(text); });
    if (answered) {
        console().flush();
        return *answered;
    }
    bool display = false;
    int track = 0;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-d")
            display = true;
        else if (a == "-t" && i + 1 < argc)
            track = std::atoi(argv[++i]);
        else
            names.push_back(a);
    }
    if (names.empty() || names.size() > 2 || track < 0) {
        if (names.empty()) {
            // A call with no arguments at all prints just the usage text, without an error line,
            // and still ends with exit code 2.
            if (argc > 1) console().write("ERROR: name an input file\n");
        } else if (names.size() > 2)
            console().write("ERROR: too many names: '" + names[2] + "' is a third\n");
        else
            console().write("ERROR: -t takes a track number from 0 up\n");
        usage();
        return 2;
    }
    const std::filesystem::path folder = names.size() > 1 ? names[1] : ".";
    std::error_code ec;
    // An error is not reported at this point; a folder that could not be made shows up when the
    // first PNG in it cannot be opened.
    std::filesystem::create_directories(folder, ec);

    std::ifstream in(names[0], std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, 4)) {
        console().printf("kvsb2png: cannot read %s\n", names[0].c_str());
        return 1;
    }
    if (std::memcmp(magic, "RIFF", 4) != 0) {
        // A packet file: the whole file is one packet.
        in.seekg(0);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!convert(bytes, folder, 1, display)) {
            console().printf("kvsb2png: %s is not a subtitle packet\n", names[0].c_str());
            return 1;
        }
        return 0;
    }
    in.close();

    auto avi = AviParseState::openAvi(names[0], true);
    if (!avi) {
        console().printf("kvsb2png: cannot parse %s\n", names[0].c_str());
        return 1;
    }
    int stream = -1;
    // Counts subtitle streams only, so the track number differs from the stream number. With the
    // kinds video, audio, subtitle, subtitle and track 1, n 2 raises seen to 1 and n 3 is chosen.
    for (int n = 0, seen = 0; n < 20; ++n) {
        if (avi->streamKind(n) != kStreamSubtitle) continue;
        if (seen++ == track) {
            stream = n;
            break;
        }
    }
    if (stream < 0) {
        console().printf("kvsb2png: %s has no subtitle track %d\n", names[0].c_str(), track);
        return 1;
    }
    Plane plane;
    SubtitleStreamInfo info;
    // The track's size is taken only when both sides lie in 1 to 4096; otherwise the plane stays
    // 640 x 480. The upper limit keeps the index buffer of a -d picture at 16 MiB or less.
    if (avi->subtitleInfo(stream, info) == KOVAMUX_SUCCESS && info.width > 0 && info.height > 0 && info.width <= 4096 &&
        info.height <= 4096) {
        plane.width = info.width;
        plane.height = info.height;
    }
    std::vector<std::uint8_t> buffer(1 << 22);
    int number = 0;
    int failures = 0;
    for (;;) {
        int type = 0;
        int chunkStream = -1;
        std::uint32_t size = 0;
        const Result r = avi->readNextChunk(buffer.data(), buffer.size(), type, chunkStream, size);
        if (r == KOVAMUX_ENDFILE) break;
        if (r != KOVAMUX_SUCCESS) {
            if (avi->readingStopped()) break;
            ++failures;
            continue;
        }
        if (type != kChunkSubtitle || chunkStream != stream) continue;
        // The number goes up before the conversion, so a packet that fails still uses one. If the
        // second of three is bad, the files start with 0001_ and 0003_.
        if (!convert(std::span<const std::uint8_t>(buffer.data(), size), folder, ++number, display, plane)) ++failures;
    }
    console().printf("%d packet(s), %d unreadable\n", number, failures);
    return failures ? 1 : 0;
}
