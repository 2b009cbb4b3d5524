// The actions of menu events: every name an event uses resolved to the
// object it means, and the action nodes built from them.
#include "project/ModelBuilder.h"

#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "generator/KovaMediaGenerator.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <memory>

namespace kova::modelbuild {

// Resolves every event of the menu and drops the results, so what counts is the BuildError thrown
// for a name that fits nothing. The order of enter, exit and then buttons decides which of several
// errors is reported.
void ModelBuilder::resolveMenuEvents(const ProjectMenu& menu)
{
    if (menu.enterEvent) resolveEvent(*menu.enterEvent, menu, EventOf::Enter);
    // The exit event is the one a menu must have; enter and select events may be absent. A bad
    // name in the enter event is reported before a missing exit event.
    if (!menu.exitEvent) throw exitMissing(menu);
    resolveEvent(*menu.exitEvent, menu, EventOf::Exit);
    for (const ProjectButton& button : menu.buttons)
        if (button.selectEvent) resolveEvent(*button.selectEvent, menu, EventOf::Select, &button);
}

// Runs resolveAction and, if it fails, puts the menu and, for a select event, the button in front
// of the error text. Enter and exit errors also have their code replaced by -9, while a select
// error keeps its own, such as -11 for an unknown title.
ModelBuilder::ResolvedAction ModelBuilder::resolveEvent(const ProjectEvent& event, const ProjectMenu& menu, EventOf of,
                                                        const ProjectButton* button)
{
    try {
        return resolveAction(event, menu.name);
    } catch (BuildError& e) {
        const std::string menuName = toUtf8(menu.name);
        switch (of) {
        case EventOf::Enter:
            e.code = -9;
            e.text = "Error creating Enter Action for Menu: " + menuName + " - Error: " + e.text;
            break;
        case EventOf::Exit:
            e.code = -9;
            e.text = "Error creating Exit Action for Menu: " + menuName + " - Error: " + e.text;
            break;
        case EventOf::Select:
            // The button pointer may be null, in which case the message shows an empty name.
            e.text = "Error creating Button SelectAction - Menu: " + menuName +
                     " - Button: " + toUtf8(button ? button->name : std::u16string()) + " - Error: " + e.text;
            break;
        }
        // The error was caught by reference, so a bare throw passes on the same object with its
        // changed text and code.
        throw;
    }
}

// Turns the names in an event into object IDs without creating nodes, and stops at the first name
// or track number that does not fit. Titles, menus, buttons and chapters must already be
// registered with their IDs assigned, since the IDs are copied here. menuName is the menu the
// event belongs to, needed only to find a button in that same menu.
ModelBuilder::ResolvedAction ModelBuilder::resolveAction(const ProjectEvent& event, const std::u16string& menuName)
{
    ResolvedAction resolved;
    for (const ProjectStreamSelection& selection : event.selections) {
        // Kind 0 is audio; any other value is handled as a subtitle selection.
        const bool audio = selection.kind == 0;
        const std::string command = audio ? "AudioSelect" : "SubtitleSelect";
        const TitleRef title = find(titles_, selection.title);
        if (!title.node)
            throw BuildError{
                -11, "Error in definition of " + command + " command. Title not found: " + toUtf8(selection.title),
                selection.titleAt,
                command + " Title=" + quotedValue(selection.title) + " names no title; titles: " + namesOf(titles_)};
        const int count = audio ? title.audioCount : title.subtitleCount;
        // Subtitle track 0 turns the subtitles off: the model's "none".
        const bool subtitlesOff = !audio && selection.track == 0;
        // Tracks are numbered from 1. For a title with 2 audio and 3 subtitle tracks, audio
        // accepts 1 to 2 and subtitles 0 to 3; a title without audio tracks refuses every audio
        // number.
        if (!subtitlesOff && (selection.track < 1 || selection.track > count))
            throw BuildError{
                -11,
                "Error in definition of " + command + " command. Track not found: " + std::to_string(selection.track),
                selection.trackAt,
                command + " Track=\"" + std::to_string(selection.track) + "\": title " + shownValue(selection.title) +
                    " has " + std::to_string(count) + " " + (audio ? "audio" : "subtitle") + " track(s)" +
                    (count > 0 ? "; allowed: 1 to " + std::to_string(count) : std::string()) +
                    (audio ? std::string() : std::string(", or 0 for none"))};
        // Subtitle numbers continue after the audio tracks of the same title. With 2 audio tracks,
        // subtitle track 1 is passed to trackCode as 3, while audio track 1 is passed as 1.
        resolved.selections.push_back({audio, title.node->getObjectID(),
                                       audio          ? trackCode(selection.track, "wb")
                                       : subtitlesOff ? std::u16string(u"none")
                                                      : trackCode(title.audioCount + selection.track, "sb")});
    }

    // Copied unchanged because buildActionNode switches on it to decide which IDs to read.
    resolved.navigation = event.navigation;
    const std::string target = toUtf8(event.target);
    switch (event.navigation) {
    case ProjectEvent::Navigation::None: break;
    case ProjectEvent::Navigation::MenuTransition: {
        KovaMediaMenu* menu = find(menus_, event.target);
        if (!menu)
            throw BuildError{
                -13, "Error in definition of MenuTransition command. Menu not found: " + target, event.targetAt,
                "MenuTransition Menu=" + quotedValue(event.target) + " names no menu; menus: " + namesOf(menus_)};
        resolved.menuID = menu->getObjectID();
        // The button is optional. It is looked up under the target menu's name joined with its
        // own, so equal button names in different menus stay distinct, and a button of another
        // menu is not accepted.
        if (!event.secondary.empty()) {
            ButtonMenu* button = find(buttons_, qualified(event.target, kButtonSeparator, event.secondary));
            if (!button)
                throw BuildError{
                    -13, "Error in definition of MenuTransition command. Button not found: " + toUtf8(event.secondary),
                    event.secondaryAt,
                    "MenuTransition Button=" + quotedValue(event.secondary) + " names no button of menu " +
                        shownValue(event.target) + "; its buttons: " + buttonsOf(event.target)};
            resolved.buttonID = button->getObjectID();
        }
        break;
    }
    case ProjectEvent::Navigation::Play: {
        const TitleRef title = find(titles_, event.target);
        if (!title.node)
            throw BuildError{-11, "Error in definition of Play command. Title not found: " + target, event.targetAt,
                             "Play Title=" + quotedValue(event.target) +
                                 " names no title; titles: " + namesOf(titles_)};
        // Both IDs start out as the title's; a named chapter then replaces only playedID. For
        // title 12 and its chapter 15, titleID stays 12 and playedID becomes 15.
        resolved.titleID = resolved.playedID = title.node->getObjectID();
        if (!event.secondary.empty()) {
            Chapter* chapter = find(chapters_, qualified(event.target, kChapterSeparator, event.secondary));
            if (!chapter)
                throw BuildError{
                    -12, "Error in definition of Play command. Chapter not found: " + toUtf8(event.secondary),
                    event.secondaryAt,
                    "Play Chapter=" + quotedValue(event.secondary) + " names no chapter of title " +
                        shownValue(event.target) +
                        "; its chapters: " + namesOf(chapters_, qualified(event.target, kChapterSeparator, u""))};
            resolved.playedID = chapter->getObjectID();
        }
        break;
    }
    case ProjectEvent::Navigation::Resume: {
        // Only the title is looked up here; event.secondary is not read, so both IDs are always
        // the title's.
        const TitleRef title = find(titles_, event.target);
        if (!title.node)
            throw BuildError{-14, "Error in definition of Resume command. Title not found: " + target, event.targetAt,
                             "Resume Title=" + quotedValue(event.target) +
                                 " names no title; titles: " + namesOf(titles_)};
        resolved.titleID = resolved.playedID = title.node->getObjectID();
        break;
    }
    case ProjectEvent::Navigation::ButtonSelect: {
        // The target is a button name here, not a menu name as in MenuTransition, so the key is
        // built from the menu that owns the event.
        ButtonMenu* button = find(buttons_, qualified(menuName, kButtonSeparator, event.target));
        if (!button)
            throw BuildError{-15, "Error in definition of ButtonTransition command. Button not found: " + target,
                             event.targetAt,
                             "ButtonSelect Button=" + quotedValue(event.target) + " names no button of menu " +
                                 shownValue(menuName) + "; its buttons: " + buttonsOf(menuName)};
        resolved.buttonID = button->getObjectID();
        break;
    }
    }
    return resolved;
}

// Builds the node tree from IDs alone and does no lookups, so names must have gone through
// resolveAction first. Selections are attached ahead of the navigation, in the order the event
// lists them. The caller owns the returned node.
std::unique_ptr<Action> ModelBuilder::buildActionNode(const ResolvedAction& resolved)
{
    auto action = std::make_unique<Action>();
    for (const ResolvedAction::Selection& selection : resolved.selections) {
        if (selection.audio) {
            // attachChild takes over the new node and returns a pointer to it, through which the
            // IDs are filled in after attaching.
            auto* select = attachChild(*action, std::make_unique<AudioSelectAction>());
            select->setTitleID(selection.titleID);
            select->setTrackID(selection.trackID);
        } else {
            auto* select = attachChild(*action, std::make_unique<SubtitleSelectAction>());
            select->setTitleID(selection.titleID);
            select->setTrackID(selection.trackID);
        }
    }
    switch (resolved.navigation) {
    // Without navigation the action holds just its selections, or no children at all if there are
    // none.
    case ProjectEvent::Navigation::None: break;
    case ProjectEvent::Navigation::MenuTransition:
        attachChild(*action, std::make_unique<MenuTransitionAction>())->setMenuID(resolved.menuID);
        // An ID of 0 means that no button was named. Otherwise the transition becomes two sibling
        // nodes, first the menu and then the button to go to in it.
        if (resolved.buttonID != 0)
            attachChild(*action, std::make_unique<ButtonTransitionAction>())->setButtonMenuID(resolved.buttonID);
        break;
    case ProjectEvent::Navigation::Play: {
        auto* play = attachChild(*action, std::make_unique<PlayAction>());
        play->setTitleID(resolved.titleID);
        // This is the chapter's ID if the event named one, otherwise the title's ID again.
        play->setMediaObjectID(resolved.playedID);
        break;
    }
    case ProjectEvent::Navigation::Resume: {
        auto* resume = attachChild(*action, std::make_unique<PlayFromCurrentOffsetAction>());
        resume->setTitleID(resolved.titleID);
        resume->setMediaObjectID(resolved.playedID);
        break;
    }
    case ProjectEvent::Navigation::ButtonSelect:
        // No zero test is needed here: resolveAction either sets the button's ID for this case or
        // throws.
        attachChild(*action, std::make_unique<ButtonTransitionAction>())->setButtonMenuID(resolved.buttonID);
        break;
    }
    return action;
}

} // namespace kova::modelbuild
