// kovamux --menu-disc on films made as phones and downloads leave them: the
// model read back from the disc, the file tests, the project written beside
// it built again, the pictures of the buttons, and the lines it refuses.
#include "tests/disc/DiscFixture.h"

#include "disc/MenuLayout.h"
#include "model/MenuChunkLocator.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "tests/preview/PreviewSupport.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kova {
namespace {

// The bytes are taken over unchanged, so searches for words such as "Zurück" compare their UTF-8
// form.
std::string readText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = test::readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Collects the nodes of one type at any depth below root, as their own class. The pointers lead
// into root's tree, so the tree has to outlive the result.
template <typename T>
std::vector<const T*> all(const ModelNode& root, std::u16string_view type)
{
    std::vector<ModelNode*> nodes;
    root.collectDescendantsByType(type, nodes);
    std::vector<const T*> out;
    for (const ModelNode* n : nodes) out.push_back(nodeAs<T>(n, type));
    return out;
}

// The first frame of the video track of a title or chapter.
std::int32_t startFrameOf(const ModelNode& node)
{
    // Only direct children are looked at, so a title does not answer with a track of one of its
    // chapters. Without a video track the result is -1, which matches no real frame number.
    for (const ModelNode* t : node.childrenByType(type::MediaTrack)) {
        const auto* track = nodeAs<MediaTrack>(t, type::MediaTrack);
        if (track->getType() == u"video") return track->getStartFrame();
    }
    return -1;
}

// Frame numbers of the key frames of the first video stream.
std::set<long> keyFrames(const std::string& path)
{
    // ffprobe prints one line of flags per packet, and a key frame's line begins with K. The
    // number of the line, counted from 0, serves as the frame number, which takes one packet to be
    // one frame.
    const test::ProcessResult run = test::runProgram(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0", path});
    std::set<long> keys;
    std::istringstream in(run.output);
    long n = 0;
    for (std::string line; std::getline(in, line); ++n)
        if (!line.empty() && line[0] == 'K') keys.insert(n);
    return keys;
}

// Gives the title tag of each stream, one line per stream in file order, so index 0 is the video
// and the sound follows it.
std::vector<std::string> streamNames(const std::string& path)
{
    const test::ProcessResult run =
        test::runProgram("ffprobe", {"-v", "error", "-show_entries", "stream_tags=title", "-of", "csv=p=0", path});
    std::vector<std::string> names;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
}

// Reads the model of the shared disc anew for each test. The disc itself is made only once, so
// tests here may add files to its folder but must not change the disc or the work folder.
class MenuDisc : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies can take root() for
    // granted. The log of kovamux is shown when the disc could not be made.
    void SetUp() override
    {
        const test::DiscFiles& d = test::menuDisc();
        ASSERT_EQ(d.exitCode, 0) << d.log;
        roots_ = test::menuModelsOf(d.disc);
        ASSERT_EQ(roots_.size(), 1u);
    }
    const ModelNode& root() const { return *roots_.front(); }

    // Owns the model trees. Pointers obtained through all() stay good until the test ends.
    std::vector<std::unique_ptr<ModelNode>> roots_;
};

// Follows each film from its source to the model: chapter starts, default tracks, and the language
// in the stream names. Titles come in the order the files were named on the command line.
TEST_F(MenuDisc, ThreeFilmsBecomeThreeTitlesWithTheirChaptersAndTracks)
{
    const auto titles = all<Title>(root(), type::Title);
    ASSERT_EQ(titles.size(), 3u);

    // The Matroska film's marks, within a frame (10 frames a second), each
    // on a key frame of the converted title.
    const auto holiday = titles[0]->childrenByType(type::Chapter);
    ASSERT_EQ(holiday.size(), 3u);
    // The converted film is named after its source with a capital first letter: a.mkv becomes
    // A.avi in the work folder.
    const std::set<long> keys = keyFrames(test::menuDisc().work + "A.avi");
    for (std::size_t k = 0; k < holiday.size(); ++k) {
        // At 10 frames a second the mark at 7.3 s is frame 73. A start further off than a frame
        // fails, and so does one that is near enough but not on a key frame.
        const std::int32_t frame = startFrameOf(*holiday[k]);
        EXPECT_LE(std::abs(frame / 10.0 - test::kHolidayMarks[k]), 0.1) << "chapter " << k + 1;
        EXPECT_TRUE(keys.count(frame)) << "chapter " << k + 1 << " at frame " << frame << " is no key frame";
    }
    // Twelve minutes without marks: a chapter every 5 minutes (1 frame a second).
    const auto lecture = titles[1]->childrenByType(type::Chapter);
    ASSERT_EQ(lecture.size(), 3u);
    // At one frame a second, frame numbers equal seconds: 0, 300 and 600.
    for (std::size_t k = 0; k < lecture.size(); ++k) EXPECT_EQ(startFrameOf(*lecture[k]), 300 * static_cast<int>(k));
    EXPECT_TRUE(titles[2]->childrenByType(type::Chapter).empty());

    // Sound first; subtitles only where the file marks them (the French
    // ones, forced: after the two audio tracks, the fourth).
    EXPECT_EQ(titles[0]->getDefaultAudioTrack(), u"01wb");
    EXPECT_EQ(titles[0]->getDefaultSubtitleTrack(), u"04sb");
    // The film has no sound stream, so there is no track to preselect.
    EXPECT_EQ(titles[1]->getDefaultAudioTrack(), u"none");
    EXPECT_EQ(titles[2]->getDefaultAudioTrack(), u"01wb");
    EXPECT_EQ(titles[2]->getDefaultSubtitleTrack(), u"none");

    // The languages stay in the stream names.
    const std::vector<std::string> names = streamNames(test::menuDisc().work + "A.avi");
    // One video, two sound and two subtitle streams.
    ASSERT_EQ(names.size(), 5u);
    // Only the start of the name is compared. The source file says ger, eng and fre, and the names
    // carry the two-letter codes de, en and fr.
    EXPECT_EQ(names[1].substr(0, 12), "Audio - de;0");
    EXPECT_EQ(names[2].substr(0, 12), "Audio - en;0");
    EXPECT_EQ(names[3].substr(0, 15), "Subtitle - en;0");
    EXPECT_EQ(names[4].substr(0, 15), "Subtitle - fr;0");
}

// Works on the model in the finished disc rather than on the plan: each select action has to name
// the right title and track.
TEST_F(MenuDisc, TheLanguageMenuSelectsEveryTrackAndSubtitlesOff)
{
    const auto titles = all<Title>(root(), type::Title);
    ASSERT_EQ(titles.size(), 3u);
    std::vector<const KovaMediaMenu*> languageMenus;
    for (const KovaMediaMenu* m : all<KovaMediaMenu>(root(), type::KovaMediaMenu))
        if (m->getMenuType() == u"audio") languageMenus.push_back(m);
    // Only the film with two sound tracks and subtitles has one.
    ASSERT_EQ(languageMenus.size(), 1u);
    // Multisets ignore the order of the buttons but keep duplicates, so a track offered twice
    // fails the test.
    std::multiset<std::u16string> audio, subtitles;
    for (const auto* s : all<AudioSelectAction>(*languageMenus[0], type::AudioSelectAction)) {
        // An action refers to its title by object ID, so a wrong ID would switch tracks in another
        // film.
        EXPECT_EQ(s->getTitleID(), titles[0]->getObjectID());
        audio.insert(s->getTrackID());
    }
    for (const auto* s : all<SubtitleSelectAction>(*languageMenus[0], type::SubtitleSelectAction)) {
        EXPECT_EQ(s->getTitleID(), titles[0]->getObjectID());
        subtitles.insert(s->getTrackID());
    }
    EXPECT_EQ(audio, (std::multiset<std::u16string>{u"01wb", u"02wb"}));
    // Track numbers follow the streams of the file: sound 01 and 02, subtitles 03 and 04. "none"
    // is the choice that turns subtitles off; sound has no such choice.
    EXPECT_EQ(subtitles, (std::multiset<std::u16string>{u"03sb", u"04sb", u"none"}));
}

// Walks each menu from its starting button along the four arrow actions, breadth first, and
// compares the number of buttons met with the number there are.
TEST_F(MenuDisc, EveryButtonIsReachedByTheArrowKeys)
{
    const auto menus = all<KovaMediaMenu>(root(), type::KovaMediaMenu);
    // Main, two chapter menus, one language menu.
    ASSERT_EQ(menus.size(), 4u);
    for (const KovaMediaMenu* menu : menus) {
        const auto buttons = menu->childrenByType(type::ButtonMenu);
        ASSERT_FALSE(buttons.empty());
        std::map<std::int32_t, const ButtonMenu*> byId;
        for (const ModelNode* b : buttons) byId[b->getObjectID()] = nodeAs<ButtonMenu>(b, type::ButtonMenu);
        // A negative ID means the menu names no starting button, and the walk then begins at its
        // first one.
        std::int32_t start = menu->getStartingMenuItemID();
        if (start < 0) start = buttons.front()->getObjectID();
        std::set<std::int32_t> seen{start};
        std::deque<std::int32_t> todo{start};
        while (!todo.empty()) {
            const ButtonMenu* b = byId[todo.front()];
            todo.pop_front();
            // An ID that is no button of this menu is passed over. A button is queued only when
            // first seen, so the walk ends even though the arrows lead round in circles.
            for (const std::int32_t next :
                 {b->getUpAction(), b->getDownAction(), b->getLeftAction(), b->getRightAction()})
                if (byId.count(next) && seen.insert(next).second) todo.push_back(next);
        }
        EXPECT_EQ(seen.size(), buttons.size()) << "menu " << menu->getObjectID();
    }
    // The main menu: one button per title.
    EXPECT_EQ(menus[0]->childrenByType(type::ButtonMenu).size(), 3u);
}

// Runs the separate checking program on the disc. The number of tests is part of the expected
// line, so adding or removing a file test there means changing it here.
TEST_F(MenuDisc, PassesEveryFileTest)
{
    const test::ProcessResult run = test::runProgram(KMFCHECK_BIN, {test::menuDisc().disc});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Result: all 18 tests passed."), std::string::npos) << run.output;
}

// Returns the raw bytes of each menu chunk in the file. The ASSERT macros need a void function, so
// a failure is recorded with EXPECT and the chunks found so far, perhaps none, are returned.
std::vector<std::vector<std::uint8_t>> menuChunks(const std::string& path)
{
    std::unique_ptr<RiffFile> file = RiffFile::open(path, OpenMode::Read);
    EXPECT_TRUE(file) << path;
    std::vector<FoundMenuChunk> found;
    std::string error;
    if (file) {
        EXPECT_TRUE(findMenuChunks(*file, file->size(), found, error)) << error;
    }
    std::vector<std::vector<std::uint8_t>> out;
    for (FoundMenuChunk& c : found) out.push_back(std::move(c.bytes));
    return out;
}

// The project file and the converted films in the work folder together must give the same disc
// again, byte for byte.
TEST_F(MenuDisc, TheWrittenProjectBuildsTheSameDisc)
{
    const test::DiscFiles& d = test::menuDisc();
    // A name of its own in the shared folder keeps the disc that other tests read untouched.
    const std::string again = d.folder + "/again.kova";
    const test::ProcessResult run = test::runKovaMux({"-x", d.project, "-t", d.work, "-o", again});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto first = menuChunks(d.disc);
    // Without this check two empty lists would compare equal and the comparison below would prove
    // nothing.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(menuChunks(again), first);
    // The menu chunks are compared first, so a failure shows whether the menus differ or only
    // something else in the file.
    EXPECT_EQ(test::sha256Hex(test::readWholeFile(again)), test::sha256Hex(test::readWholeFile(d.disc)));

    // The converted titles go into the disc as they are: the model names
    // them, not copies muxed from them.
    const std::string model = readText(d.folder + "/again.v1.xml");
    // d.work already ends in a slash, so the file name can follow it directly.
    for (const char* title : {"A.avi", "B.avi", "C.avi"})
        EXPECT_NE(model.find("mediaType=\"featureAvi\" location=\"" + d.work + title + "\""), std::string::npos)
            << title << "\n"
            << model;
}

// Mean difference per colour channel of two pictures of the same size.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    EXPECT_EQ(a.size(), b.size());
    // 255 is the largest difference a channel can have, so pictures that cannot be compared count
    // as entirely different and fail the limit for near.
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

// Appends the options for a single raw RGB frame to args and returns its bytes, three per pixel:
// 176 x 98 pixels give 51744. Each call overwrites the same file, which is read before the
// function returns.
std::vector<std::uint8_t> rawFrame(const std::vector<std::string>& args, const std::string& folder)
{
    const std::string out = folder + "/frame.rgb";
    std::vector<std::string> all = args;
    // ffmpeg applies these to the output file that follows them, so they must come after the
    // inputs in args, with the file name last.
    for (const std::string& a : {std::string("-frames:v"), std::string("1"), std::string("-f"), std::string("rawvideo"),
                                 std::string("-pix_fmt"), std::string("rgb24"), out})
        all.push_back(a);
    test::runFfmpeg(all);
    return test::readWholeFile(out);
}

// Cuts the first button's picture out of the first frame of the main menu and compares it with two
// frames of the source film.
TEST_F(MenuDisc, ATitleButtonShowsTheFrameAtATenthOfItsTitle)
{
    const test::DiscFiles& d = test::menuDisc();
    // The film fills the picture of its tile (176 x 98, the film's own size).
    const Box tile = tilePicture(tileBox(0, 3));
    // The comparison goes byte by byte without scaling, so it works only while the tile is exactly
    // as large as the film.
    ASSERT_EQ(tile.w, 176);
    ASSERT_EQ(tile.h, 98);
    // The crop filter takes width, height, left and top, in this order.
    const std::string crop = "crop=" + std::to_string(tile.w) + ":" + std::to_string(tile.h) + ":" +
                             std::to_string(tile.x) + ":" + std::to_string(tile.y);
    const auto shown = rawFrame({"-i", d.work + "Main.avi", "-vf", crop}, d.folder);
    // 10 % of 20 seconds, and a frame far from it (the colours turn with time).
    const auto there = rawFrame({"-ss", "2.0", "-i", d.holiday}, d.folder);
    // The hue turns 18 degrees a second: 36 degrees at 2 s and 252 at 14 s, so the same test
    // pattern has clearly different colours.
    const auto elsewhere = rawFrame({"-ss", "14.0", "-i", d.holiday}, d.folder);
    const double near = meanDifference(shown, there);
    const double far = meanDifference(shown, elsewhere);
    // The pictures come from different encodings, so near need not be zero. The second condition
    // guards against a measure that calls any two frames alike: the far frame must differ more
    // than three times as much.
    EXPECT_LT(near, 12.0);
    EXPECT_GT(far, 3 * near);
}

// The shared disc was made without --menu-language, so the language comes from the first film,
// whose first sound track is tagged ger and gives de.
TEST_F(MenuDisc, TheFixedWordsAreInTheFirstTitlesSoundLanguage)
{
    // The first sound track of the first film is German.
    const std::string project = readText(test::menuDisc().project);
    EXPECT_NE(project.find("DefaultMenuLanguage=\"de\""), std::string::npos);
    // The project carries the text of each label in an XML comment, which lets the words be
    // checked without reading them off a picture.
    for (const char* word : {"Abspielen", "Zurück", "Ton / Untertitel", "Aus"})
        EXPECT_NE(project.find(std::string("<!-- label: ") + word + " -->"), std::string::npos) << word;
    // A chapter's own name is kept as it stands in the film and not translated.
    EXPECT_NE(project.find("<!-- label: Arrival -->"), std::string::npos);
}

// Makes a new disc from the film with chapters and two languages, since only such a film brings up
// all four words: play, back, the language menu and subtitles off.
TEST(MenuDiscWords, TheMenuLanguageGivesTheFixedWords)
{
    const test::DiscFiles& d = test::menuDisc();
    ASSERT_EQ(d.exitCode, 0) << d.log;
    struct Case {
        const char* language;
        std::vector<const char*> words;
    };
    const Case cases[] = {
        {"fr", {"Lecture", "Retour", "Audio / Sous-titres", "Désactivés"}},
        {"es", {"Reproducir", "Volver", "Audio / Subtítulos", "Desactivados"}},
        {"it", {"Riproduci", "Indietro", "Audio / Sottotitoli", "Disattivati"}},
        {"en", {"Play", "Back", "Audio / Subtitles", "Off"}},
        {"pt", {"Play", "Back", "Audio / Subtitles", "Off"}}, // not in the table: English
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        test::ScratchDir dir;
        const test::ProcessResult run =
            test::runKovaMux({"--menu-disc", "--menu-language", c.language, "-o", dir.file("one.kova"), d.holiday});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string project = readText(dir.file("one.project.xml"));
        // The code asked for is written to the project even when there are no words for it: pt
        // stays pt while the words are English.
        EXPECT_NE(project.find(std::string("Language=\"") + c.language + "\""), std::string::npos);
        for (const char* word : c.words)
            EXPECT_NE(project.find(std::string("<!-- label: ") + word + " -->"), std::string::npos) << word;
    }
}

// A disc title of its own and the media kept in a folder elsewhere: the
// project names the media there and builds the same disc from anywhere.
TEST(MenuDiscProject, ADiscTitleAndMediaInAFolderElsewhere)
{
    const test::DiscFiles& d = test::menuDisc();
    ASSERT_EQ(d.exitCode, 0) << d.log;
    test::ScratchDir discs, media;
    const std::string disc = discs.file("ours.kova");
    // -t moves the converted media out of the default folder beside the disc, so ours.work must
    // not appear there.
    const test::ProcessResult run = test::runKovaMux(
        {"--menu-disc", "-o", disc, "-t", media.file("kept"), "--disc-title", "Our -- Summer", d.clip});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string project = readText(discs.file("ours.project.xml"));
    // XML does not allow two hyphens in a row inside a comment, so "Our -- Summer" is written with
    // a space between them.
    EXPECT_NE(project.find("<!-- heading: Our - - Summer -->"), std::string::npos) << project;
    EXPECT_NE(project.find("FileName=\"" + media.file("kept") + "/C.avi\""), std::string::npos) << project;
    EXPECT_FALSE(std::filesystem::exists(discs.file("ours.work")));

    const test::ProcessResult again = test::runKovaMux(
        {"-x", discs.file("ours.project.xml"), "-t", media.file("kept"), "-o", discs.file("again.kova")}, "/");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // Here only the menus are compared, not the whole files.
    EXPECT_EQ(menuChunks(discs.file("again.kova")), menuChunks(disc));
}

// Copied video keeps the key frames it has, so a chapter can start only on one of them, and the
// user is told when a mark had to move.
TEST(MenuDiscChapters, ACopiedVideoStartsItsChaptersOnTheKeyFrameBefore)
{
    test::ScratchDir dir;
    // MPEG-4 Part 2 video is copied: key frames every 3 s, a mark at 3.4 s.
    std::ofstream(dir.file("marks.txt")) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3400\ntitle=One\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3400\nEND=8000\ntitle=Two\n";
    // -g 30 at 10 frames a second puts key frames at 0, 30 and 60. The mark at 3.4 s is frame 34
    // and falls between the first two of the film's later ones, 30 and 60. -bf 0 leaves out
    // B-frames, so packets are stored in the order shown.
    test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=10:d=8", "-i", dir.file("marks.txt"), "-map", "0:v",
                     "-map_chapters", "1", "-c:v", "mpeg4", "-g", "30", "-bf", "0", dir.file("copied.mkv")});
    const test::ProcessResult run =
        test::runKovaMux({"--menu-disc", "-o", dir.file("copied.kova"), dir.file("copied.mkv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The note names the place marked in the source, not the one the chapter moved to.
    EXPECT_NE(run.output.find("Note: File: " + dir.file("copied.mkv") +
                              ": chapter 2, marked at 0:00:03.40, lies between key frames"),
              std::string::npos)
        << run.output;
    const auto roots = test::menuModelsOf(dir.file("copied.kova"));
    ASSERT_EQ(roots.size(), 1u);
    const auto chapters = all<Chapter>(*roots[0], type::Chapter);
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(startFrameOf(*chapters[0]), 0);
    // Frame 34 goes back to 30, so the chapter begins 0.4 s early rather than missing its first
    // pictures.
    EXPECT_EQ(startFrameOf(*chapters[1]), 30);
}

// A disc at a target size: the whole file, menus included, comes out within
// 97 % and 100.5 % of it, its titles shared out by their lengths.
TEST(MenuDiscSize, TheWholeDiscFitsTheSizeAsked)
{
    test::ScratchDir dir;
    // The moving noise makes the pictures hard to compress, so the films have enough detail to
    // fill the space given to them. One film is twice as long as the other for the check of the
    // shares.
    for (const auto& [name, seconds] : {std::pair<const char*, const char*>{"long.mp4", "32"}, {"short.mp4", "16"}})
        test::runFfmpeg({"-f", "lavfi", "-i", std::string("testsrc2=s=320x240:r=10:d=") + seconds, "-f", "lavfi", "-i",
                         std::string("sine=d=") + seconds, "-vf", "noise=alls=24:allf=t", "-c:v", "libx264", "-c:a",
                         "aac", "-shortest", dir.file(name)});
    const std::string out = dir.file("sized.kova");
    // 3M is 3 x 2^20 = 3145728 bytes. In whole numbers the limits below come to 3051356 and
    // 3161456 bytes.
    constexpr std::int64_t kTarget = 3 << 20;
    const test::ProcessResult run = test::runKovaMux(
        {"-q", "--menu-disc", "-o", out, "--target-size", "3M", dir.file("long.mp4"), dir.file("short.mp4")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("the disc came to"), std::string::npos) << run.output;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(out));
    EXPECT_GE(size, kTarget * 97 / 100);
    EXPECT_LE(size, kTarget * 1005 / 1000);
    const auto longTitle = std::filesystem::file_size(dir.file("sized.work/Long.avi"));
    const auto shortTitle = std::filesystem::file_size(dir.file("sized.work/Short.avi"));
    // The lengths are 32 s and 16 s, so the longer title should take about twice the bytes;
    // anything from 1.8 to 2.2 passes.
    EXPECT_NEAR(static_cast<double>(longTitle) / static_cast<double>(shortTitle), 2.0, 0.2);
}

// Each case must end with its exit code and message and leave no disc behind. In these cases a bad
// command line gives 255, a file that does not exist gives 5, and films that cannot be made into
// the disc asked for give 1.
TEST(MenuDiscRefusals, LinesAndFilesThatCannotMakeADisc)
{
    test::ScratchDir dir;
    // A film with sound alone is a valid media file, so it is refused for its content and not
    // because it cannot be read.
    test::runFfmpeg({"-f", "lavfi", "-i", "sine=d=2", dir.file("sound.mp3")});
    test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=10:d=2", "-c:v", "libx264", dir.file("v.mp4")});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const std::string out = dir.file("out.kova");
    const Case cases[] = {
        {{"--menu-disc", "-o", out, "--target-size", "700MB", dir.file("v.mp4")},
         255,
         "ERROR: --target-size takes a size in bytes"},
        {{"--menu-disc", "-o", out, "--target-size", "64K", dir.file("v.mp4")},
         1,
         "leave no room for the converted titles; give a larger size"},
        {{"--menu-disc", "-o", out}, 255, "ERROR: no video file named"},
        {{"--menu-disc", dir.file("v.mp4")}, 255, "ERROR: no output: name the disc with -o"},
        {{"--menu-disc", "-o", out, "--chapters-every", "0", dir.file("v.mp4")},
         255,
         "--chapters-every \"0\": give a whole number of minutes"},
        {{"--menu-disc", "-o", out, "--menu-language", "german", dir.file("v.mp4")},
         255,
         "give a two-letter language code"},
        {{"--menu-disc", "-o", out, dir.file("missing.mp4")}, 5, dir.file("missing.mp4")},
        {{"--menu-disc", "-o", out, dir.file("v.mp4"), dir.file("sound.mp3")},
         1,
         "ERROR: File: " + dir.file("sound.mp3") + ": it has no video stream"},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the last argument, usually the film, so the message below is
        // needed to tell apart the cases that use v.mp4.
        SCOPED_TRACE(c.args.back());
        const test::ProcessResult run = test::runKovaMux(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // The cases share one output path, so a disc left by one would also fail those after it;
        // the first failure is the one to look at.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace kova
