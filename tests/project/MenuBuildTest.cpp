// Menu construction end to end: the kovamux program builds interactive media
// files from authoring projects, and what it writes passes its own checks.
#include <gtest/gtest.h>

#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "model/MenuChunkUtility.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "tests/mux/MuxTestSupport.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "subtitles/SubtitlePacket.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kova {
namespace {

using test::ScratchDir;

std::string examplesDir() { return test::fixture("../../examples"); }

std::string projectText(const std::string& body)
{
    return "<KovaMediaFile Version=\"1\">\n" + body + "</KovaMediaFile>\n";
}

std::string titleText(const std::string& name, const std::string& video)
{
    return "<Title Name=\"" + name + "\"><Description><Translation Language=\"en\" Value=\"" + name +
           "\"/></Description><TitleMedia><VideoMedia FileName=\"" + video + "\"/></TitleMedia></Title>\n";
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names of the entries of a directory.
std::vector<std::string> entriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string fourccAt(const std::string& path, std::int64_t offset)
{
    char id[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    in.read(id, 4);
    return in ? std::string(id, 4) : std::string();
}

bool underMenuTracks(const ModelNode& node)
{
    for (const ModelNode* p = node.getParent(); p != nullptr; p = p->getParent())
        if (p->getTypeName() == type::MenuTracks) return true;
    return false;
}

// Every file test of the system runs without an error (warnings allowed).
void expectFileTestsPass(const MediaFileParser& file)
{
    FileTestList tests;
    addStandardFileTests(tests);
    tests.run(file, {}, nullptr);
    for (const ParseMessage& m : tests.results())
        EXPECT_NE(m.status, kStatusError) << m.source << ": " << m.text;
}

TEST(MenuBuild, ExampleProjectBuildsAndPassesItsOwnChecks)
{
    ScratchDir dir;
    const std::string temp = dir.file("work");
    const std::string out = dir.file("sample.kova");
    const test::ProcessResult run =
        test::runKovaMux({"-x", examplesDir() + "/project.xml", "-t", temp, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Every file test passes: the titles, the appended title with its
    // reversed ids and every menu video.
    auto file = MediaFileParser::create(out);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->parse(), 0);
    expectFileTestsPass(*file);

    // One MENU chunk; its media offsets point at the first byte of each menu
    // video ("MRIF") and of each title's RIFF.
    std::vector<const ChunkNode*> menus;
    file->collectByKind(ChunkKind::MenuChunk, menus);
    ASSERT_EQ(menus.size(), 1u);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(menus[0]->size() + 8));
    ASSERT_EQ(menus[0]->read(menus[0]->dataOffset() - 8, chunk.size(), chunk.data()), chunk.size());
    std::unique_ptr<ModelNode> root = MenuChunkUtility::parseMenu(chunk);
    ASSERT_TRUE(root);
    std::vector<ModelNode*> sources;
    root->collectDescendantsByType(type::MediaSource, sources);
    ASSERT_EQ(sources.size(), 6u);   // four menu videos, two titles
    std::vector<std::int64_t> titleOffsets;
    for (const ModelNode* node : sources) {
        const auto* source = nodeAs<MediaSource>(node, type::MediaSource);
        ASSERT_TRUE(source);
        if (underMenuTracks(*node)) {
            EXPECT_EQ(fourccAt(out, source->getEmbeddedOffset()), "MRIF");
            EXPECT_GT(source->getEmbeddedSize(), 0);
        } else {
            EXPECT_EQ(fourccAt(out, source->getEmbeddedOffset()), "RIFF");
            titleOffsets.push_back(source->getEmbeddedOffset());
        }
    }
    ASSERT_EQ(titleOffsets.size(), 2u);
    EXPECT_EQ(titleOffsets[0], 0);
    EXPECT_GT(titleOffsets[1], 0);

    // Translations arrive whole: UTF-8 decoded and "&amp;" read as '&'.
    std::vector<ModelNode*> translations;
    root->collectDescendantsByType(type::Translation, translations);
    bool found = false;
    for (const ModelNode* node : translations)
        if (const auto* t = nodeAs<Translation>(node, type::Translation))
            found = found || t->getValue() == u"Le Film & ses \u00c9pisodes";
    EXPECT_TRUE(found);

    // The model file sits beside the output; the work folder keeps only the
    // generator's model files.
    EXPECT_TRUE(std::filesystem::exists(dir.file("sample.v1.xml")));
    for (const std::string& name : entriesOf(temp))
        EXPECT_EQ(name.substr(name.size() - 4), ".xml") << name;
}

TEST(MenuBuild, HeaderMenuOverABackgroundVideo)
{
    ScratchDir dir;
    const std::string out = dir.file("sample.kova");
    const std::string background = examplesDir() + "/media/header_background.avi";
    test::ProcessResult run = test::runKovaMux(
        {"-x", examplesDir() + "/project.xml", "-t", dir.file("work"), "-o", out, "--header-menu", background});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The header menu travels inside title 0, the project's menus in the
    // MENU part: two MENU chunks, the first one within the first RIFF.
    auto file = MediaFileParser::create(out);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->parse(), 0);
    std::vector<const ChunkNode*> menus;
    file->collectByKind(ChunkKind::MenuChunk, menus);
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_TRUE(menus[0]->ancestorOfKind(ChunkKind::TitleSegment));
    EXPECT_FALSE(menus[1]->ancestorOfKind(ChunkKind::TitleSegment));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(menus[0]->size() + 8));
    ASSERT_EQ(menus[0]->read(menus[0]->dataOffset() - 8, chunk.size(), chunk.data()), chunk.size());
    std::unique_ptr<ModelNode> header = MenuChunkUtility::parseMenu(chunk);
    ASSERT_TRUE(header);
    std::vector<ModelNode*> groups;
    header->collectDescendantsByType(type::LanguageMenus, groups);
    EXPECT_EQ(groups.size(), 2u);   // "en" and "fr", the languages of the first title's name
    expectFileTestsPass(*file);

    // A background that cannot be opened stops the run.
    const std::string missing = dir.file("missing.avi");
    const std::string second = dir.file("second.kova");
    run = test::runKovaMux({"-x", examplesDir() + "/project.xml", "-t", dir.file("work"), "-o", second, "-b", missing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Unable to open file : " + missing), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Skipping header chunk, see log\n"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST(MenuBuild, FailuresExitWithOneAndLeaveNoOutput)
{
    ScratchDir dir;
    const std::string video = test::mediaFixture("v_xvid.avi");
    struct Case {
        const char* label;
        std::string project;
        std::string message;
    };
    const Case cases[] = {
        {"two titles without menus", projectText(titleText("One", video) + titleText("Two", video)),
         "Files with multiple titles must have at least one menu\n"},
        {"a title without description",
         projectText("<Title Name=\"T\"><TitleMedia><VideoMedia FileName=\"" + video + "\"/></TitleMedia></Title>"),
         "Error processing Title element - Error: Required child element not found - Description\n"},
        {"a missing media file", projectText(titleText("T", "missing.avi")),
         "Error processing VideoMedia element - Error: Error loading file for media - missing.avi\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string project = dir.file("p.xml");
        const std::string out = dir.file("out.kova");
        writeText(project, c.project);
        const test::ProcessResult run = test::runKovaMux({"-x", project, "-t", dir.file("work"), "-o", out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A copy of the example project with one thing broken at a time: every
// failure prints, before the summary line, a line that names the element at
// fault and its file, and for the multiplexer's failures its code name and
// message. The run exits with 1 and writes no output.
TEST(MenuBuild, BrokenExampleProjectsSayWhatFailed)
{
    ScratchDir dir;
    std::filesystem::copy(examplesDir() + "/media", dir.file("media"), std::filesystem::copy_options::recursive);
    std::string example;
    {
        std::ifstream in(examplesDir() + "/project.xml", std::ios::binary);
        example.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string overlay;
    {
        std::ifstream in(examplesDir() + "/media/overlay_main.txt", std::ios::binary);
        overlay.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // Small pictures where the menu needs full frames; a picture that is missing.
    std::string small = overlay;
    while (small.find("(0 0 639 479)") != std::string::npos) small = replaced(small, "(0 0 639 479)", "(0 0 257 21)");
    writeText(dir.file("media/overlay_small.txt"), small);
    writeText(dir.file("media/overlay_missing.txt"), replaced(overlay, "highlight_2.bmp", "missing.bmp"));
    writeText(dir.file("media/broken.srt"), "not a subtitle\n");
    writeText(dir.file("media/broken.mp3"), std::string(4000, 'x'));
    // A media file with a stream of a kind a title cannot hold.
    {
        std::vector<std::uint8_t> avi = test::readWholeFile(examplesDir() + "/media/video_only.avi");
        const std::string strh = "strh";
        auto at = std::search(avi.begin(), avi.end(), strh.begin(), strh.end());
        ASSERT_TRUE(at != avi.end() && avi.end() - at > 12 && std::memcmp(&*(at + 8), "vids", 4) == 0);
        std::memcpy(&*(at + 8), "txts", 4);
        test::writeWholeFile(dir.file("media/text_stream.avi"), avi);
    }
    const std::string extraAudio =
        "<AudioMedia FileName=\"media/tone.mp3\" Locale=\"en\" CountryCode=\"US\" MediaDesc=\"1\">\n"
        "        <Description>\n"
        "          <Translation Language=\"en\" Value=\"Tone\"/>\n"
        "          <Translation Language=\"fr\" Value=\"Tonalité\"/>\n"
        "        </Description>\n"
        "      </AudioMedia>";
    std::string nineAudio;
    for (int i = 0; i < 9; ++i) nineAudio += extraAudio + "\n";
    const std::string generic = "There was an error processing the xml configuration file: ";

    struct Case {
        const char* label;
        std::string from, to;   // the one change made to the example
        std::string why;        // the line that says why, before the summary
        std::string summary;    // the summary line
    };
    const Case cases[] = {
        {"overlay of small pictures", "media/overlay_main.txt", "media/overlay_small.txt",
         "OverlayMedia media/overlay_small.txt in Menu Main: KOVAMUX_SUBTITLE_SIZE_MISMATCH subtitle frame "
         "258x22 differs from the menu video 640x480\n",
         generic},
        {"overlay naming a missing picture", "media/overlay_main.txt", "media/overlay_missing.txt",
         "OverlayMedia media/overlay_missing.txt: KOVAMUX_INVALID_BMP_PATH ",
         "Error processing SubtitleMedia element - Error: Error loading file for media - media/overlay_missing.txt"},
        {"audio file the multiplexer refuses", "media/tone.mp3", "media/broken.mp3",
         "AudioMedia media/broken.mp3: KOVAMUX_",
         "Error processing AudioMedia element - Error: Error loading file for media - media/broken.mp3"},
        {"subtitle file that does not parse", "media/subs.srt", "media/broken.srt",
         "SubtitleMedia media/broken.srt: KOVAMUX_PARSE_FAILURE the file does not parse\n",
         "Error processing SubtitleMedia element - Error: Error loading file for media - media/broken.srt"},
        {"nine audio tracks in a title", extraAudio, nineAudio,
         "AudioMedia media/tone.mp3 in Title Extra: KOVAMUX_MAXSTREAMS too many streams\n", generic},
        {"video with a stream of another kind", "media/video_only.avi", "media/text_stream.avi",
         "VideoMedia media/text_stream.avi: stream 0 is of type \"txts\", neither video, audio nor subtitles\n",
         "Error processing VideoMedia element - Error: Error loading file for media - media/text_stream.avi"},
        {"button of no size", "Width=\"240\"", "Width=\"0\"", "",
         "Error processing Position element - Error: Property value not valid - Width\n"},
        {"exit to a menu that does not exist", "<MenuTransition Menu=\"Main\"/>", "<MenuTransition Menu=\"Nowhere\"/>",
         "", "Error creating Exit Action for Menu: Main - Error: Error in definition of MenuTransition command. "
             "Menu not found: Nowhere\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string project = dir.file("broken.xml");
        const std::string out = dir.file("out.kova");
        writeText(project, replaced(example, c.from, c.to));
        const test::ProcessResult run = test::runKovaMux({"-x", project, "-t", dir.file("work"), "-o", out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(std::filesystem::exists(out));
        const std::size_t summary = run.output.find(c.summary);
        ASSERT_NE(summary, std::string::npos) << run.output;
        if (c.why.empty()) continue;
        const std::size_t why = run.output.find(c.why);
        ASSERT_NE(why, std::string::npos) << run.output;
        EXPECT_LT(why, summary);
        // The why line is a line of its own.
        EXPECT_EQ(run.output[why - 1], '\n');
    }
}

TEST(MenuBuild, OneTitleWithoutMenusIsAPlainTitle)
{
    ScratchDir dir;
    const std::string project = dir.file("p.xml");
    writeText(project, projectText(titleText("Only", test::mediaFixture("v_xvid.avi"))));
    const test::ProcessResult run =
        test::runKovaMux({"-x", project, "-t", dir.file("work"), "-o", dir.file("title.avi")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const test::OutputFile title = test::readOutput(dir.file("title.avi"));
    ASSERT_TRUE(title.state);
    EXPECT_EQ(title.ofStream(0).size(), 150u);
    EXPECT_EQ(fourccAt(dir.file("title.avi"), 8), "AVI ");
}

// A bitmap description named as a menu overlay keeps its pictures where its
// lines place them; muxed like a title's subtitles they would be moved.
TEST(MenuBuild, PictureOverlaysKeepTheirPlaces)
{
    ScratchDir dir;
    const std::string video = test::mediaFixture("v_xvid.avi");
    const std::string project = dir.file("menu.xml");
    writeText(project,
              projectText(titleText("T", video) +
                          "<Menus><GlobalMenus><Menu Name=\"M\"><MenuMedia><VideoMedia FileName=\"" + video +
                          "\"/><OverlayMedia FileName=\"" + test::fixture("subtitles/bitmaps.txt") +
                          "\"/></MenuMedia><ExitAction><Play Title=\"T\"/></ExitAction></Menu></GlobalMenus></Menus>"));
    setTempDirectory(dir.path().string());
    std::string error;
    const int handle = loadProject(project, error);
    ASSERT_GT(handle, 0) << error;
    const Project* loaded = projectForHandle(handle);
    ASSERT_TRUE(loaded && loaded->menus && !loaded->menus->groups.empty());
    const ProjectMenu& menu = loaded->menus->groups.front().menus.front();
    ASSERT_EQ(menu.media.size(), 2u);
    const ProjectStream& overlay = menu.media.back();
    ASSERT_EQ(overlay.type, ProjectStreamType::Subtitle);

    const test::OutputFile muxed = test::readOutput(overlay.source.path);
    const std::vector<test::OutChunk> packets = muxed.ofStream(0);
    ASSERT_EQ(packets.size(), 4u);
    const std::optional<SubtitlePacket> first = parseSubtitlePacket(packets[0].data);
    ASSERT_TRUE(first);
    // bmpsub_1.bmp is listed at (100 400 357 421).
    EXPECT_EQ(first->left, 100);
    EXPECT_EQ(first->top, 400);
    EXPECT_EQ(releaseProject(handle), 0);
}

} // namespace
} // namespace kova
