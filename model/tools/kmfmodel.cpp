// kmfmodel: prints the menu and media model held by a file as model XML.
// The file may be a model XML file, an interactive media file (every MENU
// chunk inside a "KMNU" list is printed, in file order) or a bare MENU chunk.
#include "avi/ByteOrder.h"
#include "avi/RiffFile.h"
#include "core/Console.h"
#include "core/ToolCommandLine.h"
#include "core/KovaException.h"
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"
#include "model/ModelFiles.h"
#include "model/ModelXmlWriter.h"
#include "xml/TextConvert.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace kova;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// RIFF and LIST chunks nested deeper than this are not entered.
constexpr std::size_t kMaxRiffDepth = 64;

struct FoundChunk {
    std::int64_t offset;                // of the chunk's id in the file
    std::vector<std::uint8_t> bytes;    // id, size and payload (as far as the file holds it)
};

bool readAt(RiffFile& file, std::int64_t offset, void* buffer, std::size_t count)
{
    return file.seek(offset, 0) == 0 && readBytes(file, buffer, count) == 0;
}

// Walks the RIFF structure and collects every "MENU" chunk that stands in a
// "KMNU" list. movi lists are not entered.
bool findMenuChunks(RiffFile& file, std::int64_t fileSize, std::vector<FoundChunk>& found, std::string& error)
{
    struct Frame {
        std::int64_t pos;
        std::int64_t end;
        bool menuList;
    };
    std::vector<Frame> stack{{0, fileSize, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.end - frame.pos < 8) {
            stack.pop_back();
            continue;
        }
        std::uint8_t header[12];
        if (!readAt(file, frame.pos, header, 8)) {
            error = "cannot read the chunk header at offset " + std::to_string(frame.pos);
            return false;
        }
        const std::int64_t start = frame.pos;
        const std::uint32_t size = getLE32(header + 4);
        const std::int64_t dataStart = start + 8;
        const std::int64_t chunkEnd = std::min<std::int64_t>(dataStart + size, frame.end);
        frame.pos = std::min<std::int64_t>(dataStart + size + (size & 1u), frame.end);
        const bool container = std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "LIST", 4) == 0;
        if (container) {
            if (chunkEnd - dataStart < 4 || !readAt(file, dataStart, header + 8, 4)) continue;
            if (std::memcmp(header + 8, "movi", 4) == 0 || std::memcmp(header + 8, "rec ", 4) == 0) continue;
            if (stack.size() >= kMaxRiffDepth) {
                error = "RIFF lists nested deeper than " + std::to_string(kMaxRiffDepth) + " levels";
                return false;
            }
            const bool menuList = std::memcmp(header, "LIST", 4) == 0 && std::memcmp(header + 8, "KMNU", 4) == 0;
            stack.push_back({dataStart + 4, chunkEnd, menuList});
        } else if (frame.menuList && std::memcmp(header, "MENU", 4) == 0) {
            FoundChunk chunk;
            chunk.offset = start;
            chunk.bytes.resize(static_cast<std::size_t>(chunkEnd - start));
            if (!readAt(file, start, chunk.bytes.data(), chunk.bytes.size())) {
                error = "cannot read the MENU chunk at offset " + std::to_string(start);
                return false;
            }
            found.push_back(std::move(chunk));
        }
    }
    return true;
}

void printModel(const ModelNode& root) { console().write(toUtf8(modelXmlText(root))); }

int printMenuChunk(const std::vector<std::uint8_t>& bytes)
{
    std::unique_ptr<ModelNode> root = MenuChunkUtility::parseMenu(bytes);
    printModel(*root);
    return kExitOk;
}

int run(const std::string& path)
{
    std::unique_ptr<RiffFile> file = RiffFile::open(path, OpenMode::Read);
    if (!file) {
        console().write("kmfmodel: cannot open: " + path + "\n");
        return kExitFailure;
    }
    const std::int64_t fileSize = file->size();
    if (fileSize < 0) {
        console().write("kmfmodel: cannot read: " + path + "\n");
        return kExitFailure;
    }
    std::uint8_t magic[4] = {0, 0, 0, 0};
    const bool hasMagic = fileSize >= 4 && readAt(*file, 0, magic, 4);

    if (hasMagic && std::memcmp(magic, "RIFF", 4) == 0) {
        std::vector<FoundChunk> chunks;
        std::string error;
        if (!findMenuChunks(*file, fileSize, chunks, error)) {
            console().write("kmfmodel: " + error + " in: " + path + "\n");
            return kExitFailure;
        }
        if (chunks.empty()) {
            console().write("kmfmodel: no MENU chunk in a KMNU list in: " + path + "\n");
            return kExitFailure;
        }
        // Every chunk is read before anything is printed: a damaged chunk
        // leaves no partial listing behind.
        std::vector<std::unique_ptr<ModelNode>> roots;
        for (const FoundChunk& chunk : chunks) roots.push_back(MenuChunkUtility::parseMenu(chunk.bytes));
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            console().write("<!-- MENU chunk at offset " + std::to_string(chunks[i].offset) + " -->\n");
            printModel(*roots[i]);
        }
        return kExitOk;
    }
    if (hasMagic && std::memcmp(magic, "MENU", 4) == 0) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fileSize));
        if (!readAt(*file, 0, bytes.data(), bytes.size())) {
            console().write("kmfmodel: cannot read: " + path + "\n");
            return kExitFailure;
        }
        return printMenuChunk(bytes);
    }
    file.reset();
    std::unique_ptr<ModelNode> root = loadModelFile(path, [](const std::string& message) {
        console().write("kmfmodel: " + message + "\n");
    });
    if (!root) {
        console().write("kmfmodel: not a model file, an interactive media file or a MENU chunk: " + path + "\n");
        return kExitFailure;
    }
    printModel(*root);
    return kExitOk;
}

} // namespace

constexpr const char* kUsage =
    "Usage: kmfmodel <model file | interactive media file | MENU chunk file>\n"
    "Prints the menu and media model the file holds as model XML.\n"
    "\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit code 0 when the model was printed, 1 when the file holds none, 2 for a\n"
    "command line that cannot be run.\n";

int main(int argc, char** argv)
{
    const kova::ToolDescription tool{"kmfmodel", kUsage, {}, kExitUsage};
    const auto answered = kova::answerStandardOptions(std::vector<std::string>(argv, argv + argc), tool,
                                                      [](std::string_view text) { kova::console().write(text); });
    if (answered) {
        kova::console().flush();
        return *answered;
    }
    if (argc != 2) {
        if (argc > 2) kova::console().write("ERROR: name one file only\n");
        kova::console().write(kUsage);
        kova::console().flush();
        return kExitUsage;
    }
    int result = kExitFailure;
    try {
        result = run(argv[1]);
    } catch (const kova::MenuException& e) {
        kova::console().write(std::string("kmfmodel: ") + e.what());
        if (e.getMessage().empty() || e.getMessage().back() != u'\n') kova::console().write("\n");
    } catch (const kova::KovaException& e) {
        kova::console().write(std::string("kmfmodel: ") + e.what() + "\n");
    } catch (const std::bad_alloc&) {
        kova::console().write("kmfmodel: out of memory\n");
    } catch (const std::exception& e) {
        kova::console().write(std::string("kmfmodel: ") + e.what() + "\n");
    }
    kova::console().flush();
    return result;
}
