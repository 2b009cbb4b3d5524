/*
 * Builds small source models in memory, runs HeaderMenu::buildHeaderMenu on them with freshly
 * muxed background videos, and checks both the model it returns and the AVI files it writes. The
 * builders at the top make the input, the lookup helpers follow object IDs through the result, and
 * the packet and file-test helpers read the written media back. The backgrounds are muxed once and
 * shared by the fixture's tests, while the builder's output goes to a scratch folder belonging to
 * the single test. Later tests widen the path: model validation, then a complete generated file
 * whose header menu is parsed again, and finally the naming and copying functions on their own.
 */
#include "generator/HeaderMenu.h"

#include "avi/AviParseState.h"
#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "check/MenuMedia.h"
#include "check/ModelValidator.h"
#include "core/Console.h"
#include "core/KovaException.h"
#include "generator/KovaMediaGenerator.h"
#include "model/MenuChunkUtility.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "mux/MuxSession.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>

namespace kova {
namespace {

using test::ScratchDir;

// Creates a node and hands it to the parent, which owns it from then on. The returned pointer is a
// plain view into the tree and must not be used after the root is gone.
template <class T>
T* add(ModelNode& parent)
{
    return attachChild(parent, std::make_unique<T>());
}

// A lookup with one translation per language: "<language> <text>".
TranslationLookup* addLookup(ModelNode& table, const std::vector<std::u16string>& languages, const std::u16string& text)
{
    auto* lookup = add<TranslationLookup>(table);
    // The order of the languages becomes the order of the Translation children. The tests rely on
    // it, because the language groups of the built menu are expected in the order of the first
    // title's translations.
    for (const std::u16string& language : languages) {
        auto* t = add<Translation>(*lookup);
        t->setLanguageCode(language);
        t->setValue(language + u" " + text);
    }
    // Callers take the lookup's object ID from this pointer and store that ID in the node being
    // named; the lookup itself stays in the table.
    return lookup;
}

// A source model: one title per entry of chapterCounts, each with a feature
// source, a video and an audio track and that many chapters; every name in
// every language.
std::unique_ptr<KovaMediaManager> sourceModel(const std::vector<std::u16string>& languages,
                                              const std::vector<int>& chapterCounts)
{
    // The root holds one Media and one TranslationTable. Titles, chapters and tracks hang below
    // Media and point into the table by object ID, so a copy of a title is complete only when its
    // lookups are copied and its IDs redirected.
    auto root = std::make_unique<KovaMediaManager>();
    auto* media = add<Media>(*root);
    auto* table = add<TranslationTable>(*root);
    for (std::size_t i = 0; i < chapterCounts.size(); ++i) {
        auto* title = add<Title>(*media);
        const std::u16string number = toUtf16(std::to_string(i));
        title->setTranslationLookupID(addLookup(*table, languages, u"title " + number)->getObjectID());
        // The source is attached before the tracks and is therefore child 0 of the title.
        // TitleCopiesReferToTheirOwnSourcesAndLookups reads it back with getChild(0), so keep this
        // order.
        auto* source = add<MediaSource>(*title);
        source->setMediaType(u"featureAvi");
        // The menu tests do not need this file to exist. The tests that validate the model or
        // generate a whole file replace the location with a real background first.
        source->setLocation(u"/nowhere/title" + number + u".avi");
        auto* video = add<MediaTrack>(*title);
        video->setType(u"video");
        video->setTrackID(u"00dc");
        video->setMediaSourceID(source->getObjectID());
        auto* audio = add<MediaTrack>(*title);
        audio->setType(u"audio");
        audio->setTrackID(u"01wb");
        audio->setMediaSourceID(source->getObjectID());
        // The sound gets a lookup per title, so two titles do not share one, although the texts
        // are the same.
        audio->setTranslationLookupID(addLookup(*table, languages, u"sound")->getObjectID());
        // The track carries a single language code, the first of the list, while its name is
        // translated into the whole list. The list must therefore not be empty.
        audio->setLanguageCode(languages.front());
        for (int j = 0; j < chapterCounts[i]; ++j) {
            auto* chapter = add<Chapter>(*title);
            chapter->setTranslationLookupID(
                addLookup(*table, languages, u"chapter " + toUtf16(std::to_string(j)))->getObjectID());
            auto* start = add<MediaTrack>(*chapter);
            start->setType(u"video");
            start->setTrackID(u"00dc");
            start->setMediaSourceID(source->getObjectID());
            // Chapters start ten frames apart: j = 0, 1, 2 gives frames 0, 10 and 20.
            start->setStartFrame(10 * j);
            auto* sound = add<MediaTrack>(*chapter);
            sound->setType(u"audio");
            sound->setTrackID(u"01wb");
            sound->setMediaSourceID(source->getObjectID());
            // The chapter's sound reuses the title track's lookup, so several tracks of the source
            // refer to one lookup by the same ID.
            sound->setTranslationLookupID(audio->getTranslationLookupID());
            sound->setLanguageCode(languages.front());
        }
    }
    return root;
}

// Collects the direct children of one type in tree order. The cast is unchecked, so T must be the
// class that belongs to typeName; a mismatched pair would compile and misread the node.
template <class T>
std::vector<T*> childrenOf(const ModelNode& node, std::u16string_view typeName)
{
    std::vector<T*> out;
    for (ModelNode* child : node.childrenByType(typeName)) out.push_back(static_cast<T*>(child));
    return out;
}

// Follows an object ID stored in one node to the node it names. nodeAs checks the type name, so an
// ID that leads to a node of another type gives null instead of a wrong cast.
template <class T>
T* byId(ModelNode& root, std::int32_t id, std::u16string_view typeName)
{
    return nodeAs<T>(root.findByObjectID(id), typeName);
}

// The single action under a button's select action.
ModelNode* selected(ModelNode& root, const ButtonMenu& button)
{
    ModelNode* action = byId<Action>(root, button.getSelectAction(), type::Action);
    // A button's select action is an Action container whose children do the work. With two
    // children, as in Return (menu transition plus button transition), this gives null, so such
    // actions have to be fetched with byId instead.
    return action && action->getChildCount() == 1 ? action->getChild(0) : nullptr;
}

// Filters a language group's menus by kind, keeping their order. The tests find title menus under
// "other" and chapter menus under "chapter", and read the order as the page order.
std::vector<KovaMediaMenu*> menusOf(const ModelNode& group, std::u16string_view menuType)
{
    std::vector<KovaMediaMenu*> out;
    for (auto* menu : childrenOf<KovaMediaMenu>(group, type::KovaMediaMenu))
        if (menu->getMenuType() == menuType) out.push_back(menu);
    return out;
}

// The value of a lookup's translation in one language.
std::u16string textOf(ModelNode& root, std::int32_t lookupId, const std::u16string& language)
{
    ModelNode* lookup = root.findByObjectID(lookupId);
    // The two marker texts keep a dangling lookup ID apart from a missing language when an
    // expectation fails and prints the value.
    if (!lookup) return u"<no lookup>";
    for (auto* t : childrenOf<Translation>(*lookup, type::Translation))
        if (t->getLanguageCode() == language) return t->getValue();
    return u"<none>";
}

// Shares the muxed backgrounds and their frame size between the tests through static members, and
// gives each test its own temp_ folder for the files the builder writes. backgrounds_ is indexed
// by the number of audio streams, so backgrounds_[2] has two.
class HeaderMenuTest : public ::testing::Test {
protected:
    // Backgrounds with no, one and two audio streams, muxed once for all
    // tests; the second audio stream has no complete name.
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir();
        const char* sources[] = {"v_xvid.avi", "av_xvid_mp3.avi", "av_xvid_mp3_ac3.avi"};
        // Background 1 uses the first entry alone and background 2 uses both.
        // OverlayTrackCodeFollowsTheBackgroundsAudioStreams depends on this: it looks for the
        // first name kept as it is and for a name supplied for the second stream.
        const char* names[] = {"Audio - en;02", ""};
        // The counter is both the index of the background and its number of audio streams, and it
        // also picks a fixture with enough audio streams to take them from.
        for (int audio = 0; audio < 3; ++audio) {
            const std::string source = test::mediaFixture(sources[audio]);
            backgrounds_[audio] = dir_->file("background" + std::to_string(audio) + ".avi");
            MuxSession session;
            console().beginCapture();
            ASSERT_EQ(session.setOutput(backgrounds_[audio]), KOVAMUX_SUCCESS);
            ASSERT_EQ(session.addVideo(source, ""), KOVAMUX_SUCCESS);
            for (int k = 0; k < audio; ++k) ASSERT_EQ(session.addAudio(source, names[k], k + 1, 0), KOVAMUX_SUCCESS);
            // The result is held until the capture has ended, so a failed mux is reported on the
            // real console.
            const Result r = session.mux();
            console().endCapture();
            ASSERT_EQ(r, KOVAMUX_SUCCESS);
            auto avi = AviParseState::openAvi(backgrounds_[audio], false);
            ASSERT_NE(avi, nullptr);
            // One video stream plus the audio streams: 1, 2 and 3 streams for the three
            // backgrounds.
            ASSERT_EQ(avi->streamCounts().total, 1 + audio);
        }
        // The frame size is read from the file instead of being written down here, so the layout
        // checks follow the fixtures if those change.
        auto avi = AviParseState::openAvi(backgrounds_[1], false);
        width_ = static_cast<int>(avi->mainHeader().width);
        height_ = static_cast<int>(avi->mainHeader().height);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    // Runs the builder on the background with the given number of audio streams and returns the
    // new model. Console output is captured meanwhile, and the capture is ended on both ways out,
    // so an exception does not leave the console captured for the code that handles it.
    std::unique_ptr<ModelNode> build(const ModelNode& source, int backgroundAudio = 1)
    {
        HeaderMenu builder;
        console().beginCapture();
        try {
            // The folder is passed with its closing slash. The builder writes its overlay and menu
            // AVIs there, and tempFile finds them again by their kOverlayAviName and
            // kHeaderAviName constants.
            auto root = builder.buildHeaderMenu(source, backgrounds_[backgroundAudio], temp_.path().string() + "/");
            console().endCapture();
            return root;
        } catch (...) {
            console().endCapture();
            throw;
        }
    }

    std::string tempFile(const char* name) const { return temp_.file(name); }

    // Static because SetUpTestSuite runs before a fixture object exists.
    static ScratchDir* dir_;
    static std::string backgrounds_[3];
    static int width_, height_; // of the frames of the backgrounds
    // GoogleTest constructs a new fixture object for each test, so the fixed file names the
    // builder uses do not collide between tests.
    ScratchDir temp_;
};

ScratchDir* HeaderMenuTest::dir_ = nullptr;
std::string HeaderMenuTest::backgrounds_[3];
int HeaderMenuTest::width_ = 0;
int HeaderMenuTest::height_ = 0;

TEST_F(HeaderMenuTest, OneGroupPerLanguageOfTheFirstTitleInOrder)
{
    // The first title has no chapters and the second has two, so each language group should get
    // one title menu with two buttons and a single chapter menu.
    auto source = sourceModel({u"en", u"fr"}, {0, 2});
    auto root = build(*source);
    auto* manager = nodeAs<KovaMediaManager>(root.get(), type::KovaMediaManager);
    ASSERT_NE(manager, nullptr);

    // Groups, then Media, then the new table.
    ASSERT_EQ(root->getChildCount(), 4u);
    auto groups = childrenOf<LanguageMenus>(*root, type::LanguageMenus);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(root->getChild(0), groups[0]);
    EXPECT_EQ(groups[0]->getLanguageCode(), u"en");
    EXPECT_EQ(groups[1]->getLanguageCode(), u"fr");
    EXPECT_EQ(root->getChild(2)->getTypeName(), type::Media);
    EXPECT_EQ(root->getChild(3)->getTypeName(), type::TranslationTable);
    // The start is reached in steps: the manager names the first group, the group names its title
    // menu, and that menu names its first button. The expectations below check the other two links
    // for both languages.
    EXPECT_EQ(manager->getStartingMenuID(), groups[0]->getObjectID());
    EXPECT_EQ(manager->getDefaultMenuLanguage(), u"en");

    for (LanguageMenus* group : groups) {
        SCOPED_TRACE(toUtf8(group->getLanguageCode()));
        auto titleMenus = menusOf(*group, u"other");
        ASSERT_EQ(titleMenus.size(), 1u);
        EXPECT_EQ(group->getStartingMenuID(), titleMenus[0]->getObjectID());
        EXPECT_EQ(menusOf(*group, u"chapter").size(), 1u);
        auto buttons = childrenOf<ButtonMenu>(*titleMenus[0], type::ButtonMenu);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(titleMenus[0]->getStartingMenuItemID(), buttons[0]->getObjectID());
        // Labels in the group's language.
        EXPECT_EQ(buttons[0]->getText(), group->getLanguageCode() + u" title 0");
        EXPECT_EQ(buttons[1]->getText(), group->getLanguageCode() + u" title 1");
        // Rectangles in one column, moving down and up between the two.
        // The column once stood at a fixed place (left 50, top 50 + 20 i,
        // 200 x 20); it is now centred on the frame, with room between the
        // buttons and above and below the block.
        std::vector<MenuRectangle*> rects;
        for (ButtonMenu* button : buttons) {
            auto rect = childrenOf<MenuRectangle>(*button, type::MenuRectangle);
            ASSERT_EQ(rect.size(), 1u);
            rects.push_back(rect[0]);
        }
        EXPECT_EQ(rects[0]->getLeft(), rects[1]->getLeft());
        EXPECT_EQ(rects[0]->getWidth(), rects[1]->getWidth());
        // One pixel of tolerance covers integer rounding. In a frame 640 wide, a button 201 wide
        // can start at 219 or 220, which puts its centre at 319.5 or 320.5, either side of 320.
        EXPECT_NEAR(rects[0]->getLeft() + rects[0]->getWidth() / 2.0, width_ / 2.0, 1.0);
        EXPECT_GT(rects[1]->getTop(), rects[0]->getTop() + rects[0]->getHeight());
        // The rectangle's top counts down from the upper edge of the frame, so the space below is
        // the height less the bottom edge of the last button. Equal margins, give or take a
        // rounded pixel, mean that the block is centred vertically.
        const int above = rects[0]->getTop();
        const int below = height_ - (rects[1]->getTop() + rects[1]->getHeight());
        EXPECT_NEAR(above, below, 1);
        // A tenth of the height stays free at the top, 48 rows for a height of 480; with the
        // near-equal margins above, much the same holds at the bottom.
        EXPECT_GE(above, height_ / 10);
        EXPECT_EQ(buttons[0]->getDownAction(), buttons[1]->getObjectID());
        EXPECT_EQ(buttons[1]->getUpAction(), buttons[0]->getObjectID());
        // The value -1 means that there is no neighbour in that direction. The column does not
        // wrap round from the first button to the last.
        EXPECT_EQ(buttons[0]->getUpAction(), -1);
        EXPECT_EQ(buttons[1]->getDownAction(), -1);
        EXPECT_EQ(buttons[0]->getLeftAction(), -1);
        // The exit action comes back to the menu itself.
        auto* exit = byId<Action>(*root, titleMenus[0]->getExitAction(), type::Action);
        ASSERT_NE(exit, nullptr);
        // The exit action must be the last child of the menu, after the buttons.
        EXPECT_EQ(titleMenus[0]->getChild(titleMenus[0]->getChildCount() - 1), exit);
        auto* back = nodeAs<MenuTransitionAction>(exit->getChild(0), type::MenuTransitionAction);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getMenuID(), titleMenus[0]->getObjectID());
    }
}

TEST_F(HeaderMenuTest, TitleWithoutChaptersPlaysItselfAndOneWithChaptersOpensItsMenu)
{
    // The reverse of the previous test's arrangement: the title with chapters comes first, so
    // button 0 should open a menu and button 1 should play.
    auto source = sourceModel({u"en"}, {2, 0});
    auto root = build(*source);
    auto* media = root->childrenByType(type::Media).at(0);
    auto titles = childrenOf<Title>(*media, type::Title);
    ASSERT_EQ(titles.size(), 2u);

    auto* group = childrenOf<LanguageMenus>(*root, type::LanguageMenus).at(0);
    auto* titleMenu = menusOf(*group, u"other").at(0);
    auto chapterMenus = menusOf(*group, u"chapter");
    ASSERT_EQ(chapterMenus.size(), 1u);
    auto buttons = childrenOf<ButtonMenu>(*titleMenu, type::ButtonMenu);
    ASSERT_EQ(buttons.size(), 2u);

    // selected also requires that the action has exactly one child, so going to the chapter menu
    // names no button; the chapter menu's own starting item decides the selection.
    auto* toChapters = nodeAs<MenuTransitionAction>(selected(*root, *buttons[0]), type::MenuTransitionAction);
    ASSERT_NE(toChapters, nullptr);
    EXPECT_EQ(toChapters->getMenuID(), chapterMenus[0]->getObjectID());

    auto* play = nodeAs<PlayAction>(selected(*root, *buttons[1]), type::PlayAction);
    ASSERT_NE(play, nullptr);
    // For a whole title the media object and the title are the same node. For a chapter, checked
    // further down, the media object is the chapter while the title ID names the title it belongs
    // to.
    EXPECT_EQ(play->getMediaObjectID(), titles[1]->getObjectID());
    EXPECT_EQ(play->getTitleID(), titles[1]->getObjectID());

    // Chapter buttons play the copied chapters of the first title; the
    // return button goes back to the title menu.
    auto chapterButtons = childrenOf<ButtonMenu>(*chapterMenus[0], type::ButtonMenu);
    // Two chapters plus Return make three buttons, with Return last.
    ASSERT_EQ(chapterButtons.size(), 3u);
    auto chapters = childrenOf<Chapter>(*titles[0], type::Chapter);
    ASSERT_EQ(chapters.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        auto* p = nodeAs<PlayAction>(selected(*root, *chapterButtons[j]), type::PlayAction);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getMediaObjectID(), chapters[j]->getObjectID());
        EXPECT_EQ(p->getTitleID(), titles[0]->getObjectID());
    }
    // Return, and Escape (the exit action), lead back to the title menu with
    // this title's button selected. (Return once only named the menu, and
    // the chapter menu's exit stayed in the chapter menu.)
    for (const std::int32_t id : {chapterButtons[2]->getSelectAction(), chapterMenus[0]->getExitAction()}) {
        SCOPED_TRACE(id);
        ModelNode* action = byId<Action>(*root, id, type::Action);
        ASSERT_NE(action, nullptr);
        // Two steps are expected in this order: first the transition to the menu, then the
        // transition to a button in it. The second one names a button of the title menu, not of
        // the chapter menu.
        ASSERT_EQ(action->getChildCount(), 2u);
        auto* back = nodeAs<MenuTransitionAction>(action->getChild(0), type::MenuTransitionAction);
        auto* toButton = nodeAs<ButtonTransitionAction>(action->getChild(1), type::ButtonTransitionAction);
        ASSERT_TRUE(back && toButton);
        EXPECT_EQ(back->getMenuID(), titleMenu->getObjectID());
        EXPECT_EQ(toButton->getButtonMenuID(), buttons[0]->getObjectID());
    }
}

TEST_F(HeaderMenuTest, TitleCopiesReferToTheirOwnSourcesAndLookups)
{
    // One title with one chapter in two languages is the smallest model that has tracks on both
    // levels, so references from either level can be checked.
    auto source = sourceModel({u"en", u"fr"}, {1});
    // The copy plays with the source title's own default tracks: a subtitle
    // track on the chapter does not make itself the default (it once did,
    // each copied track overwriting the default, the last one winning).
    auto* sourceTitle = source->childrenByType(type::Media).at(0)->childrenByType(type::Title).at(0);
    // The audio default is named while the subtitle default is left alone, so the copy must carry
    // over the first and give "none" for the second, even though a subtitle track exists below.
    static_cast<Title*>(sourceTitle)->setDefaultAudioTrack(u"01wb");
    auto* sourceChapter = sourceTitle->childrenByType(type::Chapter).at(0);
    auto* table = source->childrenByType(type::TranslationTable).at(0);
    auto* subtitle = add<MediaTrack>(*sourceChapter);
    subtitle->setType(u"subtitle");
    subtitle->setTrackID(u"02sb");
    // Child 0 of the title is its MediaSource, because sourceModel attaches that first.
    subtitle->setMediaSourceID(sourceTitle->getChild(0)->getObjectID());
    subtitle->setTranslationLookupID(addLookup(*table, {u"en", u"fr"}, u"words")->getObjectID());

    auto root = build(*source);
    auto* title =
        nodeAs<Title>(root->childrenByType(type::Media).at(0)->childrenByType(type::Title).at(0), type::Title);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getDefaultAudioTrack(), u"01wb");
    EXPECT_EQ(title->getDefaultSubtitleTrack(), u"none"); // none named: none
    EXPECT_EQ(textOf(*root, title->getTranslationLookupID(), u"fr"), u"fr title 0");

    auto* copySource = nodeAs<MediaSource>(title->getChild(0), type::MediaSource);
    ASSERT_NE(copySource, nullptr);
    EXPECT_EQ(copySource->getLocation(), u"/nowhere/title0.avi");
    EXPECT_EQ(copySource->getMediaType(), u"featureAvi");
    std::vector<ModelNode*> tracks;
    title->collectDescendantsByType(type::MediaTrack, tracks);
    // The title's video and audio plus the chapter's video, audio and added subtitle make five
    // tracks.
    ASSERT_EQ(tracks.size(), 5u);
    for (ModelNode* node : tracks) {
        auto* track = static_cast<MediaTrack*>(node);
        SCOPED_TRACE(toUtf8(track->getTrackID()));
        // Tracks of the chapter must point to the copied source as well, not just those directly
        // under the title. An ID left over from the source model would name a node that is not in
        // this tree.
        EXPECT_EQ(track->getMediaSourceID(), copySource->getObjectID());
        // Video tracks carry no lookup in the source model, so they are left out of the lookup
        // checks.
        if (track->getType() != u"video") {
            // Lookups are copies inside the new model.
            ASSERT_NE(track->getTranslationLookupID(), -1);
            // Finding the ID in the new model alone would not show that the lookup was copied. Its
            // absence from the source shows that a new node with a new ID was made.
            EXPECT_EQ(source->findByObjectID(track->getTranslationLookupID()), nullptr);
            EXPECT_NE(root->findByObjectID(track->getTranslationLookupID()), nullptr);
        }
    }
    auto* chapter = nodeAs<Chapter>(title->childrenByType(type::Chapter).at(0), type::Chapter);
    EXPECT_EQ(textOf(*root, chapter->getTranslationLookupID(), u"en"), u"en chapter 0");
    EXPECT_EQ(static_cast<MediaTrack*>(chapter->getChild(0))->getStartFrame(), 0);
}

// Twenty-three chapters once filled three columns of ten small labels
// (left 50, 200, 350; top 50 + 20 k), moving left and right by ten. At a size
// readable from across the room they no longer fit one picture: they go on
// pages of one centred column each, joined by Previous and Next, every page
// with Return.
TEST_F(HeaderMenuTest, TwentyThreeChaptersGoOnPagesOfACentredColumn)
{
    auto source = sourceModel({u"en"}, {23});
    auto root = build(*source);
    auto* group = childrenOf<LanguageMenus>(*root, type::LanguageMenus).at(0);
    auto* titleMenu = menusOf(*group, u"other").at(0);
    const auto pages = menusOf(*group, u"chapter");
    // The number of pages depends on the frame height and the label size, so the test asks for
    // more than one page and works out the rest from the pages it finds.
    ASSERT_GT(pages.size(), 1u);
    auto* title = root->childrenByType(type::Media).at(0)->childrenByType(type::Title).at(0);
    const auto chapters = title->childrenByType(type::Chapter);
    ASSERT_EQ(chapters.size(), 23u);
    // The model has a single title, so button 0 of the title menu is the one that Return and
    // Escape must select.
    const std::int32_t titleButton = titleMenu->childrenByType(type::ButtonMenu).at(0)->getObjectID();

    // Turns a menu ID into a page index, or -1 for a menu that is not one of the chapter pages,
    // such as the title menu.
    auto pageOf = [&](std::int32_t menuID) {
        for (std::size_t p = 0; p < pages.size(); ++p)
            if (pages[p]->getObjectID() == menuID) return static_cast<int>(p);
        return -1;
    };
    // Counts on across the pages, so the chapters must appear in their original order without a
    // gap or a repeat from one page to the next.
    std::size_t played = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const auto buttons = childrenOf<ButtonMenu>(*pages[p], type::ButtonMenu);
        std::vector<ButtonMenu*> entries;
        int returns = 0, previous = 0, next = 0;
        for (ButtonMenu* b : buttons) {
            ModelNode* action = byId<Action>(*root, b->getSelectAction(), type::Action);
            ASSERT_NE(action, nullptr);
            auto* rect = childrenOf<MenuRectangle>(*b, type::MenuRectangle).at(0);
            // The buttons must stay within the middle eight tenths of the height: for 480 rows,
            // between 48 and 432. Across the width they merely have to lie inside the frame.
            EXPECT_GE(rect->getTop(), height_ / 10);
            EXPECT_LE(rect->getTop() + rect->getHeight(), height_ - height_ / 10);
            EXPECT_GE(rect->getLeft(), 0);
            EXPECT_LE(rect->getLeft() + rect->getWidth(), width_);
            // The kind of button is told by its action: playing means a chapter entry, a menu
            // transition means Return, Previous or Next. nodeAs gives null for another type, which
            // makes it usable as the test here.
            if (auto* play = nodeAs<PlayAction>(action->getChild(0), type::PlayAction)) {
                // Chapters in order over the pages.
                ASSERT_LT(played, chapters.size());
                EXPECT_EQ(play->getMediaObjectID(), chapters[played++]->getObjectID());
                entries.push_back(b);
                continue;
            }
            auto* to = nodeAs<MenuTransitionAction>(action->getChild(0), type::MenuTransitionAction);
            auto* button = action->getChildCount() > 1
                               ? nodeAs<ButtonTransitionAction>(action->getChild(1), type::ButtonTransitionAction)
                               : nullptr;
            ASSERT_TRUE(to && button);
            // The title menu is tested first because pageOf gives -1 for it, which on page 0
            // equals p - 1 and would be counted as Previous.
            if (to->getMenuID() == titleMenu->getObjectID()) {
                ++returns;
                EXPECT_EQ(button->getButtonMenuID(), titleButton);
            } else if (pageOf(to->getMenuID()) == static_cast<int>(p) - 1) {
                ++previous; // lands on the Next button of the page before
                // A transition names a menu and a button separately. The button must belong to the
                // menu being entered, so its parent is compared with that page.
                EXPECT_EQ(root->findByObjectID(button->getButtonMenuID())->getParent(), pages[p - 1]);
            } else {
                ASSERT_EQ(pageOf(to->getMenuID()), static_cast<int>(p) + 1);
                ++next;
                EXPECT_EQ(root->findByObjectID(button->getButtonMenuID())->getParent(), pages[p + 1]);
            }
        }
        // Each page is named for the preview and for kmfmodel.
        EXPECT_EQ(toUtf8(pages[p]->getMenuName()),
                  "Chapters: en title 0, " + std::to_string(p + 1) + " of " + std::to_string(pages.size()));
        EXPECT_EQ(returns, 1);
        // With three pages the expected pairs of Previous and Next are 0 and 1 on the first, 1 and
        // 1 on the second, and 1 and 0 on the last.
        EXPECT_EQ(previous, p > 0 ? 1 : 0);
        EXPECT_EQ(next, p + 1 < pages.size() ? 1 : 0);
        // A page made up of nothing but links would fail here, and entries.front() below needs at
        // least one entry.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(pages[p]->getStartingMenuItemID(), entries.front()->getObjectID());
        // The entries: one column, centred across the frame.
        for (ButtonMenu* b : entries) {
            auto* rect = childrenOf<MenuRectangle>(*b, type::MenuRectangle).at(0);
            EXPECT_NEAR(rect->getLeft() + rect->getWidth() / 2.0, width_ / 2.0, 1.0);
        }

        // Every button is reached with the arrow keys from the start button,
        // and the arrows never leave the page.
        std::set<std::int32_t> reached{pages[p]->getStartingMenuItemID()};
        std::vector<std::int32_t> todo{pages[p]->getStartingMenuItemID()};
        while (!todo.empty()) {
            // An arrow field holds the object ID of a button, so byId is enough to follow it. If
            // it named a node of another type, the result would be null and the next assertion
            // would stop the test.
            auto* b = byId<ButtonMenu>(*root, todo.back(), type::ButtonMenu);
            todo.pop_back();
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->getParent(), pages[p]);
            for (const std::int32_t to :
                 {b->getUpAction(), b->getDownAction(), b->getLeftAction(), b->getRightAction()})
                if (to >= 0 && reached.insert(to).second) todo.push_back(to);
        }
        // As many buttons reached as the page holds means that none is cut off from the arrow
        // keys, including Return and the page links.
        EXPECT_EQ(reached.size(), buttons.size());

        // Escape leads back to the title menu, to this title's button.
        ModelNode* exit = byId<Action>(*root, pages[p]->getExitAction(), type::Action);
        ASSERT_NE(exit, nullptr);
        ASSERT_EQ(exit->getChildCount(), 2u);
        EXPECT_EQ(nodeAs<MenuTransitionAction>(exit->getChild(0), type::MenuTransitionAction)->getMenuID(),
                  titleMenu->getObjectID());
        EXPECT_EQ(nodeAs<ButtonTransitionAction>(exit->getChild(1), type::ButtonTransitionAction)->getButtonMenuID(),
                  titleButton);
    }
    EXPECT_EQ(played, chapters.size());
}

// More titles than fit one picture: the title menu goes on pages as well,
// without a Return button; every title is on exactly one page and the group
// starts on the first.
TEST_F(HeaderMenuTest, ManyTitlesGoOnPagesOfTheTitleMenu)
{
    // Twelve titles without chapters: there is no chapter menu to build, so whatever spreads over
    // pages here is the title menu itself.
    auto source = sourceModel({u"en"}, std::vector<int>(12, 0));
    auto root = build(*source);
    auto* group = childrenOf<LanguageMenus>(*root, type::LanguageMenus).at(0);
    const auto pages = menusOf(*group, u"other");
    ASSERT_GT(pages.size(), 1u);
    EXPECT_EQ(group->getStartingMenuID(), pages[0]->getObjectID());
    EXPECT_TRUE(menusOf(*group, u"chapter").empty());
    auto titles = childrenOf<Title>(*root->childrenByType(type::Media).at(0), type::Title);
    std::vector<std::int32_t> played;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        int links = 0;
        for (auto* b : childrenOf<ButtonMenu>(*pages[p], type::ButtonMenu)) {
            ModelNode* action = byId<Action>(*root, b->getSelectAction(), type::Action);
            ASSERT_NE(action, nullptr);
            if (auto* play = nodeAs<PlayAction>(action->getChild(0), type::PlayAction)) {
                played.push_back(play->getTitleID());
                continue;
            }
            auto* to = nodeAs<MenuTransitionAction>(action->getChild(0), type::MenuTransitionAction);
            ASSERT_NE(to, nullptr);
            const std::int32_t neighbour = to->getMenuID();
            // A link may lead to the page directly before or after this one and nowhere else. The
            // range checks come first in each half, so the first and last page do not read outside
            // the list.
            EXPECT_TRUE((p > 0 && neighbour == pages[p - 1]->getObjectID()) ||
                        (p + 1 < pages.size() && neighbour == pages[p + 1]->getObjectID()));
            ++links;
        }
        // The count fixes the number of links too: with two pages, each has one. A Return button
        // would show up as an extra link or as an unknown target.
        EXPECT_EQ(links, (p > 0 ? 1 : 0) + (p + 1 < pages.size() ? 1 : 0));
    }
    ASSERT_EQ(played.size(), titles.size());
    // The sizes are equal and the order is the same, so no title is left out or shown twice.
    for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(played[i], titles[i]->getObjectID());
}

TEST_F(HeaderMenuTest, ReturnButtonSpeaksTheGroupsLanguage)
{
    // Three languages have their own word and the other inputs tried here give "Return". The last
    // pair shows that the comparison is case-sensitive: "FR" is not taken as "fr".
    const std::pair<std::u16string, std::u16string> words[] = {
        {u"fr", u"retour"}, {u"es", u"vuelta"}, {u"it", u"ritorno"},
        {u"de", u"Return"}, {u"en", u"Return"}, {u"FR", u"Return"},
    };
    for (const auto& [language, word] : words) EXPECT_EQ(HeaderMenu::returnWord(language), word) << toUtf8(language);

    // One language with a word of its own and one without, so that both outcomes must appear in
    // the same lookup.
    auto source = sourceModel({u"fr", u"de"}, {1});
    auto root = build(*source);
    // One lookup holds the return word of every group, in group order.
    auto* table = root->childrenByType(type::TranslationTable).at(0);
    const TranslationLookup* found = nullptr;
    for (auto* lookup : childrenOf<TranslationLookup>(*table, type::TranslationLookup)) {
        auto t = childrenOf<Translation>(*lookup, type::Translation);
        // The lookup is recognised by its content, since nothing in the test holds its ID. The
        // size is tested first, so t[0] exists when its value is read.
        if (t.size() == 2 && t[0]->getValue() == u"retour") found = lookup;
    }
    ASSERT_NE(found, nullptr);
    auto t = childrenOf<Translation>(*found, type::Translation);
    EXPECT_EQ(t[0]->getLanguageCode(), u"fr");
    EXPECT_EQ(t[1]->getLanguageCode(), u"de");
    EXPECT_EQ(t[1]->getValue(), u"Return");
}

// The packets of the overlay AVI, in order.
std::vector<std::vector<std::uint8_t>> overlayPackets(const std::string& path, bool reversed)
{
    // If the file cannot be opened the list stays empty, which the callers notice through their
    // packet counts or comparisons.
    std::vector<std::vector<std::uint8_t>> packets;
    auto avi = AviParseState::openAvi(path, reversed);
    if (!avi) return packets;
    // One buffer of 4 MiB serves the whole file, so each subtitle packet is copied out of it
    // before the next read overwrites it.
    std::vector<std::uint8_t> buffer(4 << 20);
    for (;;) {
        int type = 0;
        int stream = 0;
        std::uint32_t size = 0;
        const Result r = avi->readNextChunk(buffer.data(), buffer.size(), type, stream, size);
        // The end of the file and a read error both end the loop. A damaged file therefore shows
        // up as too few packets, not as a separate failure.
        if (r != KOVAMUX_SUCCESS) break;
        if (type == kChunkSubtitle) packets.emplace_back(buffer.begin(), buffer.begin() + size);
    }
    return packets;
}

// The colour indices that occur in a picture.
std::set<int> indicesOf(const SubtitleBitmap& b)
{
    // The set tells which indices are present, not how often, which is enough to see that a
    // picture is blank.
    std::set<int> seen;
    for (int row = 0; row < b.height(); ++row)
        for (int x = 0; x < b.width(); ++x) seen.insert(b.pixel(x, row));
    return seen;
}

// The errors the file tests find in a media file.
std::vector<std::string> fileTestErrors(const std::string& path)
{
    auto file = MediaFileParser::create(path);
    // A file that cannot be parsed is reported as an error text. An empty list would otherwise
    // look to the callers like a file that passed.
    if (!file || file->parse() < 0) return {"cannot parse " + path};
    FileTestList list;
    addStandardFileTests(list);
    std::vector<std::string> errors;
    list.run(
        *file,
        [&](std::vector<ParseMessage>& results, int phase, void*) {
            // The messages are collected from phase 1 alone and filtered down to errors, so
            // warnings or notes do not make a test fail.
            if (phase == 1)
                for (const ParseMessage& m : results)
                    if (m.status == kStatusError) errors.push_back(m.text);
            return 0;
        },
        nullptr);
    return errors;
}

// Whether any pixel of the picture inside the rectangle has that index.
bool hasIndexIn(const SubtitleBitmap& b, const MenuRectangle& r, std::uint8_t index)
{
    // Menu rectangles count rows from the top, while the picture's rows are counted from the
    // bottom, hence height - 1 - y. For a height of 480, y = 0 reads row 479 and y = 479 reads row
    // 0.
    for (int y = r.getTop(); y < r.getTop() + r.getHeight(); ++y)
        for (int x = r.getLeft(); x < r.getLeft() + r.getWidth(); ++x)
            if (b.pixel(x, b.height() - 1 - y) == index) return true;
    return false;
}

TEST_F(HeaderMenuTest, ThreeChapterMenuWritesOnePicturePerButton)
{
    // Three chapters plus Return give a chapter menu with four buttons, and the single title gives
    // a title menu with one.
    auto source = sourceModel({u"en"}, {3});
    auto root = build(*source, 1);
    auto avi = AviParseState::openAvi(backgrounds_[1], false);
    const int width = static_cast<int>(avi->mainHeader().width);
    const int height = static_cast<int>(avi->mainHeader().height);

    // Chapter menu: four pictures; then the title menu: one; then the
    // transparent closing picture that the last overlay track ends on.
    const auto packets = overlayPackets(tempFile(HeaderMenu::kOverlayAviName), false);
    // Four chapter-menu pictures, one title-menu picture and the closing one make six. The chapter
    // menu comes first, so the title menu's picture has index 4.
    ASSERT_EQ(packets.size(), 6u);
    // The first picture of each menu, at indices 0 and 4, starts at time zero. The other buttons'
    // pictures and the closing one start at the last time the format can write, so they do not
    // appear by the passing of time.
    const char* times[] = {"[00:00:00:000-99:99:99:999]", "[99:99:99:999-99:99:99:999]", "[99:99:99:999-99:99:99:999]",
                           "[99:99:99:999-99:99:99:999]", "[00:00:00:000-99:99:99:999]", "[99:99:99:999-99:99:99:999]"};
    std::vector<SubtitleBitmap> pictures;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(k);
        auto packet = parseSubtitlePacket(packets[k]);
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(packet->timeTextView(), times[k]);
        EXPECT_EQ(packet->width, width);
        EXPECT_EQ(packet->height, height);
        // Each picture covers the whole frame, so pixel positions can be compared directly with
        // the button rectangles, without an offset.
        EXPECT_EQ(packet->left, 0);
        EXPECT_EQ(packet->top, 0);
        EXPECT_EQ(packet->right, width);
        EXPECT_EQ(packet->bottom, height);
        // Four colours of three bytes each. Index 2 is 255, 255, 255 and index 3 is 255, 0, 0; the
        // checks below use index 3 to recognise the highlighted label.
        const std::uint8_t palette[] = {0, 0, 0, 32, 32, 32, 255, 255, 255, 255, 0, 0};
        EXPECT_EQ(std::vector<std::uint8_t>(packet->palette, packet->palette + 12),
                  std::vector<std::uint8_t>(palette, palette + 12));
        auto picture = decodeSubtitlePacket(*packet);
        ASSERT_TRUE(picture.has_value());
        pictures.push_back(*picture);
    }

    auto* group = childrenOf<LanguageMenus>(*root, type::LanguageMenus).at(0);
    auto* chapterMenu = menusOf(*group, u"chapter").at(0);
    auto* titleMenu = menusOf(*group, u"other").at(0);
    auto buttons = childrenOf<ButtonMenu>(*chapterMenu, type::ButtonMenu);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(indicesOf(pictures[5]), std::set<int>{0});
    // The highlighted label (body index 3) of picture k: at least 1/20 of the
    // picture high, so it reads on a television from across the room (the
    // labels were once about 1/30), and centred in its button.
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        auto* rect = childrenOf<MenuRectangle>(*buttons[k], type::MenuRectangle).at(0);
        // The box starts inside out, so the first matching pixel sets all four sides. If no pixel
        // matches, bottom stays at -1 and the assertion after the loops catches it before the box
        // is used.
        int top = height, bottom = -1, left = width, right = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pictures[k].pixel(x, height - 1 - y) == 3) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
        ASSERT_GE(bottom, 0);
        // Both ends of the box are included, hence the + 1. For a height of 480 the label must
        // cover at least 24 rows.
        EXPECT_GE(bottom - top + 1, height / 20);
        EXPECT_GE(top, rect->getTop());
        EXPECT_LT(bottom, rect->getTop() + rect->getHeight());
        EXPECT_NEAR((left + right) / 2.0, rect->getLeft() + rect->getWidth() / 2.0, 3.0);
        // The vertical tolerance is a fortieth of the height, 12 rows for 480, wider than the
        // three pixels allowed across, because the glyphs of a word need not fill the line evenly
        // above and below its middle.
        EXPECT_NEAR((top + bottom) / 2.0, rect->getTop() + rect->getHeight() / 2.0, height / 40.0);
    }
    // Picture k highlights button k (body index 3) and no other.
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t other = 0; other < 4; ++other) {
            auto* rect = childrenOf<MenuRectangle>(*buttons[other], type::MenuRectangle).at(0);
            EXPECT_EQ(hasIndexIn(pictures[k], *rect, 3), k == other) << "picture " << k << " button " << other;
            // Index 2 is expected in the highlighted button as well, so a picture shows the entire
            // menu and not just the button it belongs to.
            EXPECT_TRUE(hasIndexIn(pictures[k], *rect, 2)) << "picture " << k << " button " << other;
        }
    }

    // Overlay tracks: frames f..f+1 for button f of the chapter menu, then the
    // title menu's button on frame 4; the overlay is stream 2 after video and
    // one audio stream.
    auto overlay = [&](const ButtonMenu& b) { return byId<MediaTrack>(*root, b.getOverlayID(), type::MediaTrack); };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        MediaTrack* track = overlay(*buttons[static_cast<std::size_t>(k)]);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->getStartFrame(), k);
        // The end frame is one past the picture, so each track covers exactly one: button 2 has
        // frames 2 to 3.
        EXPECT_EQ(track->getEndFrame(), k + 1);
        EXPECT_EQ(track->getType(), u"subtitle");
        EXPECT_EQ(track->getTrackID(), u"02sb");
    }
    MediaTrack* titleOverlay = overlay(*childrenOf<ButtonMenu>(*titleMenu, type::ButtonMenu).at(0));
    ASSERT_NE(titleOverlay, nullptr);
    // Frame numbers run on over the menus in the order the pictures were written. The chapter menu
    // uses 0 to 3, so the title menu continues at 4.
    EXPECT_EQ(titleOverlay->getStartFrame(), 4);
    EXPECT_EQ(titleOverlay->getEndFrame(), 5);

    // The background source now names the muxed menu video, which carries
    // every picture, passes the file tests and names the overlay stream.
    auto* menuTracks = root->childrenByType(type::Media).at(0)->childrenByType(type::MenuTracks).at(0);
    auto* background = nodeAs<MediaSource>(menuTracks->getChild(0), type::MediaSource);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->getMediaType(), u"menuAvi");
    EXPECT_EQ(toUtf8(background->getLocation()), tempFile(HeaderMenu::kHeaderAviName));
    // The packets must be equal byte for byte and in the same order, because the frame numbers in
    // the tracks count them.
    EXPECT_EQ(overlayPackets(tempFile(HeaderMenu::kHeaderAviName), false), packets);
    auto menuAvi = AviParseState::openAvi(tempFile(HeaderMenu::kHeaderAviName), false);
    ASSERT_NE(menuAvi, nullptr);
    SubtitleStreamInfo info;
    // Stream numbers start at 0 with the video, so with one audio stream the overlay is stream 2,
    // the same number as in the track code "02sb".
    ASSERT_EQ(menuAvi->subtitleInfo(2, info), KOVAMUX_SUCCESS);
    EXPECT_EQ(std::string(info.compression), "KVSB");
    const std::vector<std::uint8_t> bytes = test::readWholeFile(tempFile(HeaderMenu::kHeaderAviName));
    const std::string name = "Subtitle - en;01";
    // The stream name is looked for in the raw bytes of the file, which avoids depending on a
    // parser for it.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()), bytes.end());
    console().beginCapture();
    const std::vector<std::string> errors = fileTestErrors(tempFile(HeaderMenu::kHeaderAviName));
    console().endCapture();
    // The message after << is evaluated when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();

    // The menu video copier finds every picture the menus use and takes it in.
    auto output = RiffFile::open(tempFile("out.kmf"), OpenMode::Update);
    ASSERT_NE(output, nullptr);
    // The copier returns the number of bytes it took in, which must be the size of the whole menu
    // video.
    EXPECT_EQ(copyMenuMedia(*output, *background, *root), static_cast<std::int64_t>(bytes.size()));
    // The count includes the closing picture, so it agrees with the six packets above.
    EXPECT_EQ(countMenuVideoChunks(tempFile(HeaderMenu::kHeaderAviName)).overlays, 6);
}

TEST_F(HeaderMenuTest, OverlayTrackCodeFollowsTheBackgroundsAudioStreams)
{
    struct Case {
        int audio;
        const char16_t* overlayCode;
    };
    // The overlay comes after the video and the audio streams, so n audio streams put it at index
    // n + 1: two audio streams give "03sb".
    for (const Case& c : {Case{0, u"01sb"}, Case{1, u"02sb"}, Case{2, u"03sb"}}) {
        SCOPED_TRACE(c.audio);
        auto source = sourceModel({u"en"}, {0});
        // The three rounds write to the same folder, so kHeaderAviName holds the menu video of the
        // current round when it is opened below.
        auto root = build(*source, c.audio);
        auto* group = childrenOf<LanguageMenus>(*root, type::LanguageMenus).at(0);
        auto* menu = menusOf(*group, u"other").at(0);
        auto* menuTracks = root->childrenByType(type::Media).at(0)->childrenByType(type::MenuTracks).at(0);

        // Background source, video, the first audio track only, one overlay.
        auto tracks = childrenOf<MediaTrack>(*menuTracks, type::MediaTrack);
        // The video and the one overlay make two tracks, and audio adds one more. It stays at
        // three for the background with two audio streams, because the menu plays the first of
        // them.
        ASSERT_EQ(tracks.size(), c.audio > 0 ? 3u : 2u);
        auto* video = byId<MediaTrack>(*root, menu->getBackgroundVideoID(), type::MediaTrack);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->getTrackID(), u"00dc");
        EXPECT_EQ(video->getType(), u"video");
        EXPECT_GT(video->getEndFrame(), 0);
        auto* audio = byId<MediaTrack>(*root, menu->getBackgroundAudioID(), type::MediaTrack);
        if (c.audio == 0) {
            // Without an audio stream the menu must say so with -1. The pointer looked up above is
            // used in the other branch alone.
            EXPECT_EQ(menu->getBackgroundAudioID(), -1);
        } else {
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->getTrackID(), u"01wb");
            EXPECT_EQ(audio->getLanguageCode(), u"en");
            EXPECT_EQ(textOf(*root, audio->getTranslationLookupID(), u"en"), u"Audio 0");
            EXPECT_GT(audio->getEndTime(), 0.0);
        }
        auto* overlay = byId<MediaTrack>(*root, childrenOf<ButtonMenu>(*menu, type::ButtonMenu).at(0)->getOverlayID(),
                                         type::MediaTrack);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->getTrackID(), c.overlayCode);
        // The overlay really is that stream of the muxed menu video, whose
        // streams all carry names the file tests accept; a complete name of
        // the background is kept.
        auto menuAvi = AviParseState::openAvi(tempFile(HeaderMenu::kHeaderAviName), false);
        ASSERT_NE(menuAvi, nullptr);
        // This ties the track code in the model to the file: the stream at that index must really
        // be a subtitle stream, or the player's overlay would be read from the wrong one.
        EXPECT_EQ(menuAvi->streamKind(c.audio + 1), kStreamSubtitle);
        console().beginCapture();
        const std::vector<std::string> errors = fileTestErrors(tempFile(HeaderMenu::kHeaderAviName));
        console().endCapture();
        EXPECT_TRUE(errors.empty()) << errors.front();
        const std::vector<std::uint8_t> bytes = test::readWholeFile(tempFile(HeaderMenu::kHeaderAviName));
        // The first name comes from the background's first audio stream, so it is present from one
        // audio stream on. The second is the name supplied for the stream that had no complete
        // one, so it appears with two streams and not before.
        for (const std::string name : {"Audio - en;02", "Audio - en;01"}) {
            const bool present = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
            EXPECT_EQ(present, name == "Audio - en;02" ? c.audio >= 1 : c.audio == 2) << name;
        }
    }
}

TEST_F(HeaderMenuTest, UnusableInputsEndWithAClearError)
{
    // Expects a KovaException with exactly this message and returns what was printed to the
    // console until then. If nothing is thrown, the capture is still ended, a failure is recorded
    // and the returned text is empty.
    auto expectError = [&](const ModelNode& source, const std::string& background, const std::string& message) {
        HeaderMenu builder;
        console().beginCapture();
        try {
            builder.buildHeaderMenu(source, background, temp_.path().string() + "/");
            console().endCapture();
            ADD_FAILURE() << "no error for " << message;
        } catch (const KovaException& e) {
            const std::string printed = console().endCapture();
            EXPECT_EQ(e.message(), message);
            return printed;
        }
        return std::string();
    };
    // A usable model, so in the first two cases the background is the one thing that can cause the
    // error.
    auto good = sourceModel({u"en"}, {1});
    const std::string missing = temp_.file("no-such-background.avi");
    expectError(*good, missing, "Unable to open file : " + missing);
    // Not an AVI file at all.
    const std::string text = temp_.file("words.avi");
    test::writeWholeFile(text, {'h', 'e', 'l', 'l', 'o'});
    expectError(*good, text, "Unable to open file : " + text);

    auto noTitles = std::make_unique<KovaMediaManager>();
    // The model has a table but no Media, and therefore no title to build from.
    add<TranslationTable>(*noTitles);
    expectError(*noTitles, backgrounds_[0], "HeaderMenu::writeHeaderMenu there is no title in the model");

    auto nameless = sourceModel({u"en"}, {1});
    // The value -1 refers to no lookup. The first title's translations supply the languages of the
    // groups, so without them there is nothing to build a group for.
    nodeAs<Title>(nameless->childrenByType(type::Media).at(0)->getChild(0), type::Title)->setTranslationLookupID(-1);
    expectError(*nameless, backgrounds_[0],
                "HeaderMenu::writeHeaderMenu the name of the first title has no translations");

    auto odd = sourceModel({u"en"}, {1});
    // Child 0 of Media is the title, and a rectangle is not among the kinds of children the title
    // copy handles. The message names both types.
    add<MenuRectangle>(*odd->childrenByType(type::Media).at(0)->getChild(0));
    const std::string printed =
        expectError(*odd, backgrounds_[0], "HeaderMenu::writeHeaderMenu Unhandled child in Title : MenuRectangle");
    // Besides being thrown, the message must also have been printed as a line of its own, ending
    // in a newline.
    EXPECT_NE(printed.find("HeaderMenu::writeHeaderMenu Unhandled child in Title : MenuRectangle\n"),
              std::string::npos);
}

TEST_F(HeaderMenuTest, BuiltModelPassesValidation)
{
    // Two languages, a title with many chapters and one without, so the validator sees playing
    // buttons as well as transitions between menus.
    auto source = sourceModel({u"en", u"fr"}, {12, 0});
    // Titles on a real file, so the checks of their media can pass.
    std::vector<ModelNode*> sources;
    source->collectDescendantsByType(type::MediaSource, sources);
    // The made-up locations from sourceModel would not stand up to a check of the files, so each
    // source is pointed at the background with one audio stream. Its streams match the track codes
    // "00dc" and "01wb".
    for (ModelNode* node : sources) static_cast<MediaSource*>(node)->setLocation(toUtf16(backgrounds_[1]));
    auto root = build(*source, 1);
    ModelValidator validator;
    console().beginCapture();
    const bool valid = validator.validate(*root, true);
    console().endCapture();
    // The validator's collected text is printed on failure and tells which rule the built model
    // broke.
    EXPECT_TRUE(valid) << validator.errorTextUtf8();
}

TEST_F(HeaderMenuTest, GeneratedFileCarriesTheHeaderMenuInItsFirstTitle)
{
    // A model with one title on a real file, with chapters and no menus of
    // its own.
    auto source = sourceModel({u"en", u"fr"}, {3});
    // This model is written to a file and read again by the generator, so the defaults that
    // sourceModel leaves out are filled in here.
    source->setDefaultMenuLanguage(u"en");
    auto* title = nodeAs<Title>(source->childrenByType(type::Media).at(0)->getChild(0), type::Title);
    title->setDefaultAudioTrack(u"01wb");
    title->setDefaultSubtitleTrack(u"none");
    std::vector<ModelNode*> sources;
    source->collectDescendantsByType(type::MediaSource, sources);
    for (ModelNode* node : sources) static_cast<MediaSource*>(node)->setLocation(toUtf16(backgrounds_[1]));
    const std::string modelPath = tempFile("source.v1.xml");
    // The generator takes a path and not a model, so the source goes through the XML form first.
    // This covers writing and reading it as well.
    writeModelFile(*source, modelPath);

    const std::string output = tempFile("out.kova");
    console().beginCapture();
    try {
        // The same background serves as the title's media and as the menu background, and the menu
        // is made by the generator itself, since the source model has none.
        generateKovaMediaFile(modelPath, temp_.path().string() + "/", output, backgrounds_[1], nullptr, nullptr, "",
                              false);
    } catch (const KovaException& e) {
        ADD_FAILURE() << e.message();
    }
    const std::string printed = console().endCapture();
    // The generator's output was captured, so it is shown when something failed and kept quiet
    // otherwise.
    if (HasFailure()) std::cout << printed;

    // The header chunk lies in title 0's RIFF; its model reads back with a
    // language group per language and the muxed menu video embedded.
    auto file = MediaFileParser::create(output);
    ASSERT_NE(file, nullptr);
    console().beginCapture();
    ASSERT_GE(file->parse(), 0);
    console().endCapture();
    auto avi = AviParseState::openAvi(output, false);
    ASSERT_NE(avi, nullptr);
    ASSERT_TRUE(avi->hasMenuChunk());
    // The menu comes before the movie data, so a reader meets it without passing over the frames.
    EXPECT_LT(avi->menuListPosition(), avi->moviPosition());
    const std::vector<std::uint8_t>& chunk = avi->menuChunk();
    std::unique_ptr<ModelNode> header =
        MenuChunkUtility::parseMenu(std::span<const std::uint8_t>(chunk.data(), avi->menuChunkSize() + 8));
    ASSERT_NE(header, nullptr);
    auto groups = childrenOf<LanguageMenus>(*header, type::LanguageMenus);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1]->getLanguageCode(), u"fr");
    // The path a player would take is followed in the second group: from the group to its starting
    // menu, and from there to the first button's French label.
    auto* titleMenu = byId<KovaMediaMenu>(*header, groups[1]->getStartingMenuID(), type::KovaMediaMenu);
    ASSERT_NE(titleMenu, nullptr);
    EXPECT_EQ(childrenOf<ButtonMenu>(*titleMenu, type::ButtonMenu).at(0)->getText(), u"fr title 0");
    std::vector<ModelNode*> menuTracks;
    header->collectDescendantsByType(type::MenuTracks, menuTracks);
    ASSERT_EQ(menuTracks.size(), 1u);
    const auto* menuVideo = nodeAs<MediaSource>(menuTracks[0]->getChild(0), type::MediaSource);
    ASSERT_NE(menuVideo, nullptr);
    // After generation the menu video is no longer just a path: the source records where in the
    // output its copy lies and how long it is.
    EXPECT_GT(menuVideo->getEmbeddedSize(), 0);
    const std::vector<std::uint8_t> bytes = test::readWholeFile(output);
    // The four bytes to be compared must lie within the file, or the iterators below would run
    // past the end.
    ASSERT_LE(menuVideo->getEmbeddedOffset() + 4, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(
        std::string(bytes.begin() + menuVideo->getEmbeddedOffset(), bytes.begin() + menuVideo->getEmbeddedOffset() + 4),
        "MRIF");

    console().beginCapture();
    // The finished file as a whole must pass the same tests as the menu video did on its own.
    const std::vector<std::string> errors = fileTestErrors(output);
    console().endCapture();
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HeaderMenuTest, OverlayStreamNameIsComplete)
{
    EXPECT_EQ(HeaderMenu::overlayStreamName(u"fr"), "Subtitle - fr;01");
    // A language with a region is cut down to its two-letter part, so "de-AT" is named like "de".
    // A code that cannot be used this way, such as "klingon", falls back to "en", so the name
    // stays complete.
    EXPECT_EQ(HeaderMenu::overlayStreamName(u"de-AT"), "Subtitle - de;01");
    EXPECT_EQ(HeaderMenu::overlayStreamName(u""), "Subtitle - en;01");
    EXPECT_EQ(HeaderMenu::overlayStreamName(u"klingon"), "Subtitle - en;01");
}

// A plain TEST, because copying nodes needs neither the backgrounds nor a scratch folder. The
// parent owns the copies, while the originals are local objects outside its tree.
TEST(HeaderMenuCopy, CopiesTheFieldsOfEachKnownType)
{
    Media parent;
    MediaTrack audio;
    audio.setType(u"audio");
    audio.setTrackID(u"01wb");
    // The IDs 7 and 12 name no nodes here. copyModelNode takes such references over unchanged, so
    // redirecting them to copied sources and lookups is left to whoever calls it.
    audio.setMediaSourceID(7);
    audio.setStartTime(1.5);
    audio.setEndTime(9.0);
    audio.setStartFrame(3);
    audio.setEndFrame(4);
    audio.setLanguageCode(u"fr");
    audio.setTranslationLookupID(12);
    audio.setStrn("Audio - fr;02");
    auto* a = static_cast<MediaTrack*>(HeaderMenu::copyModelNode(&audio, parent));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getParent(), &parent);
    EXPECT_NE(a->getObjectID(), audio.getObjectID());
    EXPECT_EQ(a->getTrackID(), u"01wb");
    EXPECT_EQ(a->getMediaSourceID(), 7);
    EXPECT_EQ(a->getStartTime(), 1.5);
    EXPECT_EQ(a->getEndTime(), 9.0);
    EXPECT_EQ(a->getLanguageCode(), u"fr");
    EXPECT_EQ(a->getTranslationLookupID(), 12);
    // For an audio track the times are copied and the frames keep the defaults of a new track, 0
    // and -1, although the original has 3 and 4.
    EXPECT_EQ(a->getStartFrame(), 0); // frames belong to the other kinds
    EXPECT_EQ(a->getEndFrame(), -1);

    MediaTrack video;
    video.setType(u"video");
    video.setStartFrame(3);
    video.setEndFrame(40);
    video.setStartTime(2.0);
    video.setTranslationLookupID(12);
    auto* v = static_cast<MediaTrack*>(HeaderMenu::copyModelNode(&video, parent));
    EXPECT_EQ(v->getStartFrame(), 3);
    EXPECT_EQ(v->getEndFrame(), 40);
    // For video it is the other way round: the frames are copied, while the time and the lookup
    // keep their defaults, 0.0 and -1.
    EXPECT_EQ(v->getStartTime(), 0.0);
    EXPECT_EQ(v->getTranslationLookupID(), -1);

    TranslationLookup lookup;
    for (const char16_t* language : {u"en", u"fr"}) {
        auto* t = add<Translation>(lookup);
        t->setLanguageCode(language);
        t->setValue(std::u16string(u"word ") + language);
    }
    // A lookup is copied together with its translations, in their order. One copied without them
    // would have no text to show.
    auto* l = HeaderMenu::copyModelNode(&lookup, parent);
    ASSERT_NE(l, nullptr);
    auto copies = childrenOf<Translation>(*l, type::Translation);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1]->getLanguageCode(), u"fr");
    EXPECT_EQ(copies[1]->getValue(), u"word fr");

    Action action;
    // A type the function does not copy gives null, as does a null node, so callers have to test
    // the result before using it.
    EXPECT_EQ(HeaderMenu::copyModelNode(&action, parent), nullptr);
    EXPECT_EQ(HeaderMenu::copyModelNode(nullptr, parent), nullptr);
    // The audio track, the video track and the lookup are the three children. The two refused
    // calls must not have attached anything.
    EXPECT_EQ(parent.getChildCount(), 3u);
}

} // namespace
} // namespace kova
