/*
 * Prepares a menu video on disk and appends it to an output file. copyMenuMedia drives the work:
 * it resolves the source's path, has reverseChunkIds rewrite the ids in the source file itself,
 * works out from the model how many overlay pictures the menus need, compares that with the count
 * from countMenuVideoChunks, and only then writes. A failed overlay check therefore leaves the
 * output untouched but the source already turned.
 */
#include "check/MenuMedia.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "avi/ChunkIdTurner.h"
#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "xml/TextConvert.h"

namespace kova {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toUtf8(const std::u16string& s)
{
    std::string out;
    utf16ToUtf8(s, out);
    return out;
}

} // namespace

ReverseCounts reverseChunkIds(const std::string& path)
{
    ChunkIdTurnCounts turned;
    if (!turnChunkIds(path, ChunkIdOrder::TypeFirst, turned))
        throw KovaException("Unable to check the Menu Avi file:" + path +
                            " for reverse Four CC codes, the file is not writeable");
    ReverseCounts counts;
    counts.converted = turned.chunks;
    counts.subtitles = turned.subtitles;
    counts.indexEntries = turned.indexEntries;
    return counts;
}

// A file that cannot be opened gives zero counts rather than an exception, so a caller that needs
// overlays sees too few of them.
MenuVideoCounts countMenuVideoChunks(const std::string& path)
{
    MenuVideoCounts counts;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return counts;
    walkMediaChunks(file.get(), [&](const char* id, std::uint32_t, std::uint64_t) {
        // The type letters may stand last or first and in either case, so "00dc", "dc00" and
        // "00DC" all count as frames.
        auto is = [&](char a, char b) {
            return (lower(id[2]) == a && lower(id[3]) == b) || (lower(id[0]) == a && lower(id[1]) == b);
        };
        if (is('d', 'c'))
            ++counts.frames;
        else if (is('s', 'b'))
            ++counts.overlays;
        return true;
    });
    return counts;
}

std::int64_t copyMenuMedia(RiffFile& output, const ModelNode& sourceNode, const ModelNode& root,
                           const PathResolver& resolve)
{
    const auto* source = nodeAs<MediaSource>(&sourceNode, type::MediaSource);
    const std::u16string location = source ? source->getLocation() : std::u16string();
    const std::string path = resolve ? resolve(location) : toUtf8(location);

    // Runs before the file is opened for reading, so the copy below picks up the turned ids.
    reverseChunkIds(path);
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw KovaException("Unable to open file : " + path);

    // The overlay pictures the menus on this video use: each button names a
    // frame range of the video's subtitle track, one picture per frame.
    std::int64_t needed = 0;
    std::vector<ModelNode*> menus;
    root.collectDescendantsByType(type::KovaMediaMenu, menus);
    const ModelNode* searchRoot = &root;
    for (const ModelNode* node : menus) {
        const auto* menu = nodeAs<KovaMediaMenu>(node, type::KovaMediaMenu);
        const auto* background =
            nodeAs<MediaTrack>(searchRoot->findByObjectID(menu->getBackgroundVideoID()), type::MediaTrack);
        if (background == nullptr || background->getMediaSourceID() != sourceNode.getObjectID()) continue;
        for (const ModelNode* child : node->childrenByType(type::ButtonMenu)) {
            const auto* button = nodeAs<ButtonMenu>(child, type::ButtonMenu);
            const auto* overlay =
                nodeAs<MediaTrack>(searchRoot->findByObjectID(button->getOverlayID()), type::MediaTrack);
            if (overlay == nullptr) continue;
            // Frames count from 0, so a track from frame 3 to 9 gives last = 9 and needs 10
            // pictures. The 0 in the list keeps negative frames from lowering the result. The
            // largest need wins rather than the sum, as buttons can share one track.
            const std::int64_t last = std::max<std::int64_t>({0, overlay->getStartFrame(), overlay->getEndFrame()});
            needed = std::max(needed, last + 1);
        }
    }
    if (needed > 0 && countMenuVideoChunks(path).overlays < needed)
        throw KovaException("The menu model references more subtitle overlays then is contained by the menu avi file");

    if (output.seek(0, 2) != 0) throw KovaException("Unable to write file : " + path);
    std::vector<char> block(10000);
    std::int64_t copied = 0;
    bool first = true;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n == 0) break;
        // Four bytes replace four, so the file's length is unchanged and the size field after them
        // is copied as it is.
        if (first && n >= 4) std::memcpy(block.data(), "MRIF", 4);
        first = false;
        if (output.write(block.data(), n) != static_cast<std::int64_t>(n))
            throw KovaException("Unable to write file : " + path);
        copied += static_cast<std::int64_t>(n);
    }
    // fread gives 0 both at the end and on a read error; ferror tells them apart. By then part of
    // the file may already be in the output.
    if (std::ferror(file.get())) throw KovaException("Unable to open file : " + path);
    return copied;
}

} // namespace kova
