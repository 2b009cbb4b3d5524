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
#include "xml/TextConvert.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace kova {
namespace {

using test::ScratchDir;

// The examples folder is reached from the test fixtures folder, two levels up, so the tests build
// the same project that is delivered as the example.
std::string examplesDir() { return test::fixture("../../examples"); }

std::string projectText(const std::string& body)
{
    return "<KovaMediaFile Version=\"1\">\n" + body + "</KovaMediaFile>\n";
}

// Gives the smallest title the tests here build from: one English description, which repeats the
// name, and one video. Neither argument is escaped, so both must be free of quotes, '&' and '<'
// for the result to stay valid XML.
std::string titleText(const std::string& name, const std::string& video)
{
    return "<Title Name=\"" + name + "\"><Description><Translation Language=\"en\" Value=\"" + name +
           "\"/></Description><TitleMedia><VideoMedia FileName=\"" + video + "\"/></TitleMedia></Title>\n";
}

// The stream is a temporary that is destroyed at the end of the statement, so the text is flushed
// and the file closed before a program started on the next line reads it. Binary mode keeps every
// byte as given, which the byte offsets used for positions rely on. An existing file is replaced.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names of the entries of a directory.
std::vector<std::string> entriesOf(const std::string& dir)
{
    // The order of a directory_iterator is unspecified, so the names are sorted to make lists
    // comparable with each other and with literals. Subfolders appear by name only; what they hold
    // is not listed, and a caller interested in it has to ask for that folder separately.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the four bytes at offset, or an empty string when the file cannot be opened or ends too
// early. The empty string equals no four-character code, so a bad offset fails the caller's
// comparison instead of matching leftover zeros.
std::string fourccAt(const std::string& path, std::int64_t offset)
{
    char id[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    in.read(id, 4);
    return in ? std::string(id, 4) : std::string();
}

// The walk starts at the parent, so a MenuTracks node is not under itself. It ends with false once
// the root, which has no parent, has been passed.
bool underMenuTracks(const ModelNode& node)
{
    for (const ModelNode* p = node.getParent(); p != nullptr; p = p->getParent())
        if (p->getTypeName() == type::MenuTracks) return true;
    return false;
}

// Every file test of the system runs without an error (warnings allowed).
void expectFileTestsPass(const MediaFileParser& file)
{
    // Uses EXPECT for each message, so one run lists all errors with their source and text rather
    // than stopping at the first.
    FileTestList tests;
    addStandardFileTests(tests);
    tests.run(file, {}, nullptr);
    for (const ParseMessage& m : tests.results()) EXPECT_NE(m.status, kStatusError) << m.source << ": " << m.text;
}

// Follows one build from the outside in: the exit code, the file tests, the MENU chunk with the
// offsets it stores, the translated text, and last the files left on disk. Each ASSERT guards the
// steps after it, which would otherwise read a missing file or a null model.
TEST(MenuBuild, ExampleProjectBuildsAndPassesItsOwnChecks)
{
    ScratchDir dir;
    const std::string temp = dir.file("work");
    const std::string out = dir.file("sample.kova");
    const test::ProcessResult run = test::runKovaMux({"-x", examplesDir() + "/project.xml", "-t", temp, "-o", out});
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
    // size() counts the payload alone, while parseMenu is given the chunk with its 8-byte header
    // (four-character code and length). Hence the buffer is 8 bytes larger and the read starts 8
    // bytes before dataOffset(): a payload of 1000 bytes at offset 5008 is read as 1008 bytes from
    // 5000.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(menus[0]->size() + 8));
    ASSERT_EQ(menus[0]->read(menus[0]->dataOffset() - 8, chunk.size(), chunk.data()), chunk.size());
    std::unique_ptr<ModelNode> root = MenuChunkUtility::parseMenu(chunk);
    ASSERT_TRUE(root);
    std::vector<ModelNode*> sources;
    root->collectDescendantsByType(type::MediaSource, sources);
    ASSERT_EQ(sources.size(), 6u); // four menu videos, two titles
    // Filled in the order in which the model lists its sources, which the checks after the loop
    // depend on: the first title opens the file at offset 0 and the appended one lies further in.
    std::vector<std::int64_t> titleOffsets;
    for (const ModelNode* node : sources) {
        // nodeAs gives a typed pointer or null, so the ASSERT also covers a node whose class does
        // not fit its type name.
        const auto* source = nodeAs<MediaSource>(node, type::MediaSource);
        ASSERT_TRUE(source);
        // The ancestors tell the two kinds of source apart, since both are MediaSource nodes. A
        // source below MenuTracks is a menu video and must start with "MRIF"; one anywhere else
        // belongs to a title and must start with "RIFF".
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
    // One translation with exactly this text is enough. It holds both an escaped '&' and a
    // non-ASCII letter, so text that was left escaped, or whose UTF-8 bytes were widened one by
    // one, would not compare equal.
    bool found = false;
    for (const ModelNode* node : translations)
        if (const auto* t = nodeAs<Translation>(node, type::Translation))
            found = found || t->getValue() == u"Le Film & ses \u00c9pisodes";
    EXPECT_TRUE(found);

    // The model file sits beside the output; the work folder keeps only the
    // generator's model files.
    EXPECT_TRUE(std::filesystem::exists(dir.file("sample.v1.xml")));
    for (const std::string& name : entriesOf(temp)) EXPECT_EQ(name.substr(name.size() - 4), ".xml") << name;
}

// The same example as above, now with a header menu, which adds a second MENU chunk. The order of
// the two matters here: the header's chunk comes first because it sits inside the first title.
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
    // ancestorOfKind is used as a yes or no question: a result for the first chunk shows that it
    // travels inside a title, and no result for the second shows that it stands outside them all.
    ASSERT_TRUE(menus[0]->ancestorOfKind(ChunkKind::TitleSegment));
    EXPECT_FALSE(menus[1]->ancestorOfKind(ChunkKind::TitleSegment));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(menus[0]->size() + 8));
    ASSERT_EQ(menus[0]->read(menus[0]->dataOffset() - 8, chunk.size(), chunk.data()), chunk.size());
    std::unique_ptr<ModelNode> header = MenuChunkUtility::parseMenu(chunk);
    ASSERT_TRUE(header);
    std::vector<ModelNode*> groups;
    header->collectDescendantsByType(type::LanguageMenus, groups);
    EXPECT_EQ(groups.size(), 2u); // "en" and "fr", the languages of the first title's name
    expectFileTestsPass(*file);

    // A background that cannot be opened stops the run.
    const std::string missing = dir.file("missing.avi");
    const std::string second = dir.file("second.kova");
    // The background is given with -b here and with --header-menu above. The work folder of the
    // first run is used again, but the output has a new name, so the check for a missing file
    // below cannot be misled by the first run's result.
    run = test::runKovaMux({"-x", examplesDir() + "/project.xml", "-t", dir.file("work"), "-o", second, "-b", missing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Unable to open file : " + missing), std::string::npos) << run.output;
    // The message speaks of skipping the header chunk, yet the run as a whole must fail: the exit
    // code is 1 and no file without its header menu is left behind.
    EXPECT_NE(run.output.find("Skipping header chunk, see log\n"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(second));
}

// The MENU chunks of a file, read back as models: the header menu's first.
std::vector<std::unique_ptr<ModelNode>> menuModelsOf(const std::string& path)
{
    // This function returns a value, and the fatal ASSERT macros of GoogleTest work only in
    // functions that return void. So a parse failure is recorded with ADD_FAILURE and an empty
    // list is returned, which stops the caller at its own size check.
    std::vector<std::unique_ptr<ModelNode>> models;
    auto file = MediaFileParser::create(path);
    if (!file || file->parse() != 0) {
        ADD_FAILURE() << "cannot parse " << path;
        return models;
    }
    std::vector<const ChunkNode*> menus;
    file->collectByKind(ChunkKind::MenuChunk, menus);
    for (const ChunkNode* menu : menus) {
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(menu->size() + 8));
        EXPECT_EQ(menu->read(menu->dataOffset() - 8, chunk.size(), chunk.data()), chunk.size());
        // Whatever parseMenu returns is kept, a null pointer included, so that the index of a
        // model stays the index of its chunk. Callers therefore test each entry before they use
        // it.
        models.push_back(MenuChunkUtility::parseMenu(chunk));
    }
    return models;
}

// The pointers returned belong to the tree under root, so the model has to outlive the list. They
// keep the order of collection, which lets two models of the same project be compared title by
// title.
std::vector<Title*> titlesOf(ModelNode& root)
{
    std::vector<ModelNode*> nodes;
    root.collectDescendantsByType(type::Title, nodes);
    std::vector<Title*> titles;
    for (ModelNode* node : nodes)
        if (auto* t = nodeAs<Title>(node, type::Title)) titles.push_back(t);
    return titles;
}

// The header menu's titles play as the project's own do: their default
// tracks are the title's (once, each copied track overwrote them, so "The
// Feature" played with French sound and French subtitles), and their
// subtitle tracks keep their languages.
TEST(MenuBuild, HeaderMenuTitlesKeepTheirOwnTracksAndLanguages)
{
    ScratchDir dir;
    const std::string out = dir.file("sample.kova");
    const test::ProcessResult run = test::runKovaMux({"-x", examplesDir() + "/project.xml", "-t", dir.file("work"),
                                                      "-o", out, "-b", examplesDir() + "/media/header_background.avi"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // models owns both trees, and the title lists below point into them, so it has to stay alive
    // until the end of the test.
    std::vector<std::unique_ptr<ModelNode>> models = menuModelsOf(out);
    ASSERT_EQ(models.size(), 2u);
    ASSERT_TRUE(models[0] && models[1]);
    const std::vector<Title*> header = titlesOf(*models[0]);
    const std::vector<Title*> project = titlesOf(*models[1]);
    // Equal counts are required before the loop because it pairs header[i] with project[i] by
    // position.
    ASSERT_EQ(header.size(), 2u);
    ASSERT_EQ(project.size(), header.size());
    // Track ids are AVI stream names: two digits for the stream number and two letters for the
    // kind. "01wb" is stream 1 holding audio, the first one after the video in stream 0. These two
    // fixed values matter because the loop below compares only the two models, and would accept
    // the same wrong default in both.
    EXPECT_EQ(header[0]->getDefaultAudioTrack(), u"01wb");
    EXPECT_EQ(header[0]->getDefaultSubtitleTrack(), u"none");
    for (std::size_t i = 0; i < header.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(header[i]->getDefaultAudioTrack(), project[i]->getDefaultAudioTrack());
        EXPECT_EQ(header[i]->getDefaultSubtitleTrack(), project[i]->getDefaultSubtitleTrack());
        // Every audio and subtitle track of the header's title speaks the
        // language of the project's track of that id.
        std::map<std::u16string, std::u16string> languages;
        std::vector<ModelNode*> tracks;
        project[i]->collectDescendantsByType(type::MediaTrack, tracks);
        // Builds the table from track id to language out of the project's title, which serves as
        // the reference for the header's copy of that title.
        for (ModelNode* node : tracks)
            if (const auto* t = nodeAs<MediaTrack>(node, type::MediaTrack))
                languages[t->getTrackID()] = t->getLanguageCode();
        tracks.clear();
        header[i]->collectDescendantsByType(type::MediaTrack, tracks);
        int subtitles = 0;
        for (ModelNode* node : tracks) {
            const auto* t = nodeAs<MediaTrack>(node, type::MediaTrack);
            // Video tracks are left out: only sound and subtitles are compared by language.
            if (!t || t->getType() == u"video") continue;
            // The comparison adds 1 for a subtitle track and 0 for another, giving a count used
            // only after the loop.
            subtitles += t->getType() == u"subtitle";
            // operator[] gives an empty string for an id the project's title does not have. An
            // empty language in the header would equal that, so the next check asks for a language
            // that is not empty. Together they reject both an unknown id and a lost language.
            EXPECT_EQ(t->getLanguageCode(), languages[t->getTrackID()]) << toUtf8(t->getTrackID());
            EXPECT_FALSE(t->getLanguageCode().empty()) << toUtf8(t->getTrackID());
        }
        // Without this the language checks could pass by comparing no subtitles at all. Only the
        // first title is held to having them.
        if (i == 0) {
            EXPECT_GT(subtitles, 0);
        }
    }
    // Nothing beside the output and its model.
    EXPECT_EQ(entriesOf(dir.path().string()), (std::vector<std::string>{"sample.kova", "sample.v1.xml", "work"}));
}

// Each case is a small project made of titleText pieces. The run must end with 1, name the cause
// in its output and leave no output file; where in the output the message stands is not checked
// here.
TEST(MenuBuild, FailuresExitWithOneAndLeaveNoOutput)
{
    ScratchDir dir;
    const std::string video = test::mediaFixture("v_xvid.avi");
    struct Case {
        const char* label;
        std::string project;
        std::string message;
    };
    // The cases fail at different depths: the first has valid titles but no menus to choose
    // between them, the second lacks a required child element, and the third names media that is
    // not there. The same two titles would need only a Menus element, and one title alone needs
    // none.
    const Case cases[] = {
        {"two titles without menus", projectText(titleText("One", video) + titleText("Two", video)),
         "Files with multiple titles must have at least one menu: a project of 2 titles needs a Menus element"},
        {"a title without description",
         projectText("<Title Name=\"T\"><TitleMedia><VideoMedia FileName=\"" + video + "\"/></TitleMedia></Title>"),
         "Error processing Title element - Error: Required child element not found - Description: "},
        {"a missing media file", projectText(titleText("T", "missing.avi")),
         "Error processing VideoMedia element - Error: Error loading file for media - missing.avi: no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string project = dir.file("p.xml");
        // All cases share these names. p.xml is overwritten each time, while the output must never
        // appear, so a case that wrongly produced one would also fail the cases after it.
        const std::string out = dir.file("out.kova");
        writeText(project, c.project);
        const test::ProcessResult run = test::runKovaMux({"-x", project, "-t", dir.file("work"), "-o", out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

std::string readText(const std::string& path)
{
    // Binary mode keeps line ends as they are, so an offset into the string is also an offset into
    // the file. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the example project's media into dir; the text of its project file.
std::string copyExample(const ScratchDir& dir)
{
    // Only the media folder is copied. The project text is returned unwritten, so that each test
    // can change it and save it under its own name beside media/, where its relative file names
    // still fit.
    std::filesystem::copy(examplesDir() + "/media", dir.file("media"), std::filesystem::copy_options::recursive);
    return readText(examplesDir() + "/project.xml");
}

// The last line a run printed that holds more than white space.
std::string lastLine(const std::string& output)
{
    // Trailing spaces and newlines are dropped first; an output of nothing else gives an empty
    // string. For "a\nb \n" the last other character is at 2, the newline before it at 1, and the
    // result is the one character "b".
    std::size_t end = output.find_last_not_of(" \n");
    if (end == std::string::npos) return {};
    const std::size_t start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// "file:line:column: " of the character at offset of text.
std::string positionOf(const std::string& file, const std::string& text, std::size_t offset)
{
    // Lines and columns both start at 1. In "ab\ncd" the offset 4 follows one newline, so the line
    // is 2 and starts at 3; one character lies between 3 and 4, so the column is 2 and the result
    // ends in ":2:2: ".
    int line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    // Columns count characters; the example is UTF-8.
    int column = 1;
    // Continuation bytes of UTF-8 have the form 10xxxxxx, which is what the mask tests, and are
    // not counted. An é is two bytes, C3 A9, and moves the column by one.
    for (std::size_t i = lineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// A copy of the example project (examples/project.xml and its media) with
// one thing broken at a time, as an author would break it. Each run exits
// with 1, writes no output, and its last line starts with the position of
// the fault ("broken.xml:line:column: "), names the element and the
// attribute, and says the cause. Nothing is built from a changed model in
// silence.
TEST(MenuBuild, BrokenExampleProjectsSayWhereAndWhyInTheirLastLine)
{
    ScratchDir dir;
    const std::string example = copyExample(dir);
    const std::string overlay = readText(examplesDir() + "/media/overlay_main.txt");
    // Replaces the first occurrence only. When from is absent the test is marked as failed and the
    // text comes back unchanged, so an edit of the example that makes a pattern out of date is
    // noticed instead of producing an unbroken project.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // Small pictures where the menu needs full frames; a picture that is missing.
    std::string small = overlay;
    while (small.find("(0 0 639 479)") != std::string::npos) small = replaced(small, "(0 0 639 479)", "(0 0 257 21)");
    // The coordinates are inclusive: (0 0 639 479) is a picture of 640x480, and (0 0 257 21) is
    // one of 258x22, the size the expected message quotes. The loop above ends because the new
    // text does not contain the old.
    writeText(dir.file("media/overlay_small.txt"), small);
    writeText(dir.file("media/overlay_missing.txt"), replaced(overlay, "highlight_2.bmp", "missing.bmp"));
    writeText(dir.file("media/broken.srt"), "not a subtitle\n");
    // The letter x is byte 0x78, while an MPEG audio frame starts with 0xFF, so there is no frame
    // to be found anywhere in these 4000 bytes.
    writeText(dir.file("media/broken.mp3"), std::string(4000, 'x'));
    // A media file with a stream of a kind a title cannot hold.
    {
        std::vector<std::uint8_t> avi = test::readWholeFile(examplesDir() + "/media/video_only.avi");
        // In an AVI file the stream header chunk is "strh", a 4-byte length, then the
        // four-character stream type, which is why the type is at 8 from the match. The first
        // match is the header of stream 0, and the length check before memcmp keeps the compared
        // bytes inside the file.
        const std::string strh = "strh";
        auto at = std::search(avi.begin(), avi.end(), strh.begin(), strh.end());
        ASSERT_TRUE(at != avi.end() && avi.end() - at > 12 && std::memcmp(&*(at + 8), "vids", 4) == 0);
        std::memcpy(&*(at + 8), "txts", 4);
        test::writeWholeFile(dir.file("media/text_stream.avi"), avi);
    }
    // This text is searched for in the example, so it must match it byte for byte, indentation
    // included. Repeated nine times in its own place it gives the title nine audio tracks.
    const std::string extraAudio =
        "<AudioMedia FileName=\"media/tone.mp3\" Locale=\"en\" CountryCode=\"US\" MediaDesc=\"1\">\n"
        "        <Description>\n"
        "          <Translation Language=\"en\" Value=\"Tone\"/>\n"
        "          <Translation Language=\"fr\" Value=\"Tonalité\"/>\n"
        "        </Description>\n"
        "      </AudioMedia>";
    std::string nineAudio;
    for (int i = 0; i < 9; ++i) nineAudio += extraAudio + "\n";
    // Replaces the end of the Main menu and the start of the next one, so it closes with the same
    // text it displaced. Everything but OverlayFrame is valid: pictures are numbered from 0, so
    // with four of them frame 4 is the first that does not exist.
    const std::string fifthButton = "<Button Name=\"FifthButton\" OverlayFrame=\"4\">\n"
                                    "          <Position Left=\"200\" Top=\"420\" Width=\"240\" Height=\"40\"/>\n"
                                    "          <Nav Up=\"ResumeButton\"/>\n"
                                    "          <SelectAction><Play Title=\"Extra\"/></SelectAction>\n"
                                    "        </Button>\n"
                                    "      </Menu>\n"
                                    "      <Menu Name=\"Chapters\"";
    // A third language: the English group copied under another language.
    const std::size_t englishStart = example.find("<LanguageGroup Language=\"en\"");
    // Takes the first closing tag of the example, so the cut is right only while the English group
    // is the first language group. The length of the tag is added to include it in the copy.
    const std::size_t englishEnd = example.find("</LanguageGroup>") + std::string("</LanguageGroup>").size();
    const std::string english = example.substr(englishStart, englishEnd - englishStart);
    const std::string german = replaced(english, "Language=\"en\"", "Language=\"de\"");
    // The same with menus of their own names: the buttons still collide.
    std::string germanMenus = replaced(german, "<Menu Name=\"Main\"", "<Menu Name=\"Haupt\"");
    germanMenus = replaced(germanMenus, "<Menu Name=\"Chapters\"", "<Menu Name=\"Kapitel\"");
    // The start and root menu references are renamed with the menus they name. Then no menu name
    // collides, and the first clash met is that of the button PlayButton, which has a different
    // message from a clash of menus.
    germanMenus =
        replaced(germanMenus, "StartMenu=\"Main\" RootMenu=\"Main\"", "StartMenu=\"Haupt\" RootMenu=\"Haupt\"");
    // This general line is expected only for faults that appear while menus or titles are being
    // multiplexed. There it is printed first and the line with the position and the cause follows
    // it.
    const std::string generic = "There was an error processing the xml configuration file: broken.xml";
    // "line L, column C" of the first use of a name in the example.
    auto firstUse = [&](const std::string& text) {
        // An empty file name makes positionOf return ":L:C: ". For ":12:5: " the second colon is
        // at 3, so the line is the two characters after the first colon, and the column is what
        // remains up to the final colon and space: 7 - 3 - 3 = 1 character, "5".
        const std::string p = positionOf("", example, example.find(text)); // ":L:C: "
        const std::size_t colon = p.find(':', 1);
        return "line " + p.substr(1, colon - 1) + ", column " + p.substr(colon + 1, p.size() - colon - 3);
    };
    // One broken project: the change to make, the place the message must point at and the text it
    // must hold. from has to occur in the example, and only its first occurrence is changed.
    struct Case {
        const char* label;
        std::string from, to; // the one change made to the example
        std::string at;       // where the message points: this text of the changed file, searched from the
                              // start of the changed line
        std::string says;     // what the last line holds besides the position
        std::string before;   // a line printed before the last one ("" when none is looked for)
        // Needed when several equal elements are valid until one too many is reached, as with nine
        // audio tracks, where the message points at the ninth.
        int nth = 1;          // which occurrence of `at` is meant
    };
    // Numbers are tried at the edges where a conversion could hide the fault: 4294967297 is 2^32 +
    // 1, which would become a valid track 1 if cut to 32 bits, and 1e20 would read as 1 if parsing
    // stopped at the letter. The range of tracks depends on the command: 0 is refused for sound
    // but means no subtitles, so a title with two subtitle tracks accepts 0, 1 and 2 and refuses
    // 3.
    const Case cases[] = {
        // The rows of the measurement that opened this work.
        {"a typo in a Nav target", "<Nav Down=\"ChaptersButton\"", "<Nav Down=\"ChapterButton\"", "Down=",
         "Error processing Nav element - Error: Property value not valid - Down: \"ChapterButton\" names no button of "
         "menu Main; its buttons: PlayButton, ChaptersButton, ExtraButton, ResumeButton",
         ""},
        {"a chapter that ends before it starts", "StartTime=\"3\" EndTime=\"6\"", "StartTime=\"6\" EndTime=\"3\"",
         "EndTime",
         "Error processing Chapter element - Error: Property value not valid - EndTime: \"3\" is before "
         "StartTime \"6\"",
         ""},
        {"a width of 1e20", "Width=\"240\"", "Width=\"1e20\"", "Width",
         "Error processing Position element - Error: Property value not valid - Width: \"1e20\" is not a whole "
         "number; allowed: whole number from 1 to 2147483647",
         ""},
        {"a left edge of 1e20", "<Position Left=\"200\"", "<Position Left=\"1e20\"", "Left",
         "Error processing Position element - Error: Property value not valid - Left: \"1e20\" is not a whole "
         "number",
         ""},
        {"a track of 2^32 + 1", "<AudioSelect Title=\"Feature\" Track=\"1\"/>",
         "<AudioSelect Title=\"Feature\" Track=\"4294967297\"/>", "Track",
         "Error processing AudioSelect element - Error: Property value not valid - Track: \"4294967297\" is too large; "
         "allowed: whole number from 1 to 2147483647",
         ""},
        // Track 0 turns subtitles off; audio has no such choice.
        {"an audio track of 0", "<AudioSelect Title=\"Feature\" Track=\"1\"/>",
         "<AudioSelect Title=\"Feature\" Track=\"0\"/>", "Track",
         "Error processing AudioSelect element - Error: Property value not valid - Track: \"0\" is too small; "
         "allowed: whole number from 1 to 2147483647",
         ""},
        {"a subtitle track of -1", "<SubtitleSelect Title=\"Feature\" Track=\"2\"/>",
         "<SubtitleSelect Title=\"Feature\" Track=\"-1\"/>", "Track",
         "Error processing SubtitleSelect element - Error: Property value not valid - Track: \"-1\" is negative", ""},
        {"an overlay frame of -1", "OverlayFrame=\"1\"", "OverlayFrame=\"-1\"", "OverlayFrame",
         "Error processing Button element - Error: Property value not valid - OverlayFrame: \"-1\" is negative", ""},
        {"a default audio track of 1e20", "DefaultAudioTrack=\"1\"", "DefaultAudioTrack=\"1e20\"", "DefaultAudioTrack",
         "Error processing Title element - Error: Property value not valid - DefaultAudioTrack: \"1e20\" is not a "
         "whole number",
         ""},
        {"a fifth button without its overlay picture", "</Menu>\n      <Menu Name=\"Chapters\"", fifthButton,
         "OverlayFrame",
         "Error processing Button element - Error: Property value not valid - OverlayFrame: \"4\" "
         "names no picture for button FifthButton of menu Main: its OverlayMedia "
         "media/overlay_main.txt holds 4 picture(s); allowed: 0 to 3",
         ""},
        {"a third language copied from the English one", "</Menus>", german + "\n  </Menus>", "Name=\"Main\"",
         "Error processing Menu element - Error: Object name collision between Menus - Main: \"Main\" is already the "
         "name of a menu at " +
             firstUse("<Menu Name=\"Main\"") +
             "; titles, chapters, menus and buttons share one set of names across every "
             "menu, language group and title",
         ""},
        {"a third language with menus of their own names", "</Menus>", germanMenus + "\n  </Menus>",
         "Name=\"PlayButton\"",
         "Error processing Button element - Error: Object Name already in use - PlayButton: \"PlayButton\" is already "
         "the name of a button at " +
             firstUse("<Button Name=\"PlayButton\"") + "; titles, chapters, menus and buttons share one set of names",
         ""},
        {"a DOCTYPE with an entity", "<KovaMediaFile Version=\"1\">",
         "<!DOCTYPE KovaMediaFile [ <!ENTITY x \"y\"> ]>\n<KovaMediaFile Version=\"1\">", "<!DOCTYPE",
         "DOCTYPE and entity declarations are not supported", ""},
        {"a 20 MB value", "Value=\"The Feature\"", "Value=\"" + std::string(20u << 20, 'x') + "\"", "\"xxx",
         "Error processing Translation element - Error: Parsing buffer overflowed - Language=\"en\" Value=\"xxx", ""},
        {"a project that names itself as media", "<VideoMedia FileName=\"media/sample.avi\"/>",
         "<VideoMedia FileName=\"broken.xml\"/>", "FileName",
         "Error processing VideoMedia element - Error: Error loading file for media - broken.xml: it is the project "
         "file itself; a project cannot be its own media",
         ""},
        // Names that refer to nothing, numbers that do not fit.
        {"a Play of a title that does not exist", "<Play Title=\"Extra\"/>", "<Play Title=\"Extr\"/>", "Title=\"Extr",
         "Error creating Button SelectAction - Menu: Main - Button: ExtraButton - Error: Error in definition of Play "
         "command. Title not found: Extr: Play Title=\"Extr\" names no title; titles: Extra, Feature",
         ""},
        {"a Play of a chapter that does not exist", "Chapter=\"Closing\"", "Chapter=\"Closin\"", "Chapter=",
         "Error in definition of Play command. Chapter not found: Closin: Play Chapter=\"Closin\" names no chapter of "
         "title Feature; its chapters: Closing, Opening",
         ""},
        {"an exit to a menu that does not exist", "<MenuTransition Menu=\"Main\"/>",
         "<MenuTransition Menu=\"Nowhere\"/>", "Menu=",
         "Error creating Exit Action for Menu: Main - Error: Error in definition of MenuTransition command. Menu not "
         "found: Nowhere: MenuTransition Menu=\"Nowhere\" names no menu",
         ""},
        {"a transition to a button that does not exist", "Button=\"OpeningButton\"", "Button=\"OpenButton\"",
         "Button=", "Error in definition of MenuTransition command. Button not found: OpenButton", ""},
        {"a selection of a title that does not exist", "<AudioSelect Title=\"Feature\" Track=\"1\"/>",
         "<AudioSelect Title=\"Featur\" Track=\"1\"/>", "Title=",
         "Error creating Enter Action for Menu: Main - Error: Error in definition of AudioSelect command. Title not "
         "found: Featur",
         ""},
        {"a subtitle track the title does not have", "<SubtitleSelect Title=\"Feature\" Track=\"2\"/>",
         "<SubtitleSelect Title=\"Feature\" Track=\"3\"/>", "Track=",
         "Error in definition of SubtitleSelect command. Track not found: 3: SubtitleSelect Track=\"3\": title Feature "
         "has 2 subtitle track(s); allowed: 1 to 2, or 0 for none",
         ""},
        {"a default subtitle track the title does not have", "DefaultSubtitleTrack=\"0\"", "DefaultSubtitleTrack=\"5\"",
         "DefaultSubtitleTrack",
         "Error processing Title element - Error: Property value not valid - "
         "DefaultSubtitleTrack: \"5\" is not one of the 2 subtitle tracks of title Feature",
         ""},
        {"a start button that does not exist", "StartButton=\"PlayButton\"", "StartButton=\"PlyButton\"", "StartButton",
         "Error processing Menu element - Error: Property value not valid - StartButton: \"PlyButton\" "
         "names no button of menu Main",
         ""},
        {"an attribute the element does not have", "<Nav Down=\"ChaptersButton\"", "<Nav Dwn=\"ChaptersButton\"", "Dwn",
         "Error processing Nav element - Error: Unrecognised property - Dwn: \"Dwn\" is not an attribute of "
         "Nav; allowed: Left, Right, Up, Down",
         ""},
        {"an XML declaration", "<!-- Sample", "<?xml version=\"1.0\"?>\n<!-- Sample", "<?xml",
         "Improper termination of node: <?xml  version=\"1.0\"?> with NULL: declarations such as <?xml ... ?> are "
         "not supported",
         ""},
        {"a role the stream name cannot carry", "MediaDesc=\"2\"", "MediaDesc=\"18\"", "MediaDesc",
         "Error processing AudioMedia element - Error: Property value not valid - MediaDesc: \"18\" is no Audio role; "
         "allowed: 1 Other, 2 Primary Feature",
         ""},
        {"a country the stream name cannot carry", "CountryCode=\"US\"", "CountryCode=\"XX\"", "CountryCode",
         "Error processing AudioMedia element - Error: Property value not valid - CountryCode: \"XX\" is no country "
         "code a stream name can carry",
         ""},
        {"button of no size", "Width=\"240\"", "Width=\"0\"", "Width",
         "Error processing Position element - Error: Property value not valid - Width: \"0\" is too small", ""},
        // Media the multiplexer refuses.
        {"overlay naming a missing picture", "media/overlay_main.txt", "media/overlay_missing.txt", "FileName",
         "Error processing SubtitleMedia element - Error: Error loading file for media - media/overlay_missing.txt: "
         "KOVAMUX_INVALID_BMP_PATH ",
         ""},
        {"audio file the multiplexer refuses", "media/tone.mp3", "media/broken.mp3", "FileName",
         "Error processing AudioMedia element - Error: Error loading file for media - media/broken.mp3: KOVAMUX_", ""},
        {"subtitle file that does not parse", "media/subs.srt", "media/broken.srt", "FileName",
         "Error processing SubtitleMedia element - Error: Error loading file for media - media/broken.srt: "
         "KOVAMUX_PARSE_FAILURE the file does not parse",
         ""},
        {"video with a stream of another kind", "media/video_only.avi", "media/text_stream.avi", "FileName",
         "Error processing VideoMedia element - Error: Error loading file for media - media/text_stream.avi: stream 0 "
         "is of type \"txts\", neither video, audio nor subtitles",
         ""},
        {"overlay of small pictures", "<OverlayMedia FileName=\"media/overlay_main.txt\"",
         "<OverlayMedia FileName=\"media/overlay_small.txt\"", "<OverlayMedia",
         "OverlayMedia media/overlay_small.txt in Menu Main: KOVAMUX_SUBTITLE_SIZE_MISMATCH subtitle frame 258x22 "
         "differs from the menu video 640x480",
         generic},
        {"nine audio tracks in a title", extraAudio, nineAudio, "<AudioMedia",
         "AudioMedia media/tone.mp3 in Title Extra: KOVAMUX_MAXSTREAMS too many streams", generic, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The offset is found in the unchanged example but holds for the changed text too, because
        // nothing before the replaced part moves.
        const std::size_t change = example.find(c.from);
        ASSERT_NE(change, std::string::npos);
        const std::string broken = replaced(example, c.from, c.to);
        writeText(dir.file("broken.xml"), broken);
        // Finds the start of the line that holds the change; a change on the first line, with no
        // newline before it, starts at 0.
        const std::size_t lineStart =
            broken.rfind('\n', change) == std::string::npos ? 0 : broken.rfind('\n', change) + 1;
        // Searching from the start of the line and not from the change itself is needed because
        // the place pointed at can come first: when the value media/overlay_main.txt is replaced,
        // the message points at the FileName attribute before it. Starting at 0 instead could find
        // an earlier, intact element.
        std::size_t pointed = broken.find(c.at, lineStart);
        for (int n = 1; n < c.nth && pointed != std::string::npos; ++n) pointed = broken.find(c.at, pointed + 1);
        ASSERT_NE(pointed, std::string::npos) << c.at;

        // The program gets the scratch folder for its relative names, so the message starts with
        // plain "broken.xml:" and not with a path that differs from run to run.
        const test::ProcessResult run =
            test::runKovaMux({"-x", "broken.xml", "-t", "work", "-o", "out.kova"}, dir.path().string());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.kova")));
        const std::string last = lastLine(run.output);
        // The position ends with the first space of the line, so the text up to and including that
        // space must be equal to the expected position. A line without a space gives npos + 1,
        // which is 0, and so an empty string that fails the comparison.
        EXPECT_EQ(last.substr(0, last.find(' ') + 1), positionOf("broken.xml", broken, pointed)) << last;
        EXPECT_NE(last.find(c.says), std::string::npos) << last;
        // This bound matters above all for the 20 MB value, which must not be copied whole into
        // the message.
        EXPECT_LT(last.size(), 600u); // values are cut short
        if (!c.before.empty()) {
            // A text that was not found gives npos, the largest value, and fails this comparison.
            // So one check covers both that the general line was printed and that it came before
            // the last one.
            EXPECT_LT(run.output.find(c.before), run.output.size() - last.size());
        }
    }
}

// The MENU chunk of an interactive media file, as bytes.
std::vector<std::uint8_t> menuChunkOf(const std::string& path)
{
    // Meant for files without a header menu, which have exactly one MENU chunk. A file that does
    // not parse, another number of chunks or a short read all give an empty vector, which the
    // caller has to test for.
    auto file = MediaFileParser::create(path);
    if (!file || file->parse() != 0) return {};
    std::vector<const ChunkNode*> menus;
    file->collectByKind(ChunkKind::MenuChunk, menus);
    if (menus.size() != 1) return {};
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(menus[0]->size() + 8));
    if (menus[0]->read(menus[0]->dataOffset() - 8, chunk.size(), chunk.data()) != chunk.size()) return {};
    return chunk;
}

// "Subtitles off": a SubtitleSelect of track 0 selects no subtitle track,
// the model's "none", in the model file and in the MENU chunk. The file
// passes kmfcheck, and a second build of the project gives the same menus.
TEST(MenuBuild, SubtitlesOffIsTrackZeroAndRebuildsTheSameMenus)
{
    ScratchDir dir;
    std::string project = copyExample(dir);
    // The French chapter menu's first button plays the feature without
    // subtitles; the English main menu turns them off when it opens.
    const std::string french = "<SubtitleSelect Title=\"Feature\" Track=\"2\"/>\n            <Play Title=\"Feature\" "
                               "Chapter=\"Opening\"/>";
    // The pattern spans the selection and the Play after it, line break and indentation included,
    // because the selection of track 2 alone occurs in several French buttons and would not single
    // out this one.
    ASSERT_NE(project.find(french), std::string::npos);
    project.replace(project.find(french), french.size(),
                    "<SubtitleSelect Title=\"Feature\" Track=\"0\"/>\n            <Play Title=\"Feature\" "
                    "Chapter=\"Opening\"/>");
    const std::string enter = "<AudioSelect Title=\"Feature\" Track=\"1\"/>\n        </EnterAction>";
    ASSERT_NE(project.find(enter), std::string::npos);
    // The closing EnterAction tag is part of the pattern, so the new selection lands inside that
    // action, right behind the sound selection and as its last command.
    project.replace(project.find(enter), enter.size(),
                    "<AudioSelect Title=\"Feature\" Track=\"1\"/>\n          <SubtitleSelect Title=\"Feature\" "
                    "Track=\"0\"/>\n        </EnterAction>");
    writeText(dir.file("off.xml"), project);
    // Both builds read the same project but have their own work folder and output, so the second
    // cannot profit from files the first left behind.
    for (const char* name : {"one", "two"}) {
        const test::ProcessResult run =
            test::runKovaMux({"-x", "off.xml", "-t", std::string("work_") + name, "-o", std::string(name) + ".kova"},
                             dir.path().string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    const test::ProcessResult check = test::runProgram(KMFCHECK_BIN, {dir.file("one.kova")});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    const std::vector<std::uint8_t> chunk = menuChunkOf(dir.file("one.kova"));
    ASSERT_FALSE(chunk.empty());
    // The comparison is byte for byte and includes the chunk header. An empty result for the
    // second file fails as well, since the first is known not to be empty.
    EXPECT_EQ(menuChunkOf(dir.file("two.kova")), chunk);
    std::unique_ptr<ModelNode> root = MenuChunkUtility::parseMenu(chunk);
    ASSERT_TRUE(root);
    std::vector<ModelNode*> selects;
    // Collecting by this type name is what the cast below relies on: it is a static_cast without a
    // check of its own.
    root->collectDescendantsByType(type::SubtitleSelectAction, selects);
    std::vector<std::string> tracks;
    for (const ModelNode* node : selects)
        tracks.push_back(toUtf8(static_cast<const SubtitleSelectAction*>(node)->getTrackID()));
    // In file order: the English main menu's enter action, then the French
    // menus' selections of track 2 (04sb after two audio tracks) but one.
    const std::vector<std::string> expected = {"none", "04sb", "04sb", "none", "04sb"};
    EXPECT_EQ(tracks, expected);
    // The chunk was checked through the parsed model; this looks at the XML model file beside the
    // output, where the same choice must be written out as an attribute.
    const std::string model = readText(dir.file("one.v1.xml"));
    EXPECT_NE(model.find("trackID=\"none\""), std::string::npos);
}

// Attributes written over several lines, as XML formatters write them, read
// as on one line: the same file comes out.
TEST(MenuBuild, AttributesOverSeveralLinesBuildTheSameFile)
{
    ScratchDir dir;
    const std::string example = copyExample(dir);
    std::string split = example;
    // Turns each space that follows a quote into CR, LF, a tab and three spaces, so Up="A"
    // Down="B" is spread over two lines. The inserted text has no space right after its quote, and
    // the search resumes behind the line break, so no place is changed twice and the loop ends.
    for (std::size_t at = split.find("\" "); at != std::string::npos; at = split.find("\" ", at + 3))
        split.replace(at, 2, "\"\r\n\t   ");
    writeText(dir.file("one.xml"), example);
    writeText(dir.file("split.xml"), split);
    for (const char* name : {"one", "split"}) {
        const test::ProcessResult run = test::runKovaMux(
            {"-x", std::string(name) + ".xml", "-t", "work", "-o", std::string(name) + ".kova"}, dir.path().string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    // The files are compared whole, not only their menus, so the names of the project file and of
    // the output must leave no trace in what is written.
    EXPECT_EQ(test::readWholeFile(dir.file("one.kova")), test::readWholeFile(dir.file("split.kova")));
}

// Things that do not stop the build are said as warnings with their
// position; the build goes on.
TEST(MenuBuild, WarningsGiveTheirPosition)
{
    ScratchDir dir;
    std::string text = copyExample(dir);
    const std::string from = "<Translation Language=\"en\" Value=\"The Feature\"/>";
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    // One inserted element causes two warnings. Its second Value is ignored in favour of "The
    // Film", and as a second English translation it then replaces "The Feature".
    text.replace(at, from.size(), from + "<Translation Language=\"en\" Value=\"The Film\" Value=\"x\"/>");
    const std::string closing = "<Chapter Name=\"Closing\" StartTime=\"3\" EndTime=\"6\">";
    const std::size_t chapter = text.find(closing);
    ASSERT_NE(chapter, std::string::npos);
    // The title has 150 frames in 6.00 seconds, which is 25 per second. An end at 6.1 seconds is
    // 152.5 frames, reported as 152 and so past the last frame, although the project still builds.
    text.replace(chapter, closing.size(), "<Chapter Name=\"Closing\" StartTime=\"3\" EndTime=\"6.1\">");
    writeText(dir.file("warned.xml"), text);
    const test::ProcessResult run =
        test::runKovaMux({"-x", "warned.xml", "-t", "work", "-o", "out.kova"}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The inserted element starts here, right behind the original translation, so searches from
    // this offset find its attributes and not the ones of the first.
    const std::size_t second = at + from.size();
    // Each warning points at what it is about: this one at the repeated attribute, the next at the
    // Language attribute of the second translation, and the last at the opening of the Chapter
    // element.
    EXPECT_NE(run.output.find(positionOf("warned.xml", text, text.find("Value=\"x\"", second)) +
                              "WARNING: Translation attribute Value is given twice; the first value \"The Film\" is "
                              "used and \"x\" is ignored\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(positionOf("warned.xml", text, text.find("Language", second)) +
                              "WARNING: a second Translation for language \"en\" replaces \"The Feature\" by \"The "
                              "Film\"\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(positionOf("warned.xml", text, chapter) +
                              "WARNING: Chapter Closing ends at frame 152, past the end of title Feature, which has "
                              "150 frames (6.00 seconds)\n"),
              std::string::npos)
        << run.output;
    // Each said once, though the project is read twice (its names and
    // references are checked before its media are muxed).
    for (const char* warning : {"WARNING: Translation attribute Value is given twice",
                                "WARNING: a second Translation for language", "WARNING: Chapter Closing ends"}) {
        // The search for a repeat starts one character behind the first hit. That there is a first
        // hit is already demanded by the expectations above.
        const std::size_t first = run.output.find(warning);
        EXPECT_EQ(run.output.find(warning, first + 1), std::string::npos) << warning;
    }
}

// A reference the project file alone can check (a button, a menu, a title
// named by another element) is checked before any media is muxed: on a real
// project, muxing the titles before it takes minutes.
TEST(MenuBuild, ReferencesAreCheckedBeforeAnyMediaIsMuxed)
{
    ScratchDir dir;
    const std::string example = copyExample(dir);
    struct Case {
        const char* label;
        std::string from, to;
        std::string says;
    };
    // The last two cases ask only for the name that leads nowhere. What counts in this test is
    // that the fault is found early, and the full wording is checked in the test of the broken
    // examples.
    const Case cases[] = {
        {"a Nav target that names nothing", "<Nav Down=\"ChaptersButton\" Up=\"ResumeButton\"/>",
         "<Nav Down=\"Nothing\" Up=\"ResumeButton\"/>",
         "Error processing Nav element - Error: Property value not valid - Down: \"Nothing\" names no button of menu "
         "Main; its buttons: PlayButton, ChaptersButton, ExtraButton, ResumeButton"},
        {"a start button that names nothing", "StartButton=\"PlayButton\"", "StartButton=\"Nothing\"",
         "Property value not valid - StartButton: \"Nothing\" names no button of menu Main"},
        {"a transition to a menu that does not exist", "<MenuTransition Menu=\"Main\"/>",
         "<MenuTransition Menu=\"Nowhere\"/>", "Nowhere"},
        {"a title to play that does not exist", "<Play Title=\"Extra\"/>", "<Play Title=\"Nothing\"/>", "Nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = example;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        writeText(dir.file("broken.xml"), text);
        // The work folder is created before the listing is taken, so the two listings differ only
        // if the run itself left something. From the second case on it already exists, and the
        // call then changes nothing.
        std::filesystem::create_directory(dir.file("work"));
        const std::vector<std::string> before = entriesOf(dir.path().string());
        const test::ProcessResult run =
            test::runKovaMux({"-x", "broken.xml", "-t", "work", "-o", "out.kova"}, dir.path().string());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::string last = lastLine(run.output);
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the project's name.
        EXPECT_EQ(last.rfind("broken.xml:", 0), 0u) << last;
        EXPECT_NE(last.find(c.says), std::string::npos) << last;
        // Nothing was muxed: no title, no subtitle or audio file of the
        // project, and nothing left in the work folder or beside the output.
        EXPECT_EQ(run.output.find("Creating Index..."), std::string::npos) << run.output;
        // Neither of these lines may appear, as both are taken as signs that multiplexing had
        // begun.
        EXPECT_EQ(run.output.find("Output File Streams:"), std::string::npos);
        // The work folder needs its own check because the listing of its parent shows only its
        // name and would stay the same however many files were put inside.
        EXPECT_EQ(entriesOf(dir.file("work")), std::vector<std::string>{});
        EXPECT_EQ(entriesOf(dir.path().string()), before);
    }
}

// The counterpart of the failing project of two titles: a single title has nothing to choose from
// and needs no menu, so the result is an ordinary AVI file.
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
    // A RIFF file starts with "RIFF" and a 4-byte length, so the form type is at offset 8.
    EXPECT_EQ(fourccAt(dir.file("title.avi"), 8), "AVI ");
}

// A bitmap description named as a menu overlay keeps its pictures where its
// lines place them; muxed like a title's subtitles they would be moved.
TEST(MenuBuild, PictureOverlaysKeepTheirPlaces)
{
    // Loads the project inside the test process instead of running the program, because the
    // overlay is looked at as a separate stream, before it becomes part of a finished file.
    ScratchDir dir;
    const std::string video = test::mediaFixture("v_xvid.avi");
    const std::string project = dir.file("menu.xml");
    writeText(project,
              projectText(titleText("T", video) +
                          "<Menus><GlobalMenus><Menu Name=\"M\"><MenuMedia><VideoMedia FileName=\"" + video +
                          "\"/><OverlayMedia FileName=\"" + test::fixture("subtitles/bitmaps.txt") +
                          "\"/></MenuMedia><ExitAction><Play Title=\"T\"/></ExitAction></Menu></GlobalMenus></Menus>"));
    // Set before the project is loaded, so that the streams prepared during loading go to the
    // scratch folder.
    setTempDirectory(dir.path().string());
    std::string error;
    const int handle = loadProject(project, error);
    // A handle above 0 means success; otherwise error holds the reason, which the test prints.
    ASSERT_GT(handle, 0) << error;
    const Project* loaded = projectForHandle(handle);
    ASSERT_TRUE(loaded && loaded->menus && !loaded->menus->groups.empty());
    const ProjectMenu& menu = loaded->menus->groups.front().menus.front();
    // The streams follow the order of the elements, the video first and the overlay second, so
    // back() is the overlay. Its type is checked as well before its file is read.
    ASSERT_EQ(menu.media.size(), 2u);
    const ProjectStream& overlay = menu.media.back();
    ASSERT_EQ(overlay.type, ProjectStreamType::Subtitle);

    // After loading, the path names the multiplexed stream rather than the bitmap list the project
    // gave, so it can be read like any output file, with the overlay in stream 0.
    const test::OutputFile muxed = test::readOutput(overlay.source.path);
    const std::vector<test::OutChunk> packets = muxed.ofStream(0);
    ASSERT_EQ(packets.size(), 4u);
    const std::optional<SubtitlePacket> first = parseSubtitlePacket(packets[0].data);
    ASSERT_TRUE(first);
    // bmpsub_1.bmp is listed at (100 400 357 421).
    EXPECT_EQ(first->left, 100);
    EXPECT_EQ(first->top, 400);
    // menu and overlay are references into the loaded project, so the handle is released only
    // after their last use.
    EXPECT_EQ(releaseProject(handle), 0);
}

} // namespace
} // namespace kova
