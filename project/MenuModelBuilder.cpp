// The menus of the menu model: each language group's menus with their
// background and overlay media, muxed into temporary files, and their buttons.
#include "project/ModelBuilder.h"

#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "generator/KovaMediaGenerator.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "project/MuxStreams.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <memory>
#include <utility>
#include <vector>

namespace kova::modelbuild {

// A group with a language gets a LanguageMenus node of its own under the root, and its menus hang
// below that. The menus of a group without language hang directly on the root.
void ModelBuilder::buildGroup(const ProjectMenuGroup& group)
{
    ModelNode* parent = root_;
    std::u16string language = group.language;
    if (!group.language.empty()) {
        auto* languageMenus = attachChild(*root_, std::make_unique<LanguageMenus>());
        languageMenus->setLanguageCode(group.language);
        // The first menu must already be in menus_ here, since its node is built only in the loop
        // below. The reader has moved the group's start menu to the front, which makes it the
        // starting menu.
        if (!group.menus.empty())
            languageMenus->setStartingMenuID(find(menus_, group.menus.front().name)->getObjectID());
        // A root menu name that is not found leaves the ID unset.
        if (KovaMediaMenu* rootMenu = find(menus_, group.rootMenu))
            languageMenus->setRootMenuID(rootMenu->getObjectID());
        parent = languageMenus;
    } else {
        language = project_.menus->defaultMenuLanguage;
    }
    // The fallback reaches only the streams to be muxed; the LanguageMenus node keeps the group's
    // own code.
    if (language.empty()) language = u"en";

    for (const ProjectMenu& menu : group.menus) {
        const std::string file = mediaFileFor("Menu " + toUtf8(menu.name), menuStreamsForMux(menu, language), true);
        buildMenuNode(*parent, menu, file);
    }
}

// Both failures are noted with their text first, because the BuildError thrown afterwards carries
// just the code. The argument named whole says in those notes what was being built, such as "Menu
// Main".
std::string ModelBuilder::mediaFileFor(const std::string& whole, const std::vector<ProjectStream>& streams,
                                       bool menuMode)
{
    const std::string file = files_.create(tempDirectory(), kMediaFilePrefix);
    if (file.empty()) {
        noteProjectFailure(whole + ": no temporary file can be created in " + tempDirectory());
        throw BuildError{-6, {}};
    }
    MuxFailure failure;
    if (muxStreamsToFile(streams, file, menuMode, &failure) < 0) {
        noteProjectFailure(describeMuxFailure(failure, whole));
        throw BuildError{-6, {}};
    }
    return file;
}

// Builds the menu's node with one MediaSource for its muxed file. The background tracks and the
// overlay tracks of the buttons all refer to that source, and the node refers to tracks and
// actions by object ID, so each is attached before its ID is set.
void ModelBuilder::buildMenuNode(ModelNode& parent, const ProjectMenu& menu, const std::string& file)
{
    KovaMediaMenu* node = attachRecord<KovaMediaMenu>(parent, &menu);
    node->setMenuType(menuTypeWord(menu.type));

    auto* source = attachChild(*menuTracks_, std::make_unique<MediaSource>());
    source->setMediaType(u"menuAvi");
    source->setLocation(toUtf16(file));

    const ProjectStream* video = nullptr;
    const ProjectStream* audio = nullptr;
    // The first stream of each type is the background; later ones of the same type get no track
    // here.
    for (const ProjectStream& s : menu.media) {
        if (s.type == ProjectStreamType::Video && !video) video = &s;
        if (s.type == ProjectStreamType::Audio && !audio) audio = &s;
    }
    if (video) {
        MediaTrack* t = addTrack(*menuTracks_, *source, u"video", u"00dc");
        t->setStartFrame(0);
        // The end frame is inclusive: 250 frames run from 0 to 249. The signed cast comes before
        // the subtraction, so a count of 0 gives -1.
        t->setEndFrame(clampToInt32(static_cast<std::int64_t>(video->frameCount) - 1));
        node->setBackgroundVideoID(t->getObjectID());
    }
    if (audio) {
        MediaTrack* t = addTrack(*menuTracks_, *source, u"audio", trackCode(1, "wb"));
        t->setStartTime(0.0);
        node->setBackgroundAudioID(t->getObjectID());
    }
    // The overlay track follows the menu's audio track.
    const std::u16string overlayCode = trackCode(audio ? 2 : 1, "sb");

    if (menu.enterEvent)
        node->setEnterAction(
            attachChild(*node, buildActionNode(resolveEvent(*menu.enterEvent, menu, EventOf::Enter)))->getObjectID());
    // The enter action may be missing, but a menu without an exit action cannot be built.
    if (!menu.exitEvent) throw exitMissing(menu);
    node->setExitAction(
        attachChild(*node, buildActionNode(resolveEvent(*menu.exitEvent, menu, EventOf::Exit)))->getObjectID());

    // The loop leaves the last button built in last, the fallback for a start button that is not
    // found. A menu without buttons gets no starting item.
    ButtonMenu* last = nullptr;
    for (const ProjectButton& button : menu.buttons) last = buildButtonNode(*node, menu, *source, overlayCode, button);

    if (ButtonMenu* start = find(buttons_, qualified(menu.name, kButtonSeparator, menu.startButton)))
        node->setStartingMenuItemID(start->getObjectID());
    else if (last)
        node->setStartingMenuItemID(last->getObjectID());
}

ButtonMenu* ModelBuilder::buildButtonNode(KovaMediaMenu& menuNode, const ProjectMenu& menu, const MediaSource& source,
                                          const std::u16string& overlayCode, const ProjectButton& button)
{
    ButtonMenu* node = attachRecord<ButtonMenu>(menuNode, &button);

    MediaTrack* overlay = addTrack(*menuTracks_, source, u"subtitle", overlayCode);
    // Start and end are the same frame, so each button has its own track of a single overlay
    // picture.
    overlay->setStartFrame(button.overlayFrame);
    overlay->setEndFrame(button.overlayFrame);
    node->setOverlayID(overlay->getObjectID());

    // Navigation reaches buttons of the same menu only; other names leave
    // the direction unset.
    const std::pair<const std::u16string*, void (ButtonMenu::*)(std::int32_t)> directions[] = {
        {&button.navDown, &ButtonMenu::setDownAction},
        {&button.navLeft, &ButtonMenu::setLeftAction},
        {&button.navRight, &ButtonMenu::setRightAction},
        {&button.navUp, &ButtonMenu::setUpAction},
    };
    // The name is looked up together with the menu's name, so equal button names in other menus do
    // not match. A direction may lead to a button further down the list, and it is set only if
    // buttons_ already holds that button.
    for (const auto& [name, set] : directions) {
        if (name->empty()) continue;
        if (ButtonMenu* target = find(buttons_, qualified(menu.name, kButtonSeparator, *name)))
            (node->*set)(target->getObjectID());
    }

    auto* rectangle = attachChild(*node, std::make_unique<MenuRectangle>());
    rectangle->setTop(button.top);
    rectangle->setLeft(button.left);
    rectangle->setWidth(button.width);
    rectangle->setHeight(button.height);

    if (button.selectEvent)
        node->setSelectAction(
            attachChild(*node, buildActionNode(resolveEvent(*button.selectEvent, menu, EventOf::Select, &button)))
                ->getObjectID());
    return node;
}

} // namespace kova::modelbuild
