/*
 * Pulls menu data out of a media file in three independent ways, each starting from the path.
 * readMenuModels() checks the RIFF header, finds the MENU chunks and parses each into a model
 * tree. readMenuVideo() first copies a stored segment to a temporary file, which the AVI parser
 * then opens, and sorts its chunks into frames and overlays. streamNamesAt() walks the RIFF
 * headers by hand and treats trouble as having no further names, whereas the two readers throw a
 * PreviewError with the cause.
 */
#include "preview/MenuFileReader.h"

#include "avi/AviParseState.h"
#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "avi/FourCC.h"
#include "avi/RiffFile.h"
#include "core/KovaException.h"
#include "model/MenuChunkLocator.h"
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "preview/PreviewError.h"
#include "project/MuxStreams.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kova {

namespace {

// Works out a reason after a failed open by asking the file system again, from the broadest cause
// to the narrowest. The last text is reached when the file opens here after all, so the failure
// lay elsewhere.
std::string systemReason(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "it is a folder, not a file";
    if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return std::strerror(errno);
    return "it cannot be read";
}

bool hasMenus(const ModelNode& root)
{
    std::vector<ModelNode*> menus;
    root.collectDescendantsByType(type::KovaMediaMenu, menus);
    return !menus.empty();
}

} // namespace

std::vector<MenuModel> readMenuModels(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw PreviewError("Cannot read " + path + ": " + systemReason(path));
    std::unique_ptr<RiffFile> file = RiffFile::open(path, OpenMode::Read);
    if (!file) throw PreviewError("Cannot read " + path + ": " + systemReason(path));
    const std::int64_t size = file->size();
    // Twelve bytes hold the RIFF id, a little-endian size and the form type; the form type at
    // offset 8 is looked at again below.
    std::uint8_t magic[12] = {};
    if (size < 12 || file->seek(0, 0) != 0 || readBytes(*file, magic, 12) != 0 || std::memcmp(magic, "RIFF", 4) != 0)
        throw PreviewError(path + " is not an interactive media file: it does not begin with a RIFF header; "
                                  "give a .kova file built from a project (kovamux -x)");
    std::vector<FoundMenuChunk> chunks;
    std::string error;
    if (!findMenuChunks(*file, size, chunks, error)) throw PreviewError(path + ": " + error);

    std::vector<MenuModel> models;
    for (const FoundMenuChunk& chunk : chunks) {
        MenuModel model;
        model.chunkOffset = chunk.offset;
        // The first RIFF ends 8 bytes past its size field's value, as the id and the size aren't
        // counted: with a size of 1000, a chunk at 1007 is inside and one at 1008 is not.
        model.inFirstTitle =
            std::memcmp(magic + 8, "AVI ", 4) == 0 && chunk.offset < 8 + static_cast<std::int64_t>(getLE32(magic + 4));
        try {
            model.root = MenuChunkUtility::parseMenu(chunk.bytes);
        } catch (const MenuException& e) {
            // Line breaks at the end of the parser's text are cut so they don't end up in the
            // error message.
            std::string text = e.what();
            while (!text.empty() && text.back() == '\n') text.pop_back();
            throw PreviewError(path + ": the MENU chunk at offset " + std::to_string(chunk.offset) +
                               " cannot be read: " + text);
        } catch (const KovaException& e) {
            throw PreviewError(path + ": the MENU chunk at offset " + std::to_string(chunk.offset) +
                               " cannot be read: " + e.what());
        }
        // Chunks that parse but contain no menu node are dropped, so a file with only such chunks
        // is reported as holding no menus.
        if (model.root && hasMenus(*model.root)) models.push_back(std::move(model));
    }
    if (models.empty()) {
        const bool avi = std::memcmp(magic + 8, "AVI ", 4) == 0;
        throw PreviewError(path + " holds no menus" +
                           (avi ? std::string(": it is a plain title; give an interactive media file built from a "
                                              "project with menus (kovamux -x)")
                                : std::string(": it is no interactive media file")));
    }
    return models;
}

std::map<int, std::string> streamNamesAt(const std::string& path, std::int64_t offset)
{
    // Header lists longer than this are not read for their names.
    constexpr std::uint32_t kMaxHeaderList = 1u << 22;
    std::map<int, std::string> names;
    std::unique_ptr<RiffFile> file = RiffFile::open(path, OpenMode::Read);
    if (!file || offset < 0) return names;
    std::uint8_t head[12] = {};
    if (file->readAt(offset, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0) return names;
    const std::int64_t end = offset + 8 + getLE32(head + 4);
    // The header list comes first in the RIFF; a JUNK chunk may stand before it.
    for (std::int64_t at = offset + 12; at + 12 <= end;) {
        std::uint8_t chunk[12] = {};
        if (file->readAt(at, chunk, 12) != 12) return names;
        const std::uint32_t size = getLE32(chunk + 4);
        if (std::memcmp(chunk, "LIST", 4) != 0 || std::memcmp(chunk + 8, "hdrl", 4) != 0) {
            // Once the movi list is reached, the search gives up, as the headers would have come
            // before the picture data.
            if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "movi", 4) == 0) return names;
            // RIFF pads chunks to an even length: a size of 5 moves on by 14 bytes, 8 of header, 5
            // of data and 1 of padding.
            at += 8 + size + (size & 1);
            continue;
        }
        // The size counts the four bytes of the list type, already read, so less than 4 would make
        // the subtraction below wrap around.
        if (size < 4 || size > kMaxHeaderList) return names;
        std::vector<std::uint8_t> list(size - 4);
        if (file->readAt(at + 12, list.data(), list.size()) != static_cast<std::int64_t>(list.size())) return names;
        int stream = 0;
        for (std::size_t pos = 0; pos + 12 <= list.size();) {
            const std::uint32_t listSize = getLE32(&list[pos + 4]);
            const std::size_t next = pos + 8 + listSize + (listSize & 1);
            if (std::memcmp(&list[pos], "LIST", 4) == 0 && std::memcmp(&list[pos + 8], "strl", 4) == 0) {
                const std::size_t stop = std::min(next, list.size());
                for (std::size_t sub = pos + 12; sub + 8 <= stop;) {
                    const std::uint32_t subSize = getLE32(&list[sub + 4]);
                    if (std::memcmp(&list[sub], "strn", 4) == 0 && sub + 8 + subSize <= stop) {
                        std::string name(reinterpret_cast<const char*>(&list[sub + 8]), subSize);
                        // A strn chunk may carry its terminator and filling; the name stops at the
                        // first zero byte.
                        name.resize(std::strlen(name.c_str()));
                        if (!name.empty()) names[stream] = name;
                    }
                    sub += 8 + subSize + (subSize & 1);
                }
                // Lists without a name count too, which keeps the numbers in step with the file's
                // stream order.
                ++stream;
            }
            pos = next;
        }
        return names;
    }
    return names;
}

int streamNumberOfTrack(const std::u16string& trackID)
{
    if (trackID.size() < 4) return -1;
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // Tens come first here, but in the reversed form the last character is the tens: "12sb" and
    // "bs21" both give 12.
    if (digit(trackID[0]) && digit(trackID[1])) return (trackID[0] - u'0') * 10 + (trackID[1] - u'0');
    if (digit(trackID[2]) && digit(trackID[3])) return (trackID[3] - u'0') * 10 + (trackID[2] - u'0');
    return -1;
}

MenuVideo readMenuVideo(const std::string& path, std::int64_t offset, std::int64_t size, int videoStream,
                        std::size_t maxFrames)
{
    const std::string where = path + " (the menu video at offset " + std::to_string(offset) + ")";
    // The stored video has its RIFF id and its chunk ids turned around; a
    // copy puts them back.
    TemporaryFiles temporaries;
    std::error_code ec;
    const std::string copy =
        temporaries.create((std::filesystem::temp_directory_path(ec) / "").string(), "kmfpreview-");
    if (copy.empty())
        throw PreviewError("Cannot read " + where + ": no temporary file can be made: " + std::strerror(errno));
    ProjectStreamSource source;
    source.kind = ProjectStreamSource::Kind::MenuSegment;
    source.path = path;
    source.offset = static_cast<std::uint64_t>(offset);
    source.size = static_cast<std::uint64_t>(size);
    // A stored video can't begin at 0, where the file's own header stands. The checks run before
    // the copy, so negative values turned unsigned above are never used.
    if (offset <= 0 || size <= 0 || !copySegmentToFile(source, copy))
        throw PreviewError("Cannot read " + where +
                           ": it does not lie inside the file, or no copy of it can be "
                           "written to the temporary folder");
    std::unique_ptr<AviParseState> avi = AviParseState::openAvi(copy, true);
    if (!avi) throw PreviewError("Cannot read " + where + ": it is no readable AVI file");
    MenuVideo video;
    if (avi->streamKind(videoStream) != kStreamVideo || avi->videoInfo(videoStream, video.video) != 0)
        throw PreviewError("Cannot read " + where + ": it has no picture stream number " + std::to_string(videoStream));
    std::vector<std::uint8_t> buffer(1 << 22);
    for (;;) {
        int type = 0;
        int stream = -1;
        std::uint32_t bytes = 0;
        const Result r = avi->readNextChunk(buffer.data(), buffer.size(), type, stream, bytes);
        if (r == KOVAMUX_ENDFILE) break;
        if (r != KOVAMUX_SUCCESS) {
            // One bad chunk doesn't end the reading; the loop goes on until the parser itself has
            // stopped.
            if (avi->readingStopped()) break;
            continue;
        }
        if ((type == kChunkVideo || type == kChunkVideoRaw) && stream == videoStream) {
            // Chunks beyond maxFrames are discarded while reading continues, since overlay packets
            // may still follow. Empty chunks are kept and count towards the limit.
            if (video.frames.size() < maxFrames) video.frames.emplace_back(buffer.begin(), buffer.begin() + bytes);
        } else if (type == kChunkSubtitle && stream >= 0) {
            video.overlays[stream].emplace_back(buffer.begin(), buffer.begin() + bytes);
        }
    }
    return video;
}

} // namespace kova
