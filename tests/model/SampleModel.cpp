/*
 * Builds a fixed KovaMediaManager tree in memory and hands it to the caller, who then owns all its
 * nodes. Nodes refer to one another by object ID, and an ID can be read only from a node that
 * exists, so the order of statements matters: texts come before media, media before menus, and two
 * nodes that name each other are both created before either link is set. The helpers attach a new
 * node to its parent first and fill it in afterwards through the returned pointer.
 */
#include "tests/model/SampleModel.h"

#include "model/MetadataNodes.h"

namespace kova::test {

namespace {

// The unique_ptr goes to the parent, so the tree owns the node. The returned pointer is borrowed:
// callers fill the node through it and must not delete it.
template <class T>
T* add(ModelNode& parent)
{
    return attachChild(parent, std::make_unique<T>());
}

// Links the track to its source by object ID, so the source must exist first. Ranges, language and
// names are left to the caller.
MediaTrack* track(ModelNode& parent, const MediaSource& source, const char16_t* id, const char16_t* type)
{
    auto* t = add<MediaTrack>(parent);
    t->setMediaSourceID(source.getObjectID());
    t->setTrackID(id);
    t->setType(type);
    return t;
}

// Adds one Translation child per language, in the order en, de, ja. Callers keep the returned node
// for its object ID.
TranslationLookup* lookup(ModelNode& table, const char16_t* en, const char16_t* de, const char16_t* ja)
{
    auto* l = add<TranslationLookup>(table);
    const char16_t* texts[][2] = {{u"en", en}, {u"de", de}, {u"ja", ja}};
    for (auto& [language, value] : texts) {
        auto* t = add<Translation>(*l);
        t->setLanguageCode(language);
        t->setValue(value);
    }
    return l;
}

} // namespace

std::unique_ptr<KovaMediaManager> sampleModel()
{
    auto root = std::make_unique<KovaMediaManager>();
    root->setDefaultMenuLanguage(u"en");
    // The round trip test resets the version to 1.0, because the MENU chunk does not store it; a
    // different value here makes that loss visible.
    root->setVersion(u"1.1");

    // Texts first, so the nodes below can refer to them.
    auto* table = add<TranslationTable>(*root);
    auto* movieName = lookup(*table, u"The Movie", u"Der Film \u2013 Gr\u00F6\u00DFe", u"\u6620\u753B");
    // The last character of the Japanese text lies outside the 16-bit range and takes two char16_t
    // units, so text conversions meet a surrogate pair.
    auto* chapterOne = lookup(*table, u"Chapter 1", u"Kapitel 1", u"\u7B2C1\u7AE0 \U0001F3AC");
    auto* chapterTwo = lookup(*table, u"Chapter 2", u"Kapitel 2", u"\u7B2C2\u7AE0");
    auto* english = lookup(*table, u"English", u"Englisch", u"\u82F1\u8A9E");

    // Media: the menu video and the title.
    auto* media = add<Media>(*root);
    auto* menuTracks = add<MenuTracks>(*media);
    auto* menuAvi = add<MediaSource>(*menuTracks);
    menuAvi->setMediaType(u"menuAvi");
    menuAvi->setLocation(u"/media/menu.avi");
    auto* menuVideo = track(*menuTracks, *menuAvi, u"00dc", u"video");
    menuVideo->setEndFrame(249);
    auto* menuAudio = track(*menuTracks, *menuAvi, u"01wb", u"audio");
    menuAudio->setStartTime(0.5);
    menuAudio->setEndTime(10.25);
    auto* overlay = track(*menuTracks, *menuAvi, u"02sb", u"subtitle");
    overlay->setStartFrame(0);
    overlay->setEndFrame(1);

    auto* title = add<Title>(*media);
    title->setTranslationLookupID(movieName->getObjectID());
    title->setDefaultAudioTrack(u"01wb");
    title->setDefaultSubtitleTrack(u"02sb");
    auto* movie = add<MediaSource>(*title);
    movie->setMediaType(u"featureAvi");
    movie->setLocation(u"/media/movie \u00E9t\u00E9.avi");
    auto* video = track(*title, *movie, u"00dc", u"video");
    video->setEndFrame(1499);
    video->setStrn("Video ");
    auto* sound = track(*title, *movie, u"01wb", u"audio");
    sound->setLanguageCode(u"en");
    sound->setTranslationLookupID(english->getObjectID());
    // Differs from the track's own ID 01wb, so a mix-up of the two fields shows in the text.
    sound->setSourceTrackID(u"03wb");
    sound->setStartTime(0.0);
    sound->setEndTime(60.125);
    sound->setStrn("Audio English");
    auto* subtitles = track(*title, *movie, u"02sb", u"subtitle");
    subtitles->setLanguageCode(u"de");
    subtitles->setTranslationLookupID(english->getObjectID());
    auto* first = add<Chapter>(*title);
    first->setTranslationLookupID(chapterOne->getObjectID());
    // The first chapter ends at frame 749 and the second starts at 750, so end frames are
    // inclusive and the chapters reach the title's last frame, 1499, without a gap.
    track(*first, *movie, u"00dc", u"video")->setEndFrame(749);
    auto* second = add<Chapter>(*title);
    second->setTranslationLookupID(chapterTwo->getObjectID());
    auto* secondVideo = track(*second, *movie, u"00dc", u"video");
    secondVideo->setStartFrame(750);
    secondVideo->setEndFrame(1499);

    // Menus: a language group with a title menu of two buttons and a chapter menu.
    auto* language = add<LanguageMenus>(*root);
    language->setLanguageCode(u"en");
    // Both menus exist before either is filled, because their buttons and actions point across
    // from one to the other.
    auto* main = add<KovaMediaMenu>(*language);
    auto* chapters = add<KovaMediaMenu>(*language);
    language->setStartingMenuID(main->getObjectID());
    root->setStartingMenuID(main->getObjectID());
    for (KovaMediaMenu* menu : {main, chapters}) {
        menu->setBackgroundVideoID(menuVideo->getObjectID());
        menu->setBackgroundAudioID(menuAudio->getObjectID());
    }
    main->setMenuType(u"title");
    main->setMenuName(u"Hauptmen\u00FC");
    chapters->setMenuType(u"chapter");

    auto* playButton = add<ButtonMenu>(*main);
    auto* chapterButton = add<ButtonMenu>(*main);
    playButton->setText(u"Play \u25B6");
    playButton->setOverlayID(overlay->getObjectID());
    playButton->setDownAction(chapterButton->getObjectID());
    chapterButton->setOverlayID(overlay->getObjectID());
    chapterButton->setUpAction(playButton->getObjectID());
    chapterButton->setText(u"Chapters");
    main->setStartingMenuItemID(playButton->getObjectID());
    // The tops become 100 and 148: a step of 48 with a height of 32 leaves 16 lines between the
    // buttons.
    int top = 100;
    for (ButtonMenu* button : {playButton, chapterButton}) {
        auto* rect = add<MenuRectangle>(*button);
        rect->setLeft(40);
        rect->setTop(top);
        rect->setWidth(200);
        rect->setHeight(32);
        top += 48;
    }
    auto* playAction = add<Action>(*playButton);
    playButton->setSelectAction(playAction->getObjectID());
    auto* audioSelect = add<AudioSelectAction>(*playAction);
    audioSelect->setTitleID(title->getObjectID());
    audioSelect->setTrackID(u"01wb");
    auto* subtitleSelect = add<SubtitleSelectAction>(*playAction);
    subtitleSelect->setTitleID(title->getObjectID());
    subtitleSelect->setTrackID(u"02sb");
    auto* play = add<PlayAction>(*playAction);
    play->setTitleID(title->getObjectID());
    // Here the media object is the title itself; the resume button below names the second chapter
    // instead.
    play->setMediaObjectID(title->getObjectID());
    auto* toChapters = add<Action>(*chapterButton);
    chapterButton->setSelectAction(toChapters->getObjectID());
    add<MenuTransitionAction>(*toChapters)->setMenuID(chapters->getObjectID());

    auto* resume = add<ButtonMenu>(*chapters);
    resume->setOverlayID(overlay->getObjectID());
    auto* resumeAction = add<Action>(*resume);
    resume->setSelectAction(resumeAction->getObjectID());
    auto* fromOffset = add<PlayFromCurrentOffsetAction>(*resumeAction);
    fromOffset->setTitleID(title->getObjectID());
    fromOffset->setMediaObjectID(second->getObjectID());
    auto* rect = add<MenuRectangle>(*resume);
    rect->setLeft(0);
    rect->setTop(0);
    rect->setWidth(720);
    rect->setHeight(576);
    // One action, a child of the chapter menu, is named by three links: the exit of both menus and
    // the entry of this one.
    auto* back = add<Action>(*chapters);
    chapters->setExitAction(back->getObjectID());
    main->setExitAction(back->getObjectID());
    chapters->setEnterAction(back->getObjectID());
    add<ButtonTransitionAction>(*back)->setButtonMenuID(playButton->getObjectID());

    // Metadata.
    auto* md = add<MetaData>(*root);
    auto* titleText = add<TitleMetaData>(*md);
    titleText->setText(u"Der Film");
    titleText->setLanguage(u"de");
    auto* creator = add<CreatorMetaData>(*md);
    creator->setName(u"Ann \u00C5berg");
    creator->setRole(u"Director");
    auto* rate = add<FrameRateMetaData>(*md);
    rate->setTrackID(u"00dc");
    rate->setRate(25);
    rate->setScale(1);
    auto* q = add<QuantizerMetaData>(*md);
    q->setTrackID(u"00dc");
    q->setQuantizerDistribution({0, 12, 400, 7});
    add<GenreMetaData>(*md)->setText(u"Drama");
    return root;
}

} // namespace kova::test
