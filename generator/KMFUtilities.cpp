/*
 * Adds the menu part to the end of a finished media file and later corrects the offsets stored in
 * it. appendTailChunk writes the menu chunks to a separate file and copies them behind a RIFF
 * header of form MENU. findNextMenuList walks the chunk headers to the contents of a KMNU list,
 * and updateMenuChunks takes positions of MENU chunks, such as the first one in that list, and
 * rewrites them without changing their length. The offsets can only be filled in once the chunks
 * are in the output file.
 */
#include "generator/KMFUtilities.h"

#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "avi/RiffFile.h"
#include "core/Console.h"
#include "core/KovaException.h"
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"
#include "model/ModelNodes.h"
#include "xml/TextConvert.h"

#include <cstring>
#include <limits>

namespace kova {

namespace {

constexpr std::size_t kCopyBlock = 10000;

// Compares exactly four bytes, so the caller must have read at least that many.
bool isTag(const std::uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

std::vector<ModelNode*> descendants(const ModelNode& node, std::u16string_view typeName)
{
    std::vector<ModelNode*> out;
    node.collectDescendantsByType(typeName, out);
    return out;
}

} // namespace

// Returns the number of bytes added to the output: the tail plus the 12-byte header. A tail of
// 1000 bytes gets a size field of 1004, which counts the form type, and the result is 1012.
std::int64_t appendTailChunk(const std::vector<ModelNode*>& roots, const std::string& outputPath,
                             const std::string& tailPath, const KovaMediaGenerator::PathResolver& resolver)
{
    // Written to its own file first, because the header in front of it needs its size.
    KovaMediaGenerator::writeMenuChunk(roots, tailPath, resolver);
    const std::string openFailure = "Unable to open file : " + tailPath + " in KMFUtilities::appendTailChunk";
    const std::string writeFailure = "Unable to write to file : " + outputPath + " in KMFUtilities::appendTailChunk";
    const std::int64_t tailSize = fileSize64(tailPath);
    if (tailSize < 0) throw KovaException(openFailure);
    // The size field has 32 bits and also covers the 4-byte form type. The negative case is ruled
    // out above, so the cast cannot wrap.
    if (static_cast<std::uint64_t>(tailSize) + 4 > std::numeric_limits<std::uint32_t>::max())
        throw KovaException("The menu part is too large for a RIFF chunk in KMFUtilities::appendTailChunk");

    if (!fileExists(outputPath))
        throw KovaException("Unable to open file : " + outputPath + " in KMFUtilities::appendTailChunk");
    auto output = RiffFile::open(outputPath, OpenMode::Update);
    if (!output) throw KovaException("Unable to open file : " + outputPath + " in KMFUtilities::appendTailChunk");
    auto tail = RiffFile::open(tailPath, OpenMode::Read);
    if (!tail) throw KovaException(openFailure);

    std::uint8_t header[12];
    std::memcpy(header, "RIFF", 4);
    putLE32(header + 4, static_cast<std::uint32_t>(tailSize + 4));
    std::memcpy(header + 8, "MENU", 4);
    if (output->seek(0, 2) != 0 || output->write(header, sizeof header) != static_cast<std::int64_t>(sizeof header))
        throw KovaException(writeFailure);

    std::vector<std::uint8_t> block(kCopyBlock);
    std::int64_t copied = 0;
    for (;;) {
        const std::int64_t got = tail->read(block.data(), block.size());
        if (got < 0) throw KovaException(openFailure);
        if (got == 0) break;
        const std::int64_t written = output->write(block.data(), static_cast<std::size_t>(got));
        if (written != got) {
            console().printf("Unable to write to file, bytesWritten: %lld do not match %lld\n",
                             static_cast<long long>(written), static_cast<long long>(got));
            // The menu part is cut short: the file must not pass for a
            // finished one.
            throw KovaException(writeFailure);
        }
        copied += got;
    }
    // The header already promises tailSize bytes, so a tail that reads shorter or longer would
    // leave a wrong size in the output.
    if (copied != tailSize) throw KovaException(openFailure);
    return tailSize + 12;
}

// start must lie on a chunk header; a negative one means the beginning of the file. The result is
// the position just behind the list's 12-byte header, where its first chunk begins, or -1 when no
// list is found or a read fails. It can serve as the next start, since MENU chunks met there are
// stepped over.
std::int64_t findNextMenuList(const std::string& path, std::int64_t start)
{
    if (!fileExists(path)) return -1;
    auto file = RiffFile::open(path, OpenMode::Read);
    if (!file) return -1;
    const std::int64_t size = file->size();
    std::int64_t pos = start < 0 ? 0 : start;
    std::uint8_t head[12];
    while (pos + 8 <= size) {
        if (file->readAt(pos, head, 8) != 8) return -1;
        const std::int64_t chunkSize = getLE32(head + 4);
        if (isTag(head, "RIFF")) {
            pos += 12; // into the part, past its form type
        } else if (isTag(head, "MENU")) {
            // RIFF pads odd chunks to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
            pos += 8 + chunkSize + (chunkSize & 1);
        } else if (isTag(head, "LIST")) {
            if (file->readAt(pos + 8, head + 8, 4) != 4) return -1;
            if (isTag(head + 8, "KMNU")) return pos + 12;
            // Only three characters are compared, so the fourth may be anything. Such a list is
            // entered, not skipped, to search the chunks inside it.
            if (std::memcmp(head + 8, "AVI", 3) == 0)
                pos += 12;
            else
                pos += 12 + (chunkSize >= 4 ? chunkSize - 4 : 0);
        } else {
            pos += 8 + chunkSize;
        }
    }
    return -1;
}

// For each position the chunk is read, parsed, changed and written back. The k-th title's sources
// get titleOffsets[k], and titles beyond that list keep their values. Menu track offsets are
// shifted from their stored value, so a position must be handled only once.
void updateMenuChunks(const std::string& outputPath, const std::vector<std::int64_t>& titleOffsets,
                      const std::vector<std::int64_t>& menuListPositions)
{
    if (menuListPositions.empty()) return;
    const std::string openFailure = "Unable to open file : " + outputPath + " in KMFUtilities::updateMenuChunks";
    if (!fileExists(outputPath)) throw KovaException(openFailure);
    auto file = RiffFile::open(outputPath, OpenMode::Update);
    if (!file) throw KovaException(openFailure);
    const std::int64_t fileSize = file->size();

    for (const std::int64_t at : menuListPositions) {
        const std::string badChunk = "Unable to update the menu chunk at " + std::to_string(at) + " : " + outputPath +
                                     " in KMFUtilities::updateMenuChunks";
        std::uint8_t head[8];
        if (at < 0 || file->readAt(at, head, 8) != 8 || !isTag(head, "MENU")) throw KovaException(badChunk);
        const std::int64_t length = 8 + static_cast<std::int64_t>(getLE32(head + 4));
        // Checked before the buffer is allocated, so a damaged size field cannot ask for more
        // memory than the file is long.
        if (length > fileSize - at) throw KovaException(badChunk);
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(length));
        if (file->readAt(at, stored.data(), stored.size()) != length) throw KovaException(badChunk);

        std::unique_ptr<ModelNode> root;
        try {
            root = MenuChunkUtility::parseMenu(stored);
        } catch (const MenuException& e) {
            // Callers get the same exception type for a parse failure as for the other failures
            // here.
            throw KovaException(toUtf8(e.getMessage()));
        }
        // The unchanged tree is serialized as a baseline; bytes that merely fail to survive the
        // round trip are equal in both forms and so do not count as changes.
        const std::vector<std::uint8_t> before = MenuChunkUtility::serializeMenu(*root, 0);

        const std::vector<ModelNode*> titles = descendants(*root, type::Title);
        for (std::size_t k = 0; k < titles.size() && k < titleOffsets.size(); ++k)
            for (ModelNode* node : descendants(*titles[k], type::MediaSource))
                if (auto* source = nodeAs<MediaSource>(node, type::MediaSource))
                    source->setEmbeddedOffset(titleOffsets[k]);
        // Stored offsets count from the start of the list, whose 12-byte header precedes the
        // chunk. With the chunk at 5012 and a stored 300, the result is 5000 + 300 = 5300 from the
        // start of the file.
        for (ModelNode* tracks : descendants(*root, type::MenuTracks))
            for (ModelNode* node : descendants(*tracks, type::MediaSource))
                if (auto* source = nodeAs<MediaSource>(node, type::MediaSource))
                    source->setEmbeddedOffset(source->getEmbeddedOffset() + (at - 12));
        const std::vector<std::uint8_t> after = MenuChunkUtility::serializeMenu(*root, 0);

        // Written back in place, so it must keep its length. Only the fields
        // changed here are taken from the new form; every other byte stays as
        // stored (a value read and written again need not come back
        // identical, e.g. times kept in milliseconds), except the reserved
        // field, which is always written as zero.
        if (before.size() != after.size() || before.size() < stored.size() ||
            getLE32(before.data() + 4) != getLE32(stored.data() + 4))
            throw KovaException(badChunk);
        std::vector<std::uint8_t> merged(stored);
        for (std::size_t i = 0; i < merged.size(); ++i) {
            const bool reserved = i >= 8 && i < 16;
            // If a byte is stored as 7 but serialized as 6 both times, 7 stays; if it goes from 0
            // to 1, the 1 is taken.
            if (after[i] != before[i] || reserved) merged[i] = after[i];
        }
        if (file->seek(at, 0) != 0 ||
            file->write(merged.data(), merged.size()) != static_cast<std::int64_t>(merged.size()))
            throw KovaException("Unable to write to file : " + outputPath + " in KMFUtilities::updateMenuChunks");
    }
}

} // namespace kova
