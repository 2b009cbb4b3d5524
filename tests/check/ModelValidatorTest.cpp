/*
 * Starts from a small model that validates without errors, breaks it in a chosen way and checks
 * the number and texts of the errors reported. Model builds the node tree and keeps pointers to
 * the nodes that tests change. validate() runs a new ModelValidator over the tree and returns its
 * outcome as a Result, so no errors carry over between runs. The media sources have no location at
 * first, so files matter only in the test that sets one.
 */
#include <gtest/gtest.h>

#include <string>

#include "check/ModelValidator.h"
#include "core/Console.h"
#include "model/ModelNodes.h"
#include "tests/support/TestSupport.h"

using namespace kova;

namespace {

// The parent takes over the new node. The returned pointer is only borrowed and must not be
// deleted.
template <class T>
T* add(ModelNode& parent)
{
    return attachChild(parent, std::make_unique<T>());
}

// The smallest valid model: one menu that plays one title; both media
// sources without a file.
struct Model {
    // Owns the whole tree. The pointers below lead into it and are valid only as long as their
    // nodes stay attached.
    std::unique_ptr<KovaMediaManager> root = std::make_unique<KovaMediaManager>();
    TranslationLookup* lookup = nullptr;
    MenuTracks* menuTracks = nullptr;
    MediaSource* menuSource = nullptr;
    MediaTrack* menuVideo = nullptr;
    Title* title = nullptr;
    MediaSource* titleSource = nullptr;
    KovaMediaMenu* menu = nullptr;
    Action* exit = nullptr;

    // Nodes are linked by object id, so a target has to exist before its id can be stored: the
    // lookup comes before the title, the menu's video before the menu, and the title before
    // play(), which reads the title member.
    Model()
    {
        root->setVersion(u"1.0");
        root->setDefaultMenuLanguage(u"en");
        auto* table = add<TranslationTable>(*root);
        lookup = add<TranslationLookup>(*table);
        add<Translation>(*lookup)->setLanguageCode(u"en");
        auto* media = add<Media>(*root);
        menuTracks = add<MenuTracks>(*media);
        menuSource = add<MediaSource>(*menuTracks);
        menuSource->setMediaType(u"menuAvi");
        menuVideo = track(*menuTracks, *menuSource, u"video", u"00dc");
        title = add<Title>(*media);
        title->setTranslationLookupID(lookup->getObjectID());
        // "none" stands for no default track. A track id here would have to match an audio track
        // of the title, and this title has only video.
        title->setDefaultAudioTrack(u"none");
        title->setDefaultSubtitleTrack(u"none");
        titleSource = add<MediaSource>(*title);
        titleSource->setMediaType(u"featureAvi");
        track(*title, *titleSource, u"video", u"00dc");
        menu = add<KovaMediaMenu>(*root);
        menu->setMenuType(u"title");
        menu->setBackgroundVideoID(menuVideo->getObjectID());
        exit = add<Action>(*menu);
        // Being a child of the menu does not make an Action its exit action; the id stored here
        // does.
        menu->setExitAction(exit->getObjectID());
        play(*exit);
    }
    // The track gets the same id for itself and for its source. Its media source is passed apart
    // from its parent because the link between them is by id, not by position in the tree.
    MediaTrack* track(ModelNode& parent, const MediaSource& source, const char16_t* type, const char16_t* id)
    {
        auto* t = add<MediaTrack>(parent);
        t->setType(type);
        t->setMediaSourceID(source.getObjectID());
        t->setTrackID(id);
        t->setSourceTrackID(id);
        return t;
    }
    // Title and media object are both the model's one title, so the action has valid targets
    // wherever it is attached.
    PlayAction* play(ModelNode& action)
    {
        auto* p = add<PlayAction>(action);
        p->setTitleID(title->getObjectID());
        p->setMediaObjectID(title->getObjectID());
        return p;
    }
};

struct Result {
    bool ok;
    int count;
    std::string text;
};

// A cap of 0 leaves the validator's own text limit in place. Console output is captured to keep it
// out of the test log; the returned text comes from the validator, not from the capture.
Result validate(const ModelNode& root, std::uint32_t cap = 0)
{
    ModelValidator v;
    if (cap) v.setTextCap(cap);
    console().beginCapture();
    const bool ok = v.validate(root, true);
    console().endCapture();
    return {ok, v.errorCount(), v.errorTextUtf8()};
}

// The search resumes one character after each match, so overlapping matches count too.
int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string id(const ModelNode& n) { return std::to_string(n.getObjectID()); }

} // namespace

TEST(ModelValidator, TheSmallestValidModelPasses)
{
    Model m;
    const Result r = validate(*m.root);
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.text, "");
}

TEST(ModelValidator, DuplicateObjectIdIsReportedOnceForTheSecondNode)
{
    Model m;
    // The menu still holds the old id of its exit action, so further errors may follow from this
    // change. The test therefore counts one text and leaves the total alone.
    m.exit->setObjectID(m.menu->getObjectID());
    const Result r = validate(*m.root);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(occurrences(r.text, "Non-unique objectId on " + id(*m.menu) + ": Action\n\r"), 1) << r.text;
}

TEST(ModelValidator, ActionListOrder)
{
    struct Case {
        const char* what;
        std::vector<std::u16string> exit;  // types of the exit action's children
        std::vector<std::string> expected; // texts that must appear (prefixes)
        int count;
    };
    // Track selections come first, then a menu transition, then a play action, which must be last.
    // In "two plays" the second one breaks two rules, as it follows a play action and is also one
    // too many, hence a count of 2.
    const std::vector<Case> cases = {
        {"select, transition, play", {u"SubtitleSelectAction", u"MenuTransitionAction", u"PlayAction"}, {}, 0},
        {"play then select",
         {u"PlayAction", u"AudioSelectAction"},
         {"There are illegal actions preceding AudioSelectAction"},
         1},
        {"two plays",
         {u"PlayAction", u"PlayFromCurrentOffsetAction"},
         {"There are illegal actions preceding PlayFromCurrentOffsetAction",
          "There is more than one  PlayAction or PlayFromCurrentOffsetAction for ExitAction in KovaMediaMenu"},
         2},
    };
    // Each case gets a new model, since the actions of one case would otherwise add to the errors
    // of the next.
    for (const Case& c : cases) {
        Model m;
        // Takes out the play action that Model adds, leaving exactly the children the case lists.
        m.exit->removeChild(m.exit->getChild(0));
        for (const auto& t : c.exit) {
            if (t == u"PlayAction")
                m.play(*m.exit);
            else if (t == u"PlayFromCurrentOffsetAction") {
                auto* p = add<PlayFromCurrentOffsetAction>(*m.exit);
                p->setTitleID(m.title->getObjectID());
                p->setMediaObjectID(m.title->getObjectID());
            } else if (t == u"MenuTransitionAction")
                add<MenuTransitionAction>(*m.exit)->setMenuID(m.menu->getObjectID());
            else if (t == u"AudioSelectAction")
                add<AudioSelectAction>(*m.exit)->setTitleID(m.title->getObjectID());
            else
                add<SubtitleSelectAction>(*m.exit)->setTitleID(m.title->getObjectID());
        }
        const Result r = validate(*m.root);
        EXPECT_EQ(r.count, c.count) << c.what << "\n" << r.text;
        for (const auto& e : c.expected)
            EXPECT_NE(r.text.find(e), std::string::npos) << c.what << ": " << e << "\n" << r.text;
    }

    Model m; // an enter action may only select tracks
    // A second Action beside the exit action, told apart from it only by the id the menu stores.
    // The same transition passes under an exit action, as the first case above shows.
    auto* enter = add<Action>(*m.menu);
    m.menu->setEnterAction(enter->getObjectID());
    auto* transition = add<MenuTransitionAction>(*enter);
    transition->setMenuID(m.menu->getObjectID());
    const Result r = validate(*m.root);
    EXPECT_EQ(r.count, 1) << r.text;
    EXPECT_EQ(r.text, "Invalid action child: MenuTransitionAction objectId: " + id(*transition) +
                          " for EnterAction in KovaMediaMenu objectId: " + id(*m.menu) + "\n\r");
}

TEST(ModelValidator, TitleWithoutChaptersAndTwoVideoTracks)
{
    Model m;
    auto* second = m.track(*m.title, *m.titleSource, u"video", u"00dd");
    const Result r = validate(*m.root);
    EXPECT_FALSE(r.ok);
    // One extra track gives two errors: one at the track that repeats the type, and one at the
    // title with the total of 2.
    EXPECT_NE(r.text.find("Video track already exists, redefined on objectId: " + id(*second) + "\n\r"),
              std::string::npos)
        << r.text;
    EXPECT_NE(r.text.find("There != 1 video Track: 2 in Title objectId: " + id(*m.title) + "\n\r"), std::string::npos)
        << r.text;
}

TEST(ModelValidator, ReferencesLanguagesAndMediaTypes)
{
    Model m;
    auto* group = add<LanguageMenus>(*m.root);
    group->setLanguageCode(u"en-US"); // the language part counts
    m.menuSource->setMediaType(u"featureAvi");
    m.title->setDefaultAudioTrack(u"01wb");
    const Result r = validate(*m.root);
    // The new LanguageMenus has no targets set, which gives three errors of this kind, with
    // nothing after "actual target type:".
    EXPECT_EQ(occurrences(r.text, "Wrong target type on element LanguageMenus objectId: " + id(*group)), 3) << r.text;
    EXPECT_NE(r.text.find("expected target type: <KovaMediaMenu or LanguageMenus> actual target type: \n\r"),
              std::string::npos);
    EXPECT_NE(r.text.find("Invalid media type on MediaSource objectId: " + id(*m.menuSource) + " (must be menuAvi)"),
              std::string::npos);
    EXPECT_NE(r.text.find("Expected audio track <01wb> not found in any child of Title objectId: " + id(*m.title)),
              std::string::npos);
    EXPECT_EQ(r.text.find("Unknown language code"), std::string::npos) << r.text;
    // Three wrong targets, one wrong media type and one missing audio track make 5. A sixth would
    // mean that "en-US" was not matched with the "en" of the translation table.
    EXPECT_EQ(r.count, 5) << r.text;
}

TEST(ModelValidator, TextCapStopsTheTextButNotTheCount)
{
    Model m;
    // Each added node gives one error, even though all carry the same code.
    for (int i = 0; i < 200; ++i) add<Translation>(*m.lookup)->setLanguageCode(u"zz");
    const Result r = validate(*m.root, 5000);
    EXPECT_EQ(r.count, 200);
    // The text has to stay below the cap of 5000 but come near it, so a validator that drops its
    // text on reaching the cap would fail as well.
    EXPECT_LT(r.text.size(), 5000u);
    EXPECT_GT(r.text.size(), 4000u);
}

TEST(ModelValidator, MediaSourceFilesAreParsedAndTested)
{
    test::ScratchDir dir;
    Model m;
    // A path that does not exist is reported twice, once as an invalid path and once as a file
    // that could not be opened as media.
    m.titleSource->setLocation(u"/nonexistent/title.avi");
    Result r = validate(*m.root);
    EXPECT_NE(r.text.find("Invalid path on element MediaSource objectId: " + id(*m.titleSource) +
                          " path: /nonexistent/title.avi"),
              std::string::npos);
    EXPECT_NE(r.text.find("Unable to create KMFObject MediaSource objectId: " + id(*m.titleSource) +
                          " for file: /nonexistent/title.avi"),
              std::string::npos);

    // A title muxed without stream names: test 6 fails, its error is recorded.
    const std::string out = dir.file("noname.avi");
    ASSERT_EQ(test::runKovaMux({"-r", test::mediaFixture("av_xvid_mp3.avi"), "-o", out}).exitCode, 0);
    // Replaces the bad path, so both errors from the first run are gone and only the stream-name
    // error remains.
    m.titleSource->setLocation(std::u16string(out.begin(), out.end()));
    r = validate(*m.root);
    EXPECT_EQ(r.count, 1) << r.text;
    // The offset depends on the file written, so the text is checked in two pieces, before and
    // after the number.
    EXPECT_NE(r.text.find("Did not find \" - \" in strn. Offset(0x"), std::string::npos);
    EXPECT_NE(r.text.find(" MediaSource objectId: " + id(*m.titleSource) + "\n\r"), std::string::npos);
}

TEST(ModelValidator, ChildCountTextsNameTheNodeTypes)
{
    Model m;
    add<Media>(*m.root);
    add<TranslationTable>(*m.root);
    std::vector<ModelNode*> media;
    // Model keeps no pointer to its Media node, so it is looked up by type. The first one found
    // has to be Model's own, which already holds a MenuTracks; the Media added above has none and
    // would end up with just one.
    m.root->collectDescendantsByType(type::Media, media);
    ASSERT_FALSE(media.empty());
    add<MenuTracks>(*media.front());
    const Result r = validate(*m.root);
    EXPECT_FALSE(r.ok);
    const std::string where = " in node: KovaMediaManager objectId: " + id(*m.root);
    EXPECT_NE(r.text.find("Wrong number of Media objects : 2" + where), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Wrong number of TranslationTable objects : 2" + where), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("More than one MenuTracks objects : 2 in node: Media objectId: "), std::string::npos)
        << r.text;
}
