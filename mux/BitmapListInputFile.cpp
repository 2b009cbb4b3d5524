#include "mux/BitmapListInputFile.h"

#include "avi/FileUtil.h"
#include "subtitles/BmpReader.h"
#include "subtitles/SubtitleEncoder.h"

#include <cstring>
#include <new>

namespace kova {

BitmapListInputFile::BitmapListInputFile(std::string path, bool menuMode)
    : InputFile(TrackKind::KovaText, std::move(path)), menuMode_(menuMode)
{}

std::string BitmapListInputFile::picturePath(const std::string& name) const
{
    // Names that start with a slash or backslash are taken as given. For the list "subs/a.txt" and
    // the picture "b.bmp", "subs/b.bmp" is tried first; if it is missing or a directory, "b.bmp"
    // is returned.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return name;
    const std::size_t slash = path().find_last_of("/\\");
    if (slash == std::string::npos) return name;
    const std::string beside = path().substr(0, slash + 1) + name;
    return fileExists(beside) && !isDirectory(beside) ? beside : name;
}

Result BitmapListInputFile::parse()
{
    if (path().empty()) return KOVAMUX_OPEN_FAILURE;
    if (isDirectory(path())) return KOVAMUX_PARSE_FAILURE;
    try {
        if (!list_.read(path())) return KOVAMUX_PARSE_FAILURE;
    } catch (const std::bad_alloc&) {
        return KOVAMUX_PARSE_FAILURE;
    }
    for (const SubtitleDescriptionEntry& e : list_.entries()) {
        const std::string p = picturePath(e.picture);
        if (!fileExists(p) || isDirectory(p)) return KOVAMUX_INVALID_BMP_PATH;
    }
    // front() needs an entry, so an empty list leaves the frame size unchanged.
    if (menuMode_ && !list_.entries().empty()) {
        subtitleWidth = list_.entries().front().width;
        subtitleHeight = list_.entries().front().height;
    }
    return KOVAMUX_SUCCESS;
}

Result BitmapListInputFile::getNextChunk(ChunkData& out)
{
    out.size = 0;
    if (next_ >= list_.entries().size()) {
        setEnded();
        return KOVAMUX_ENDFILE;
    }
    // next_ moves on before the picture is read, so a failing call has still used up its entry.
    const SubtitleDescriptionEntry& e = list_.entries()[next_++];
    const std::string p = picturePath(e.picture);

    // The picture is read whole; its size is checked before anything is allocated.
    const std::int64_t size = fileSize64(p);
    if (size < 0 || isDirectory(p) || static_cast<std::uint64_t>(size) > kPacketBufferSize) {
        setEnded();
        return KOVAMUX_READ_FAILURE;
    }
    std::vector<std::uint8_t> file(static_cast<std::size_t>(size));
    if (size > 0 && readBlockAt(p, 0, file.data(), file.size()) != size) {
        setEnded();
        return KOVAMUX_READ_FAILURE;
    }
    std::optional<SubtitleBitmap> picture = readBmp4(file);
    if (!picture) {
        setEnded();
        return KOVAMUX_READ_FAILURE;
    }

    // Works on a copy, so the list entry keeps its values. Width and height come from the decoded
    // picture, not from the description.
    SubtitlePacket header = e.header;
    header.width = static_cast<std::uint16_t>(picture->width());
    header.height = static_cast<std::uint16_t>(picture->height());

    std::vector<std::uint8_t> packet;
    if (menuMode_) {
        std::optional<SubtitlePacket> encoded = encodeSubtitleBitmap(*picture);
        if (!encoded) return KOVAMUX_FAILURE;
        // The encoder supplies the picture data; time text, rectangle and palette are then set
        // from the entry, so the description decides where and in which colours the picture
        // appears.
        SubtitlePacket& s = *encoded;
        s.setTimeText(header.timeTextView());
        s.width = header.width;
        s.height = header.height;
        s.left = header.left;
        s.top = header.top;
        s.right = header.right;
        s.bottom = header.bottom;
        std::memcpy(s.palette, header.palette, sizeof s.palette);
        packet = serializeSubtitlePacket(s);
    } else {
        std::optional<std::vector<std::uint8_t>> built = buildSubtitlePacket(*picture, header);
        if (!built) return KOVAMUX_FAILURE;
        packet = std::move(*built);
    }
    if (packet.size() > kPacketBufferSize) return KOVAMUX_FAILURE;
    std::memcpy(out.prepare(packet.size()), packet.data(), packet.size());
    countDelivered();
    return KOVAMUX_SUCCESS;
}

} // namespace kova
