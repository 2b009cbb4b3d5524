// kmfmodel: prints the menu and media model held by a file as model XML.
// The file may be a model XML file, an interactive media file (every MENU
// chunk inside a "KMNU" list is printed, in file order) or a bare MENU chunk.
#include "avi/ByteOrder.h"
#include "avi/RiffFile.h"
#include "core/Console.h"
#include "core/ToolCommandLine.h"
#include "core/KovaException.h"
#include "model/MenuChunkLocator.h"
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

// These values are the process exit codes promised in kUsage, so the numbers and that text must
// change together.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// True only when both the seek and the read report 0; after a failed seek nothing is read, so the
// buffer keeps its former contents.
bool readAt(RiffFile& file, std::int64_t offset, void* buffer, std::size_t count)
{
    return file.seek(offset, 0) == 0 && readBytes(file, buffer, count) == 0;
}

void printModel(const ModelNode& root) { console().write(toUtf8(modelXmlText(root))); }

// Has no failure code of its own: a chunk that cannot be parsed leaves by exception, which main
// turns into a message and kExitFailure.
int printMenuChunk(const std::vector<std::uint8_t>& bytes)
{
    std::unique_ptr<ModelNode> root = MenuChunkUtility::parseMenu(bytes);
    printModel(*root);
    return kExitOk;
}

// Chooses the form by the first four bytes: "RIFF", then "MENU", and whatever is left goes to the
// model file loader. Failures found here print a message and return kExitFailure; those thrown by
// the parsers pass through to main.
int run(const std::string& path)
{
    std::unique_ptr<RiffFile> file = RiffFile::open(path, OpenMode::Read);
    if (!file) {
        console().write("kmfmodel: cannot open: " + path + "\n");
        return kExitFailure;
    }
    const std::int64_t fileSize = file->size();
    // A negative size must be stopped here, because the size is later converted to an unsigned
    // buffer length.
    if (fileSize < 0) {
        console().write("kmfmodel: cannot read: " + path + "\n");
        return kExitFailure;
    }
    std::uint8_t magic[4] = {0, 0, 0, 0};
    // A file under four bytes has no magic and falls through to the model file loader instead of
    // being refused here.
    const bool hasMagic = fileSize >= 4 && readAt(*file, 0, magic, 4);

    if (hasMagic && std::memcmp(magic, "RIFF", 4) == 0) {
        std::vector<FoundMenuChunk> chunks;
        std::string error;
        // A false result means the search itself failed and error says why; a successful search
        // may still find no chunk, which is reported separately below.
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
        for (const FoundMenuChunk& chunk : chunks) roots.push_back(MenuChunkUtility::parseMenu(chunk.bytes));
        // roots was filled in the order of chunks, so the same index pairs a model with its
        // offset.
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // Written as an XML comment, so the offset can stand between the printed models
            // without becoming an element.
            console().write("<!-- MENU chunk at offset " + std::to_string(chunks[i].offset) + " -->\n");
            printModel(*roots[i]);
        }
        return kExitOk;
    }
    if (hasMagic && std::memcmp(magic, "MENU", 4) == 0) {
        // The buffer takes the whole file from offset 0, so the parser also receives the "MENU"
        // bytes tested above.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fileSize));
        if (!readAt(*file, 0, bytes.data(), bytes.size())) {
            console().write("kmfmodel: cannot read: " + path + "\n");
            return kExitFailure;
        }
        return printMenuChunk(bytes);
    }
    // The loader takes the path rather than this object, so the file is given up before it is
    // opened again by name.
    file.reset();
    std::unique_ptr<ModelNode> root =
        loadModelFile(path, [](const std::string& message) { console().write("kmfmodel: " + message + "\n"); });
    if (!root) {
        console().write("kmfmodel: not a model file, an interactive media file or a MENU chunk: " + path + "\n");
        return kExitFailure;
    }
    printModel(*root);
    return kExitOk;
}

} // namespace

constexpr const char* kUsage = "Usage: kmfmodel <model file | interactive media file | MENU chunk file>\n"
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
    // The vector includes argv[0], the program name. A result that holds a value is the exit code
    // of a command line already dealt with, so no file is opened then.
    const auto answered = kova::answerStandardOptions(std::vector<std::string>(argv, argv + argc), tool,
                                                      [](std::string_view text) { kova::console().write(text); });
    if (answered) {
        kova::console().flush();
        return *answered;
    }
    // argc counts the program name, so 2 means one file. With 1 only the usage text appears; with
    // 3 or more the error line comes first.
    if (argc != 2) {
        if (argc > 2) kova::console().write("ERROR: name one file only\n");
        kova::console().write(kUsage);
        kova::console().flush();
        return kExitUsage;
    }
    // Starts as a failure, so the handlers below only have to print: result changes only when run
    // returns normally.
    int result = kExitFailure;
    try {
        result = run(argv[1]);
    } catch (const kova::MenuException& e) {
        kova::console().write(std::string("kmfmodel: ") + e.what());
        // The message may already end in a line break; one is added only when it is missing, so
        // the output has no blank line.
        if (e.getMessage().empty() || e.getMessage().back() != u'\n') kova::console().write("\n");
    } catch (const kova::KovaException& e) {
        kova::console().write(std::string("kmfmodel: ") + e.what() + "\n");
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stay ahead of the general
        // one to be reached.
        kova::console().write("kmfmodel: out of memory\n");
    } catch (const std::exception& e) {
        kova::console().write(std::string("kmfmodel: ") + e.what() + "\n");
    }
    kova::console().flush();
    return result;
}
