// The kmfmodel tool on model files, interactive media files and bad input.
#include "avi/ByteOrder.h"
#include "model/MenuChunkUtility.h"
#include "model/ModelFiles.h"
#include "model/ModelXmlWriter.h"
#include "tests/model/ChunkBytes.h"
#include "tests/model/SampleModel.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace kova {
namespace {

using test::ChunkBytes;
using Bytes = std::vector<std::uint8_t>;

// What a run of the tool leaves behind: its exit code, and standard output and standard error
// merged into one text.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Starts the tool as a child process with both output streams tied to a pipe, reads the pipe until
// it closes, then collects the exit status. A child that can't start the program exits with 127.
ToolRun runTool(const std::vector<std::string>& args)
{
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        std::string bin = KMFMODEL_BIN;
        // execv() takes pointers to non-const characters, so the arguments are copied. The copies
        // have to live until the call, as argv merely points into them.
        std::vector<std::string> copy = args;
        std::vector<char*> argv{bin.data()};
        for (auto& a : copy) argv.push_back(a.data());
        // execv() finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its write end by now. Had it stayed open, the read loop would never
    // see the end of the output.
    ToolRun r;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Waiting comes after reading: a child that prints more than the pipe can hold would block,
    // and waiting for it first would hang both.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool killed by a signal gives 128 plus the signal number, for example 139 for signal 11,
    // so a crash differs from the codes 1 and 2 expected below.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// A LIST "KMNU" holding a MENU chunk (padded to even length) and a menu video.
Bytes menuList(const Bytes& menu)
{
    Bytes payload(menu);
    // RIFF chunks start at even offsets. The zero byte belongs to the list's size but not to the
    // size stored in the MENU chunk.
    if (payload.size() % 2 != 0) payload.push_back(0);
    const Bytes video = ChunkBytes().code("MRIF").le32(6).raw("AVI xx").bytes();
    payload.insert(payload.end(), video.begin(), video.end());
    return ChunkBytes().raw("KMNU").append(payload).chunk("LIST").bytes();
}

TEST(KmfModelTool, PrintsAModelFileAsItIsWritten)
{
    test::ScratchDir dir;
    auto model = test::sampleModel();
    const std::string path = dir.file("sample.v1.xml");
    writeModelFile(*model, path);
    const ToolRun r = runTool({path});
    EXPECT_EQ(r.exitCode, 0);
    const Bytes file = test::readWholeFile(path);
    // Compared byte for byte, so the tool may add nothing of its own around the model.
    EXPECT_EQ(r.output, std::string(file.begin(), file.end()));
}

TEST(KmfModelTool, PrintsEveryMenuChunkOfAnInteractiveMediaFile)
{
    test::ScratchDir dir;
    auto model = test::sampleModel();
    const Bytes tailMenu = MenuChunkUtility::serializeMenu(*model, 0);
    KovaMediaManager header;
    header.setObjectID(0);
    // Sets this model apart from the sample one, so that swapped menus would show in the output.
    header.setDefaultMenuLanguage(u"de");
    const Bytes headerMenu = MenuChunkUtility::serializeMenu(header, 0);

    // RIFF "AVI " with a header list, a movi list and the header menu list;
    // RIFF "MENU" with the model's menu list; a further title.
    const Bytes movi =
        ChunkBytes().raw("movi").append(ChunkBytes().code("00dc").le32(4).raw("MENU").bytes()).chunk("LIST").bytes();
    // Collects the payload of the first RIFF without its header, which is why 8 is added to the
    // offset below. The movi list in it holds a frame whose data spells "MENU" and must not be
    // taken for a chunk.
    ChunkBytes title0;
    title0.raw("AVI ").append(ChunkBytes().raw("hdrl").chunk("LIST").bytes()).append(movi);
    // RIFF header 8, then the payload so far, then 12 for the LIST header and "KMNU". The payload
    // is 4 + 12 + 24 = 40 bytes here, so the chunk starts at 60.
    const std::size_t headerAt = 8 + title0.size() + 12;
    title0.append(menuList(headerMenu));
    ChunkBytes file;
    file.append(title0.chunk("RIFF").bytes());
    // Has to be taken before the next append, while size() is still the start of the second RIFF.
    // The first 12 covers its header and type "MENU", the second the LIST header and "KMNU".
    const std::size_t tailAt = file.size() + 12 + 12;
    file.append(ChunkBytes().raw("MENU").append(menuList(tailMenu)).chunk("RIFF").bytes());
    // A RIFF without a menu at the end, which must add nothing to the output.
    file.append(ChunkBytes().raw("AVI ").append(movi).chunk("RIFF").bytes());
    const std::string path = dir.file("movie.kmf");
    test::writeWholeFile(path, file.bytes());

    const ToolRun r = runTool({path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Built from the parsed chunk bytes, not from the models, so the tool is held to what the
    // chunk stores. An offset line goes ahead of each menu.
    const std::string expected = "<!-- MENU chunk at offset " + std::to_string(headerAt) + " -->\n" +
                                 toUtf8(modelXmlText(*MenuChunkUtility::parseMenu(headerMenu))) +
                                 "<!-- MENU chunk at offset " + std::to_string(tailAt) + " -->\n" +
                                 toUtf8(modelXmlText(*MenuChunkUtility::parseMenu(tailMenu)));
    EXPECT_EQ(r.output, expected);

    // A bare MENU chunk prints the same model.
    test::writeWholeFile(dir.file("menu.bin"), tailMenu);
    // With no RIFF around it, the chunk prints without an offset line.
    const ToolRun bare = runTool({dir.file("menu.bin")});
    EXPECT_EQ(bare.exitCode, 0);
    EXPECT_EQ(bare.output, toUtf8(modelXmlText(*MenuChunkUtility::parseMenu(tailMenu))));
}

TEST(KmfModelTool, BadInputGivesAClearErrorAndAFailingExit)
{
    test::ScratchDir dir;
    // Stores the bytes under the name and returns the full path, so that a case can create its
    // file right in the argument list.
    auto write = [&](const std::string& name, const Bytes& bytes) {
        test::writeWholeFile(dir.file(name), bytes);
        return dir.file(name);
    };
    // A MENU chunk whose size points far past the file.
    const Bytes cutList = ChunkBytes()
                              .raw("KMNU")
                              .append(ChunkBytes().code("MENU").le32(0x7FFFFFF0).raw("VER").bytes())
                              .chunk("LIST")
                              .bytes();
    // The RIFF and LIST sizes are right; just the MENU chunk inside claims far more than there is.
    const std::string damaged = write("damaged.kmf", ChunkBytes().raw("MENU").append(cutList).chunk("RIFF").bytes());
    // Exit code 2 goes with a missing argument, 1 with input that can't be used. Only the start of
    // the output is compared, since some messages go on with a path or more text.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string outputStart;
    } cases[] = {
        {{}, 2, "Usage: kmfmodel "},
        {{dir.file("missing.xml")}, 1, "Failed to open file: "},
        {{damaged}, 1, "kmfmodel: MenuChunkUtility::parseChunk chunk size past the end of its data : MENU\n"},
        {{test::mediaFixture("av_xvid_mp3.avi")}, 1, "kmfmodel: no MENU chunk in a KMNU list in: "},
        {{write("text.txt", Bytes{'h', 'i'})}, 1, "kmfmodel: not a model file"},
        {{write("bad.xml", ChunkBytes().raw("<KovaMediaManager objectID=\"0\"/>").bytes())},
         1,
         "kmfmodel: defaultmenulanguage not set in KovaMediaManager objectID: 0\n"},
        // The parser's text after the position, in the form editors jump to.
        {{write("broken.xml", ChunkBytes().raw("<a>\n</b>").bytes())},
         1,
         "kmfmodel: " + dir.file("broken.xml") + ":2:3: </b> does not match: <a>\n"},
        {{write("newer.bin", test::menuFields(3).chunk("MENU").bytes())},
         1,
         "kmfmodel: The menu version: 3 exceeds the currently supported version: 1\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        // If the output is shorter than expected, substr() returns what there is, so the
        // comparison fails normally instead of throwing.
        EXPECT_EQ(r.output.substr(0, c.outputStart.size()), c.outputStart);
    }
}

} // namespace
} // namespace kova
