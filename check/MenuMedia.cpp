/*
 * Prepares a menu video and appends it to an output file. One chunk walker serves both passes over
 * the video: the first rewrites stream chunk ids and index entries in place, the second counts
 * frames and overlay pictures without writing. The copy step runs the rewrite first, works out
 * from the model how many overlay pictures the menus need, compares that with the count, and then
 * streams the changed file to the end of the output. The order matters, because the copy reads
 * from disk what the rewrite left there.
 */
#include "check/MenuMedia.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "avi/ByteOrder.h"
#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "xml/TextConvert.h"

namespace kova {

namespace {

// Lets unique_ptr close the file on every way out, exceptions included. The result of fclose is
// dropped, so code that writes must flush and check for itself first.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Tests two characters only, so the caller picks the spelling: id + 2 tests "00dc", id tests
// "dc00". Letter case is ignored. "dd" counts only when withOverlayData is set.
bool isKind(const char* two, bool withOverlayData)
{
    const char a = lower(two[0]), b = lower(two[1]);
    return (a == 'd' && b == 'c') || (a == 'w' && b == 'b') || (a == 's' && b == 'b') ||
           (withOverlayData && a == 'd' && b == 'd');
}

bool same(const char* id, const char* tag) { return std::memcmp(id, tag, 4) == 0; }

// Seeks before every transfer. The walker and its visitor share one stream, so neither may rely on
// where the other left it, and C stdio also demands a reposition between reading and writing on an
// update stream. A short read counts as failure.
bool readAt(std::FILE* f, std::uint64_t pos, void* buffer, std::size_t n)
{
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fread(buffer, 1, n, f) == n;
}

bool writeAt(std::FILE* f, std::uint64_t pos, const void* buffer, std::size_t n)
{
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fwrite(buffer, 1, n, f) == n;
}

std::uint64_t fileSizeOf(std::FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(f);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

// Walks RIFF/MRIF parts and their movi lists; calls visit(id, size,
// position of the header) for every other chunk met, header lists and other
// lists are skipped whole. visit returns false to stop.
template <class Visit>
void walkChunks(std::FILE* f, Visit visit)
{
    // The size is taken once, so visitors may overwrite bytes but must not change the length of
    // the file.
    const std::uint64_t size = fileSizeOf(f);
    std::uint64_t pos = 0;
    while (pos + 8 <= size) {
        char head[12];
        if (!readAt(f, pos, head, 8))
            return;
        const std::uint32_t chunkSize = getLE32(reinterpret_cast<const std::uint8_t*>(head + 4));
        if (same(head, "RIFF") || same(head, "MRIF")) {
            // Steps over tag, size and form type only, which puts the walk inside the container.
            // Its size field is not used, so parts appended one after another are met in turn.
            pos += 12;
            continue;
        }
        if (same(head, "LIST")) {
            if (!readAt(f, pos + 8, head + 8, 4))
                return;
            if (same(head + 8, "movi")) {
                pos += 12;
                continue;
            }
        } else if (!visit(head, chunkSize, pos)) {
            return;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes. The
        // sum is 64-bit, so a size near 4 GB cannot wrap and send the walk backwards.
        pos += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1u);
    }
}

std::string toUtf8(const std::u16string& s)
{
    std::string out;
    utf16ToUtf8(s, out);
    return out;
}

} // namespace

ReverseCounts reverseChunkIds(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "r+b"));
    if (!file)
        throw KovaException("Unable to check the Menu Avi file:" + path +
                            " for reverse Four CC codes, the file is not writeable");
    std::FILE* f = file.get();
    const std::uint64_t fileSize = fileSizeOf(f);
    ReverseCounts counts;
    std::vector<std::uint8_t> block;
    walkChunks(f, [&](const char* id, std::uint32_t size, std::uint64_t pos) {
        if (same(id, "idx1") || same(id, "1idx")) {
            if (!writeAt(f, pos, "1idx", 4))
                return false;
            // The entries inside the file, a block at a time.
            const std::uint64_t data = pos + 8;
            // A size field that reaches past the end of the file is cut to what is there, and a
            // tail shorter than one 16-byte entry is left alone.
            const std::uint64_t inFile = data < fileSize ? std::min<std::uint64_t>(size, fileSize - data) : 0;
            const std::uint64_t entries = inFile / 16;
            constexpr std::uint64_t kBlock = 4096;
            // At most 4096 entries, or 64 KiB, are held at once, whatever the index claims. For
            // 10000 entries the loop handles 4096, 4096 and 1808.
            block.resize(static_cast<std::size_t>(std::min(entries, kBlock)) * 16);
            for (std::uint64_t done = 0; done < entries;) {
                const std::size_t n = static_cast<std::size_t>(std::min(entries - done, kBlock));
                const std::uint64_t at = data + done * 16;
                if (!readAt(f, at, block.data(), n * 16))
                    return false;
                for (std::size_t i = 0; i < n; ++i) {
                    char* e = reinterpret_cast<char*>(block.data() + i * 16);
                    // "00dc" has its kind at e + 2 and becomes "dc00". On a later pass e + 2 holds
                    // "00", so the entry no longer matches; this is what makes the pass
                    // repeatable.
                    if (isKind(e + 2, false)) {
                        char swapped[4] = {e[2], e[3], e[0], e[1]};
                        std::memcpy(e, swapped, 4);
                        ++counts.indexEntries;
                    }
                }
                if (!writeAt(f, at, block.data(), n * 16))
                    return false;
                done += n;
            }
            return true;
        }
        // Same swap as for index entries, but "dd" chunks are included here. Just the four id
        // bytes are written; size and payload stay put, so the walk can go on with the size it has
        // already read.
        if (isKind(id + 2, true)) {
            const char swapped[4] = {id[2], id[3], id[0], id[1]};
            if (!writeAt(f, pos, swapped, 4))
                return false;
            ++counts.converted;
        } else if (isKind(id, true) && lower(id[0]) == 's' && lower(id[1]) == 'b') {
            ++counts.subtitles;
        }
        return true;
    });
    // Writes may still sit in the stdio buffer, and the closing deleter ignores errors, so this is
    // the last point where a failed write can be noticed.
    if (std::fflush(f) != 0)
        throw KovaException("Unable to check the Menu Avi file:" + path +
                            " for reverse Four CC codes, the file is not writeable");
    return counts;
}

// Gives zero counts when the file cannot be opened. Both spellings are accepted, so the result is
// the same before and after reverseChunkIds.
MenuVideoCounts countMenuVideoChunks(const std::string& path)
{
    MenuVideoCounts counts;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return counts;
    walkChunks(file.get(), [&](const char* id, std::uint32_t, std::uint64_t) {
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
    // An empty resolver tests false; the location itself is then used as the path.
    const std::string path = resolve ? resolve(location) : toUtf8(location);

    // Changes the source file itself. It closes its handle on return, so the stream opened next
    // sees the new ids.
    reverseChunkIds(path);
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw KovaException("Unable to open file : " + path);

    // The overlay pictures the menus on this video use: each button names a
    // frame range of the video's subtitle track, one picture per frame.
    std::int64_t needed = 0;
    std::vector<ModelNode*> menus;
    root.collectDescendantsByType(type::KovaMediaMenu, menus);
    const ModelNode* searchRoot = &root;
    for (const ModelNode* node : menus) {
        const auto* menu = nodeAs<KovaMediaMenu>(node, type::KovaMediaMenu);
        const auto* background = nodeAs<MediaTrack>(searchRoot->findByObjectID(menu->getBackgroundVideoID()),
                                                    type::MediaTrack);
        // Only menus whose background track comes from this very source matter; menus on other
        // videos have their own overlays.
        if (background == nullptr || background->getMediaSourceID() != sourceNode.getObjectID())
            continue;
        for (const ModelNode* child : node->childrenByType(type::ButtonMenu)) {
            const auto* button = nodeAs<ButtonMenu>(child, type::ButtonMenu);
            const auto* overlay = nodeAs<MediaTrack>(searchRoot->findByObjectID(button->getOverlayID()), type::MediaTrack);
            if (overlay == nullptr)
                continue;
            // Frame numbers start at 0, so the picture count is the highest frame plus one: frames
            // 3 to 7 need 8 pictures. The 0 in the list turns negative frame numbers into a need
            // for one picture.
            const std::int64_t last = std::max<std::int64_t>({0, overlay->getStartFrame(), overlay->getEndFrame()});
            needed = std::max(needed, last + 1);
        }
    }
    if (needed > 0 && countMenuVideoChunks(path).overlays < needed)
        throw KovaException("The menu model references more subtitle overlays then is contained by the menu avi file");

    if (output.seek(0, 2) != 0)
        throw KovaException("Unable to write file : " + path);
    std::vector<char> block(10000);
    std::int64_t copied = 0;
    bool first = true;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n == 0)
            break;
        // Only the first block holds the file's opening tag. The change is made in the buffer, so
        // the source on disk keeps its own first four bytes.
        if (first && n >= 4)
            std::memcpy(block.data(), "MRIF", 4);
        first = false;
        if (output.write(block.data(), n) != static_cast<std::int64_t>(n))
            throw KovaException("Unable to write file : " + path);
        copied += static_cast<std::int64_t>(n);
    }
    // fread gives 0 both at the end of the file and on an error; without this test a broken read
    // would pass for a complete copy.
    if (std::ferror(file.get()))
        throw KovaException("Unable to open file : " + path);
    return copied;
}

} // namespace kova
