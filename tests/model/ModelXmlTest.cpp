// The model XML form: writing, reading, attribute rules, model files.
#include "core/KovaException.h"
#include "model/MetadataNodes.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "model/ModelXmlReader.h"
#include "model/ModelXmlWriter.h"
#include "tests/support/TestSupport.h"
#include "xml/DOMParser.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

// Parses xml and builds its document element.
std::unique_ptr<ModelNode> buildXml(const std::string& xml)
{
    DOMParser parser;
    auto document = parser.parseBytes(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
    // A broken test text raises runtime_error, which buildError does not catch, so it cannot pass
    // for an error of the reader.
    if (!document || !document->getDocumentElement()) throw std::runtime_error("test XML did not parse");
    return makeModelXmlReader().build(*document->getDocumentElement());
}

// Returns the reader's message so that a test can compare it whole; an exception that is not a
// KovaException passes through and fails the test.
std::string buildError(const std::string& xml)
{
    try {
        buildXml(xml);
    } catch (const KovaException& e) {
        return e.message();
    }
    return "(no error)";
}

std::string text(const ModelNode& root) { return toUtf8(modelXmlText(root)); }

// The exact text the writer gives for goldenModel, so the two must be changed together. Each level
// adds one tab, and an element without children closes itself with a blank and a slash. Ids are
// kept as they are, so 24 comes before 22 and 21. Unset references are left out, as the missing
// enterAction of menu 3 shows.
const std::string kGolden =
    "<KovaMediaManager menuVersion=\"1\" objectID=\"0\" startingMenuID=\"3\" defaultMenuLanguage=\"en\" "
    "version=\"1.0\" >\n"
    "\t<LanguageMenus objectID=\"1\" languageCode=\"en\" startingMenuID=\"3\" rootMenuID=\"3\" >\n"
    "\t\t<KovaMediaMenu objectID=\"3\" backgroundVideoID=\"21\" exitAction=\"9\" menuType=\"title\" menuName=\"Main\" "
    ">\n"
    "\t\t\t<ButtonMenu objectID=\"4\" overlayID=\"23\" selectAction=\"6\" text=\"Play\" >\n"
    "\t\t\t\t<MenuRectangle objectID=\"5\" left=\"10\" top=\"20\" width=\"300\" height=\"40\" />\n"
    "\t\t\t\t<Action objectID=\"6\" >\n"
    "\t\t\t\t\t<PlayAction objectID=\"7\" titleID=\"30\" mediaObjectID=\"31\" />\n"
    "\t\t\t\t</Action>\n"
    "\t\t\t</ButtonMenu>\n"
    "\t\t\t<Action objectID=\"9\" >\n"
    "\t\t\t\t<AudioSelectAction objectID=\"10\" titleID=\"30\" trackID=\"01wb\" />\n"
    "\t\t\t\t<MenuTransitionAction objectID=\"11\" menuID=\"3\" />\n"
    "\t\t\t</Action>\n"
    "\t\t</KovaMediaMenu>\n"
    "\t</LanguageMenus>\n"
    "\t<Media objectID=\"20\" >\n"
    "\t\t<MenuTracks objectID=\"24\" >\n"
    "\t\t\t<MediaSource objectID=\"22\" mediaType=\"menuAvi\" location=\"menu.avi\" />\n"
    "\t\t\t<MediaTrack objectID=\"21\" mediaSourceID=\"22\" sourceTrackID=\"none\" trackID=\"00dc\" startFrame=\"0\" "
    "type=\"video\" />\n"
    "\t\t\t<MediaTrack objectID=\"23\" mediaSourceID=\"22\" sourceTrackID=\"none\" trackID=\"02sb\" startFrame=\"5\" "
    "endFrame=\"9\" type=\"subtitle\" />\n"
    "\t\t</MenuTracks>\n"
    "\t\t<Title objectID=\"30\" translationLookupID=\"41\" defaultAudioTrack=\"01wb\" defaultSubtitleTrack=\"none\" >\n"
    "\t\t\t<Chapter objectID=\"31\" translationLookupID=\"41\" >\n"
    "\t\t\t\t<MediaTrack objectID=\"32\" mediaSourceID=\"33\" sourceTrackID=\"none\" trackID=\"01wb\" "
    "startTime=\"1.500000\" endTime=\"2.250000\" languageCode=\"de\" translationLookupID=\"41\" type=\"audio\" "
    "strn=\"Ton\" />\n"
    "\t\t\t</Chapter>\n"
    "\t\t</Title>\n"
    "\t</Media>\n"
    "\t<TranslationTable objectID=\"40\" >\n"
    "\t\t<TranslationLookup objectID=\"41\" >\n"
    "\t\t\t<Translation objectID=\"42\" languageCode=\"en\" value=\"Play &quot;&lt;it&gt;&quot; &amp; more\" />\n"
    "\t\t</TranslationLookup>\n"
    "\t</TranslationTable>\n"
    "\t<MetaData objectID=\"50\" version=\"1.0\" >\n"
    "\t\t<TitleMetaData objectID=\"51\" text=\"Film\" language=\"en\" />\n"
    "\t\t<QuantizerMetaData objectID=\"52\" trackID=\"00dc\" quantizerDistribution=\"1, 2, 3\" />\n"
    "\t\t<VideoResolutionMetaData objectID=\"53\" trackID=\"00dc\" height=\"576\" width=\"720\" />\n"
    "\t</MetaData>\n"
    "</KovaMediaManager>\n";

// Attaches a new T under parent and replaces the id its constructor took. The parent owns the
// node; the returned pointer is borrowed and lets calls nest, one node becoming the parent of the
// next.
template <class T>
T* add(ModelNode& parent, std::int32_t id)
{
    T* node = attachChild(parent, std::make_unique<T>());
    node->setObjectID(id);
    return node;
}

// The order of the add calls under one parent is the order of the elements in kGolden. Moving a
// call past a sibling moves an element and breaks the text comparison, while the order of the
// setter calls on a node has no effect.
std::unique_ptr<KovaMediaManager> goldenModel()
{
    auto root = std::make_unique<KovaMediaManager>();
    root->setObjectID(0);
    root->setStartingMenuID(3);
    root->setDefaultMenuLanguage(u"en");
    auto* lm = add<LanguageMenus>(*root, 1);
    lm->setLanguageCode(u"en");
    lm->setStartingMenuID(3);
    auto* menu = add<KovaMediaMenu>(*lm, 3);
    menu->setBackgroundVideoID(21);
    menu->setExitAction(9);
    menu->setMenuType(u"title");
    menu->setMenuName(u"Main");
    auto* button = add<ButtonMenu>(*menu, 4);
    button->setOverlayID(23);
    button->setSelectAction(6);
    button->setText(u"Play");
    auto* rect = add<MenuRectangle>(*button, 5);
    rect->setLeft(10);
    rect->setTop(20);
    rect->setWidth(300);
    rect->setHeight(40);
    auto* play = add<PlayAction>(*add<Action>(*button, 6), 7);
    play->setTitleID(30);
    play->setMediaObjectID(31);
    auto* exit = add<Action>(*menu, 9);
    auto* audio = add<AudioSelectAction>(*exit, 10);
    audio->setTitleID(30);
    audio->setTrackID(u"01wb");
    add<MenuTransitionAction>(*exit, 11)->setMenuID(3);
    auto* media = add<Media>(*root, 20);
    auto* tracks = add<MenuTracks>(*media, 24);
    auto* source = add<MediaSource>(*tracks, 22);
    source->setMediaType(u"menuAvi");
    source->setLocation(u"menu.avi");
    auto* video = add<MediaTrack>(*tracks, 21);
    // No end frame is set for this track, so it stays at -1 and endFrame is missing from the text,
    // while a start frame of 0 is written.
    video->setMediaSourceID(22);
    video->setTrackID(u"00dc");
    video->setType(u"video");
    video->setStartTime(3.0); // not written for a video track
    auto* overlay = add<MediaTrack>(*tracks, 23);
    overlay->setMediaSourceID(22);
    overlay->setTrackID(u"02sb");
    overlay->setStartFrame(5);
    overlay->setEndFrame(9);
    overlay->setType(u"subtitle");
    auto* title = add<Title>(*media, 30);
    title->setTranslationLookupID(41);
    title->setDefaultAudioTrack(u"01wb");
    title->setDefaultSubtitleTrack(u"none");
    auto* chapter = add<Chapter>(*title, 31);
    chapter->setTranslationLookupID(41);
    auto* sound = add<MediaTrack>(*chapter, 32);
    // No node in the tree has id 33. The writer copies reference ids without requiring a target,
    // so the text still carries it.
    sound->setMediaSourceID(33);
    sound->setTrackID(u"01wb");
    // Times are written with six decimals, 1.500000 and 2.250000. Both values are exact in binary,
    // so reading them back gives equal doubles.
    sound->setStartTime(1.5);
    sound->setEndTime(2.25);
    sound->setStartFrame(4); // not written for an audio track
    sound->setLanguageCode(u"de");
    sound->setTranslationLookupID(41);
    sound->setType(u"audio");
    sound->setStrn("Ton");
    auto* translation = add<Translation>(*add<TranslationLookup>(*add<TranslationTable>(*root, 40), 41), 42);
    translation->setLanguageCode(u"en");
    // Quotes, angle brackets and the ampersand become entities in the attribute; a raw quote would
    // end the value early.
    translation->setValue(u"Play \"<it>\" & more");
    auto* md = add<MetaData>(*root, 50);
    auto* tmd = add<TitleMetaData>(*md, 51);
    tmd->setText(u"Film");
    tmd->setLanguage(u"en");
    auto* q = add<QuantizerMetaData>(*md, 52);
    q->setTrackID(u"00dc");
    q->setQuantizerDistribution({1, 2, 3});
    auto* res = add<VideoResolutionMetaData>(*md, 53);
    res->setTrackID(u"00dc");
    // Width is set first, yet kGolden has height before width: the writer fixes the attribute
    // order.
    res->setWidth(720);
    res->setHeight(576);
    return root;
}

TEST(ModelXmlWriter, WritesEveryElementWithItsAttributesInOrder) { EXPECT_EQ(text(*goldenModel()), kGolden); }

TEST(ModelXmlWriter, TheDocumentCarriesItsDocumentType)
{
    // The text form begins at the root element and shows no document type, so this test looks at
    // the DOM document the writer builds.
    ModelXmlWriter writer;
    auto document = writer.writeKovaMediaManager(*goldenModel());
    ASSERT_NE(document->getDoctype(), nullptr);
    EXPECT_EQ(document->getDoctype()->getName(), u"doc");
    EXPECT_EQ(document->getDoctype()->getPublicId(), u"12345");
    EXPECT_EQ(document->getDoctype()->getSystemId(), u"6789");
    EXPECT_EQ(document->getDocumentElement()->getNodeName(), u"KovaMediaManager");
}

TEST(ModelXmlReader, ReadsTheWrittenFormBackToTheSameText)
{
    // kGolden is already in the writer's own form, so one pass through reader and writer has to
    // leave it unchanged. Texts in another form, such as the minimal root below, come out longer.
    auto model = buildXml(kGolden);
    EXPECT_EQ(text(*model), kGolden);
    auto* sound = dynamic_cast<MediaTrack*>(model->findByObjectID(32));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->getStartTime(), 1.5);
    EXPECT_EQ(sound->getStrn(), "Ton");
    EXPECT_EQ(sound->getParent()->getTypeName(), u"Chapter");
    auto* q = dynamic_cast<QuantizerMetaData*>(model->findByObjectID(52));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getQuantizerDistribution(), (std::vector<std::uint16_t>{1, 2, 3}));
}

TEST(ModelXmlReader, AMinimalRootGetsItsDefaultsAndWritesTheLongForm)
{
    // objectID and defaultMenuLanguage are enough for a root. The writer then adds menuVersion and
    // version from the defaults but not startingMenuID, which is still -1.
    auto root = buildXml("<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\"/>");
    auto* m = dynamic_cast<KovaMediaManager*>(root.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getStartingMenuID(), -1);
    EXPECT_EQ(m->getVersion(), u"1.0");
    EXPECT_EQ(m->getMenuVersion(), 1);
    EXPECT_EQ(text(*m),
              "<KovaMediaManager menuVersion=\"1\" objectID=\"0\" defaultMenuLanguage=\"en\" version=\"1.0\" />\n");
}

TEST(ModelXmlReader, AttributeNamesIgnoreCaseElementNamesOnlyAtCreation)
{
    // Menu version 9 is accepted as an attribute and has no effect; the node stays at 1. So a
    // model written with a different number loads without complaint.
    auto root = buildXml("<KovaMediaManager OBJECTID=\"4\" DefaultMenuLanguage=\"fr\" menuVersion=\"9\"/>");
    EXPECT_EQ(root->getObjectID(), 4);
    EXPECT_EQ(dynamic_cast<KovaMediaManager&>(*root).getDefaultMenuLanguage(), u"fr");
    EXPECT_EQ(dynamic_cast<KovaMediaManager&>(*root).getMenuVersion(), 1);

    // Created, but keeps its spelling, so none of the type's attributes apply.
    EXPECT_EQ(buildError("<kovamediamanager objectID=\"0\" defaultMenuLanguage=\"en\" version=\"2\"/>"),
              "Unhandled attribute found in: kovamediamanager objectID: 0 defaultmenulanguage = en");
    // With objectID alone it loads: the rule that a KovaMediaManager needs a defaultMenuLanguage
    // goes by the exact element name as well.
    auto lower = buildXml("<kovamediamanager objectID=\"0\"/>");
    EXPECT_EQ(lower->getTypeName(), u"kovamediamanager");
}

TEST(ModelXmlReader, MediaTrackAttributesDependOnTrackAndParent)
{
    // The head leaves Media open and the tail closes it, so each case supplies a complete child of
    // Media.
    const std::string head = "<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\"><Media objectID=\"1\">";
    const std::string tail = "</Media></KovaMediaManager>";
    // A 00dc track is timed in frames, so startTime is an unhandled attribute for it, even though
    // MediaTrack has the field.
    EXPECT_EQ(buildError(head +
                         "<Title objectID=\"2\" translationLookupID=\"9\" defaultAudioTrack=\"01wb\" "
                         "defaultSubtitleTrack=\"none\"><MediaTrack objectID=\"3\" mediaSourceID=\"4\" "
                         "trackID=\"00dc\" startTime=\"1.0\" type=\"video\"/></Title>" +
                         tail),
              "Unhandled attribute found in: MediaTrack objectID: 3 starttime = 1.0");
    EXPECT_EQ(buildError(head +
                         "<Title objectID=\"2\" translationLookupID=\"9\" defaultAudioTrack=\"01wb\" "
                         "defaultSubtitleTrack=\"none\"><MediaTrack objectID=\"5\" mediaSourceID=\"4\" "
                         "trackID=\"01wb\" translationLookupID=\"9\" type=\"audio\"/></Title>" +
                         tail),
              "languagecode not set in MediaTrack objectID: 5");
    // Under MenuTracks an audio track needs neither a language nor a translation lookup, while the
    // one under a Title above was refused without its language: the parent type decides what is
    // required.
    EXPECT_EQ(buildError(head +
                         "<MenuTracks objectID=\"2\"><MediaTrack objectID=\"5\" mediaSourceID=\"4\" "
                         "trackID=\"01wb\" type=\"audio\" startTime=\"0.25\"/></MenuTracks>" +
                         tail),
              "(no error)");
    // A Chapter as parent brings requirements as well. languageCode is absent too, but the one
    // reported is translationLookupID.
    EXPECT_EQ(buildError(head +
                         "<Title objectID=\"2\" translationLookupID=\"9\" defaultAudioTrack=\"01wb\" "
                         "defaultSubtitleTrack=\"none\"><Chapter objectID=\"6\" translationLookupID=\"9\">"
                         "<MediaTrack objectID=\"7\" mediaSourceID=\"4\" trackID=\"02sb\" type=\"subtitle\"/>"
                         "</Chapter></Title>" +
                         tail),
              "translationlookupid not set in MediaTrack objectID: 7");
}

TEST(ModelXmlReader, CommentsBetweenChildrenAreSkipped)
{
    // The comment must neither become a child nor shift the positions, so TranslationTable is
    // child 1.
    auto root = buildXml("<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\"><Media objectID=\"1\"/>"
                         "<!-- between --><TranslationTable objectID=\"2\"/></KovaMediaManager>");
    ASSERT_EQ(root->getChildCount(), 2u);
    EXPECT_EQ(root->getChild(1)->getTypeName(), u"TranslationTable");
    EXPECT_EQ(root->getChild(1)->getParent(), root.get());
}

TEST(ModelXmlReader, ErrorsNameTheAttributeTheTypeAndTheObject)
{
    const std::string root = "<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\">";
    // The cases cover three kinds of refusal: a required attribute that is absent, an attribute
    // the type does not take, and an element that cannot be created. rootMenuID is required in XML
    // although the model can fall back on the starting menu, and pass is refused on
    // QuantizerMetaData although the class has that field. A CDATA section counts as a child and
    // is refused under its node name.
    struct Case {
        std::string xml;
        std::string message;
    } cases[] = {
        {"<KovaMediaManager objectID=\"0\"/>", "defaultmenulanguage not set in KovaMediaManager objectID: 0"},
        {root + "<LanguageMenus objectID=\"1\" languageCode=\"en\" startingMenuID=\"2\"/></KovaMediaManager>",
         "rootmenuid not set in LanguageMenus objectID: 1"},
        {root + "<KovaMediaMenu objectID=\"3\" backgroundVideoID=\"1\" menuType=\"title\"/></KovaMediaManager>",
         "exitaction not set in KovaMediaMenu objectID: 3"},
        {root + "<Media objectID=\"1\"><Title objectID=\"5\" translationLookupID=\"1\" defaultAudioTrack=\"01wb\"/>"
                "</Media></KovaMediaManager>",
         "defaultsubtitletrack not set in Title objectID: 5"},
        {root + "<Media objectID=\"1\" foo=\"bar\"/></KovaMediaManager>",
         "Unhandled attribute found in: Media objectID: 1 foo = bar"},
        {root + "<MetaData objectID=\"1\"><CreatorMetaData objectID=\"2\" name=\"A\" role=\"B\"/></MetaData>"
                "</KovaMediaManager>",
         "character not set in CreatorMetaData objectID: 2"},
        {root + "<MetaData objectID=\"1\"><QuantizerMetaData objectID=\"2\" trackID=\"00dc\" pass=\"1\" "
                "quantizerDistribution=\"1\"/></MetaData></KovaMediaManager>",
         "Unhandled attribute found in: QuantizerMetaData objectID: 2 pass = 1"},
        {root + "<Bogus objectID=\"1\"/></KovaMediaManager>", "Can't instantiate node unhandled tag name : Bogus"},
        {root + "<MediaSourceExternal objectID=\"1\"/></KovaMediaManager>",
         "Can't instantiate node unhandled tag name : MediaSourceExternal"},
        {root + "<![CDATA[ x ]]></KovaMediaManager>", "Can't instantiate node unhandled tag name : XMLcDataNode"},
    };
    for (const Case& c : cases) EXPECT_EQ(buildError(c.xml), c.message) << c.xml;
}

TEST(ModelXmlReader, EveryMetadataTypeReadsItsAttributes)
{
    // The children have ids 2 to 21 in order, so a child's index is its id minus 2;
    // FrameTypeMetaData with id 14 is child 12. An empty character attribute counts as set, unlike
    // the absent one refused in the test above.
    auto root = buildXml(
        "<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\"><MetaData objectID=\"1\" version=\"2.0\">"
        "<CreatorMetaData objectID=\"2\" name=\"Ann\" role=\"Director\" character=\"\"/>"
        "<CertLevelMetaData objectID=\"3\" text=\"HT\"/><CreatorToolMetaData objectID=\"4\" text=\"tool\"/>"
        "<EncoderNameMetaData objectID=\"5\" text=\"Bob\"/><EncoderURIMetaData objectID=\"6\" text=\"mailto:b\"/>"
        "<FileIDMetaData objectID=\"7\" text=\"id\"/><GenreMetaData objectID=\"8\" text=\"Drama\"/>"
        "<PublisherMetaData objectID=\"9\" text=\"P\"/><TypeMetaData objectID=\"10\" text=\"Film\"/>"
        "<CodecInfoMetaData objectID=\"11\" trackID=\"00dc\" name=\"c\" codecVersion=\"5\"/>"
        "<CodecSettingsMetaData objectID=\"12\" trackID=\"00dc\" settings=\"-q 2\" pass=\"2\"/>"
        "<FrameRateMetaData objectID=\"13\" trackID=\"00dc\" rate=\"25\" scale=\"1\"/>"
        "<FrameTypeMetaData objectID=\"14\" trackID=\"00dc\" pass=\"1\" numOfIFrames=\"1\" numOfBFrames=\"2\" "
        "numOfPFrames=\"3\" numOfSFrames=\"4\"/>"
        "<InputSourceMetaData objectID=\"15\" trackID=\"00dc\" text=\"DV\"/>"
        "<PixelAspectRatioMetaData objectID=\"16\" trackID=\"00dc\" height=\"11\" width=\"16\"/>"
        "<VideoResolutionMetaData objectID=\"17\" trackID=\"00dc\" height=\"576\" width=\"720\"/>"
        "<QuantizerMetaData objectID=\"18\" trackID=\"00dc\" quantizerDistribution=\"7, 8,9\"/>"
        "<RightsMetaData objectID=\"19\" text=\"(c)\" language=\"en\"/>"
        "<TitleMetaData objectID=\"20\" text=\"T\" language=\"fr\"/>"
        "<RuntimeMetaData objectID=\"21\" trackID=\"00dc\" length=\"90\"/>"
        "</MetaData></KovaMediaManager>");
    const ModelNode* md = root->getChild(0);
    ASSERT_EQ(md->getChildCount(), 20u);
    EXPECT_EQ(dynamic_cast<const MetaData&>(*md).getVersion(), u"2.0");
    EXPECT_EQ(dynamic_cast<const FrameTypeMetaData&>(*md->getChild(12)).getNumOfSFrames(), 4);
    EXPECT_EQ(dynamic_cast<const PixelAspectRatioMetaData&>(*md->getChild(14)).getWidth(), 16);
    EXPECT_EQ(dynamic_cast<const QuantizerMetaData&>(*md->getChild(16)).getQuantizerDistribution(),
              (std::vector<std::uint16_t>{7, 8, 9}));
    EXPECT_EQ(dynamic_cast<const RuntimeMetaData&>(*md->getChild(19)).getLength(), 90);
    // And back: the same attributes, each element read again to the same text.
    const std::string once = text(*root);
    // Compared with the first written text and not with the input, because the writer has its own
    // spacing: "7, 8,9" comes back out as "7, 8, 9".
    EXPECT_EQ(text(*buildXml(once)), once);
}

TEST(ModelXmlWriter, ChildrenOutsideTheTreeShapeAreRefused)
{
    auto manager = [] {
        auto m = std::make_unique<KovaMediaManager>();
        m->setDefaultMenuLanguage(u"en");
        return m;
    };
    // Each path names nested types below the root, and the last node is one its parent may not
    // hold. The parent's name in a message is not always its type name: a bad child of Action is
    // reported as a PlayAction child, one of TranslationLookup as a Translation child.
    std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"Title", "Unhandled KovaMediaManager child : Title in writeKovaMediaManager"},
        {u"LanguageMenus/ButtonMenu", "Unhandled LanguageMenus child : ButtonMenu in writeLanguageMenu"},
        {u"KovaMediaMenu/Title", "Unhandled KovaMediaMenu child : Title in writeKovaMediaMenuChildren"},
        {u"KovaMediaMenu/ButtonMenu/ButtonMenu", "Unhandled ButtonMenu child : ButtonMenu in writeButtonMenuChildren"},
        {u"KovaMediaMenu/Action/MenuRectangle", "Unhandled PlayAction child : MenuRectangle in writeActionChildren"},
        {u"Media/Chapter", "Unhandled Media child : Chapter in writeMedia"},
        {u"Media/MenuTracks/Title", "Unhandled MenuTracks child : Title in writeMenuTracks"},
        {u"Media/Title/TranslationTable", "Unhandled Title child : TranslationTable in writeTitle"},
        {u"Media/Title/Chapter/Chapter", "Unhandled Chapter child : Chapter in writeChapter"},
        {u"TranslationTable/Translation", "Unhandled TranslationTable child : Translation in writeTranslationTable"},
        {u"TranslationTable/TranslationLookup/Title", "Unhandled Translation child : Title in writeTranslationLookup"},
        {u"MetaData/MenuRectangle", "Unhandled MetaData child : MenuRectangle in writeMetaDataChildren"},
        {u"Media/Title/MediaTrack/Title", "Unhandled MediaTrack child : Title in writeModelNode"},
    };
    for (const auto& [path, message] : cases) {
        auto root = manager();
        ModelNode* at = root.get();
        std::size_t start = 0;
        // Splits the path at the slashes and hangs each new node under the one before. For
        // "Media/Chapter" the first round finds the slash at 5, adds Media and moves start to 6;
        // the second finds none, adds Chapter and leaves the loop.
        while (start <= path.size()) {
            const std::size_t slash = path.find(u'/', start);
            const std::u16string name = path.substr(start, slash == std::u16string::npos ? slash : slash - start);
            auto node = createModelNode(name);
            ASSERT_NE(node, nullptr);
            at = attachChild(*at, std::move(node));
            if (slash == std::u16string::npos) break;
            start = slash + 1;
        }
        try {
            modelXmlText(*root);
            ADD_FAILURE() << message;
        } catch (const KovaException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

TEST(ModelXmlWriter, TextsTheReaderWouldChangeAreRefused)
{
    // Backslashes are escapes to the reader: these would come back altered,
    // or (a trailing one) swallow the closing quote of the attribute.
    for (const std::u16string& value :
         {std::u16string(u"C:\\dir\\"), std::u16string(u"a\\ b"), std::u16string(u"x\\\\y"), std::u16string(u"\\<")}) {
        auto root = goldenModel();
        dynamic_cast<Translation*>(root->findByObjectID(42))->setValue(value);
        try {
            modelXmlText(*root);
            ADD_FAILURE() << toUtf8(value);
        } catch (const KovaException& e) {
            // The refusal comes before there is any text to store, and the message names the type,
            // the object, the attribute and the value.
            EXPECT_EQ(e.message(),
                      "Text cannot be stored in model XML: Translation objectID: 42 value = " + toUtf8(value));
        }
    }
    // Backslashes the reader keeps are written.
    for (const std::u16string& value : {std::u16string(u"C:\\media\\menu.avi"), std::u16string(u"say \\\"hi\\\"")}) {
        auto root = goldenModel();
        dynamic_cast<Translation*>(root->findByObjectID(42))->setValue(value);
        auto back = buildXml(text(*root));
        // Comparing the value and not the text shows that the backslashes survived both writing
        // and reading.
        EXPECT_EQ(dynamic_cast<Translation*>(back->findByObjectID(42))->getValue(), value);
    }
}

TEST(ModelFiles, WritesUtf8WithoutMarkAndLoadsItBack)
{
    test::ScratchDir dir;
    auto root = goldenModel();
    auto* translation = dynamic_cast<Translation*>(root->findByObjectID(42));
    // Covers the longer UTF-8 lengths: two bytes for the o with diaeresis, three for the
    // ideographs, and four for the emoji, which is a surrogate pair in UTF-16 and must come out as
    // a single sequence.
    translation->setValue(u"Gr\u00F6\u00DFe \u518D\u751F \U0001F600");
    const std::string path = dir.file("model.v1.xml");
    writeModelFile(*root, path);
    const std::vector<std::uint8_t> bytes = test::readWholeFile(path);
    const std::string written(bytes.begin(), bytes.end());
    // A match at position 0 leaves no room for a byte order mark, an XML declaration or a document
    // type.
    EXPECT_EQ(written.rfind("<KovaMediaManager ", 0), 0u);
    // The literal is split before the e because a hexadecimal escape takes in all the hex digits
    // that follow and would read 9Fe as one number.
    EXPECT_NE(written.find("value=\"Gr\xC3\xB6\xC3\x9F"
                           "e \xE5\x86\x8D\xE7\x94\x9F \xF0\x9F\x98\x80\""),
              std::string::npos);
    auto loaded = loadModelFile(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(modelXmlText(*loaded), modelXmlText(*root));
}

TEST(ModelFiles, LoadingSkipsLeadingBytesAndReportsParseErrors)
{
    test::ScratchDir dir;
    const std::string model = "<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"en\"/>";
    std::vector<std::string> log;
    auto logger = [&log](const std::string& m) { log.push_back(m); };
    auto write = [&](const std::string& name, const std::string& content) {
        test::writeWholeFile(dir.file(name), std::vector<std::uint8_t>(content.begin(), content.end()));
        return dir.file(name);
    };

    // The loader looks for the KovaMediaManager element and passes over what precedes it, here a
    // byte order mark and loose text, in the next case a comment and a whole other element.
    EXPECT_NE(loadModelFile(write("bom.xml", "\xEF\xBB\xBFjunk " + model), logger), nullptr);
    EXPECT_NE(loadModelFile(write("second.xml", "<!-- c --><Other/>" + model), logger), nullptr);
    EXPECT_EQ(loadModelFile(write("none.xml", "<Other objectID=\"1\"/>"), logger), nullptr);
    EXPECT_EQ(loadModelFile(write("empty.xml", ""), logger), nullptr);
    // 0xE9 starts a three-byte sequence in UTF-8, and a quote cannot continue it, so the bytes are
    // not valid UTF-8. The result is null, not an exception.
    EXPECT_EQ(
        loadModelFile(write("latin1.xml", "<KovaMediaManager objectID=\"0\" defaultMenuLanguage=\"\xE9\"/>"), logger),
        nullptr);
    EXPECT_EQ(loadModelFile(dir.file("missing.xml"), logger), nullptr);
    // The four failed loads above gave null without a log entry, so a caller that passes a logger
    // still has to test the pointer.
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(loadModelFile(write("bad.xml", "<KovaMediaManager objectID=\"0\"><a></b></KovaMediaManager>"), logger),
              nullptr);
    ASSERT_EQ(log.size(), 1u);
    // Column 37 counts from 1: the root's start tag takes 31 characters, the a tag 3 and the
    // opening of the end tag 2, so the name b is next.
    EXPECT_EQ(log[0], dir.file("bad.xml") + ":1:37: </b> does not match: <a>"); // at the end tag's name

    // Errors of the model itself are the reader's exceptions.
    EXPECT_THROW(loadModelFile(write("model.xml", "<KovaMediaManager objectID=\"0\"/>"), logger), KovaException);
}

TEST(ModelFiles, NamesAndWriteFailures)
{
    EXPECT_EQ(modelFileNameForBase("/out/movie"), "/out/movie.v1.xml");
    // Here the suffix goes after the full name, extension included, while mergedModelFilePath
    // drops the file name and keeps the directory.
    EXPECT_EQ(badModelFilePath("/tmp/normalized0.xml").string(), "/tmp/normalized0.xml.bad.xml");
    EXPECT_EQ(mergedModelFilePath("/work/a/model.v1.xml").string(), "/work/a/Merged.xml");

    test::ScratchDir dir;
    // The parent directory does not exist and writeModelFile does not create it, so the write
    // fails and the caller gets the path in the message.
    const std::string path = dir.file("no-such-dir/model.xml");
    try {
        writeModelFile(*goldenModel(), path);
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        EXPECT_EQ(e.message(), "Unable to write to file : " + path + " in writeModelFile");
    }
}

} // namespace
} // namespace kova
