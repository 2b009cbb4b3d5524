/*
 * Runs whole generator jobs on small muxed videos and checks the resulting bytes, menu offsets,
 * log texts and leftover temporaries, then tests chapter alignment and the menu list functions on
 * hand-built files. A Model holds a node tree; its write() saves the tree as XML, generate() runs
 * the job on that path and returns a RunResult, and the tests read the output back from disk.
 * ChapterModel and menuChunk() build on the same Model but hand their trees straight to the
 * functions under test. Console capture is global state, so a beginCapture must meet its
 * endCapture before the next one starts. Within a Model, titles must be added before a menu, whose
 * actions refer to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "avi/AviParseState.h"
#include "avi/AviWriter.h"
#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "core/Console.h"
#include "core/KovaException.h"
#include "generator/KMFUtilities.h"
#include "generator/KovaMediaGenerator.h"
#include "model/MetadataNodes.h"
#include "model/MenuChunkUtility.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "model/ObjectIds.h"
#include "mux/MuxSession.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

using namespace kova;
using kova::test::RiffBuilder;
using kova::test::ScratchDir;

namespace {

// Ownership goes to the tree through the unique_ptr. The returned pointer is for filling in the
// node and must not be deleted or used after the tree is gone.
template <class T>
T* add(ModelNode& parent)
{
    return attachChild(parent, std::make_unique<T>());
}

std::u16string wide(const std::string& s) { return toUtf16(s); }

// A range that runs past the end gives an empty string instead of reading out of bounds, so a
// check on a short file fails as an ordinary mismatch. With 14 bytes, at = 12 and n = 4, 16 > 14
// gives "".
std::string text(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n = 4)
{
    return at + n <= bytes.size()
               ? std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n))
               : std::string();
}

// Runs a session with its console output captured.
Result muxQuietly(MuxSession& s)
{
    // The captured text is dropped. The result is kept in r so that the capture is closed before
    // returning; left open, it would swallow the output of whatever runs next.
    console().beginCapture();
    const Result r = s.mux();
    console().endCapture();
    return r;
}

// A title as the project side muxes it: the video and the named audio track
// of the sample.
std::string muxTitle(const ScratchDir& dir, const std::string& name)
{
    const std::string out = dir.file(name);
    MuxSession s;
    s.setOutput(out);
    // EXPECT_* is used in these helpers because ASSERT_* returns without a value and so does not
    // compile in a function that returns one. A failed mux still hands back the path, and the
    // caller goes on with it.
    EXPECT_EQ(s.addVideo(test::mediaFixture("av_xvid_mp3.avi"), ""), KOVAMUX_SUCCESS);
    EXPECT_EQ(s.addAudio(test::mediaFixture("av_xvid_mp3.avi"), "Audio - en;01", -1, 0), KOVAMUX_SUCCESS);
    EXPECT_EQ(muxQuietly(s), KOVAMUX_SUCCESS);
    return out;
}

// A menu video: the sample video with one full-frame overlay picture.
std::string muxMenuVideo(const ScratchDir& dir, const std::string& name)
{
    // The overlay is not added as a bitmap directly but through a one-line text file that names
    // the bitmap with its times and position. It lands beside the video, for example menu.avi.txt
    // for menu.avi.
    const std::string description = dir.file(name + ".txt");
    const std::string line =
        "00:00:00.000 00:00:02.000 " + test::fixture("subtitles/bmpsub_1.bmp") + " (0 0 319 239)\n";
    test::writeWholeFile(description, std::vector<std::uint8_t>(line.begin(), line.end()));
    const std::string out = dir.file(name);
    MuxSession s;
    s.setOutput(out);
    s.setMenuMode(true);
    EXPECT_EQ(s.addVideo(test::mediaFixture("v_xvid.avi"), ""), KOVAMUX_SUCCESS);
    // The video is added first and the overlay second, matching the ids 00dc and 01sb that
    // Model::addMenu gives its two tracks.
    EXPECT_EQ(s.addSubtitle(description, "Subtitle - en;01", -1, true, 0), KOVAMUX_SUCCESS);
    EXPECT_EQ(muxQuietly(s), KOVAMUX_SUCCESS);
    return out;
}

// A model as the validator accepts it.
struct Model {
    // Owns the whole tree. The other members are plain pointers into it and are valid only as long
    // as root lives.
    std::unique_ptr<KovaMediaManager> root = std::make_unique<KovaMediaManager>();
    TranslationLookup* lookup = nullptr;
    Media* media = nullptr;
    // In order of addition. addMenu takes the first one for the exit action and the last one for
    // the button.
    std::vector<Title*> titles;
    // Null until addMenu has run. writeMenuChunk stores the embedded offset and size in this node,
    // which is how the menu list tests read them.
    MediaSource* menuSource = nullptr;

    // Builds what addTitle and addMenu rely on: a lookup with one English translation, whose id
    // titles and audio tracks refer to, and the Media node they are attached to.
    Model()
    {
        root->setDefaultMenuLanguage(u"en");
        auto* table = add<TranslationTable>(*root);
        lookup = add<TranslationLookup>(*table);
        auto* translation = add<Translation>(*lookup);
        translation->setLanguageCode(u"en");
        translation->setValue(u"Feature");
        media = add<Media>(*root);
    }

    // The track refers to its source by object id, not by pointer, so the source has to exist
    // before the track is made. The parent may be a title, a chapter or the menu tracks.
    MediaTrack* track(ModelNode& parent, const MediaSource& source, const char16_t* type, const char16_t* id)
    {
        auto* t = add<MediaTrack>(parent);
        t->setType(type);
        t->setMediaSourceID(source.getObjectID());
        t->setTrackID(id);
        t->setLanguageCode(u"en");
        return t;
    }

    // The path is stored without being opened, so a test can name a file that does not exist and
    // leave the complaint to the validator. The video track is added before the audio track;
    // menuChunk() depends on that order when it picks the audio track by index.
    Title* addTitle(const std::string& path)
    {
        auto* title = add<Title>(*media);
        title->setTranslationLookupID(lookup->getObjectID());
        title->setDefaultAudioTrack(u"01wb");
        title->setDefaultSubtitleTrack(u"none");
        auto* source = add<MediaSource>(*title);
        source->setMediaType(u"featureAvi");
        source->setLocation(wide(path));
        track(*title, *source, u"video", u"00dc");
        auto* audio = track(*title, *source, u"audio", u"01wb");
        audio->setTranslationLookupID(lookup->getObjectID());
        // The same name that muxTitle gives the audio stream of the file.
        audio->setStrn("Audio - en;01");
        titles.push_back(title);
        return title;
    }

    // One menu on the video with one button that plays the last title; its
    // exit plays the first.
    void addMenu(const std::string& path)
    {
        // Needs at least one title, since front() and back() on an empty vector are undefined.
        // With a single title, the exit and the button both play that one. Titles added after this
        // call are not seen by the button.
        auto* tracks = add<MenuTracks>(*media);
        menuSource = add<MediaSource>(*tracks);
        menuSource->setMediaType(u"menuAvi");
        menuSource->setLocation(wide(path));
        MediaTrack* video = track(*tracks, *menuSource, u"video", u"00dc");
        MediaTrack* overlay = track(*tracks, *menuSource, u"subtitle", u"01sb");
        overlay->setEndFrame(0);

        auto* menu = add<KovaMediaMenu>(*root);
        menu->setMenuType(u"title");
        menu->setBackgroundVideoID(video->getObjectID());
        auto* exit = add<Action>(*menu);
        // Being a child of the menu is not enough: the menu names its exit action by id, as the
        // button below does with its select action.
        menu->setExitAction(exit->getObjectID());
        play(*exit, *titles.front());
        auto* button = add<ButtonMenu>(*menu);
        button->setOverlayID(overlay->getObjectID());
        auto* rect = add<MenuRectangle>(*button);
        rect->setLeft(0);
        rect->setTop(0);
        rect->setWidth(100);
        rect->setHeight(20);
        auto* select = add<Action>(*button);
        button->setSelectAction(select->getObjectID());
        play(*select, *titles.back());
        // The starting ids are set last because they name the button and the menu built above.
        menu->setStartingMenuItemID(button->getObjectID());
        root->setStartingMenuID(menu->getObjectID());
    }

    // Both ids are those of the title itself, so the target title must already be in the tree.
    static void play(ModelNode& action, const Title& title)
    {
        auto* p = add<PlayAction>(action);
        p->setTitleID(title.getObjectID());
        p->setMediaObjectID(title.getObjectID());
    }

    // Saves the tree as it is at the moment of the call. A test may change a node and write again
    // under the same name, as the metadata test does for its second run.
    std::string write(const ScratchDir& dir, const std::string& name) const
    {
        const std::string path = dir.file(name);
        writeModelFile(*root, path);
        return path;
    }
};

// Outcome of one generate() call. When ok is false, error holds the message of the KovaException
// that ended the run; console is filled in both cases.
struct RunResult {
    bool ok = false;
    std::string error;   // the exception's text
    std::string console; // everything printed
};

// Turns a KovaException into a result, so that a test can look at the message, the console text
// and the files left on disk after a failed run. models may list several XML files separated by
// commas. Tests keep temp apart from the folder of the inputs and the output, which lets them
// check leftovers by name.
RunResult generate(const std::string& models, const ScratchDir& temp, const std::string& output,
                   const std::string& logFile = {}, MuxProgressCallback progress = nullptr, void* context = nullptr,
                   const std::string& headerBackground = {}, bool check = false)
{
    RunResult run;
    // The capture spans both the normal and the throwing path, so text printed before an exception
    // is kept too.
    console().beginCapture();
    try {
        generateKovaMediaFile(models, temp.path().string(), output, headerBackground, progress, context, logFile,
                              check);
        run.ok = true;
    } catch (const KovaException& e) {
        run.error = e.message();
    }
    run.console = console().endCapture();
    return run;
}

// Building from a byte range keeps zero bytes, so this also serves for searching a binary output
// file for chunk ids, not just for logs.
std::string readText(const std::string& path)
{
    const auto bytes = test::readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The file's errors as the file tests report them (what kmfcheck prints).
std::string fileTestErrors(const std::string& path)
{
    // An empty result means no errors. Failing to open or parse also gives a non-empty text, so
    // one comparison with "" covers these cases as well.
    auto file = MediaFileParser::create(path);
    if (!file) return "cannot open " + path;
    if (file->parse() < 0) return "cannot parse " + path;
    FileTestList list;
    addStandardFileTests(list);
    std::string errors;
    list.run(
        *file,
        [&](std::vector<ParseMessage>& results, int phase, void*) {
            // Results delivered with phase 0 are passed over, and of the others just those with
            // error status are collected; warnings do not make a test fail.
            if (phase != 0)
                for (const ParseMessage& m : results)
                    if (m.status == kStatusError) errors += m.source + ": " + m.text + "\n";
            return 0;
        },
        nullptr);
    return errors;
}

// Follows links, so a link whose target is gone counts as missing.
bool exists(const ScratchDir& dir, const std::string& name) { return std::filesystem::exists(dir.path() / name); }

// Expected to hold after failed runs as well as successful ones. normalized0.xml is left out on
// purpose of the list: a successful run with menus leaves it in place.
void expectNoBinaryTemporaries(const ScratchDir& temp)
{
    for (const char* name : {"headerChunk.tmp", "tailChunk.tmp", "metadata_temp.bin"})
        EXPECT_FALSE(exists(temp, name)) << name;
}

// Deletes a file from inside the progress callback of the first title, so
// that what was checked at the start is gone later in the run.
struct DeleteDuringRun {
    std::string path;
    // The callback can come many times during a run; the flag limits the deletion to the first
    // call and lets a test see that the callback came at all.
    bool done = false;
    // Static so that it fits a plain callback pointer; the object arrives through context. The
    // three progress numbers are ignored, since just the moment of the call matters.
    static void callback(void* context, std::int32_t, std::int32_t, std::int32_t)
    {
        auto* self = static_cast<DeleteDuringRun*>(context);
        if (!self->done) {
            self->done = true;
            deleteFile(self->path);
        }
    }
};

} // namespace

// ---------------------------------------------------------------- whole runs

TEST(Generator, OneTitleWithoutMenusIsExactlyTheTitlesRiff)
{
    // The simplest run: with one title and no menus, nothing is put around the title, so the
    // output must equal a plain mux of the same file.
    ScratchDir dir, temp;
    const std::string title = muxTitle(dir, "title.avi");
    Model m;
    m.addTitle(title);
    const std::string output = dir.file("out.kmf");
    const RunResult run = generate(m.write(dir, "model.xml"), temp, output);
    ASSERT_TRUE(run.ok) << run.error << run.console;

    // The same title muxed on its own gives the same bytes.
    const std::string direct = dir.file("direct.avi");
    MuxSession s;
    s.setOutput(direct);
    ASSERT_EQ(s.addFile(title), KOVAMUX_SUCCESS);
    ASSERT_EQ(muxQuietly(s), KOVAMUX_SUCCESS);
    const auto bytes = test::readWholeFile(output);
    EXPECT_EQ(bytes, test::readWholeFile(direct));
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(text(bytes, 8), "AVI ");
    // A RIFF size field leaves out its own id and size, 8 bytes in all. Size + 8 equal to the file
    // length therefore proves that nothing follows the one RIFF.
    EXPECT_EQ(getLE32(bytes.data() + 4) + 8u, bytes.size());
    // -1 stands for no further menu list.
    EXPECT_EQ(findNextMenuList(output, 0), -1);
    EXPECT_EQ(fileTestErrors(output), "");
    expectNoBinaryTemporaries(temp);
    // A model without menus leaves no normalized copy, unlike the run with a menu in the next
    // test.
    EXPECT_FALSE(exists(temp, "normalized0.xml"));
}

TEST(Generator, TwoTitlesAndAMenuAreLaidOutAndTheirOffsetsFixed)
{
    // Walks the output part by part through the RIFF size fields, then parses the embedded menu
    // and compares the offsets in it with the positions found by that walk.
    ScratchDir dir, temp;
    Model m;
    m.addTitle(muxTitle(dir, "title0.avi"));
    m.addTitle(muxTitle(dir, "title1.avi"));
    const std::string menuVideo = muxMenuVideo(dir, "menu.avi");
    m.addMenu(menuVideo);
    const std::string output = dir.file("out.kmf");
    const std::string logFile = dir.file("run.log");
    const RunResult run = generate(m.write(dir, "model.xml"), temp, output, logFile);
    ASSERT_TRUE(run.ok) << run.error << run.console << readText(logFile);

    const auto bytes = test::readWholeFile(output);
    ASSERT_GE(bytes.size(), 12u);
    // RIFF "AVI " of title 0, RIFF "MENU", then title 1 with reversed ids.
    ASSERT_EQ(text(bytes, 0), "RIFF");
    ASSERT_EQ(text(bytes, 8), "AVI ");
    // The next part starts right after this one: a size field of 1000 at offset 0 puts it at 1008.
    // The start of title 1 is found the same way below.
    const std::size_t menuPart = 8 + getLE32(bytes.data() + 4);
    ASSERT_LT(menuPart + 12, bytes.size());
    ASSERT_EQ(text(bytes, menuPart), "RIFF");
    ASSERT_EQ(text(bytes, menuPart + 8), "MENU");
    // The 12 bytes of RIFF, size and MENU come first, so the list's own id is at +12, its size at
    // +16, its type at +20 and its first chunk at +24.
    ASSERT_EQ(text(bytes, menuPart + 12), "LIST");
    ASSERT_EQ(text(bytes, menuPart + 20), "KMNU");
    const std::size_t title1 = menuPart + 8 + getLE32(bytes.data() + menuPart + 4);
    ASSERT_LT(title1 + 12, bytes.size());
    ASSERT_EQ(text(bytes, title1), "RIFF");
    ASSERT_EQ(text(bytes, title1 + 8), "AVI ");
    EXPECT_EQ(title1 + 8 + getLE32(bytes.data() + title1 + 4), bytes.size());
    // The whole rest of the file is taken as text. In a later title the frame id 00dc is stored as
    // cd00 and the index id as 1idx, so the plain 00dc must not turn up anywhere in it.
    const std::string title1Bytes = text(bytes, title1, bytes.size() - title1);
    EXPECT_NE(title1Bytes.find("1idx"), std::string::npos);
    EXPECT_NE(title1Bytes.find("cd00"), std::string::npos);
    EXPECT_EQ(title1Bytes.find("00dc"), std::string::npos);

    // The one menu list; its MENU chunk carries the final offsets.
    const std::int64_t list = findNextMenuList(output, 0);
    // The position returned is that of the MENU chunk inside the list, not of the list header: 12
    // bytes for the RIFF header and 12 for the list header.
    ASSERT_EQ(list, static_cast<std::int64_t>(menuPart + 24));
    // Passing the last result back in continues the search behind it.
    EXPECT_EQ(findNextMenuList(output, list), -1);
    ASSERT_EQ(text(bytes, static_cast<std::size_t>(list)), "MENU");
    // Covers the chunk's 8-byte header too, because parseMenu is given the chunk complete with its
    // id and size.
    const std::size_t menuLength = 8 + getLE32(bytes.data() + list + 4);
    ASSERT_LE(static_cast<std::size_t>(list) + menuLength, bytes.size());
    const std::vector<std::uint8_t> chunk(bytes.begin() + list, bytes.begin() + list + static_cast<long>(menuLength));
    std::unique_ptr<ModelNode> menu = MenuChunkUtility::parseMenu(chunk);
    std::vector<ModelNode*> titles, sources;
    menu->collectDescendantsByType(type::Title, titles);
    ASSERT_EQ(titles.size(), 2u);
    // Offsets in the finished file count from its beginning: 0 for the first title and the start
    // of the second RIFF for the other.
    for (std::size_t k = 0; k < 2; ++k) {
        sources.clear();
        titles[k]->collectDescendantsByType(type::MediaSource, sources);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(static_cast<MediaSource*>(sources[0])->getEmbeddedOffset(),
                  k == 0 ? 0 : static_cast<std::int64_t>(title1));
    }
    std::vector<ModelNode*> menuTracks;
    menu->collectDescendantsByType(type::MenuTracks, menuTracks);
    ASSERT_EQ(menuTracks.size(), 1u);
    sources.clear();
    menuTracks[0]->collectDescendantsByType(type::MediaSource, sources);
    ASSERT_EQ(sources.size(), 1u);
    const auto* menuSource = static_cast<MediaSource*>(sources[0]);
    // Also counted from the beginning of the file. At that place the menu video's leading RIFF id
    // reads MRIF, while the size recorded is that of the complete video file.
    const auto offset = static_cast<std::size_t>(menuSource->getEmbeddedOffset());
    EXPECT_EQ(text(bytes, offset), "MRIF");
    EXPECT_EQ(menuSource->getEmbeddedSize(), fileSize64(menuVideo));
    // The menu list ends with the menu video.
    EXPECT_EQ(offset + static_cast<std::size_t>(menuSource->getEmbeddedSize()), title1);

    EXPECT_EQ(fileTestErrors(output), "");
    // The normalized model stays behind after a run with menus; the binary temporaries do not.
    EXPECT_TRUE(exists(temp, "normalized0.xml"));
    expectNoBinaryTemporaries(temp);
}

TEST(Generator, HeaderMenuIsCarriedInTheFirstTitleWithItsOffsetsFixed)
{
    // The model has no menu of its own here. The header menu comes from the background video
    // passed to generate(), and it has to lie inside the single title RIFF.
    ScratchDir dir, temp;
    Model m;
    m.addTitle(muxTitle(dir, "title.avi"));
    const std::string output = dir.file("out.kmf");
    const RunResult run =
        generate(m.write(dir, "model.xml"), temp, output, {}, nullptr, nullptr, test::mediaFixture("v_xvid.avi"));
    ASSERT_TRUE(run.ok) << run.error << run.console;

    const auto bytes = test::readWholeFile(output);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(getLE32(bytes.data() + 4) + 8u, bytes.size()); // one title, no tail part
    const std::int64_t list = findNextMenuList(output, 0);
    ASSERT_GT(list, 0);
    EXPECT_EQ(findNextMenuList(output, list), -1);
    ASSERT_EQ(text(bytes, static_cast<std::size_t>(list)), "MENU");
    const std::size_t menuLength = 8 + getLE32(bytes.data() + list + 4);
    ASSERT_LE(static_cast<std::size_t>(list) + menuLength, bytes.size());
    std::unique_ptr<ModelNode> menu = MenuChunkUtility::parseMenu(
        std::vector<std::uint8_t>(bytes.begin() + list, bytes.begin() + list + static_cast<long>(menuLength)));
    std::vector<ModelNode*> tracks, sources;
    menu->collectDescendantsByType(type::MenuTracks, tracks);
    ASSERT_EQ(tracks.size(), 1u);
    tracks[0]->collectDescendantsByType(type::MediaSource, sources);
    ASSERT_FALSE(sources.empty());
    // There may be several sources, so each is checked: it must lie behind the MENU chunk, start
    // with MRIF and end within the file.
    for (const ModelNode* node : sources) {
        const auto* source = static_cast<const MediaSource*>(node);
        const auto at = static_cast<std::size_t>(source->getEmbeddedOffset());
        EXPECT_GT(at, static_cast<std::size_t>(list));
        EXPECT_EQ(text(bytes, at), "MRIF");
        EXPECT_LE(at + static_cast<std::size_t>(source->getEmbeddedSize()), bytes.size());
    }
    EXPECT_EQ(fileTestErrors(output), "");
    expectNoBinaryTemporaries(temp);
}

TEST(Generator, CheckedTitlesOfTheSameMakeBecomeOneTitleWithSegments)
{
    ScratchDir dir, temp;
    Model m;
    const std::string title = muxTitle(dir, "title0.avi");
    m.addTitle(title);
    m.addTitle(muxTitle(dir, "title1.avi"));
    const std::string output = dir.file("out.kmf");
    const RunResult run = generate(m.write(dir, "model.xml"), temp, output, {}, nullptr, nullptr, {}, /*check=*/true);
    ASSERT_TRUE(run.ok) << run.error << run.console;
    // The merged model appears in the folder of the model and the output, not in the temporary
    // folder.
    EXPECT_TRUE(exists(dir, "Merged.xml"));

    // One RIFF holding both titles' frames.
    const auto bytes = test::readWholeFile(output);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(getLE32(bytes.data() + 4) + 8u, bytes.size());
    auto single = AviParseState::openAvi(title, false);
    auto joined = AviParseState::openAvi(output, false);
    ASSERT_TRUE(single && joined);
    // Both titles are muxed from the same sample, so joining them must give exactly twice the
    // frames of one.
    EXPECT_EQ(joined->mainHeader().totalFrames, 2 * single->mainHeader().totalFrames);
    EXPECT_EQ(fileTestErrors(output), "");
}

TEST(Generator, MetadataTravelsInTheFirstTitleAndAFailingFirstTitleKeepsAnOlderOutput)
{
    // Two runs share one model and one output name: the first succeeds, the second fails on its
    // metadata and must leave the file found there untouched.
    ScratchDir dir, temp;
    Model m;
    m.addTitle(muxTitle(dir, "title.avi"));
    auto* title = add<TitleMetaData>(*add<MetaData>(*m.root));
    title->setLanguage(u"en");
    title->setText(u"Feature");
    const std::string output = dir.file("out.kmf");
    RunResult run = generate(m.write(dir, "model.xml"), temp, output);
    ASSERT_TRUE(run.ok) << run.error << run.console;
    const std::string written = readText(output);
    EXPECT_NE(written.find("KVDT"), std::string::npos);
    EXPECT_NE(written.find("MTDA"), std::string::npos);
    expectNoBinaryTemporaries(temp);

    // Metadata the chunk cannot hold fails the first title before anything
    // is written: the older file of that name stays as it was.
    title->setText(std::u16string(3000, u'x'));
    // Replaces the good output of the first run with a short marker, so that any write by the
    // second run would show.
    test::writeWholeFile(output, {'o', 'l', 'd'});
    run = generate(m.write(dir, "model.xml"), temp, output);
    ASSERT_FALSE(run.ok);
    // The exception text is general. The cause is looked for in the console because this run names
    // no log file.
    EXPECT_EQ(run.error, "Check Log for errors");
    EXPECT_NE(run.console.find("MetadataWrapper::writeMetadataChunk"), std::string::npos) << run.console;
    EXPECT_EQ(readText(output), "old");
    expectNoBinaryTemporaries(temp);
}

TEST(Generator, FixedTemporaryNamesNeverReachAFileThroughALink)
{
    // A shared temporary folder may hold entries of the generator's fixed
    // names planted by someone else: symbolic or hard links to a file they
    // want overwritten. Each is replaced, never followed or truncated.
    const std::vector<std::string> names = {"headerChunk.tmp",     "tailChunk.tmp",   "metadata_temp.bin",
                                            "headerChunk.xml",     "normalized0.xml", "headMenu.avi",
                                            "headMenuSubtitle.avi"};
    // The two kinds of link need separate passes. Opening a symbolic link leads to its target,
    // while a hard link is the same file under another name; writing through either one would
    // change the victim.
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic links" : "hard links");
        ScratchDir dir, temp;
        Model m;
        // Two titles, a menu, metadata and a header background are combined so that one run makes
        // use of all the names in the list.
        m.addTitle(muxTitle(dir, "title0.avi"));
        m.addTitle(muxTitle(dir, "title1.avi"));
        m.addMenu(muxMenuVideo(dir, "menu.avi"));
        auto* meta = add<TitleMetaData>(*add<MetaData>(*m.root));
        meta->setLanguage(u"en");
        meta->setText(u"Feature");
        const std::string victim = dir.file("victim.txt");
        test::writeWholeFile(victim, {'k', 'e', 'e', 'p'});
        for (const std::string& name : names) {
            std::error_code ec;
            if (symbolic)
                std::filesystem::create_symlink(victim, temp.path() / name, ec);
            else
                std::filesystem::create_hard_link(victim, temp.path() / name, ec);
            ASSERT_FALSE(ec) << name << ": " << ec.message();
        }

        const std::string output = dir.file("out.kmf");
        const RunResult run =
            generate(m.write(dir, "model.xml"), temp, output, {}, nullptr, nullptr, test::mediaFixture("v_xvid.avi"));
        ASSERT_TRUE(run.ok) << run.error << run.console;
        EXPECT_EQ(readText(victim), "keep");
        // With hard links the count is 8 before the run, the file itself plus seven names. Back at
        // 1, it shows that all seven were unlinked rather than written through. With symbolic
        // links it is 1 throughout, and the is_symlink check below does that work.
        EXPECT_EQ(std::filesystem::hard_link_count(victim), 1u);
        // Every name was written by this run (or written and removed again).
        for (const std::string& name : names) EXPECT_FALSE(std::filesystem::is_symlink(temp.path() / name)) << name;
        EXPECT_EQ(fileTestErrors(output), "");
    }
}

TEST(Generator, ModelFailingValidationWhenNormalizedLeavesBadXmlAndNoOutput)
{
    // The model is valid when the run starts. The menu video is deleted while the first title is
    // being muxed, so the error comes up when the normalized model is validated later.
    ScratchDir dir, temp;
    Model m;
    m.addTitle(muxTitle(dir, "title0.avi"));
    m.addTitle(muxTitle(dir, "title1.avi"));
    const std::string menuVideo = muxMenuVideo(dir, "menu.avi");
    m.addMenu(menuVideo);
    const std::string output = dir.file("out.kmf");
    const std::string logFile = dir.file("run.log");
    DeleteDuringRun remove{menuVideo};
    const RunResult run =
        generate(m.write(dir, "model.xml"), temp, output, logFile, &DeleteDuringRun::callback, &remove);
    // Without this check, a callback that never came would leave the cause of the failure unclear.
    ASSERT_TRUE(remove.done);
    ASSERT_FALSE(run.ok);
    EXPECT_EQ(run.error, "See: " + logFile + " for errors"); // the log as named on disk
    // The rejected model is saved under the intended name plus .bad.xml, and the intended name
    // itself must not exist.
    const std::string bad = (temp.path() / "normalized0.xml.bad.xml").string();
    EXPECT_TRUE(std::filesystem::exists(bad));
    EXPECT_FALSE(exists(temp, "normalized0.xml"));
    const std::string log = readText(logFile);
    EXPECT_NE(log.find("errors found: " + bad + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid path on element MediaSource"), std::string::npos) << log;
    EXPECT_NE(log.find("entryType=GENERAL_ENTRY_TYPE\tmessage="), std::string::npos) << log;
    // Work on the first title had already begun, yet a failed run may not leave a partial output.
    EXPECT_FALSE(std::filesystem::exists(output));
    expectNoBinaryTemporaries(temp);
}

TEST(Generator, LaterTitleThatFailsRemovesTheOutputAndIsLogged)
{
    // The first title is good; the file of the second vanishes while the first is being muxed. The
    // failure therefore comes after writing has started, and the output has to be removed again.
    ScratchDir dir, temp;
    Model m;
    m.addTitle(muxTitle(dir, "title0.avi"));
    const std::string second = muxTitle(dir, "title1.avi");
    m.addTitle(second);
    const std::string output = dir.file("out.kmf");
    const std::string logFile = dir.file("run.log");
    DeleteDuringRun remove{second};
    const RunResult run =
        generate(m.write(dir, "model.xml"), temp, output, logFile, &DeleteDuringRun::callback, &remove);
    ASSERT_FALSE(run.ok);
    // The exception just points to the log; the path and the place of the failure are in the log
    // file.
    EXPECT_EQ(run.error, "Check Log for errors");
    EXPECT_NE(
        readText(logFile).find("message=Unable to add featureAvi : " + second + " in KovaMediaGenerator::writeTitle"),
        std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(output));
    expectNoBinaryTemporaries(temp);
}

TEST(Generator, RunsThatFailBeforeWritingLeaveAnExistingOutputAlone)
{
    // Counterpart of the previous test: these runs fail before the output is opened, so a file
    // already there must survive.
    ScratchDir dir, temp;
    Model invalid;
    invalid.addTitle(dir.file("missing.avi"));
    const std::string invalidModel = invalid.write(dir, "invalid.xml");
    const std::string notXml = dir.file("broken.xml");
    test::writeWholeFile(notXml, {'<', 'K', 'o', 'v'});
    Model valid;
    valid.addTitle(muxTitle(dir, "title.avi"));
    const std::string validModel = valid.write(dir, "valid.xml");

    struct Case {
        // An empty background means no header menu. An empty error means that the exception text
        // is not compared.
        std::string models, log, background, error, printed;
    };
    const std::string logFile = dir.file("run.log");
    // The cases are a broken model file, a model that fails validation, a broken file listed after
    // a valid one, and a missing header background. The third shows that a good first model does
    // not start any writing while a later one cannot be read.
    const Case cases[] = {
        {notXml, "", "", "Unable to parse xml file: " + notXml, ""},
        {invalidModel, logFile, "", " validation failure see log for errors: " + logFile, ""},
        {validModel + "," + notXml, "", "", "Unable to parse xml file: " + notXml, ""},
        {validModel, "", dir.file("missing-background.avi"), "", "Skipping header chunk, see log\n"},
    };
    const std::string output = dir.file("out.kmf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.models + " " + c.background);
        // Written afresh for each case, so that one case cannot hide damage done by another.
        test::writeWholeFile(output, {'o', 'l', 'd'});
        const RunResult run = generate(c.models, temp, output, c.log, nullptr, nullptr, c.background);
        ASSERT_FALSE(run.ok);
        if (!c.error.empty()) {
            EXPECT_EQ(run.error, c.error);
        }
        // Searching for an empty string succeeds at position 0, so cases without an expected text
        // pass here.
        EXPECT_NE(run.console.find(c.printed), std::string::npos) << run.console;
        EXPECT_EQ(readText(output), "old");
        expectNoBinaryTemporaries(temp);
    }
    // The validation text went to the log.
    EXPECT_NE(readText(logFile).find("Invalid path on element MediaSource"), std::string::npos);
}

// Whether any descriptor of this process is open on the file.
bool openInThisProcess(const std::string& path)
{
    // Linux keeps one link per open descriptor in /proc/self/fd, pointing to the resolved path,
    // hence the canonical form for the comparison. If the folder cannot be listed, the loop has no
    // entries and the answer is false.
    std::error_code ec;
    const auto wanted = std::filesystem::canonical(path, ec);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(fd.path(), linkError);
        if (!linkError && target == wanted) return true;
    }
    return false;
}

// Each run has its log to itself: written out and closed when the run ends,
// and left alone by the runs after it.
TEST(Generator, EachRunsLogIsWholeAndClosedWhenItEnds)
{
    // The model names a missing video, so each run fails at validation and writes its errors to
    // the log it was given.
    ScratchDir dir, temp;
    Model invalid;
    invalid.addTitle(dir.file("missing.avi"));
    const std::string model = invalid.write(dir, "invalid.xml");
    const std::string output = dir.file("out.kmf");
    const std::string first = dir.file("first.log");
    const std::string second = dir.file("second.log");

    ASSERT_FALSE(generate(model, temp, output, first).ok);
    const std::string firstLog = readText(first);
    EXPECT_NE(firstLog.find("Invalid path on element MediaSource"), std::string::npos) << firstLog;
    EXPECT_FALSE(openInThisProcess(first));

    ASSERT_FALSE(generate(model, temp, output, second).ok);
    EXPECT_NE(readText(second).find("Invalid path on element MediaSource"), std::string::npos);
    EXPECT_FALSE(openInThisProcess(second));
    // Compared with the text read before the second run: nothing may have been appended to the
    // first log or cut from it.
    EXPECT_EQ(readText(first), firstLog);
}

TEST(Generator, WriteModelXmlWritesTheBadModelAndNamesTheLog)
{
    ScratchDir dir;
    Model m;
    m.addTitle(dir.file("missing.avi"));
    const std::string path = dir.file("model.xml");
    // Three forms: no log, a name with an extension and one without. The message has to repeat the
    // given name unchanged, or the placeholder if there is none.
    for (const std::string& log : {std::string(), dir.file("gen.log"), dir.file("generator")}) {
        SCOPED_TRACE(log);
        console().beginCapture();
        std::string error;
        {
            // The inner block destroys the generator before its log is read below and before the
            // console capture ends.
            KovaMediaGenerator generator(log);
            try {
                generator.writeModelXml(*m.root, path, true);
            } catch (const KovaException& e) {
                error = e.message();
            }
        }
        const std::string printed = console().endCapture();
        EXPECT_EQ(error, "See: " + (log.empty() ? std::string("<no log file set>.log") : log) + " for errors");
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_TRUE(std::filesystem::exists(path + ".bad.xml"));
        // The bad model is written in full: it reads back.
        EXPECT_NE(kova::loadModelFile(path + ".bad.xml"), nullptr);
        // Without a log file the validation text goes to the console, so it is looked for in the
        // captured output.
        const std::string where = log.empty() ? printed : readText(log);
        EXPECT_NE(where.find("2 errors found: " + path + ".bad.xml\n"), std::string::npos) << where;
    }
}

// ---------------------------------------------------------------- chapter starts

namespace {

// A video of frames KV50 frames whose key frames are those listed, and
// optionally one audio chunk.
std::string writeVideo(const ScratchDir& dir, const std::string& name, int frames, const std::vector<int>& keys,
                       bool withAudio = false)
{
    // frames may be 0, which gives a file without video chunks, and an entry in keys at or beyond
    // frames has no effect.
    const std::string path = dir.file(name);
    auto writer = AviWriter::create(path, false);
    EXPECT_TRUE(writer);
    VideoStreamInfo v;
    // Rate over scale is the frame rate, here 25 a second.
    v.rate = 25;
    v.scale = 1;
    v.width = 32;
    v.height = 16;
    // These are four-byte ids without a terminating zero, so exactly four bytes are copied.
    std::memcpy(v.handler, "kova", 4);
    std::memcpy(v.compression, "KV50", 4);
    int video = -1, audio = -1;
    EXPECT_EQ(writer->addVideoStream(v, video), 0);
    if (withAudio) {
        AudioStreamInfo a;
        // 1225/32 equals 44100/1152, about 38.28 chunks a second at 1152 samples each.
        a.rate = 1225;
        a.scale = 32;
        a.format.formatTag = 0x55;
        a.format.channels = 2;
        a.format.samplesPerSec = 44100;
        EXPECT_EQ(writer->addAudioStream(a, audio), 0);
        const std::uint8_t sample[4] = {1, 2, 3, 4};
        // Written ahead of the frames and independent of their number, so a file with 0 frames
        // still holds one chunk, just not a video chunk.
        EXPECT_EQ(writer->writeChunk(audio, 0, sample, 4), 0);
    }
    // Key frames hold an intra coded picture, the others a predicted one.
    const std::uint8_t intra[6] = {0, 0, 1, 0xB6, 0x10, 0};
    // Differs from the intra picture in the fifth byte alone. The picture data and the key flag
    // passed to writeChunk have to agree for each frame.
    const std::uint8_t predicted[6] = {0, 0, 1, 0xB6, 0x50, 0};
    for (int f = 0; f < frames; ++f) {
        const bool key = std::find(keys.begin(), keys.end(), f) != keys.end();
        // The braces turn the constant into an unsigned, so both branches of the conditional have
        // the same type.
        EXPECT_EQ(writer->writeChunk(video, key ? unsigned{kWriteKeyFrame} : 0u, key ? intra : predicted, 6), 0);
    }
    // Callers open the file by its path, so the writer has to finish it first.
    EXPECT_EQ(writer->close(), 0);
    return path;
}

// A model with one title on that video and one chapter per start.
struct ChapterModel {
    Model m;
    // The video tracks alone, in chapter order. They point into m and are read again after the
    // alignment to see where each start went.
    std::vector<MediaTrack*> starts;

    ChapterModel(const std::string& video, const std::vector<int>& chapterStarts)
    {
        // Builds the title by hand instead of with addTitle, so it has no tracks outside its
        // chapters and m.titles stays empty.
        auto* title = add<Title>(*m.media);
        auto* source = add<MediaSource>(*title);
        source->setMediaType(u"featureAvi");
        source->setLocation(wide(video));
        for (int start : chapterStarts) {
            auto* chapter = add<Chapter>(*title);
            // A decoy placed before the video track. If the alignment took its start from the
            // first track of a chapter, 999 would show up in the printed lines.
            m.track(*chapter, *source, u"audio", u"01wb")->setStartFrame(999);
            MediaTrack* t = m.track(*chapter, *source, u"video", u"00dc");
            t->setStartFrame(start);
            starts.push_back(t);
        }
    }
};

} // namespace

TEST(ChapterStarts, MoveToTheNearerKeyFrame)
{
    ScratchDir dir;
    struct Case {
        int frames;
        std::vector<int> keys;
        std::vector<int> starts;        // in chapter order
        std::vector<int> moved;         // the starts afterwards
        std::vector<std::string> lines; // after the path, in the order printed
    };
    // With key frames 40 and 55, a start of 50 is 10 from one and 5 from the other, so it moves to
    // 55. With 45 and 55 both are 5 away, and the earlier one wins. A start on a key frame stays.
    // Behind the last key frame there is just the way back: 15 goes to 10, and the line shows the
    // frame count, 20, in place of a next key frame.
    const Case cases[] = {
        {60, {0, 40, 55}, {50}, {55}, {" moving starting frame: 40    50 >> 55"}},
        {60, {0, 45, 55}, {50}, {45}, {" moving starting frame: 45 << 50    55"}},
        {60, {0, 40, 55}, {40}, {40}, {" The start frame is ok: 40"}},
        {20, {0, 10}, {15}, {10}, {" moving starting frame: 10 << 15    20 after the last key frame"}},
        // Chapters are placed in the order of their starts; two beyond the
        // last key frame both go back to it.
        {60,
         {0, 40, 55},
         {58, 50, 40, 70},
         {55, 55, 40, 55},
         {" The start frame is ok: 40", " moving starting frame: 40    50 >> 55",
          " moving starting frame: 55 << 58    60 after the last key frame",
          " moving starting frame: 55 << 70    60 after the last key frame"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case gets its own file name; the path is also the beginning of the expected lines.
        const std::string video = writeVideo(dir, "video" + std::to_string(n++) + ".avi", c.frames, c.keys);
        ChapterModel cm(video, c.starts);
        KovaMediaGenerator generator;
        console().beginCapture();
        generator.alignChapterStarts(*cm.m.root);
        const std::string printed = console().endCapture();
        std::string expected;
        for (const std::string& line : c.lines) expected += video + line + "\n";
        EXPECT_EQ(printed, expected);
        // Lines are printed in order of the starts but compared here in chapter order: 58, 50, 40,
        // 70 become 55, 55, 40, 55.
        for (std::size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(cm.starts[i]->getStartFrame(), c.moved[i]) << i;
    }
}

TEST(ChapterStarts, UnreadableVideosAreRefused)
{
    ScratchDir dir;
    const std::string missing = dir.file("missing.avi");
    // A readable file with one audio chunk and no frames, as opposed to one that cannot be opened
    // at all.
    const std::string noFrames = writeVideo(dir, "noframes.avi", 0, {}, true);
    const std::pair<std::string, std::string> cases[] = {
        {missing, "Unable to open file : " + missing},
        {noFrames, "Unable to find video chunks in file : " + noFrames},
    };
    for (const auto& [video, message] : cases) {
        ChapterModel cm(video, {5});
        KovaMediaGenerator generator;
        console().beginCapture();
        try {
            generator.alignChapterStarts(*cm.m.root);
            // Reached just when no exception was thrown; without it such a run would pass
            // unnoticed.
            ADD_FAILURE() << "no exception for " << video;
        } catch (const KovaException& e) {
            EXPECT_EQ(e.message(), message);
        }
        console().endCapture();
    }
}

// ---------------------------------------------------------------- menu lists

namespace {

// A small RIFF file of odd length standing in for a menu video.
std::vector<std::uint8_t> smallMenuVideo(std::size_t length)
{
    RiffBuilder b;
    const auto riff = b.begin("RIFF", "AVI ");
    const auto movi = b.begin("LIST", "movi");
    b.chunk("00dc", std::string(4, 'f'));
    // Fills the file up to the wanted length. The RIFF header, the list header and the first chunk
    // take 12 bytes each and this chunk's header 8, so 1001 leaves 957 for the data. No pad byte
    // is added, which keeps the total odd. length must be at least 44, or the unsigned subtraction
    // wraps around.
    b.chunk("01sb", std::vector<std::uint8_t>(length - 12 - 12 - 12 - 8, 7), false); // the overlay picture
    b.end(movi);
    b.end(riff);
    EXPECT_EQ(b.bytes.size(), length);
    return b.bytes;
}

// A MENU chunk of a model with one title and one menu video.
std::vector<std::uint8_t> menuChunk(std::int64_t titleOffset, std::int64_t menuVideoOffset, double audioStart)
{
    Model m;
    Title* title = m.addTitle("title.avi");
    std::vector<ModelNode*> nodes;
    title->collectDescendantsByType(type::MediaTrack, nodes);
    // Index 1 is the audio track, because addTitle adds the video track first.
    static_cast<MediaTrack*>(nodes[1])->setStartTime(audioStart);
    nodes.clear();
    title->collectDescendantsByType(type::MediaSource, nodes);
    // The menu tracks do not exist yet and are no part of the title, so index 0 is the title's
    // single source.
    static_cast<MediaSource*>(nodes[0])->setEmbeddedOffset(titleOffset);
    auto* menuTracks = add<MenuTracks>(*m.media);
    auto* source = add<MediaSource>(*menuTracks);
    source->setMediaType(u"menuAvi");
    source->setEmbeddedOffset(menuVideoOffset);
    source->setEmbeddedSize(1001);
    // UpdateFixesOnlyTheOffsets compares chunks from two separate models byte by byte, so their
    // object ids have to agree.
    renumberObjectIDs(*m.root);
    return MenuChunkUtility::serializeMenu(*m.root, 0);
}

} // namespace

TEST(MenuLists, FoundWhereverTheyAreAndNowhereElse)
{
    // Builds a file with three real menu lists, one inside a title and two in the MENU part, plus
    // two places that merely look like one.
    ScratchDir dir;
    RiffBuilder b;
    const auto title = b.begin("RIFF", "AVI ");
    const auto hdrl = b.begin("LIST", "hdrl");
    b.chunk("avih", std::vector<std::uint8_t>(56, 0));
    b.end(hdrl);
    b.chunk("JUNK", std::string(6, '\0'));
    const auto header = b.begin("LIST", "KMNU");
    // Taken right after the list header, this is the position of the MENU chunk, the value
    // findNextMenuList returns.
    const std::size_t first = b.bytes.size();
    b.chunk("MENU", std::string(13, 'm')); // odd: one pad byte follows
    b.chunk("MRIF", std::string(20, 'v'));
    b.end(header);
    const auto movi = b.begin("LIST", "movi");
    // Read on its own, this is a list of type KMNU. It lies in the movi data and is missing from
    // the expected results, so the search must not look in there.
    b.chunk("LIST", std::string("KMNU inside the data of a chunk"));
    b.end(movi);
    b.chunk("idx1", std::vector<std::uint8_t>(16, 0));
    b.end(title);
    const auto menuPart = b.begin("RIFF", "MENU");
    const auto list1 = b.begin("LIST", "KMNU");
    const std::size_t second = b.bytes.size();
    b.chunk("MENU", std::string(4, 'm'));
    b.end(list1);
    const auto list2 = b.begin("LIST", "KMNU");
    const std::size_t third = b.bytes.size();
    b.chunk("MENU", std::string(4, 'm'));
    b.end(list2);
    b.end(menuPart);
    const auto info = b.begin("LIST", "INFO");
    // Text that holds both ids at the right distance: a plain byte search would report it, while a
    // walk along the chunk headers passes over it.
    b.chunk("ISFT", std::string("LISTxxxxKMNU"));
    b.end(info);
    const std::string path = dir.file("layout.kmf");
    test::writeWholeFile(path, b.bytes);

    std::vector<std::int64_t> found;
    // at is both the last result and the next starting point; -1 ends the loop.
    for (std::int64_t at = 0; (at = findNextMenuList(path, at)) > 0;) found.push_back(at);
    EXPECT_EQ(found, (std::vector<std::int64_t>{static_cast<std::int64_t>(first), static_cast<std::int64_t>(second),
                                                static_cast<std::int64_t>(third)}));

    // A file cut inside a header, a missing file and one without lists.
    const std::string cut = dir.file("cut.kmf");
    // The header of the second list takes the 12 bytes before second. Cutting 6 bytes before that
    // position leaves its id and half of its size field.
    test::writeWholeFile(cut,
                         std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.begin() + static_cast<long>(second) - 6));
    EXPECT_EQ(findNextMenuList(cut, static_cast<std::int64_t>(first)), -1);
    console().beginCapture();
    // A missing file gives the same answer as a file without lists, not an exception.
    EXPECT_EQ(findNextMenuList(dir.file("missing.kmf"), 0), -1);
    console().endCapture();
    RiffBuilder plain;
    const auto riff = plain.begin("RIFF", "AVI ");
    // Three data bytes without a pad byte put the next chunk at the odd position 23. A walk that
    // counts a pad byte lands one byte off and still has to end with -1.
    plain.chunk("JUNK", std::string(3, '\0'), false);
    plain.chunk("idx1", std::string());
    plain.end(riff);
    test::writeWholeFile(dir.file("plain.avi"), plain.bytes);
    EXPECT_EQ(findNextMenuList(dir.file("plain.avi"), 0), -1);
}

TEST(MenuLists, TwoRootsWithAnOddSizedMenuVideo)
{
    // Two menu lists in one file, each with the same video of 1001 bytes, show how odd sizes and
    // relative offsets are handled.
    ScratchDir dir;
    const std::string video = dir.file("menu.avi");
    test::writeWholeFile(video, smallMenuVideo(1001));
    Model a, b;
    a.addTitle("a.avi");
    b.addTitle("b.avi");
    a.addMenu(video);
    b.addMenu(video);
    const std::string path = dir.file("tail.tmp");
    KovaMediaGenerator::writeMenuChunk({a.root.get(), b.root.get()}, path, {});

    const auto bytes = test::readWholeFile(path);
    // Serialized after the write, because writeMenuChunk sets the offset and size of the menu
    // source in the model and the chunk contains them.
    const std::vector<std::uint8_t> menuA = MenuChunkUtility::serializeMenu(*a.root, 0);
    ASSERT_EQ(text(bytes, 0), "LIST");
    EXPECT_EQ(text(bytes, 8), "KMNU");
    // The video counts unpadded; the next list follows at once.
    EXPECT_EQ(getLE32(bytes.data() + 4), menuA.size() + 4 + 1001);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.begin() + 12 + static_cast<long>(menuA.size())),
              menuA);
    // Counted from the start of the list: 12 bytes of header, then the MENU chunk.
    EXPECT_EQ(a.menuSource->getEmbeddedOffset(), static_cast<std::int64_t>(12 + menuA.size()));
    EXPECT_EQ(a.menuSource->getEmbeddedSize(), 1001);
    EXPECT_EQ(text(bytes, 12 + menuA.size()), "MRIF");
    const std::size_t secondList = 8 + getLE32(bytes.data() + 4);
    EXPECT_EQ(secondList % 2, 1u);
    ASSERT_EQ(text(bytes, secondList), "LIST");
    // The same number as for the first list, since it counts from the start of its own list and
    // not of the file. updateMenuChunks later turns such values into file positions.
    EXPECT_EQ(b.menuSource->getEmbeddedOffset(), static_cast<std::int64_t>(12 + menuA.size()));
    EXPECT_EQ(text(bytes, secondList + static_cast<std::size_t>(b.menuSource->getEmbeddedOffset())), "MRIF");
    EXPECT_EQ(secondList + 8 + getLE32(bytes.data() + secondList + 4), bytes.size());

    // Both lists are found again.
    EXPECT_EQ(findNextMenuList(path, 0), 12);
    EXPECT_EQ(findNextMenuList(path, 12), static_cast<std::int64_t>(secondList + 12));
    EXPECT_EQ(findNextMenuList(path, static_cast<std::int64_t>(secondList + 12)), -1);
}

TEST(MenuLists, MenuChunkFailuresBecomeKovaExceptions)
{
    ScratchDir dir;
    Model m;
    m.addTitle("title.avi");
    // A type name the serializer does not know makes it fail.
    m.titles.front()->setTypeName(u"NoSuchNode");
    console().beginCapture();
    std::string error;
    try {
        KovaMediaGenerator::writeMenuChunk({m.root.get()}, dir.file("menu.tmp"), {});
    } catch (const KovaException& e) {
        error = e.message();
    }
    const std::string printed = console().endCapture();
    EXPECT_EQ(error, "MenuChunkUtility::writeChunk Unhandled menuNode: NoSuchNode\n");
    // The message is printed with a prefix and also thrown unchanged, with its line break.
    EXPECT_EQ(printed, "KovaMediaGenerator::writeMenuChunk failed: " + error);

    console().beginCapture();
    error.clear();
    try {
        // The model still has the unknown node, so an error about the path shows that the file is
        // opened before the menu is serialized.
        KovaMediaGenerator::writeMenuChunk({m.root.get()}, dir.file("no/such/dir/menu.tmp"), {});
    } catch (const KovaException& e) {
        error = e.message();
    }
    console().endCapture();
    EXPECT_EQ(error,
              "Unable to open file : " + dir.file("no/such/dir/menu.tmp") + " in KovaMediaGenerator::writeMenuChunk");
}

TEST(MenuLists, UpdateFixesOnlyTheOffsets)
{
    ScratchDir dir;
    // 4007 ms does not survive a trip through seconds: the stored value must
    // be kept as it is.
    const std::vector<std::uint8_t> chunk = menuChunk(0, 40, 4.0075);
    RiffBuilder b;
    // Ten bytes in front keep the list away from position 0, so that an offset left relative would
    // differ from the correct one.
    b.raw("0123456789", 10);
    const auto list = b.begin("LIST", "KMNU");
    const std::size_t at = b.bytes.size();
    b.raw(chunk.data(), chunk.size());
    b.end(list);
    const std::string path = dir.file("out.kmf");
    test::writeWholeFile(path, b.bytes);

    // The title offset does not fit in 32 bits, so it must be stored in full width. The list
    // starts at 10 and its MENU chunk at 22; the menu video's offset of 40 from the list start
    // becomes 40 + 22 - 12 = 50.
    updateMenuChunks(path, {123456789012}, {static_cast<std::int64_t>(at)});
    const auto bytes = test::readWholeFile(path);
    ASSERT_EQ(bytes.size(), b.bytes.size());
    // Exactly the chunk the model gives with those offsets: nothing else has
    // moved, and the audio start is still 4007 ms.
    const std::vector<std::uint8_t> expected = menuChunk(123456789012, static_cast<std::int64_t>(40 + at - 12), 4.0075);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(at),
                                        bytes.begin() + static_cast<long>(at + chunk.size())),
              expected);
    // The bytes in front of the chunk, including the list header, stay as they were.
    EXPECT_EQ(text(bytes, 0, at), text(b.bytes, 0, at));
    std::unique_ptr<ModelNode> root = MenuChunkUtility::parseMenu(expected);
    std::vector<ModelNode*> tracks;
    root->collectDescendantsByType(type::MediaTrack, tracks);
    ASSERT_EQ(tracks.size(), 2u);
    // Compared exactly as doubles, hence the product instead of a rounded literal. Index 1 is
    // again the audio track.
    EXPECT_EQ(static_cast<MediaTrack*>(tracks[1])->getStartTime(), 4007 * 0.001);

    // A position that holds no MENU chunk, or one that runs past the end.
    for (const std::int64_t bad : {std::int64_t{0}, static_cast<std::int64_t>(bytes.size()) - 4}) {
        try {
            updateMenuChunks(path, {}, {bad});
            ADD_FAILURE() << bad;
        } catch (const KovaException& e) {
            EXPECT_NE(e.message().find("in KMFUtilities::updateMenuChunks"), std::string::npos);
        }
    }
    // Keeps the chunk's header and 12 bytes of its data, so the size field promises more than the
    // file has. The update must throw and leave the file as it is.
    std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<long>(at + 20));
    test::writeWholeFile(path, truncated);
    EXPECT_THROW(updateMenuChunks(path, {}, {static_cast<std::int64_t>(at)}), KovaException);
    EXPECT_EQ(test::readWholeFile(path), truncated);
}
