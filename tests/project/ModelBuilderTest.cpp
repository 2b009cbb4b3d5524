// The model builder: the menu model made from a project, the temporary media
// files behind it, the plain title path, and muxing streams out of segments
// of an interactive media file.
#include "project/ProjectModelBuilder.h"

#include "avi/AviParseState.h"
#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "check/MenuMedia.h"
#include "check/ModelValidator.h"
#include "core/Console.h"
#include "core/KovaException.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "mux/MuxSession.h"
#include "project/MuxStreams.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Media made once for the whole program: an AVI with a video, an audio and a
// subtitle track whose audio and subtitle carry complete names, and one
// whose subtitle carries the bare type word (what the project reader gives a
// subtitle file it muxes).
struct SharedMedia {
    // The files below are made in this directory, so it has to stay alive as long as any test
    // still uses their paths.
    ScratchDir dir;
    std::string named;        // 00dc, 01wb "Audio - it;02", 02sb "Subtitle - it;02"
    std::string bare;         // 00dc, 01wb "Audio ", 02sb "Subtitle "
    std::string overlay;      // bare.avi with its subtitle frame the size of the video, for menus
    std::string subtitleOnly; // one subtitle track "Subtitle ", as a subtitle file is loaded
};

// The media is made on the first call and the same object is handed out afterwards, so a test must
// not change or delete these files. A mux that fails here is reported in whichever test happened
// to call first; later tests just meet the missing or broken file.
SharedMedia& shared()
{
    static const std::unique_ptr<SharedMedia> media = [] {
        auto m = std::make_unique<SharedMedia>();
        // Video goes in first, then audio, then subtitle, and that order fixes the stream numbers
        // 0, 1 and 2. Tests that take the subtitle from one of these files therefore ask for
        // stream index 2.
        auto make = [&](const std::string& name, const std::string& audio, const std::string& subtitle) {
            const std::string path = m->dir.file(name);
            MuxSession s;
            s.setOutput(path);
            EXPECT_EQ(s.addVideo(test::mediaFixture("av_xvid_mp3.avi"), ""), KOVAMUX_SUCCESS);
            EXPECT_EQ(s.addAudio(test::mediaFixture("av_xvid_mp3.avi"), audio, 1, 0), KOVAMUX_SUCCESS);
            EXPECT_EQ(s.addSubtitle(test::fixture("subtitles/bitmaps.txt"), subtitle, 1, false, 0), KOVAMUX_SUCCESS);
            // The capture keeps the multiplexer's output out of the test log; the captured text is
            // thrown away.
            console().beginCapture();
            EXPECT_EQ(s.mux(), KOVAMUX_SUCCESS);
            console().endCapture();
            return path;
        };
        m->named = make("named.avi", "Audio - it;02", "Subtitle - it;02");
        m->bare = make("bare.avi", "Audio ", "Subtitle ");
        m->overlay = m->dir.file("overlay.avi");
        MuxSession s;
        s.setOutput(m->overlay);
        // This one capture covers both sessions below, up to the endCapture before the return.
        console().beginCapture();
        // The file is read back from disk here, so bare.avi must already be complete at this
        // point.
        EXPECT_EQ(s.addFile(m->bare, 1), KOVAMUX_SUCCESS);
        EXPECT_EQ(s.mux(), KOVAMUX_SUCCESS);
        m->subtitleOnly = m->dir.file("subtitle.avi");
        MuxSession only;
        only.setOutput(m->subtitleOnly);
        // With no video or audio in the session the subtitle becomes stream 0 of its file, unlike
        // the index 2 it has in the other three.
        EXPECT_EQ(only.addSubtitle(test::fixture("subtitles/bitmaps.txt"), "Subtitle ", 1, false, 0), KOVAMUX_SUCCESS);
        EXPECT_EQ(only.mux(), KOVAMUX_SUCCESS);
        console().endCapture();
        return m;
    }();
    return *media;
}

// The text is filed under "en" whatever language it is in. stream() passes a language code as the
// text, so a German track ends up with the English description "de", which is easy to recognise in
// the model.
ProjectDescription describe(const char16_t* en)
{
    ProjectDescription d;
    d.set(u"en", en);
    return d;
}

// Rate over scale gives 25 frames a second, so 125 frames last 5 seconds and the last frame is
// number 124. The tests' expected times all rest on this rate.
ProjectStream videoStream(const std::string& path, std::uint64_t frames)
{
    ProjectStream s;
    s.type = ProjectStreamType::Video;
    s.source.path = path;
    s.rate = 25;
    s.scale = 1;
    s.frameCount = frames;
    s.sourceName = "Video ";
    return s;
}

// The index is the stream's place in its file counted from 0, the track its place among streams of
// the same kind counted from 1. The second audio track of a file with one video is thus index 2,
// track 2, and the subtitle after one video and one audio is index 2, track 1.
ProjectStream stream(ProjectStreamType type, const std::string& path, int index, int track, const char16_t* language,
                     const std::string& sourceName)
{
    ProjectStream s;
    s.type = type;
    s.source.path = path;
    s.streamIndex = index;
    s.trackOfType = track;
    s.language = language;
    s.sourceName = sourceName;
    s.description = describe(language);
    return s;
}

// A title of 125 frames at 25 per second with two audio streams and two
// subtitle streams.
ProjectTitle movieTitle(const char16_t* name = u"Movie")
{
    const std::string avi = test::mediaFixture("av_xvid_mp3_ac3.avi");
    ProjectTitle t;
    t.name = name;
    t.description = describe(u"The movie");
    t.streams.push_back(videoStream(avi, 125));
    // The source name is empty, so the builder has to make up a name from the language: this
    // stream comes out as "Audio - en;01".
    t.streams.push_back(stream(ProjectStreamType::Audio, avi, 1, 1, u"en", ""));
    t.streams.push_back(stream(ProjectStreamType::Audio, avi, 2, 2, u"de", ""));
    t.streams.push_back(stream(ProjectStreamType::Subtitle, shared().named, 2, 1, u"it", "Subtitle - it;02"));
    // Both subtitle streams take the same track of the same file and differ in language alone. In
    // the muxed title both are called "Subtitle - it;02", while the model lists them as "it" and
    // "fr", which shows that a complete source name wins over the language.
    t.streams.push_back(stream(ProjectStreamType::Subtitle, shared().named, 2, 1, u"fr", "Subtitle - it;02"));
    return t;
}

// Menu media: a video of 150 frames, its audio, and an overlay track.
std::vector<ProjectStream> menuMedia(bool withAudio = true)
{
    const std::string avi = test::mediaFixture("av_xvid_mp3.avi");
    std::vector<ProjectStream> media{videoStream(avi, 150)};
    if (withAudio) media.push_back(stream(ProjectStreamType::Audio, avi, 1, 1, u"en", ""));
    media.push_back(stream(ProjectStreamType::Subtitle, shared().overlay, 2, 1, u"en", "Subtitle "));
    // Clearing the descriptions leaves the menu streams without the text that stream() gave them;
    // titles keep theirs.
    for (ProjectStream& s : media) s.description.reset();
    return media;
}

// An empty chapter means that the title itself is played; a chapter name is looked up among the
// chapters of that title.
ProjectEvent playEvent(const char16_t* title, const char16_t* chapter = u"")
{
    ProjectEvent e;
    e.navigation = ProjectEvent::Navigation::Play;
    e.target = title;
    e.secondary = chapter;
    return e;
}

// What the second name stands for depends on the kind: for MenuTransition it is a button of the
// target menu, and it may stay empty.
ProjectEvent navigation(ProjectEvent::Navigation kind, const char16_t* target, const char16_t* secondary = u"")
{
    ProjectEvent e;
    e.navigation = kind;
    e.target = target;
    e.secondary = secondary;
    return e;
}

// The overlay frame also sets the position: frame 0 puts the button at top 20 and frame 1 at top
// 60, so buttons of height 30 with different frames do not overlap. Without a select event the
// button has no action at all, which the builder accepts.
ProjectButton button(const char16_t* name, int overlayFrame, std::optional<ProjectEvent> select = std::nullopt)
{
    ProjectButton b;
    b.name = name;
    b.overlayFrame = overlayFrame;
    b.left = 10;
    b.top = 20 + 40 * overlayFrame;
    b.width = 200;
    b.height = 30;
    b.selectEvent = std::move(select);
    return b;
}

// The exit event is filled in because a menu without one fails the build with -10. It plays
// "Movie", so a project using this menu needs a title of that name.
ProjectMenu menu(const char16_t* name, ProjectMenuType type = ProjectMenuType::Title)
{
    ProjectMenu m;
    m.name = name;
    m.type = type;
    m.media = menuMedia();
    m.exitEvent = playEvent(u"Movie");
    return m;
}

// A project of one title ("Movie", chapters "Intro" and "Rest") and one
// global menu group with the menu "Main" (buttons "Play" and "Chapters").
std::unique_ptr<Project> sampleProject()
{
    auto p = std::make_unique<Project>();
    ProjectTitle t = movieTitle();
    ProjectChapter intro;
    intro.name = u"Intro";
    // This chapter is given in seconds and the next one in frames, so that one build covers both
    // ways. At 25 frames a second, 1.0 to 2.0 becomes frames 25 to 50.
    intro.startTime = 1.0;
    intro.endTime = 2.0;
    intro.description = describe(u"Intro");
    ProjectChapter rest;
    rest.name = u"Rest";
    rest.startFrame = 50;
    rest.endFrame = 124;
    // The flag makes the frame numbers count instead of the times. Frames 50 to 124 then give 2.0
    // to 4.96 seconds, and 124 is the last frame of the 125-frame title.
    rest.hasFrames = true;
    rest.description = describe(u"Rest");
    t.chapters = {intro, rest};
    p->titles.push_back(std::move(t));

    ProjectMenus menus;
    // The menu group below has no language of its own, so its streams are named after this one, as
    // in "Audio - fr;01".
    menus.defaultMenuLanguage = u"fr";
    menus.initialMenu = u"Main";
    ProjectMenuGroup global;
    ProjectMenu main = menu(u"Main");
    main.buttons.push_back(button(u"Play", 0, playEvent(u"Movie")));
    main.buttons.push_back(button(u"Chapters", 1, playEvent(u"Movie", u"Rest")));
    main.startButton = u"Play";
    global.menus.push_back(std::move(main));
    menus.groups.push_back(std::move(global));
    p->menus = std::move(menus);
    return p;
}

// The streams of an AVI file, in order, as kind letter and name ("A:Audio -
// en;01"); the names are read from the stream lists themselves.
std::vector<std::string> streamNames(const std::string& path)
{
    // The parser supplies the kind and number of the streams, while the names are picked out of
    // the raw bytes by a separate walk. The two are joined by position, so the walk must yield
    // exactly one entry for each stream list, in file order.
    std::vector<std::string> names;
    auto avi = AviParseState::openAvi(path, true);
    // A file that does not open gives one marker entry instead of an empty list, so a comparison
    // fails with a readable reason.
    if (!avi) return {"(unreadable)"};
    const std::vector<std::uint8_t> bytes = test::readWholeFile(path);
    // The bounds are checked before the four bytes are compared, so a position past the end simply
    // does not match.
    auto at = [&](std::size_t pos, const char* id) {
        return pos + 4 <= bytes.size() && std::memcmp(&bytes[pos], id, 4) == 0;
    };
    // Where no full chunk header is left, the size of the whole file is returned. Added to the
    // position, that pushes either walk past its end and stops it.
    auto sizeAt = [&](std::size_t pos) {
        return pos + 8 <= bytes.size() ? static_cast<std::size_t>(getLE32(&bytes[pos + 4])) : bytes.size();
    };
    // The header list's stream lists, each with its name (or none).
    std::vector<std::string> listed;
    // The stream lists come before the movi data, so the walk can end there and need not step
    // through the media chunks.
    const std::size_t end = static_cast<std::size_t>(avi->moviPosition());
    // The first 12 bytes are the RIFF id, its size and the form type; the first chunk of the file
    // starts right after them.
    for (std::size_t pos = 12; pos + 12 <= end;) {
        // Moving on by just the 12 bytes of the list header steps into the header list, so that
        // its children are visited next. Any other chunk is skipped whole at the foot of the loop.
        if (at(pos, "LIST") && at(pos + 8, "hdrl")) {
            pos += 12;
            continue;
        }
        if (at(pos, "LIST") && at(pos + 8, "strl")) {
            std::string name;
            // A list's size counts from behind its 8-byte id and size, so it includes the four
            // bytes "strl". That is why the children start at 12 while the end is measured from 8.
            const std::size_t listEnd = pos + 8 + sizeAt(pos);
            for (std::size_t c = pos + 12; c + 8 <= listEnd && c + 8 <= bytes.size();
                 c += 8 + sizeAt(c) + (sizeAt(c) & 1)) {
                if (at(c, "strn")) {
                    // The length is cut to what the file still holds, so a chunk claiming too much
                    // cannot make the copy read past the buffer.
                    const std::size_t n = std::min(sizeAt(c), bytes.size() - c - 8);
                    name.assign(reinterpret_cast<const char*>(&bytes[c + 8]), n);
                    name = name.c_str(); // up to its terminating zero
                }
            }
            // A stream list without a name still adds an empty entry. Leaving it out would shift
            // the names of all later streams by one.
            listed.push_back(name);
        }
        // Chunks are padded to an even length and the size does not count the pad byte: a chunk of
        // 5 bytes takes 8 + 5 + 1 = 14 bytes in the file.
        pos += 8 + sizeAt(pos) + (sizeAt(pos) & 1);
    }
    for (int i = 0; i < avi->streamCounts().total; ++i) {
        const char* kind = avi->streamKind(i) == kStreamVideo      ? "V:"
                           : avi->streamKind(i) == kStreamAudio    ? "A:"
                           : avi->streamKind(i) == kStreamSubtitle ? "S:"
                                                                   : "?:";
        // A "?" in place of the name means that the parser found more streams than there are
        // stream lists, which differs from an empty name.
        names.push_back(kind +
                        (static_cast<std::size_t>(i) < listed.size() ? listed[static_cast<std::size_t>(i)] : "?"));
    }
    return names;
}

// The order of the names is whatever the file system gives, and folders are listed but not
// entered. Callers should therefore compare with an empty list or a single entry.
std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// A copy of a title damaged inside: the chunk about 40000 bytes into its
// movi data claims more than the file holds. It opens, and a mux of it
// fails part of the way through (a file merely cut short is salvaged).
std::string cutShortCopy(const std::string& path)
{
    std::vector<std::uint8_t> bytes = test::readWholeFile(test::mediaFixture("av_xvid_mp3_ac3.avi"));
    // The parser is needed just for the position of the movi data; the damage is done to the bytes
    // in memory and the fixture itself stays as it is.
    auto avi = AviParseState::openAvi(test::mediaFixture("av_xvid_mp3_ac3.avi"), false);
    if (!avi) return {};
    std::size_t p = static_cast<std::size_t>(avi->moviPosition());
    // The walk goes from chunk header to chunk header instead of jumping to byte 40000, which
    // would most likely land inside a chunk's data. It stops at the first header at or after that
    // distance, so the size field written below is a real one.
    while (p < static_cast<std::size_t>(avi->moviPosition()) + 40000) {
        const std::uint32_t n = getLE32(&bytes[p + 4]);
        p += 8 + n + (n & 1);
    }
    // The field after the four id bytes is the little-endian size. The value is close to 2 GiB but
    // still positive as a signed 32-bit number, so it is a size beyond the end of the file and not
    // a negative one.
    putLE32(&bytes[p + 4], 0x7FFFFFF0u);
    test::writeWholeFile(path, bytes);
    return path;
}

// The result is null for a null node as well as for a node of another type. Where a test does not
// check the pointer first, it relies on the type name it has just searched for.
template <class T>
T* as(ModelNode* node)
{
    return dynamic_cast<T*>(node);
}

// Nodes at any depth are collected, unlike childrenByType. title() and menuNode() pick from this
// list by number, so they depend on it following the order of the project.
std::vector<ModelNode*> descendants(const ModelNode& root, std::u16string_view type)
{
    std::vector<ModelNode*> out;
    root.collectDescendantsByType(type, out);
    return out;
}

// Each test alters the sample project, runs the builder on it and then inspects the model that the
// generator was handed. The builder deletes its temporary media before it returns, so anything
// about those files has to be recorded inside the generator; the model is loaded into memory there
// and can be examined afterwards.
class ModelBuilderTest : public ::testing::Test {
protected:
    // One record is kept for each time the builder reaches the generator, so an empty list of
    // calls proves that a build stopped earlier. The progress flag is set when either a callback
    // or a context was passed.
    struct GeneratorCall {
        std::string models, tempDirectory, output, header, log;
        bool progress = false;
        bool check = true;
    };

    void SetUp() override
    {
        // The shared media is made before the temporary directory is switched to this test's own
        // folder. sampleProject() needs it too, since the subtitle streams point into it.
        shared();
        ASSERT_EQ(setTempDirectory(temp.path().string()), 0);
        project = sampleProject();
    }

    // Runs the builder with a generator that loads the model back, reads the
    // stream names of every media file it names and, when asked, validates it.
    int run(const std::string& output, std::string& text)
    {
        // This stands in for the real generator, so no interactive media file is written by these
        // tests. It runs in the middle of generateMediaFile, the one moment at which the model's
        // working copy and the temporary media files all exist.
        const MediaFileGenerator generator = [this](const std::string& models, const std::string& tempDir,
                                                    const std::string& out, const std::string& header,
                                                    MuxProgressCallback progress, void* context, const std::string& log,
                                                    bool check) {
            // The call is recorded before anything can fail, so a test still sees its arguments
            // when loading the model goes wrong.
            calls.push_back({models, tempDir, out, header, log, progress != nullptr || context != nullptr, check});
            // Such a project passes on the path of an existing model, and the test for it uses a
            // path with no file behind it, so nothing may be loaded here.
            if (project->isMenuModelProject()) return;
            model = loadModelFile(models);
            // A failed ASSERT leaves just this lambda. The builder carries on and run() still
            // returns its code, but the test is marked as failed.
            ASSERT_NE(model, nullptr);
            for (ModelNode* node : descendants(*model, u"MediaSource")) {
                const std::string location = toUtf8(as<MediaSource>(node)->getLocation());
                // The stream names are kept under the file's path, so tests can look them up
                // through a MediaSource's location long after the file is gone.
                names[location] = streamNames(location);
            }
            if (validate) {
                ModelValidator validator;
                // This capture opens while the one started by run() is still open, so it has to be
                // ended before the generator returns.
                console().beginCapture();
                validated = validator.validate(*model, true);
                console().endCapture();
                validationErrors = validator.errorTextUtf8();
            }
        };
        console().beginCapture();
        const int r = generateMediaFile(*project, output, text, generator);
        console().endCapture();
        return r;
    }

    // For builds that should succeed: the message text must stay empty. Tests that expect a
    // failure call the other form and check the text themselves.
    int run()
    {
        std::string text;
        const int r = run(out.file("movie.kmf"), text);
        EXPECT_EQ(text, "");
        return r;
    }

    // The lookups from here on read the loaded model, so they need a run() that got as far as the
    // generator.
    KovaMediaManager& root() { return *as<KovaMediaManager>(model.get()); }
    ModelNode* byId(std::int32_t id) { return model->findByObjectID(id); }
    // Direct children are searched, so a title with chapters has no tracks of its own here; they
    // hang below each chapter.
    std::vector<MediaTrack*> tracksOf(const ModelNode& parent)
    {
        std::vector<MediaTrack*> tracks;
        for (ModelNode* n : parent.childrenByType(u"MediaTrack")) tracks.push_back(as<MediaTrack>(n));
        return tracks;
    }
    // at() throws when the node does not exist, which the test framework reports as a failure of
    // the test instead of letting it read past the list.
    Title& title(std::size_t i = 0) { return *as<Title>(descendants(*model, u"Title").at(i)); }
    KovaMediaMenu& menuNode(std::size_t i) { return *as<KovaMediaMenu>(descendants(*model, u"KovaMediaMenu").at(i)); }
    ButtonMenu& buttonNode(KovaMediaMenu& m, std::size_t i)
    {
        return *as<ButtonMenu>(m.childrenByType(u"ButtonMenu").at(i));
    }
    // The reference points into the group's menu vector. addSecondMenu() appends to that vector
    // and may move its elements, so fetch the main menu again after calling it.
    ProjectMenu& mainMenu() { return project->menus->groups.at(0).menus.at(0); }

    // Adds a second menu "Second" (no audio) with the button "Back".
    ProjectMenu& addSecondMenu()
    {
        ProjectMenu second = menu(u"Second", ProjectMenuType::Chapter);
        // Dropping the audio makes the overlay the second stream of this menu's file, so its track
        // is "01sb" where the main menu has "02sb".
        second.media = menuMedia(false);
        second.buttons.push_back(button(u"Back", 0, navigation(ProjectEvent::Navigation::MenuTransition, u"Main")));
        project->menus->groups.at(0).menus.push_back(std::move(second));
        // The reference holds until another menu is added to the group.
        return project->menus->groups.at(0).menus.back();
    }

    // The builder's temporary files go here and the results go to the other directory. Keeping
    // them apart lets a test demand that this one is empty after each build, whether it worked or
    // not.
    ScratchDir temp;
    ScratchDir out;
    std::unique_ptr<Project> project;
    // Neither the calls nor the names are cleared by run(), so they add up when a test builds more
    // than once.
    std::vector<GeneratorCall> calls;
    // Each run that loads a model replaces this one, and node pointers taken from the earlier
    // model are then no longer valid.
    std::unique_ptr<ModelNode> model;
    std::map<std::string, std::vector<std::string>> names;
    // Validation is off unless a test asks for it, and it has to be set before run() since the
    // validator works inside the generator. Left unset, validated stays false and means nothing.
    bool validate = false;
    bool validated = false;
    std::string validationErrors;
};

TEST_F(ModelBuilderTest, ProjectWithMenusBecomesAModelThatPassesValidation)
{
    addSecondMenu();
    validate = true;
    ASSERT_EQ(run(), 0);

    ASSERT_EQ(calls.size(), 1u);
    const GeneratorCall& call = calls[0];
    // The generator reads a working copy in the temporary folder; the model
    // beside the output is written once the output is complete.
    EXPECT_EQ(fs::path(call.models).parent_path(), fs::path(tempDirectory()).parent_path());
    EXPECT_EQ(call.tempDirectory, tempDirectory());
    EXPECT_EQ(call.output, out.file("movie.kmf"));
    EXPECT_EQ(call.header, "");
    EXPECT_EQ(call.log, "");
    EXPECT_FALSE(call.progress);
    // The builder passes false explicitly.
    EXPECT_FALSE(call.check);
    EXPECT_TRUE(fs::exists(out.file("movie.v1.xml")));

    EXPECT_TRUE(validated) << validationErrors;
    EXPECT_EQ(validationErrors, "");

    // One title file and one file per menu, all in the temporary directory
    // while the generator runs and all gone afterwards.
    ASSERT_EQ(names.size(), 3u);
    for (const auto& [location, streams] : names) {
        EXPECT_EQ(fs::path(location).parent_path(), temp.path()) << location;
        // rfind with position 0 can match at the very start alone, so this is a test for the
        // prefix.
        EXPECT_EQ(fs::path(location).filename().string().rfind("KMT", 0), 0u) << location;
    }
    EXPECT_TRUE(filesIn(temp.path()).empty());

    EXPECT_EQ(root().getDefaultMenuLanguage(), u"fr");
    // The initial menu is given by name in the project and becomes an object id in the model.
    EXPECT_EQ(root().getStartingMenuID(), menuNode(0).getObjectID());
    EXPECT_EQ(menuNode(0).getMenuType(), u"title");
    EXPECT_EQ(menuNode(1).getMenuType(), u"chapter");
}

TEST_F(ModelBuilderTest, TitleTracksAndChaptersFollowTheTitleFile)
{
    ASSERT_EQ(run(), 0);
    Title& t = title();
    auto* source = as<MediaSource>(t.childrenByType(u"MediaSource").at(0));
    EXPECT_EQ(source->getMediaType(), u"featureAvi");
    // The audio streams had no names and got theirs from their languages. Both subtitles keep the
    // name found in their source, even the one whose language is French.
    EXPECT_EQ(names[toUtf8(source->getLocation())],
              (std::vector<std::string>{"V:Video ", "A:Audio - en;01", "A:Audio - de;01", "S:Subtitle - it;02",
                                        "S:Subtitle - it;02"}));
    auto* lookup = byId(t.getTranslationLookupID());
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(as<Translation>(lookup->getChild(0))->getValue(), u"The movie");

    // Chapters by time (1 s to 2 s at 25 frames a second) and by frames.
    const auto chapters = t.childrenByType(u"Chapter");
    ASSERT_EQ(chapters.size(), 2u);
    // With chapters present, the tracks are repeated under each chapter and the title holds none
    // itself.
    EXPECT_TRUE(tracksOf(t).empty());
    struct Expected {
        int start, end;
        double startTime, endTime;
    };
    // Seconds times 25 give the frames and frames over 25 give the seconds: 1.0 s is frame 25, and
    // frame 124 is 4.96 s. Each chapter is given in one unit but must come out right in both.
    const Expected expected[] = {{25, 50, 1.0, 2.0}, {50, 124, 2.0, 4.96}};
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto tracks = tracksOf(*chapters[c]);
        ASSERT_EQ(tracks.size(), 5u);
        // A track id is the stream's two-digit number in the muxed file plus a two-letter code for
        // its kind. The numbering runs on across kinds, so the first subtitle after one video and
        // two audio streams is "03sb".
        const char16_t* codes[] = {u"00dc", u"01wb", u"02wb", u"03sb", u"04sb"};
        const char16_t* languages[] = {u"", u"en", u"de", u"it", u"fr"};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(tracks[i]->getTrackID(), codes[i]);
            EXPECT_EQ(tracks[i]->getLanguageCode(), languages[i]);
            EXPECT_EQ(tracks[i]->getMediaSourceID(), source->getObjectID());
        }
        // The video track carries its range in frames, the audio track carries the same range in
        // seconds.
        EXPECT_EQ(tracks[0]->getStartFrame(), expected[c].start);
        EXPECT_EQ(tracks[0]->getEndFrame(), expected[c].end);
        EXPECT_DOUBLE_EQ(tracks[1]->getStartTime(), expected[c].startTime);
        EXPECT_DOUBLE_EQ(tracks[1]->getEndTime(), expected[c].endTime);
        // The subtitle track starts at 0 in the second chapter as well, so it does not follow the
        // chapter's start.
        EXPECT_EQ(tracks[3]->getStartFrame(), 0);
        // Each stream's description is one lookup, shared by the chapters.
        auto* english = byId(tracks[1]->getTranslationLookupID());
        ASSERT_NE(english, nullptr);
        EXPECT_EQ(as<Translation>(english->getChild(0))->getValue(), u"en");
        EXPECT_GE(as<Chapter>(chapters[c])->getTranslationLookupID(), 0);
    }
    EXPECT_EQ(tracksOf(*chapters[0])[2]->getTranslationLookupID(), tracksOf(*chapters[1])[2]->getTranslationLookupID());
    // One lookup for the title, one for each of the two chapters, and one for each of the four
    // audio and subtitle streams. The video stream has no description and adds none. Copies made
    // for every chapter would give a larger number.
    EXPECT_EQ(descendants(*model, u"TranslationLookup").size(), 1u + 2u + 4u);
}

TEST_F(ModelBuilderTest, TitleWithoutChaptersCoversTheWholeVideo)
{
    project->titles[0].chapters.clear();
    // The "Chapters" button plays the chapter "Rest", which has just been removed. Left as it was,
    // it would fail the build with -12 before the tracks could be looked at.
    mainMenu().buttons[1].selectEvent = playEvent(u"Movie");
    ASSERT_EQ(run(), 0);
    Title& t = title();
    EXPECT_TRUE(t.childrenByType(u"Chapter").empty());
    const auto tracks = tracksOf(t);
    ASSERT_EQ(tracks.size(), 5u);
    EXPECT_EQ(tracks[0]->getStartFrame(), 0);
    // The end frame is inclusive: 125 frames run from 0 to 124, and the audio ends at the time of
    // that same frame, 4.96 s.
    EXPECT_EQ(tracks[0]->getEndFrame(), 124);
    EXPECT_DOUBLE_EQ(tracks[2]->getEndTime(), 124 / 25.0);
}

TEST_F(ModelBuilderTest, DefaultTracksNameTracksOfTheTitle)
{
    struct Case {
        int audio, subtitle;
        const char16_t* expectedAudio;
        const char16_t* expectedSubtitle;
    };
    // The numbers count from 1 within their kind and are turned into stream numbers of the file.
    // Subtitle 2 comes after one video and two audio streams and so is stream 4, "04sb". Numbers
    // outside the range, 0 and -1 among them, give "none" and do not fail the build.
    const Case cases[] = {
        {3, 2, u"none", u"04sb"}, // two audio streams: a third is none
        {2, -1, u"02wb", u"none"},
        {0, 1, u"none", u"03sb"}, // subtitles are numbered after the audio
        {1, 3, u"01wb", u"none"},
    };
    for (const Case& c : cases) {
        // The two numbers are folded into one to label the case: audio 2 with subtitle -1 shows up
        // as 19.
        SCOPED_TRACE(c.audio * 10 + c.subtitle);
        project = sampleProject();
        project->titles[0].defaultAudioTrack = c.audio;
        project->titles[0].defaultSubtitleTrack = c.subtitle;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(title().getDefaultAudioTrack(), c.expectedAudio);
        EXPECT_EQ(title().getDefaultSubtitleTrack(), c.expectedSubtitle);
    }
}

TEST_F(ModelBuilderTest, SelectionsAndPlayNameTracksAndChaptersOfTheTitle)
{
    ProjectEvent select = playEvent(u"Movie", u"Intro");
    // Each selection names a title, a track counted from 1 and a kind, where 1 means subtitle and
    // 0 means audio. This asks for the first subtitle track and the second audio track.
    select.selections = {{u"Movie", 1, 1}, {u"Movie", 2, 0}};
    mainMenu().buttons[0].selectEvent = select;
    ASSERT_EQ(run(), 0);

    ButtonMenu& play = buttonNode(menuNode(0), 0);
    ModelNode* action = byId(play.getSelectAction());
    ASSERT_NE(action, nullptr);
    // The button refers to its action by id, but the action must also be a child of that button in
    // the tree.
    ASSERT_EQ(action->getParent(), &play);
    // Two selections and one play make three children. The selections come first, in the order the
    // project gives them, and the play comes last.
    ASSERT_EQ(action->getChildCount(), 3u); // the unknown title's selection is left out
    auto* subtitle = as<SubtitleSelectAction>(action->getChild(0));
    auto* audio = as<AudioSelectAction>(action->getChild(1));
    auto* playAction = as<PlayAction>(action->getChild(2));
    ASSERT_TRUE(subtitle && audio && playAction);
    // Subtitle track 1 is stream 3, behind the video and two audio streams, and audio track 2 is
    // stream 2.
    EXPECT_EQ(subtitle->getTrackID(), u"03sb");
    EXPECT_EQ(audio->getTrackID(), u"02wb");
    EXPECT_EQ(subtitle->getTitleID(), title().getObjectID());
    EXPECT_EQ(playAction->getTitleID(), title().getObjectID());
    ModelNode* intro = title().childrenByType(u"Chapter").at(0);
    // The play action names the chapter as the object to play while its title id stays that of the
    // whole title. Without a chapter both ids are the title's, as the exit action below shows.
    EXPECT_EQ(playAction->getMediaObjectID(), intro->getObjectID());

    // The menu's exit plays the title itself.
    ModelNode* exit = byId(menuNode(0).getExitAction());
    ASSERT_NE(exit, nullptr);
    auto* exitPlay = as<PlayAction>(exit->getChild(0));
    ASSERT_NE(exitPlay, nullptr);
    EXPECT_EQ(exitPlay->getMediaObjectID(), title().getObjectID());
}

// Subtitle track 0 selects none: "Subtitles off", whatever number of
// subtitle tracks the title has.
TEST_F(ModelBuilderTest, SubtitleTrackZeroTurnsSubtitlesOff)
{
    ProjectEvent select = playEvent(u"Movie");
    select.selections = {{u"Movie", 0, 1}};
    mainMenu().buttons[0].selectEvent = select;
    ASSERT_EQ(run(), 0);
    ModelNode* action = byId(buttonNode(menuNode(0), 0).getSelectAction());
    ASSERT_NE(action, nullptr);
    auto* subtitle = as<SubtitleSelectAction>(action->getChild(0));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->getTrackID(), u"none");
    EXPECT_EQ(subtitle->getTitleID(), title().getObjectID());
}

TEST_F(ModelBuilderTest, OtherActionsResolveTheirTargets)
{
    ProjectMenu& second = addSecondMenu();
    // The event exists but has no navigation, so the menu gets an enter action made of its
    // selections alone.
    second.enterEvent = ProjectEvent{};
    second.enterEvent->selections = {{u"Movie", 1, 0}};
    second.exitEvent = navigation(ProjectEvent::Navigation::Resume, u"Movie");
    // A transition that also names a button turns into two actions, first the change of menu and
    // then the move to the button. The button is looked up in the target menu, not in the one the
    // event belongs to.
    mainMenu().buttons[0].selectEvent = navigation(ProjectEvent::Navigation::MenuTransition, u"Second", u"Back");
    // ButtonSelect has no menu name and finds its button in the menu that holds the event.
    mainMenu().buttons[1].selectEvent = navigation(ProjectEvent::Navigation::ButtonSelect, u"Play");
    ASSERT_EQ(run(), 0);

    KovaMediaMenu& main = menuNode(0);
    KovaMediaMenu& other = menuNode(1);
    ModelNode* toSecond = byId(buttonNode(main, 0).getSelectAction());
    ASSERT_EQ(toSecond->getChildCount(), 2u);
    EXPECT_EQ(as<MenuTransitionAction>(toSecond->getChild(0))->getMenuID(), other.getObjectID());
    EXPECT_EQ(as<ButtonTransitionAction>(toSecond->getChild(1))->getButtonMenuID(), buttonNode(other, 0).getObjectID());

    ModelNode* toPlay = byId(buttonNode(main, 1).getSelectAction());
    EXPECT_EQ(as<ButtonTransitionAction>(toPlay->getChild(0))->getButtonMenuID(), buttonNode(main, 0).getObjectID());

    auto* enter = byId(other.getEnterAction());
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->getParent(), &other);
    EXPECT_EQ(as<AudioSelectAction>(enter->getChild(0))->getTrackID(), u"01wb");
    auto* resume = as<PlayFromCurrentOffsetAction>(byId(other.getExitAction())->getChild(0));
    ASSERT_NE(resume, nullptr);
    EXPECT_EQ(resume->getTitleID(), title().getObjectID());
    EXPECT_EQ(resume->getMediaObjectID(), title().getObjectID());
}

TEST_F(ModelBuilderTest, ButtonsTakeOverlaysNavigationAndRectanglesOfTheirMenu)
{
    ProjectMenu& second = addSecondMenu();
    // The second button is needed further down, where button 1 of both menus is examined. It has
    // no select event, which the builder accepts.
    second.buttons.push_back(button(u"Next", 1));
    // A start button that does not exist is no error; the menu then starts on its last button.
    second.startButton = u"Missing";
    ProjectButton& play = mainMenu().buttons[0];
    play.navDown = u"Chapters"; // same menu
    play.navRight = u"Back";    // a button of another menu
    play.navUp = u"Nowhere";
    mainMenu().startButton = u"Chapters";
    ASSERT_EQ(run(), 0);

    KovaMediaMenu& main = menuNode(0);
    KovaMediaMenu& other = menuNode(1);
    ButtonMenu& playNode = buttonNode(main, 0);
    ButtonMenu& chaptersNode = buttonNode(main, 1);
    EXPECT_EQ(playNode.getDownAction(), chaptersNode.getObjectID());
    // A direction that names a button of another menu or no button at all is left at -1, the same
    // value as a direction that was never set. The build goes on, whereas an unknown name in a
    // select event fails it.
    EXPECT_EQ(playNode.getRightAction(), -1);
    EXPECT_EQ(playNode.getUpAction(), -1);
    EXPECT_EQ(playNode.getLeftAction(), -1);
    EXPECT_EQ(main.getStartingMenuItemID(), chaptersNode.getObjectID());
    EXPECT_EQ(other.getStartingMenuItemID(), buttonNode(other, 1).getObjectID()); // the last button

    auto* rectangle = as<MenuRectangle>(chaptersNode.childrenByType(u"MenuRectangle").at(0));
    EXPECT_EQ(rectangle->getLeft(), 10);
    // The button has overlay frame 1, so its top is 20 + 40 * 1 = 60.
    EXPECT_EQ(rectangle->getTop(), 60);
    EXPECT_EQ(rectangle->getWidth(), 200);
    EXPECT_EQ(rectangle->getHeight(), 30);

    // Background and overlay tracks in the menu's own media file; the
    // overlay track follows the audio track, when the menu has one.
    struct Expected {
        KovaMediaMenu* menu;
        const char16_t* overlayCode;
    };
    for (const Expected& e : {Expected{&main, u"02sb"}, Expected{&other, u"01sb"}}) {
        auto* video = as<MediaTrack>(byId(e.menu->getBackgroundVideoID()));
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->getParent()->getTypeName(), u"MenuTracks");
        EXPECT_EQ(video->getTrackID(), u"00dc");
        // The menu video has 150 frames, and the last one is number 149.
        EXPECT_EQ(video->getEndFrame(), 149);
        auto* source = as<MediaSource>(byId(video->getMediaSourceID()));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->getMediaType(), u"menuAvi");
        // Button 1 is taken in both menus because its overlay frame is 1; button 0 could not tell
        // a frame that was carried over from one left at zero.
        auto* overlay = as<MediaTrack>(byId(buttonNode(*e.menu, 1).getOverlayID()));
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->getTrackID(), e.overlayCode);
        EXPECT_EQ(overlay->getType(), u"subtitle");
        // The overlay is a single picture of the subtitle track, so the range starts and ends on
        // the button's overlay frame.
        EXPECT_EQ(overlay->getStartFrame(), 1);
        EXPECT_EQ(overlay->getEndFrame(), 1);
        EXPECT_EQ(overlay->getMediaSourceID(), source->getObjectID());
    }
    auto* audio = as<MediaTrack>(byId(main.getBackgroundAudioID()));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->getTrackID(), u"01wb");
    // A menu without audio has -1 here, and no track is made for it.
    EXPECT_EQ(other.getBackgroundAudioID(), -1);
}

TEST_F(ModelBuilderTest, LanguageGroupsBecomeLanguageMenus)
{
    ProjectMenuGroup german;
    german.language = u"de";
    german.menus.push_back(menu(u"Haupt"));
    german.menus.push_back(menu(u"Kapitel", ProjectMenuType::Chapter));
    german.startMenu = u"Haupt";
    german.rootMenu = u"Kapitel";
    project->menus->groups.push_back(std::move(german));
    // An empty default language is written to the model as "none".
    project->menus->defaultMenuLanguage.clear();
    // The name exists in the project but belongs to a title. The starting menu is then left at -1
    // and the build still succeeds.
    project->menus->initialMenu = u"Movie"; // a title, not a menu
    ASSERT_EQ(run(), 0);

    EXPECT_EQ(root().getDefaultMenuLanguage(), u"none");
    EXPECT_EQ(root().getStartingMenuID(), -1);
    const auto groups = root().childrenByType(u"LanguageMenus");
    ASSERT_EQ(groups.size(), 1u);
    auto* languageMenus = as<LanguageMenus>(groups[0]);
    EXPECT_EQ(languageMenus->getLanguageCode(), u"de");
    ASSERT_EQ(languageMenus->getChildCount(), 2u);
    EXPECT_EQ(languageMenus->getStartingMenuID(), languageMenus->getChild(0)->getObjectID());
    EXPECT_EQ(languageMenus->getRootMenuID(), languageMenus->getChild(1)->getObjectID());
    // Menus of a language group sit below their LanguageMenus node, so the global menu is the one
    // menu found directly under the root.
    EXPECT_EQ(root().childrenByType(u"KovaMediaMenu").size(), 1u); // the global menu
}

TEST_F(ModelBuilderTest, MenuStreamsAreNamedInTheLanguageOfTheirMenus)
{
    struct Case {
        const char16_t* group;
        const char16_t* defaultLanguage;
        const char* expected;
    };
    // The cases run in order of precedence: the group's own language, then the project's default
    // menu language, then "en" when both are empty.
    const Case cases[] = {
        {u"de", u"fr", "de"}, // a language group's own language
        {u"", u"fr", "fr"},   // the global group: the default menu language
        {u"", u"", "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        project = sampleProject();
        project->menus->groups[0].language = c.group;
        project->menus->groups[0].rootMenu = u"Main";
        project->menus->defaultMenuLanguage = c.defaultLanguage;
        validate = true;
        ASSERT_EQ(run(), 0);
        EXPECT_TRUE(validated) << validationErrors;
        // The way to the muxed file leads from the background video to its media source and on to
        // the location, under which the generator noted the stream names.
        auto* video = as<MediaTrack>(byId(menuNode(0).getBackgroundVideoID()));
        const std::string location = toUtf8(as<MediaSource>(byId(video->getMediaSourceID()))->getLocation());
        const std::string ll = c.expected;
        EXPECT_EQ(names[location],
                  (std::vector<std::string>{"V:Video ", "A:Audio - " + ll + ";01", "S:Subtitle - " + ll + ";01"}));
    }
}

TEST_F(ModelBuilderTest, TitleStreamsWithoutAUsableNameAreNamedInTheirLanguage)
{
    ProjectTitle& t = project->titles[0];
    const std::string bare = shared().bare;
    const std::string named = shared().named;
    // Just the video is kept, so the streams added below are numbered from 1.
    t.streams.resize(1);
    t.streams.push_back(stream(ProjectStreamType::Audio, bare, 1, 1, u"fr", "Audio "));         // renamed
    t.streams.push_back(stream(ProjectStreamType::Audio, named, 1, 1, u"it", "Audio - it;02")); // kept
    t.streams.push_back(stream(ProjectStreamType::Audio, bare, 1, 1, u"fr", "Audio "));
    // A name set on the stream itself goes before both the source's name and one made from the
    // language, so this one stays as written, with its region and its role 03.
    t.streams.back().streamName = "Audio - fr-CA;03"; // as given
    t.streams.push_back(
        stream(ProjectStreamType::Subtitle, shared().subtitleOnly, 0, 1, u"ja", "Subtitle ")); // renamed
    // The language is empty and the source name is a bare word, so there is nothing to build from
    // and the name falls back to "en".
    t.streams.push_back(stream(ProjectStreamType::Subtitle, named, 2, 1, u"", "Subtitle"));    // renamed
    t.defaultSubtitleTrack = 1;
    validate = true;
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(validated) << validationErrors;

    auto* source = as<MediaSource>(title().childrenByType(u"MediaSource").at(0));
    EXPECT_EQ(names[toUtf8(source->getLocation())],
              (std::vector<std::string>{"V:Video ", "A:Audio - fr;01", "A:Audio - it;02", "A:Audio - fr-CA;03",
                                        "S:Subtitle - ja;01", "S:Subtitle - en;01"}));
    const auto tracks = tracksOf(*title().childrenByType(u"Chapter").at(0));
    ASSERT_EQ(tracks.size(), 6u);
    // The model repeats the names written to the file. If the two were worked out differently they
    // could drift apart, so both are checked.
    EXPECT_EQ(tracks[1]->getStrn(), "Audio - fr;01");
    EXPECT_EQ(tracks[2]->getStrn(), "Audio - it;02");
    EXPECT_EQ(tracks[3]->getStrn(), "Audio - fr-CA;03");
    EXPECT_EQ(tracks[4]->getStrn(), "Subtitle - ja;01");
}

TEST_F(ModelBuilderTest, StreamNameCheckMatchesTheFileTests)
{
    struct Case {
        ProjectStreamType type;
        const char* name;
        bool complete;
    };
    // A complete name has the word for its own stream type, " - ", a known language and, after the
    // semicolon, a known role in two digits. The failing rows each break one of these; "99" has
    // two digits but is still refused.
    const Case cases[] = {
        {ProjectStreamType::Audio, "Audio - en-US;02", true},
        {ProjectStreamType::Subtitle, "Subtitle - fr;01", true},
        {ProjectStreamType::Audio, "Audio ", false},
        {ProjectStreamType::Audio, "Audio", false},
        {ProjectStreamType::Audio, "", false},
        {ProjectStreamType::Subtitle, "Audio - en;02", false}, // the wrong type
        {ProjectStreamType::Audio, "Audio - en-US;2", false},  // the role takes two digits
        {ProjectStreamType::Audio, "Audio - zz;02", false},    // no such language
        {ProjectStreamType::Subtitle, "Subtitle - en;99", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isCompleteStreamName(c.type, c.name), c.complete) << c.name;
    // Names made by the builder carry the language without its region and the role 01. A code that
    // is no language, such as "q", becomes "en".
    EXPECT_EQ(completeStreamName(ProjectStreamType::Audio, u"de-AT"), "Audio - de;01");
    EXPECT_EQ(completeStreamName(ProjectStreamType::Subtitle, u"q"), "Subtitle - en;01");
}

// The builder's own text, then the cause in words after ": ".
::testing::AssertionResult startsWithThenCause(const std::string& text, const std::string& expected)
{
    // The separator is part of the comparison, so a message that ends without any cause fails the
    // check. The wording of the cause itself is left open.
    if (text.rfind(expected + ": ", 0) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "text: " << text << "\nexpected: " << expected << ": <cause>";
}

// An event of Play Movie that also selects a track.
ProjectEvent selecting(const char16_t* title, int track, int kind)
{
    // The play part names a title that exists, so an error can come from the selection alone.
    ProjectEvent e = playEvent(u"Movie");
    e.selections = {{title, track, kind}};
    return e;
}

TEST_F(ModelBuilderTest, UnresolvedNamesInButtonActionsFailTheBuild)
{
    using N = ProjectEvent::Navigation;
    struct Case {
        ProjectEvent event;
        int code;
        const char* error;
    };
    // The code tells which lookup failed: -11 a title or a selected track, -12 a chapter, -13 a
    // menu or the button in it, -14 the title to resume, -15 a button of the same menu. Several
    // rows use a name that does exist but as another kind of thing, which must count as not found.
    const Case cases[] = {
        {playEvent(u"Nope"), -11, "Error in definition of Play command. Title not found: Nope"},
        {playEvent(u"Main"), -11, "Error in definition of Play command. Title not found: Main"}, // a menu
        {playEvent(u"Movie", u"X"), -12, "Error in definition of Play command. Chapter not found: X"},
        {playEvent(u"Main", u"Play"), -11, "Error in definition of Play command. Title not found: Main"},
        {navigation(N::MenuTransition, u"Nope"), -13,
         "Error in definition of MenuTransition command. Menu not found: Nope"},
        {navigation(N::MenuTransition, u"Movie"), -13,
         "Error in definition of MenuTransition command. Menu not found: Movie"},
        {navigation(N::MenuTransition, u"Second", u"Play"), -13,
         "Error in definition of MenuTransition command. Button not found: Play"},
        {navigation(N::Resume, u"Intro"), -14, "Error in definition of Resume command. Title not found: Intro"},
        {navigation(N::ButtonSelect, u"Back"), -15,
         "Error in definition of ButtonTransition command. Button not found: Back"}, // another menu's
        // Selections name a title and a track it has; none is skipped.
        {selecting(u"Elsewhere", 1, 0), -11, "Error in definition of AudioSelect command. Title not found: Elsewhere"},
        {selecting(u"Movie", 9, 0), -11, "Error in definition of AudioSelect command. Track not found: 9"},
        // Subtitle track 0 is "off"; audio has no such choice.
        {selecting(u"Movie", 0, 0), -11, "Error in definition of AudioSelect command. Track not found: 0"},
        {selecting(u"Movie", -1, 1), -11, "Error in definition of SubtitleSelect command. Track not found: -1"},
        {selecting(u"Movie", 3, 1), -11, "Error in definition of SubtitleSelect command. Track not found: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        project = sampleProject();
        // The rows for "Second" and "Back" need this menu. Without it the MenuTransition to
        // "Second" would fail on the menu and never reach the missing button.
        addSecondMenu();
        mainMenu().buttons[1].selectEvent = c.event;
        calls.clear();
        std::string text;
        EXPECT_EQ(run(out.file("movie.kmf"), text), c.code);
        // The builder puts the menu and the button in front of the error, so the message leads to
        // the place in the project.
        EXPECT_TRUE(startsWithThenCause(
            text,
            std::string("Error creating Button SelectAction - Menu: Main - Button: Chapters - Error: ") + c.error));
        // A bad name has to stop the build before the generator is called, and neither a model
        // beside the output nor temporary media may remain.
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(fs::exists(out.file("movie.v1.xml")));
        EXPECT_TRUE(filesIn(temp.path()).empty());
    }
}

TEST_F(ModelBuilderTest, MenuEventErrors)
{
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which lets the table hold a
        // different change to the menu in each row.
        void (*change)(ProjectMenu&);
        int code;
        const char* error;
    };
    // A failing enter or exit action gives -9 whatever is wrong inside it, and the message names
    // the cause. A missing exit action has its own code, -10, while a missing enter action is
    // accepted.
    const Case cases[] = {
        {"enter", [](ProjectMenu& m) { m.enterEvent = playEvent(u"Nope"); }, -9,
         "Error creating Enter Action for Menu: Main - Error: Error in definition of Play command. Title not found: "
         "Nope"},
        {"exit", [](ProjectMenu& m) { m.exitEvent = navigation(ProjectEvent::Navigation::ButtonSelect, u"Nope"); }, -9,
         "Error creating Exit Action for Menu: Main - Error: Error in definition of ButtonTransition command. Button "
         "not found: Nope"},
        {"no exit", [](ProjectMenu& m) { m.exitEvent.reset(); }, -10, "Menu has no defined Exit Action - Menu: Main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project = sampleProject();
        c.change(mainMenu());
        std::string text;
        EXPECT_EQ(run(out.file("movie.kmf"), text), c.code);
        EXPECT_TRUE(startsWithThenCause(text, c.error));
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(filesIn(temp.path()).empty());
    }
}

TEST_F(ModelBuilderTest, TitlesThatCannotBeBuilt)
{
    struct Case {
        const char* what;
        void (*change)(ProjectTitle&);
        int code;
        const char* error;
    };
    // Descriptions and stream counts are refused with -8, anything other than exactly one video
    // with -7, and media that cannot be muxed with -6 and no text. The "18 streams" row fills the
    // five streams up to 18 with copies of the first audio stream, so the count is what makes it
    // fail.
    const Case cases[] = {
        {"no description", [](ProjectTitle& t) { t.description.reset(); }, -8, "Failure"},
        {"no streams", [](ProjectTitle& t) { t.streams.clear(); }, -8, "Failure"},
        {"18 streams", [](ProjectTitle& t) { t.streams.resize(18, t.streams[1]); }, -8, "Failure"},
        {"no video", [](ProjectTitle& t) { t.streams.erase(t.streams.begin()); }, -7,
         "No video stream detected in Title : Movie"},
        {"two videos", [](ProjectTitle& t) { t.streams.push_back(t.streams[0]); }, -7,
         "No video stream detected in Title : Movie"},
        {"unreadable media", [](ProjectTitle& t) { t.streams[1].source.path = "/nonexistent/a.avi"; }, -6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project = sampleProject();
        c.change(project->titles[0]);
        std::string text;
        EXPECT_EQ(run(out.file("movie.kmf"), text), c.code);
        // The -7 message goes on with a cause after the given text; the other texts are compared
        // whole.
        if (c.code == -7) {
            EXPECT_TRUE(startsWithThenCause(text, c.error));
        } else {
            EXPECT_EQ(text, c.error);
        }
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(filesIn(temp.path()).empty());
    }
}

TEST_F(ModelBuilderTest, MenuMediaThatCannotBeMuxedFails)
{
    // Entry 0 is the background video of the main menu. The title itself is intact, so the failure
    // comes from the menu's media.
    mainMenu().media[0].source.path = "/nonexistent/menu.avi";
    std::string text;
    EXPECT_EQ(run(out.file("movie.kmf"), text), -6);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(filesIn(temp.path()).empty());
}

TEST_F(ModelBuilderTest, OutputWithoutExtensionIsRefusedBeforeAnythingIsMade)
{
    // In the second name the dot belongs to the folder. A search for the last dot in the whole
    // path would take "d/movie" for an extension.
    for (const char* name : {"movie", "dir.d/movie"}) {
        SCOPED_TRACE(name);
        // The folder has to exist, or the second case could fail for want of it and not for the
        // missing extension.
        fs::create_directories(out.path() / "dir.d");
        std::string text;
        EXPECT_EQ(run(out.file(name), text), -4);
        EXPECT_EQ(text, "");
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(filesIn(temp.path()).empty());
    }
    // The folder made by this test is the one entry left, so the refused builds wrote neither a
    // model nor a media file.
    EXPECT_EQ(filesIn(out.path()), std::vector<std::string>{"dir.d"});
}

TEST_F(ModelBuilderTest, GeneratorFailureStillRemovesTheTemporaryFiles)
{
    // run() has its own generator built in, so this test calls generateMediaFile directly.
    const MediaFileGenerator failing = [](const std::string&, const std::string&, const std::string&,
                                          const std::string&, MuxProgressCallback, void*, const std::string&, bool) {
        throw KovaException("Unable to open file : x in KovaMediaGenerator::writeMenuChunk");
    };
    std::string text;
    console().beginCapture();
    // The exception passes through generateMediaFile to the caller, and the temporary files must
    // be gone even on that way out. EXPECT_THROW catches it, so the capture is closed normally.
    EXPECT_THROW(generateMediaFile(*project, out.file("movie.kmf"), text, failing), KovaException);
    console().endCapture();
    EXPECT_TRUE(filesIn(temp.path()).empty());
}

TEST_F(ModelBuilderTest, ProjectWithoutMenusIsMuxedStraightIntoTheOutput)
{
    project->menus.reset();
    const std::string output = out.file("plain.avi");
    std::string text;
    ASSERT_EQ(run(output, text), 0);
    // With no menus there is nothing for the generator to do: the AVI written to the output is the
    // final result, and its streams are named by the same rules as in a menu project.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(streamNames(output), (std::vector<std::string>{"V:Video ", "A:Audio - en;01", "A:Audio - de;01",
                                                             "S:Subtitle - it;02", "S:Subtitle - it;02"}));
    EXPECT_TRUE(filesIn(temp.path()).empty());

    // Menus without any group count as none.
    project = sampleProject();
    // Here the menus object is present but empty, which differs from the reset above and must lead
    // to the same result.
    project->menus->groups.clear();
    EXPECT_EQ(run(out.file("plain2.avi"), text), 0);
    EXPECT_TRUE(fs::exists(out.file("plain2.avi")));
}

TEST_F(ModelBuilderTest, SeveralTitlesWithoutMenusAreRefused)
{
    project->menus.reset();
    project->titles.push_back(movieTitle(u"Second"));
    std::string text;
    EXPECT_EQ(run(out.file("plain.avi"), text), -1);
    EXPECT_EQ(text, "Files with multiple titles must have at least one menu");
    EXPECT_FALSE(fs::exists(out.file("plain.avi")));
    // A project without any title is refused with the same code, so exactly one title is needed
    // when there are no menus.
    project->titles.clear();
    EXPECT_EQ(run(out.file("plain.avi"), text), -1);
}

TEST_F(ModelBuilderTest, FailedPlainTitleLeavesNoHalfWrittenOutput)
{
    // The damaged file is put in the output folder, where it does not disturb the check that the
    // temporary folder is empty.
    const std::string damaged = cutShortCopy(out.file("damaged.avi"));

    project->menus.reset();
    // Video and audio are moved to the damaged file while the subtitles keep their intact source.
    // All streams can still be added, and the failure comes once data is being written.
    for (ProjectStream& s : project->titles[0].streams)
        if (s.source.path == test::mediaFixture("av_xvid_mp3_ac3.avi")) s.source.path = damaged;
    const std::string output = out.file("plain.avi");
    std::string text;
    console().beginCapture();
    // The empty generator is enough because a plain title does not call it. run() is not used so
    // that the printed text can be shown if the code is not the expected one.
    const int r = generateMediaFile(*project, output, text, {});
    const std::string printed = console().endCapture();
    ASSERT_EQ(r, -2) << printed;
    EXPECT_EQ(text, "Failure");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(filesIn(temp.path()).empty());

    // A stream that cannot even be added leaves an existing file alone.
    test::writeWholeFile(output, {1, 2, 3});
    // This failure comes while the streams are being added, before the output is opened for
    // writing, so a file already there keeps its three bytes. The code is -2 as in the case above.
    project->titles[0].streams[1].source.path = out.file("missing.avi");
    EXPECT_EQ(run(output, text), -2);
    EXPECT_EQ(test::readWholeFile(output), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(ModelBuilderTest, MenuModelProjectGoesToTheGeneratorAsItIs)
{
    project = std::make_unique<Project>();
    // No file exists at this path. It just has to arrive at the generator unchanged, and no
    // working copy is made of it.
    project->sourcePath = "/projects/model.v1.xml";
    std::string text;
    ASSERT_EQ(run(out.file("result.kmf"), text), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].models, "/projects/model.v1.xml");
    EXPECT_EQ(calls[0].output, out.file("result.kmf"));
    // The log path is the output path with its extension replaced. A project built from titles and
    // menus passes an empty log path instead.
    EXPECT_EQ(calls[0].log, out.file("result.log"));
    EXPECT_EQ(calls[0].tempDirectory, tempDirectory());
    EXPECT_EQ(calls[0].header, "");
    EXPECT_FALSE(calls[0].check);
}

TEST_F(ModelBuilderTest, UnknownHandleIsRefused)
{
    // The text starts out filled so that the test can tell whether it is cleared on failure.
    std::string text = "left over";
    EXPECT_EQ(generateMediaFile(987654, out.file("x.kmf"), text), -5);
    EXPECT_EQ(text, "");
}

// --- streams muxed out of interactive media files ---------------------------

class MuxStreamsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(setTempDirectory(temp.path().string()), 0); }

    // Embeds the file's bytes in a larger file at offset 100.
    ProjectStreamSource embed(const std::string& path, ProjectStreamSource::Kind kind)
    {
        // The filler before and after the data differs from it and from each other, so a copy that
        // starts at the wrong place or runs too long shows up in a byte comparison.
        std::vector<std::uint8_t> bytes(100, 0xAB);
        const std::vector<std::uint8_t> data = test::readWholeFile(path);
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), 64, 0xCD);
        ProjectStreamSource source;
        source.kind = kind;
        // The container has a fixed name, so a second call in the same test would overwrite the
        // first one.
        source.path = dir.file("container.kmf");
        source.offset = 100;
        source.size = data.size();
        test::writeWholeFile(source.path, bytes);
        return source;
    }

    int mux(const std::vector<ProjectStream>& streams, const std::string& output, bool menuMode)
    {
        console().beginCapture();
        const int r = muxStreamsToFile(streams, output, menuMode);
        console().endCapture();
        return r;
    }

    // Copies of segments made while muxing go here and must be gone afterwards; the test's own
    // inputs and outputs live in the other directory.
    ScratchDir temp;
    ScratchDir dir;
};

TEST_F(MuxStreamsTest, MenuSegmentIsReadAsThePlainFileItWasMadeFrom)
{
    // A menu video as the generator stores it: ids turned around, "MRIF".
    const std::string menuFile = dir.file("menu.avi");
    // The expected result is made first: an ordinary menu file, from which the stored form is then
    // derived.
    ASSERT_EQ(mux(menuMedia(), menuFile, true), 0);
    const std::vector<std::uint8_t> plain = test::readWholeFile(menuFile);
    const std::string prepared = dir.file("prepared.avi");
    test::writeWholeFile(prepared, plain);
    const ReverseCounts turned = reverseChunkIds(prepared);
    // Had no ids been turned around, the comparison further down would pass without proving
    // anything.
    ASSERT_GT(turned.converted, 0);
    ASSERT_GT(turned.indexEntries, 0);
    // reverseChunkIds changed the file on disk, so the bytes must be read again; the plain copy in
    // memory is kept for the comparison.
    std::vector<std::uint8_t> stored = test::readWholeFile(prepared);
    std::memcpy(stored.data(), "MRIF", 4);
    test::writeWholeFile(prepared, stored);

    const ProjectStreamSource source = embed(prepared, ProjectStreamSource::Kind::MenuSegment);
    const std::string copy = dir.file("copy.avi");
    ASSERT_TRUE(copySegmentToFile(source, copy));
    // Reading a menu segment undoes both changes, the turned ids and the altered first four bytes,
    // down to the last byte.
    EXPECT_EQ(test::readWholeFile(copy), plain);

    // All three streams come from one copy, which is gone afterwards.
    std::vector<ProjectStream> streams = menuMedia();
    for (ProjectStream& s : streams) s.source = source;
    // The audio had no name and takes this one. The subtitle gets no name here and keeps its bare
    // "Subtitle ", so completing names is the model builder's work and not that of this function.
    streams[1].streamName = "Audio - en;01";
    const std::string output = dir.file("again.avi");
    ASSERT_EQ(mux(streams, output, true), 0);
    EXPECT_EQ(streamNames(output), (std::vector<std::string>{"V:Video ", "A:Audio - en;01", "S:Subtitle "}));
    const MenuVideoCounts before = countMenuVideoChunks(menuFile);
    const MenuVideoCounts after = countMenuVideoChunks(output);
    // Equal counts show that neither video frames nor overlays were lost on the way through the
    // segment.
    EXPECT_EQ(after.frames, before.frames);
    EXPECT_EQ(after.overlays, before.overlays);
    EXPECT_TRUE(filesIn(temp.path()).empty());
}

TEST_F(MuxStreamsTest, TitleSegmentIsCopiedAsItIs)
{
    const std::string title = test::mediaFixture("av_xvid_mp3_ac3.avi");
    const ProjectStreamSource source = embed(title, ProjectStreamSource::Kind::TitleSegment);
    const std::string copy = dir.file("copy.avi");
    ASSERT_TRUE(copySegmentToFile(source, copy));
    // A title segment is stored with its ids in normal order, so nothing may be turned around here
    // and the copy equals the source.
    EXPECT_EQ(test::readWholeFile(copy), test::readWholeFile(title));

    std::vector<ProjectStream> streams{videoStream(title, 125),
                                       stream(ProjectStreamType::Audio, title, 2, 2, u"en", "")};
    // Both streams are redirected to the segment, while their stream index and track number still
    // refer to the file inside it.
    for (ProjectStream& s : streams) s.source = source;
    const std::string output = dir.file("title.avi");
    ASSERT_EQ(mux(streams, output, false), 0);
    auto avi = AviParseState::openAvi(output, true);
    ASSERT_NE(avi, nullptr);
    AudioStreamInfo audio;
    ASSERT_EQ(avi->audioInfo(1, audio), 0);
    EXPECT_EQ(audio.format.formatTag, 0x2000); // the second audio track, AC-3
    EXPECT_TRUE(filesIn(temp.path()).empty());
}

TEST_F(MuxStreamsTest, SegmentsOutsideTheirFileAreRefused)
{
    const std::string title = test::mediaFixture("av_xvid_mp3.avi");
    ProjectStreamSource source = embed(title, ProjectStreamSource::Kind::TitleSegment);
    const ProjectStreamSource good = source;
    // The unary plus turns each lambda into a function pointer, giving the list one element type.
    // 64 bytes follow the segment, so 65 more reach one byte past the end. The huge offset would
    // wrap around when the size is added and look small, so a plain comparison of the sum would
    // let it through. The last two are a segment too short to be an AVI file and a container that
    // does not exist.
    for (auto change :
         {+[](ProjectStreamSource& s) { s.size += 65; }, +[](ProjectStreamSource& s) { s.offset = ~0ull - 4; },
          +[](ProjectStreamSource& s) { s.size = 4; }, +[](ProjectStreamSource& s) { s.path += ".missing"; }}) {
        // Each change starts from the intact source again; otherwise a later case could fail
        // because of an earlier change.
        source = good;
        change(source);
        EXPECT_FALSE(copySegmentToFile(source, dir.file("copy.avi")));
        ProjectStream v = videoStream(title, 150);
        v.source = source;
        EXPECT_EQ(mux({v}, dir.file("out.avi"), false), -1);
        EXPECT_TRUE(filesIn(temp.path()).empty());
    }
}

TEST_F(MuxStreamsTest, MultiplexerFailuresAreMappedToNegativeCodes)
{
    ProjectStream v = videoStream(dir.file("missing.avi"), 1);
    // The multiplexer's code is moved up by 3 and made negative, so the caller can still tell
    // which failure it was.
    EXPECT_EQ(mux({v}, dir.file("out.avi"), false), -(KOVAMUX_OPEN_FAILURE + 3));
    // An audio track the file does not have.
    const std::string avi = test::mediaFixture("av_xvid_mp3.avi");
    // The file has one audio track and the third is asked for. The output is never started, so no
    // file may appear.
    EXPECT_EQ(mux({videoStream(avi, 150), stream(ProjectStreamType::Audio, avi, 1, 3, u"en", "")}, dir.file("out.avi"),
                  false),
              -(KOVAMUX_NO_TRACK + 3));
    EXPECT_FALSE(fs::exists(dir.file("out.avi")));
    // A failure while writing takes the output with it.
    const std::string damaged = cutShortCopy(dir.file("damaged.avi"));
    // Both streams can be opened and added, and the read fails at the damaged chunk after part of
    // the output has been written.
    EXPECT_EQ(mux({videoStream(damaged, 125), stream(ProjectStreamType::Audio, damaged, 1, 1, u"en", "")},
                  dir.file("out.avi"), false),
              -(KOVAMUX_READ_FAILURE + 3));
    EXPECT_FALSE(fs::exists(dir.file("out.avi")));
}

} // namespace
} // namespace kova
