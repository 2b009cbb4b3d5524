// The menus of a project: language groups, menus, their media, buttons,
// navigation and actions, read into the project's records.
#include "project/SchemaReader.h"

#include "xml/TextConvert.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kova::schema {

// Collects everything in a local record and hands it to the project only at the end, so a problem
// thrown on the way leaves project_.menus untouched.
void SchemaReader::menus(const ScannedTag& tag)
{
    const char* element = "Menus";
    if (menusSeen_) fail(kErrMenusTitlesCollision, element, u"Menus", at(tag), "a project has one Menus element");
    menusSeen_ = true;
    const Attributes a = read(tag, element);
    ProjectMenus m;
    const std::u16string language = a.text(u"DefaultMenuLanguage");
    if (language.size() > 2)
        warn(a.at(u"DefaultMenuLanguage"),
             "Menus DefaultMenuLanguage " + quotedValue(language) + ": only the first two characters are used");
    // Longer codes are cut after the warning, so "eng" becomes "en"; shorter ones stay as they
    // are.
    m.defaultMenuLanguage = language.substr(0, 2);
    m.initialMenu = a.text(u"InitialMenu");
    for (const ScannedTag& child : tag.children) {
        if (named(child, u"GlobalMenus"))
            globalMenus(child, m);
        else if (named(child, u"LanguageGroup"))
            languageGroup(child, m);
        else
            unexpected(child, element);
    }
    // Checked after the children because menu() enters the names while it reads them. Before the
    // loop the first menu's name could not yet be relied on to be there.
    if (a.has(u"InitialMenu") && !registry().contains(m.initialMenu))
        fail(kErrValueNotValid, element, u"InitialMenu", a.at(u"InitialMenu"), namesNoMenu(m.initialMenu, &m));
    project_.menus = std::move(m);
}

// Builds the cause text for a name that matches no menu, listing the ones read so far. The group
// being read is passed apart as g, since it joins m only when it is complete. Either pointer may
// be null and then adds nothing; with no menus at all the list reads "none".
std::string SchemaReader::namesNoMenu(const std::u16string& name, const ProjectMenus* m, const ProjectMenuGroup* g)
{
    std::vector<std::u16string> names;
    if (m)
        for (const ProjectMenuGroup& group : m->groups)
            for (const ProjectMenu& menu : group.menus) names.push_back(menu.name);
    if (g)
        for (const ProjectMenu& menu : g->menus) names.push_back(menu.name);
    return quotedValue(name) + " names no menu; menus: " + listOf(names, [](const std::u16string& n) { return n; });
}

void SchemaReader::globalMenus(const ScannedTag& tag, ProjectMenus& m)
{
    const char* element = "GlobalMenus";
    const Attributes a = read(tag, element);
    if (a.has(u"Start"))
        warn(a.at(u"Start"), "GlobalMenus Start " + quotedValue(a.text(u"Start")) +
                                 " is not used; Menus InitialMenu names the first menu");
    // Every GlobalMenus element adds to the one group without language.
    auto global =
        std::find_if(m.groups.begin(), m.groups.end(), [](const ProjectMenuGroup& g) { return g.language.empty(); });
    if (global == m.groups.end()) {
        m.groups.emplace_back();
        global = m.groups.end() - 1;
    }
    // An index is kept instead of the iterator, since it still finds the group if the vector
    // reallocates.
    const std::size_t index = static_cast<std::size_t>(global - m.groups.begin());
    for (const ScannedTag& child : tag.children) {
        // Depends on unexpected() not returning; otherwise the child would go on to be read as a
        // Menu.
        if (!named(child, u"Menu")) unexpected(child, element);
        menu(child, m.groups[index]);
    }
}

// The group is filled locally and appended once its start and root menus have been checked, so
// m.groups holds complete language groups only.
void SchemaReader::languageGroup(const ScannedTag& tag, ProjectMenus& m)
{
    const char* element = "LanguageGroup";
    const Attributes a = read(tag, element);
    ProjectMenuGroup g;
    g.language = a.text(u"Language");
    g.startMenu = a.text(u"StartMenu");
    g.rootMenu = a.text(u"RootMenu");
    for (const ScannedTag& child : tag.children) {
        if (!named(child, u"Menu")) unexpected(child, element);
        menu(child, g);
    }
    // Looks in the registry and not in g.menus, so a name from outside this group can pass. That
    // is why the error text lists the menus of both m and g.
    if (!registry().contains(g.startMenu))
        fail(kErrValueNotValid, element, u"StartMenu", a.at(u"StartMenu"), namesNoMenu(g.startMenu, &m, &g));
    if (!registry().contains(g.rootMenu))
        fail(kErrValueNotValid, element, u"RootMenu", a.at(u"RootMenu"), namesNoMenu(g.rootMenu, &m, &g));
    // The start menu leads its group.
    const auto start =
        std::find_if(g.menus.begin(), g.menus.end(), [&](const ProjectMenu& menu) { return menu.name == g.startMenu; });
    // Moves only the start menu and keeps the order of the others: A, B, C, D with start C becomes
    // C, A, B, D. The model builder takes the first menu of the group as its starting menu. A
    // start menu from outside the group leaves the order alone.
    if (start != g.menus.end()) std::rotate(g.menus.begin(), start, start + 1);
    m.groups.push_back(std::move(g));
}

// Reads one menu and appends it to the group. References between its buttons are checked after all
// children are read, because a button may name one that comes later.
void SchemaReader::menu(const ScannedTag& tag, ProjectMenuGroup& group)
{
    const char* element = "Menu";
    const Attributes a = read(tag, element);
    ProjectMenu m;
    m.at = at(tag);
    m.name = a.text(u"Name");
    if (a.has(u"Type")) {
        static const struct {
            const char16_t* word;
            ProjectMenuType type;
        } kTypes[] = {{u"force", ProjectMenuType::Force},
                      {u"chapter", ProjectMenuType::Chapter},
                      {u"audio", ProjectMenuType::Audio},
                      {u"subtitle", ProjectMenuType::Subtitle},
                      {u"title", ProjectMenuType::Title}};
        const std::u16string word = a.text(u"Type");
        // The comparison is exact, so "Force" with a capital is refused. Without a Type attribute
        // the record keeps its default type.
        const auto found =
            std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return word == t.word; });
        if (found == std::end(kTypes))
            fail(kErrInvalidMenuType, element, toUtf16(shownValue(word)), a.at(u"Type"),
                 quotedValue(word) + " is no menu type; allowed: force, chapter, audio, subtitle, title");
        m.type = found->type;
    }
    // Entered before the children are read, so a name collision is reported ahead of problems
    // inside the menu.
    enterName(m.name, NameRegistry::kMenu, m.at, kErrMenuNameCollision, element, a.at(u"Name"));

    for (const ScannedTag& child : tag.children) {
        if (named(child, u"MenuMedia"))
            menuMedia(child, m);
        else if (named(child, u"EnterAction"))
            m.enterEvent = event(child, "EnterAction", false, false);
        else if (named(child, u"ExitAction"))
            m.exitEvent = event(child, "ExitAction", true, false);
        else if (named(child, u"Button"))
            button(child, m);
        else
            unexpected(child, element);
    }
    if (!m.exitEvent) fail(kErrRequiredChildNotFound, element, u"ExitAction", m.at, "a Menu needs an ExitAction");
    // Without a StartButton attribute the first button in the file is the start. In a menu without
    // buttons, StartButton is neither stored nor checked.
    if (!m.buttons.empty()) {
        m.startButton = a.has(u"StartButton") ? a.text(u"StartButton") : m.buttons.front().name;
        if (a.has(u"StartButton") && !hasButton(m, m.startButton))
            fail(kErrValueNotValid, element, u"StartButton", a.at(u"StartButton"), namesNoButton(m, m.startButton));
    }
    // Has to come before the move below, which empties m.
    checkButtons(m);
    group.menus.push_back(std::move(m));
}

// Checks what a single button cannot know while it is read: that its directions and its
// ButtonSelect name buttons of this menu, and that its overlay frame exists in the menu's overlay
// stream. The first mismatch is thrown.
void SchemaReader::checkButtons(const ProjectMenu& m)
{
    const ProjectStream* overlay = nullptr;
    // With several subtitle streams the last one counts.
    for (const ProjectStream& s : m.media)
        if (s.type == ProjectStreamType::Subtitle) overlay = &s;
    for (const ProjectButton& b : m.buttons) {
        const struct {
            const char16_t* attribute;
            const std::u16string& target;
            SourcePosition at;
        } directions[] = {{u"Left", b.navLeft, b.navLeftAt},
                          {u"Right", b.navRight, b.navRightAt},
                          {u"Up", b.navUp, b.navUpAt},
                          {u"Down", b.navDown, b.navDownAt}};
        // An empty target means that no direction was given and is left alone.
        for (const auto& d : directions)
            if (!d.target.empty() && !hasButton(m, d.target))
                fail(kErrValueNotValid, "Nav", d.attribute, d.at, namesNoButton(m, d.target));
        if (b.selectEvent && b.selectEvent->navigation == ProjectEvent::Navigation::ButtonSelect &&
            !hasButton(m, b.selectEvent->target))
            fail(kErrValueNotValid, "ButtonSelect", u"Button", b.selectEvent->targetAt,
                 namesNoButton(m, b.selectEvent->target));
        // An overlay whose stream does not count its pictures is left to
        // the generator's own check.
        const std::uint64_t pictures = overlay ? overlay->frameCount : 0;
        // Tells an overlay with an unknown count from a missing overlay, as both give 0 pictures.
        // The first skips the frame check; the second goes on and fails for any frame, so a button
        // needs an overlay in its menu. It also keeps pictures - 1 in the message from wrapping.
        if (overlay && pictures == 0) continue;
        // Frames count from 0: with 10 pictures frame 9 passes and frame 10 fails. A negative
        // frame turns into a huge unsigned number in the cast and fails as well.
        if (static_cast<std::uint64_t>(b.overlayFrame) >= pictures)
            fail(kErrValueNotValid, "Button", u"OverlayFrame", b.overlayFrameAt,
                 "\"" + std::to_string(b.overlayFrame) + "\" names no picture for button " + shownValue(b.name) +
                     " of menu " + shownValue(m.name) + ": " +
                     (overlay ? "its OverlayMedia " + overlay->fileName + " holds " + std::to_string(pictures) +
                                    " picture(s); allowed: 0 to " + std::to_string(pictures - 1)
                              : std::string("the menu has no OverlayMedia; add one to MenuMedia")));
    }
}

// Appends the streams in file order and then sorts them. A second MenuMedia in the same menu adds
// to the list and sorts the whole of it again, and each MenuMedia needs a VideoMedia of its own.
void SchemaReader::menuMedia(const ScannedTag& tag, ProjectMenu& m)
{
    const char* element = "MenuMedia";
    // The result is not needed, but the call still refuses unknown or malformed attributes.
    read(tag, element);
    bool video = false;
    for (const ScannedTag& child : tag.children) {
        if (named(child, u"VideoMedia")) {
            m.media.push_back(media(child, ProjectStreamType::Video, "VideoMedia", false));
            video = true;
        } else if (named(child, u"AudioMedia")) {
            m.media.push_back(media(child, ProjectStreamType::Audio, "AudioMedia", false));
        } else if (named(child, u"OverlayMedia")) {
            m.media.push_back(media(child, ProjectStreamType::Subtitle, "SubtitleMedia", false, true));
        } else {
            unexpected(child, element);
        }
    }
    if (!video) fail(kErrRequiredChildNotFound, element, u"VideoMedia", at(tag), "MenuMedia needs a VideoMedia");
    // Video first, then audio, then the overlay.
    auto rank = [](const ProjectStream& s) {
        return s.type == ProjectStreamType::Video ? 0 : s.type == ProjectStreamType::Audio ? 1 : 2;
    };
    // The sort is stable, so streams of one type keep their file order: overlay, audio 1, video,
    // audio 2 becomes video, audio 1, audio 2, overlay. The model builder depends on this, as it
    // takes the first audio stream and numbers the overlay track after it.
    std::stable_sort(m.media.begin(), m.media.end(),
                     [&](const ProjectStream& x, const ProjectStream& y) { return rank(x) < rank(y); });
}

// Reads an action element into one event: any number of stream selections and at most one
// navigation. The flag navigation admits Play, MenuTransition and Resume; buttonSelect adds
// ButtonSelect and has no effect unless navigation is set too.
ProjectEvent SchemaReader::event(const ScannedTag& tag, const char* element, bool navigation, bool buttonSelect)
{
    read(tag, element);
    ProjectEvent e;
    int activities = 0;
    for (const ScannedTag& child : tag.children) {
        const bool select = named(child, u"AudioSelect") || named(child, u"SubtitleSelect");
        const bool nav = navigation && (named(child, u"Play") || named(child, u"MenuTransition") ||
                                        named(child, u"Resume") || (buttonSelect && named(child, u"ButtonSelect")));
        if (!select && !nav) unexpected(child, element);
        ++activities;
        if (select) {
            streamSelection(child, e);
            continue;
        }
        // Works because navigationAction() sets a kind other than None, so the second navigation
        // child is caught here, whatever its kind.
        if (e.navigation != ProjectEvent::Navigation::None)
            fail(kErrConflictingAction, element, child.name, at(child),
                 "an event holds at most one of Play, MenuTransition, Resume and ButtonSelect");
        navigationAction(child, e);
    }
    // Selections count as actions too, so an event with just an AudioSelect is not empty.
    if (activities == 0)
        fail(kErrEmptyEvent, element, toUtf16(element), at(tag), std::string(element) + " holds no action");
    return e;
}

void SchemaReader::streamSelection(const ScannedTag& tag, ProjectEvent& e)
{
    const bool audio = named(tag, u"AudioSelect");
    const char* element = audio ? "AudioSelect" : "SubtitleSelect";
    const Attributes a = read(tag, element);
    noChildren(tag, element);
    // The third member is the kind of stream: 0 for audio, 1 for subtitles.
    ProjectStreamSelection s{a.text(u"Title"), a.int32(u"Track", 0), audio ? 0 : 1, a.at(u"Title"), a.at(u"Track")};
    // An event keeps one selection for each pair of title and kind. For title A, audio track 1
    // followed by audio track 2 leaves a single entry with track 2, in the place of the first. A
    // subtitle selection for A stands beside it.
    for (ProjectStreamSelection& existing : e.selections)
        if (existing.title == s.title && existing.kind == s.kind) {
            warn(at(tag), std::string(element) + " of title " + quotedValue(s.title) + " replaces track " +
                              std::to_string(existing.track) + " chosen earlier in this event by track " +
                              std::to_string(s.track));
            existing = s;
            return;
        }
    e.selections.push_back(std::move(s));
}

// Reduces the four navigation elements to one shape: a kind, a target from the first attribute and
// a secondary from the second, if the element has one. Targets are stored as names; checkButtons()
// tests those of ButtonSelect once the menu is complete.
void SchemaReader::navigationAction(const ScannedTag& tag, ProjectEvent& e)
{
    using Nav = ProjectEvent::Navigation;
    const char* element;
    const char16_t* first;
    const char16_t* second = nullptr;
    Nav kind;
    if (named(tag, u"Play")) {
        element = "Play", first = u"Title", second = u"Chapter", kind = Nav::Play;
    } else if (named(tag, u"MenuTransition")) {
        element = "MenuTransition", first = u"Menu", second = u"Button", kind = Nav::MenuTransition;
    } else if (named(tag, u"Resume")) {
        element = "Resume", first = u"Title", kind = Nav::Resume;
    } else {
        element = "ButtonSelect", first = u"Button", kind = Nav::ButtonSelect;
    }
    const Attributes a = read(tag, element);
    noChildren(tag, element);
    e.navigation = kind;
    e.target = a.text(first);
    e.secondary = second ? a.text(second) : std::u16string();
    e.targetAt = a.at(first);
    // Elements without a second attribute report their own place, as at() does for an attribute
    // that was not given.
    e.secondaryAt = second ? a.at(second) : at(tag);
}

// Reads one button and adds it to the menu once its three required children have been seen. Its
// directions and its ButtonSelect target are not checked here, because the buttons they name may
// not have been read yet; checkButtons() does that for the whole menu.
void SchemaReader::button(const ScannedTag& tag, ProjectMenu& m)
{
    const char* element = "Button";
    const Attributes a = read(tag, element);
    ProjectButton b;
    b.at = at(tag);
    b.name = a.text(u"Name");
    b.overlayFrame = a.int32(u"OverlayFrame", 0);
    b.overlayFrameAt = a.at(u"OverlayFrame");
    enterName(b.name, NameRegistry::kButton, b.at, kErrNameInUse, element, a.at(u"Name"));

    bool select = false, nav = false, position = false;
    // Each kind of child has its own flag, tested before the child is read, so a second
    // SelectAction, Nav or Position is refused and cannot overwrite the first. The same flags show
    // after the loop which child is missing.
    auto once = [&](bool& seen, const ScannedTag& child) {
        if (seen) fail(kErrMultiplyDefined, element, child.name, at(child), "a Button holds one " + toUtf8(child.name));
        seen = true;
    };
    for (const ScannedTag& child : tag.children) {
        if (named(child, u"SelectAction")) {
            once(select, child);
            // A button's select action is the one event that may hold a ButtonSelect.
            b.selectEvent = event(child, "SelectAction", true, true);
        } else if (named(child, u"Nav")) {
            once(nav, child);
            navigation(child, b);
        } else if (named(child, u"Position")) {
            once(position, child);
            buttonPosition(child, b);
        } else {
            unexpected(child, element);
        }
    }
    if (!select) fail(kErrRequiredChildNotFound, element, u"SelectAction", b.at, "a Button needs a SelectAction");
    if (!nav) fail(kErrRequiredChildNotFound, element, u"Nav", b.at, "a Button needs a Nav");
    if (!position) fail(kErrRequiredChildNotFound, element, u"Position", b.at, "a Button needs a Position");
    m.buttons.push_back(std::move(b));
}

// A direction that is not given stays empty: checkButtons() skips it and the model builder leaves
// it unset. Its position is then that of the Nav element.
void SchemaReader::navigation(const ScannedTag& tag, ProjectButton& b)
{
    const char* element = "Nav";
    const Attributes a = read(tag, element);
    noChildren(tag, element);
    b.navLeft = a.text(u"Left");
    b.navRight = a.text(u"Right");
    b.navUp = a.text(u"Up");
    b.navDown = a.text(u"Down");
    b.navLeftAt = a.at(u"Left");
    b.navRightAt = a.at(u"Right");
    b.navUpAt = a.at(u"Up");
    b.navDownAt = a.at(u"Down");
}

// A missing attribute gives 0. int32() narrows without a test of its own, so the limits of these
// numbers come from the element's list, which read() applies.
void SchemaReader::buttonPosition(const ScannedTag& tag, ProjectButton& b)
{
    const char* element = "Position";
    const Attributes a = read(tag, element);
    noChildren(tag, element);
    b.left = a.int32(u"Left", 0);
    b.top = a.int32(u"Top", 0);
    b.width = a.int32(u"Width", 0);
    b.height = a.int32(u"Height", 0);
}

} // namespace kova::schema
