// The plan and the menus of a disc without any media: chapters every few
// minutes, chapters set on key frames, the fixed words, and menus whose every
// button the arrow keys reach, whatever the number of titles and chapters.
#include "disc/DiscCommandLine.h"
#include "disc/DiscMenus.h"
#include "disc/DiscPlan.h"
#include "disc/MenuLayout.h"
#include "disc/MenuWords.h"
#include "disc/TitleConversion.h"

#include <gtest/gtest.h>

#include <set>

namespace kova {
namespace {

// evenChapterStarts() gives chapter starts in seconds for a duration in seconds and a spacing in
// minutes. No start may fall at or just before the end, and a film that would get a single chapter
// gets none.
TEST(DiscPlan, ChaptersEveryFewMinutes)
{
    struct Case {
        double duration, minutes;
        std::vector<double> starts;
    };
    // With 600.2 s and 5 minutes the marks would be 0, 300 and 600, but 600 is only 0.2 s from the
    // end and is dropped. With 130 s and 1 minute the mark at 120 stays, as 10 s follow it.
    const Case cases[] = {
        {720, 5, {0, 300, 600}},     {599, 5, {}},         // shorter than two chapters: none
        {600, 5, {0, 300}},          {600.2, 5, {0, 300}}, // no chapter in the last half second
        {3600, 20, {0, 1200, 2400}}, {130, 1, {0, 60, 120}}, {0, 5, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(evenChapterStarts(c.duration, c.minutes), c.starts) << c.duration;
}

TEST(DiscPlan, ChaptersMoveToTheKeyFrameAtOrBeforeTheirMark)
{
    // 25 frames a second, key frames every 2 s and at 5 s.
    const std::vector<long long> keys = {0, 50, 100, 125, 150};
    // At 25 frames a second 4.1 s is frame 102.5 and falls back to key frame 100, 5.0 s is exactly
    // frame 125, and 7.9 s is frame 197.5 and falls back to 150, the last key frame.
    const KeyFrameChapters placed = chaptersOnKeyFrames({0, 2.0, 3.0, 4.1, 5.0, 7.9}, 25, keys);
    EXPECT_EQ(placed.frames, (std::vector<long long>{0, 50, 100, 125, 150}));
    // 3.0 s falls back to frame 50, where the chapter before starts: it is left out.
    EXPECT_EQ(placed.kept, (std::vector<std::size_t>{0, 1, 3, 4, 5}));
    // The flags run parallel to kept, not to the marks passed in: the third one belongs to mark 3,
    // at 4.1 s.
    EXPECT_EQ(placed.moved, (std::vector<bool>{false, false, true, false, true}));
}

// Fixed words fall back to English for a language without a table, as for nl. Language labels are
// a separate matter: German is named in German, while Croatian gets its English name.
TEST(DiscWords, EveryTableLanguageAndEnglishForOthers)
{
    EXPECT_STREQ(menuWords("de").back, "Zurück");
    EXPECT_STREQ(menuWords("fr").chapters, "Chapitres");
    EXPECT_STREQ(menuWords("es").next, "Siguiente");
    EXPECT_STREQ(menuWords("it").previous, "Precedente");
    EXPECT_STREQ(menuWords("en").off, "Off");
    EXPECT_STREQ(menuWords("nl").play, "Play");
    EXPECT_STREQ(menuWords("").subtitles, "Subtitles");
    EXPECT_EQ(languageLabel("de"), "Deutsch");
    EXPECT_EQ(languageLabel("hr"), "Croatian");
    EXPECT_EQ(languageLabel(""), "?");
}

// Makes a title by hand, without a media file: chapters one minute apart at 25 frames a second and
// one more minute at the end. With 8 chapters it has 13500 frames and its last chapter starts at
// 420 s, frame 10500. Sound languages alternate between en and fr; the subtitles are all de.
DiscTitle title(const std::string& name, int chapters, int audio, int subtitles)
{
    DiscTitle t;
    t.plan.objectName = name;
    t.plan.label = name + " film";
    t.file = name + ".avi";
    t.frames = 25 * 60 * (chapters + 1);
    for (int k = 0; k < chapters; ++k) {
        t.plan.chapters.push_back({60.0 * k, {}});
        t.chapterFrames.push_back(25 * 60 * k);
    }
    for (int k = 0; k < audio; ++k) t.audioLanguages.push_back(k % 2 ? "fr" : "en");
    for (int k = 0; k < subtitles; ++k) t.subtitleLanguages.push_back("de");
    return t;
}

// The pointer leads into the vector passed in, so it holds only while that vector lives unchanged.
// An unknown name gives null, which the tests use to show that a menu does not exist.
const DiscMenu* find(const std::vector<DiscMenu>& menus, const std::string& name)
{
    for (const DiscMenu& m : menus)
        if (m.name == name) return &m;
    return nullptr;
}

TEST(DiscMenus, EveryButtonIsReachedAndEveryNameIsUnique)
{
    // Titles of every shape: pages of titles, pages of chapters, languages.
    for (const int titles : {1, 3, 6, 7, 13}) {
        for (const int chapters : {0, 1, 6, 7, 14}) {
            std::vector<DiscTitle> list;
            // Tracks vary with the position: title 0 has one sound track and no subtitles, title 1
            // two and one, title 2 three and none.
            for (int i = 0; i < titles; ++i) list.push_back(title("T" + std::to_string(i), chapters, 1 + i % 3, i % 2));
            // The callback returns 14 for each byte of the string, so longer texts give larger
            // numbers without a font being loaded.
            const std::vector<DiscMenu> menus = buildDiscMenus(
                "Disc", "en", list, [](const std::string& s) { return 14 * static_cast<int>(s.size()); });
            SCOPED_TRACE(std::to_string(titles) + " titles, " + std::to_string(chapters) + " chapters");
            ASSERT_FALSE(menus.empty());
            EXPECT_EQ(menus.front().name, "Main");
            // Menus and buttons go into one set, so a button may not share its name with a menu
            // either, nor with a button of another menu.
            std::set<std::string> names;
            for (const DiscMenu& m : menus) {
                EXPECT_TRUE(names.insert(m.name).second) << m.name;
                int tiles = 0;
                for (const DiscButton& b : m.buttons) {
                    EXPECT_TRUE(names.insert(b.name).second) << b.name;
                    // Only buttons with a picture count against kTilesPerPage; those without one
                    // may come on top of that number.
                    tiles += b.pictureFile.empty() ? 0 : 1;
                    // On the picture.
                    EXPECT_GE(b.box.x, 0);
                    EXPECT_GE(b.box.y, 0);
                    EXPECT_LE(b.box.x + b.box.w, kMenuWidth) << b.name;
                    EXPECT_LE(b.box.y + b.box.h, kMenuHeight) << b.name;
                    // Where a transition leads exists.
                    if (b.action.kind == DiscAction::Kind::Menu) {
                        EXPECT_TRUE(find(menus, b.action.menu)) << b.action.menu;
                    }
                }
                EXPECT_LE(tiles, kTilesPerPage);
                // reachable() returns one flag per button in the order of m.buttons, so the index
                // names the button that the arrow keys miss.
                const std::vector<bool> seen = reachable(m);
                for (std::size_t k = 0; k < seen.size(); ++k)
                    EXPECT_TRUE(seen[k]) << m.name << " " << m.buttons[k].name;
            }
        }
    }
}

// Each title lacks one more step than the one before: A has chapters and a choice of languages, B
// only the languages because of its subtitles, and C neither, so its button plays at once.
TEST(DiscMenus, ATitleLeadsToItsChaptersThenLanguagesThenPlays)
{
    const std::vector<DiscTitle> list = {title("A", 8, 2, 1), title("B", 0, 1, 1), title("C", 0, 1, 0)};
    const std::vector<DiscMenu> menus = buildDiscMenus("Disc", "de", list, [](const std::string&) { return 60; });
    const DiscMenu* main = find(menus, "Main");
    ASSERT_TRUE(main);
    ASSERT_EQ(main->buttons.size(), 3u);
    EXPECT_EQ(main->buttons[0].action.menu, "AChapters");
    EXPECT_EQ(main->buttons[1].action.menu, "BLanguages");
    EXPECT_EQ(main->buttons[2].action.kind, DiscAction::Kind::Play);
    EXPECT_EQ(main->buttons[2].action.title, "C");

    // Eight chapters: two pages joined by Next and Previous.
    const DiscMenu* first = find(menus, "AChapters");
    // The first page carries the plain name and the second adds its number, and the buttons take
    // their names from the page they stand on.
    const DiscMenu* second = find(menus, "AChapters2");
    ASSERT_TRUE(first && second);
    auto named = [](const DiscMenu& m, const std::string& name) -> const DiscButton* {
        for (const DiscButton& b : m.buttons)
            if (b.name == name) return &b;
        return nullptr;
    };
    ASSERT_TRUE(named(*first, "AChaptersNext"));
    EXPECT_EQ(named(*first, "AChaptersNext")->action.menu, "AChapters2");
    EXPECT_EQ(named(*first, "AChaptersNext")->label, "Weiter");
    ASSERT_TRUE(named(*second, "AChapters2Previous"));
    EXPECT_EQ(named(*second, "AChapters2Previous")->action.menu, "AChapters");
    // The ends of the chain have no button leading further: no Previous on the first page, no Next
    // on the last.
    EXPECT_FALSE(named(*first, "AChaptersPrevious"));
    EXPECT_FALSE(named(*second, "AChapters2Next"));
    // Chapter numbers run on across the pages. The chapters made by title() have no names, so the
    // label is the German word and the number, and the picture is taken at the chapter's start, 6
    // x 60 = 360 s.
    const DiscButton* seventh = named(*second, "AChapter7");
    ASSERT_TRUE(seventh);
    EXPECT_EQ(seventh->action.chapter, "Chapter7");
    EXPECT_EQ(seventh->label, "Kapitel 7");
    EXPECT_DOUBLE_EQ(seventh->pictureTime, 360.0);
    // Leaving the chapters names a button as well as a menu: the one of the title they belong to.
    EXPECT_EQ(first->exit.menu, "Main");
    EXPECT_EQ(first->exit.button, "AButton");

    // Languages: each track, then subtitles off; Back to the chapters.
    const DiscMenu* languages = find(menus, "ALanguages");
    ASSERT_TRUE(languages);
    // Each pair holds whether the track is a subtitle and its number. Tracks count from 1 within
    // their kind, and subtitle track 0 means off. The list keeps the order of the buttons, so the
    // order is tested too.
    std::vector<std::pair<bool, int>> selects;
    for (const DiscButton& b : languages->buttons)
        for (const DiscSelect& s : b.action.selects) selects.push_back({s.subtitle, s.track});
    EXPECT_EQ(selects, (std::vector<std::pair<bool, int>>{{false, 1}, {false, 2}, {true, 1}, {true, 0}}));
    EXPECT_EQ(languages->exit.menu, "AChapters");
    // B has no chapter menu to go back to, so its language menu leads to the main menu.
    EXPECT_EQ(find(menus, "BLanguages")->exit.menu, "Main");
    EXPECT_FALSE(find(menus, "CLanguages"));
}

TEST(DiscCommandLine, OptionsAndRefusals)
{
    // The language code is given in capitals and must come out in small letters.
    const MenuDiscLine line =
        parseMenuDiscLine({"kovamux", "--menu-disc", "-o", "d.kova", "-t", "w", "--disc-title", "Our Films",
                           "--menu-language", "IT", "--chapters-every", "10", "a.mkv", "b.mp4"});
    EXPECT_EQ(line.problem, "");
    EXPECT_EQ(line.output, "d.kova");
    EXPECT_EQ(line.workDirectory, "w");
    EXPECT_EQ(line.request.discTitle, "Our Films");
    EXPECT_EQ(line.request.menuLanguage, "it");
    EXPECT_EQ(line.request.chaptersEvery, 10);
    EXPECT_EQ(line.request.files, (std::vector<std::string>{"a.mkv", "b.mp4"}));
    // G counts in units of 2^30 bytes: 4.37 x 1073741824 is 4692251770.88, rounded to the nearest
    // whole byte.
    EXPECT_EQ(parseMenuDiscLine({"kovamux", "--menu-disc", "-o", "d", "--target-size", "4.37G", "a"}).targetSize,
              4692251771ll);
    EXPECT_TRUE(isMenuDiscLine({"kovamux", "-o", "x", "--menu-disc"}));
    EXPECT_FALSE(isMenuDiscLine({"kovamux", "-o", "x", "-r", "a.avi"}));

    // Each entry pairs a command line with a part of the message expected for it, so the rest of
    // the wording may change without breaking the test.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"kovamux", "--menu-disc", "-o", "d", "--target-size", "4 G", "a"}, "--target-size takes a size in bytes"},
        {{"kovamux", "--menu-disc", "-o", "d", "--target-size", "4G", "--video-bitrate", "900", "a"},
         "give it or --video-bitrate, not both"},
        {{"kovamux", "--menu-disc", "-o", "d", "-o", "e", "a"}, "the output is named twice"},
        {{"kovamux", "--menu-disc", "-o", "d", "-x", "p.xml", "a"}, "unknown option '-x'"},
        {{"kovamux", "--menu-disc", "-o", "d", "a", "--chapters-every"}, "option --chapters-every needs a value"},
        {{"kovamux", "--menu-disc", "-o", "d", "--chapters-every", "2.5", "a"}, "a whole number of minutes"},
    };
    for (const auto& [args, says] : refused)
        EXPECT_NE(parseMenuDiscLine(args).problem.find(says), std::string::npos) << parseMenuDiscLine(args).problem;
}

} // namespace
} // namespace kova
