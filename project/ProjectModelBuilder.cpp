#include "project/ProjectModelBuilder.h"

#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "core/StreamName.h"
#include "generator/KovaMediaGenerator.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "project/MuxStreams.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kova {

namespace {

// Most streams of a title.
constexpr std::size_t kMaxTitleStreams = 17;

// Prefix of the temporary title and menu media files.
constexpr const char* kMediaFilePrefix = "KMT";

constexpr std::u16string_view kButtonSeparator = u"-::-";
constexpr std::u16string_view kChapterSeparator = u"-:TC:-";

// The first error of a build: its result code and text, where in the
// project file its cause stands, and the cause in words.
struct BuildError {
    int code;
    std::string text;
    SourcePosition at = {};
    std::string cause = {};
};

// The names of a map's entries, for "allowed" texts; with a prefix (an
// owner's name and separator, see qualified) only the entries that start
// with it, named without it.
template <class Map>
std::string namesOf(const Map& map, const std::u16string& prefix = {})
{
    std::u16string list;
    for (const auto& [key, value] : map) {
        if (key.rfind(prefix, 0) != 0) continue;
        if (!list.empty()) list += u", ";
        list.append(key, prefix.size());
    }
    return list.empty() ? std::string("none") : shownValue(list);
}

// A track code: the number in two digits (at least) and the kind ("wb", "sb").
std::u16string trackCode(int number, const char* kind)
{
    char text[32];
    std::snprintf(text, sizeof text, "%2.2d%s", number, kind);
    return toUtf16(text);
}

std::u16string qualified(const std::u16string& owner, std::u16string_view separator, const std::u16string& name)
{
    std::u16string key = owner;
    key += separator;
    key += name;
    return key;
}

std::int32_t clampToInt32(std::int64_t v)
{
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int64_t framesOf(double seconds, double frameRate)
{
    const double frames = std::trunc(seconds * frameRate);
    if (!std::isfinite(frames)) return 0;
    if (frames > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (frames < static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int64_t>(frames);
}

const char16_t* menuTypeWord(ProjectMenuType type)
{
    switch (type) {
    case ProjectMenuType::Force: return u"force";
    case ProjectMenuType::Chapter: return u"chapter";
    case ProjectMenuType::Audio: return u"audio";
    case ProjectMenuType::Subtitle: return u"subtitle";
    case ProjectMenuType::Title: return u"title";
    case ProjectMenuType::Other: break;
    }
    return u"other";
}

const char* typeWord(ProjectStreamType type)
{
    switch (type) {
    case ProjectStreamType::Audio: return "Audio";
    case ProjectStreamType::Subtitle: return "Subtitle";
    case ProjectStreamType::Video: break;
    }
    return "Video";
}

// The name a title stream is muxed with: the name the project gives it; when
// it gives none, the stream's own name when that would pass the file tests,
// else a complete name in the stream's language. A video stream without a
// name keeps its source's.
std::string titleStreamName(const ProjectStream& stream)
{
    if (!stream.streamName.empty() || stream.type == ProjectStreamType::Video) return stream.streamName;
    if (isCompleteStreamName(stream.type, stream.sourceName)) return stream.sourceName;
    return completeStreamName(stream.type, stream.language);
}

std::vector<ProjectStream> titleStreamsForMux(const ProjectTitle& title)
{
    std::vector<ProjectStream> streams = title.streams;
    for (ProjectStream& s : streams) s.streamName = titleStreamName(s);
    return streams;
}

// A menu's audio and overlay streams carry complete names in the menu's
// language.
std::vector<ProjectStream> menuStreamsForMux(const ProjectMenu& menu, const std::u16string& language)
{
    std::vector<ProjectStream> streams = menu.media;
    for (ProjectStream& s : streams)
        if (s.type != ProjectStreamType::Video) s.streamName = completeStreamName(s.type, language);
    return streams;
}

// The output path up to its extension's '.'; false when its file name has
// no extension.
bool baseOf(const std::string& output, std::string& base)
{
    const std::size_t dot = output.rfind('.');
    const std::size_t slash = output.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    base = output.substr(0, dot);
    return true;
}

// Builds the menu model of a project with menus, muxing the title and menu
// media files on the way. Lookups by name are by kind: a title name finds
// only a title, a menu name only a menu, a qualified button or chapter name
// only that button or chapter.
class ModelBuilder {
public:
    ModelBuilder(const Project& project, TemporaryFiles& files) : project_(project), files_(files) {}

    // Throws BuildError.
    std::unique_ptr<KovaMediaManager> build()
    {
        const ProjectMenus& menus = *project_.menus;
        enterNames();

        auto root = std::make_unique<KovaMediaManager>();
        root_ = root.get();
        root->setDefaultMenuLanguage(menus.defaultMenuLanguage.empty() ? u"none" : menus.defaultMenuLanguage);
        if (!menus.initialMenu.empty())
            if (KovaMediaMenu* initial = find(menus_, menus.initialMenu)) root->setStartingMenuID(initial->getObjectID());

        // Every name an event uses is resolved before anything is muxed, so
        // that a mistyped name costs no time.
        for (const ProjectMenuGroup& group : menus.groups)
            for (const ProjectMenu& menu : group.menus) resolveMenuEvents(menu);

        table_ = attachChild(*root, std::make_unique<TranslationTable>());
        media_ = attachChild(*root, std::make_unique<Media>());
        menuTracks_ = attachChild(*media_, std::make_unique<MenuTracks>());

        for (const ProjectTitle& title : project_.titles) buildTitle(title);
        for (const ProjectMenuGroup& group : menus.groups) buildGroup(group);
        return root;
    }

private:
    struct TitleRef {
        Title* node;
        int audioCount;      // audio streams that take part
        int subtitleCount;   // subtitle streams that take part
    };

    // The object IDs an event refers to, every name resolved.
    struct ResolvedAction {
        struct Selection {
            bool audio;
            std::int32_t titleID;
            std::u16string trackID;
        };
        std::vector<Selection> selections;
        ProjectEvent::Navigation navigation = ProjectEvent::Navigation::None;
        std::int32_t menuID = 0;     // MenuTransition
        std::int32_t buttonID = 0;   // MenuTransition (0: none), ButtonSelect
        std::int32_t titleID = 0;    // Play, Resume
        std::int32_t playedID = 0;   // Play: the chapter or the title
    };
    enum class EventOf { Enter, Exit, Select };

    template <class Map>
    static auto find(const Map& map, const std::u16string& name) -> typename Map::mapped_type
    {
        const auto found = map.find(name);
        return found == map.end() ? typename Map::mapped_type{} : found->second;
    }

    template <class T>
    T* create(const void* record)
    {
        auto node = std::make_unique<T>();
        T* raw = node.get();
        pending_.emplace(record, std::move(node));
        return raw;
    }

    // Attaches the node made for a project record.
    template <class T>
    T* attachRecord(ModelNode& parent, const void* record)
    {
        auto found = pending_.find(record);
        T* node = static_cast<T*>(found->second.get());
        attachChild(parent, std::move(found->second));
        pending_.erase(found);
        return node;
    }

    // Makes the nodes of every named object first, so that references to
    // objects built later (a menu named by an earlier menu, a button further
    // down) resolve.
    void enterNames()
    {
        for (const ProjectTitle& title : project_.titles) {
            const TitleTrackCounts counts = trackCountsOf(title);
            titles_.emplace(title.name, TitleRef{create<Title>(&title), counts.audio, counts.subtitles});
            for (const ProjectChapter& chapter : title.chapters)
                chapters_.emplace(qualified(title.name, kChapterSeparator, chapter.name), create<Chapter>(&chapter));
        }
        for (const ProjectMenuGroup& group : project_.menus->groups)
            for (const ProjectMenu& menu : group.menus) {
                menus_.emplace(menu.name, create<KovaMediaMenu>(&menu));
                for (const ProjectButton& button : menu.buttons)
                    buttons_.emplace(qualified(menu.name, kButtonSeparator, button.name), create<ButtonMenu>(&button));
            }
    }

    std::int32_t lookupFor(const ProjectDescription& description)
    {
        if (const auto found = lookups_.find(&description); found != lookups_.end()) return found->second;
        auto* lookup = attachChild(*table_, std::make_unique<TranslationLookup>());
        for (const ProjectDescription::Translation& t : description.translations) {
            auto* translation = attachChild(*lookup, std::make_unique<Translation>());
            translation->setLanguageCode(t.language);
            translation->setValue(t.text);
        }
        lookups_.emplace(&description, lookup->getObjectID());
        return lookup->getObjectID();
    }

    MediaTrack* addTrack(ModelNode& parent, const MediaSource& source, const char16_t* type, std::u16string trackID)
    {
        auto* track = attachChild(parent, std::make_unique<MediaTrack>());
        track->setType(type);
        track->setTrackID(std::move(trackID));
        track->setMediaSourceID(source.getObjectID());
        return track;
    }

    void buildTitle(const ProjectTitle& title)
    {
        if (!title.description || title.streams.empty() || title.streams.size() > kMaxTitleStreams) {
            const std::string why = !title.description      ? "it has no description"
                                    : title.streams.empty() ? "it has no media"
                                                            : std::to_string(title.streams.size()) +
                                                                  " streams, more than a title may hold (" +
                                                                  std::to_string(kMaxTitleStreams) + ")";
            noteProjectFailure(positionPrefix(project_.projectFile, title.at) + "Title " + toUtf8(title.name) + ": " + why);
            throw BuildError{-8, "Failure"};
        }
        std::vector<const ProjectStream*> video, audio, subtitles;
        for (const ProjectStream& s : title.streams) {
            switch (s.type) {
            case ProjectStreamType::Video: video.push_back(&s); break;
            case ProjectStreamType::Audio:
                if (audio.size() < kMaxStreamsOfKind) audio.push_back(&s);
                break;
            case ProjectStreamType::Subtitle:
                if (subtitles.size() < kMaxStreamsOfKind) subtitles.push_back(&s);
                break;
            }
        }
        if (video.size() != 1)
            throw BuildError{-7, "No video stream detected in Title : " + toUtf8(title.name), title.at,
                             "a title has exactly one VideoMedia"};

        Title* node = attachRecord<Title>(*media_, &title);
        node->setTranslationLookupID(lookupFor(*title.description));
        const int audioCount = static_cast<int>(audio.size());
        const int subtitleCount = static_cast<int>(subtitles.size());
        node->setDefaultAudioTrack(title.defaultAudioTrack >= 1 && title.defaultAudioTrack <= audioCount
                                       ? trackCode(title.defaultAudioTrack, "wb")
                                       : u"none");
        node->setDefaultSubtitleTrack(title.defaultSubtitleTrack >= 1 && title.defaultSubtitleTrack <= subtitleCount
                                          ? trackCode(audioCount + title.defaultSubtitleTrack, "sb")
                                          : u"none");

        // A title that is one AVI file as it stands (a converted title, every
        // stream in its order and under its own name) is taken as it is: it
        // is muxed once, into the output, not first into a copy.
        const std::string file = takenWhole(title) ? title.streams.front().source.path
                                                   : mediaFileFor("Title " + toUtf8(title.name),
                                                                  titleStreamsForMux(title), false);

        auto* source = attachChild(*node, std::make_unique<MediaSource>());
        source->setMediaType(u"featureAvi");
        source->setLocation(toUtf16(file));

        const ProjectStream& v = *video.front();
        const double frameRate = v.scale != 0 ? static_cast<double>(v.rate) / v.scale : 0.0;
        if (title.chapters.empty()) {
            buildTitleTracks(*node, *source, 0, static_cast<std::int64_t>(v.frameCount) - 1, audio, subtitles, frameRate);
            return;
        }
        for (const ProjectChapter& chapter : title.chapters) {
            Chapter* c = attachRecord<Chapter>(*node, &chapter);
            c->setTranslationLookupID(lookupFor(chapter.description));
            std::int64_t start = 0, end = 0;
            if (chapter.hasFrames) {
                start = static_cast<std::int64_t>(std::min<std::uint64_t>(chapter.startFrame, INT32_MAX));
                end = static_cast<std::int64_t>(std::min<std::uint64_t>(chapter.endFrame, INT32_MAX));
            } else if (chapter.startTime >= 0.0) {
                start = framesOf(chapter.startTime, frameRate);
                end = framesOf(chapter.endTime, frameRate);
            }
            buildTitleTracks(*c, *source, start, end, audio, subtitles, frameRate);
        }
    }

    static bool takenWhole(const ProjectTitle& title)
    {
        const ProjectStream& first = title.streams.front();
        if (first.source.kind != ProjectStreamSource::Kind::PlainFile ||
            first.streamsInSource != static_cast<int>(title.streams.size()))
            return false;
        int kindsSeen = 0;   // video, then audio, then subtitles
        for (std::size_t i = 0; i < title.streams.size(); ++i) {
            const ProjectStream& s = title.streams[i];
            const int kind = s.type == ProjectStreamType::Video ? 0 : s.type == ProjectStreamType::Audio ? 1 : 2;
            if (s.source.kind != first.source.kind || s.source.path != first.source.path ||
                s.streamIndex != static_cast<int>(i) || kind < kindsSeen || (i == 0) != (kind == 0))
                return false;
            kindsSeen = kind;
            if (s.trackOfType > static_cast<int>(kMaxStreamsOfKind)) return false;
            if (kind == 0 ? !s.streamName.empty() : titleStreamName(s) != s.sourceName) return false;
        }
        return true;
    }

    // The tracks of a title or chapter covering frames start to end.
    void buildTitleTracks(ModelNode& parent, const MediaSource& source, std::int64_t start, std::int64_t end,
                          const std::vector<const ProjectStream*>& audio,
                          const std::vector<const ProjectStream*>& subtitles, double frameRate)
    {
        MediaTrack* video = addTrack(parent, source, u"video", u"00dc");
        video->setStartFrame(clampToInt32(start));
        video->setEndFrame(clampToInt32(end));
        int number = 0;
        for (const ProjectStream* s : audio) {
            MediaTrack* t = addTrack(parent, source, u"audio", trackCode(++number, "wb"));
            if (frameRate > 0.0) {
                t->setStartTime(static_cast<double>(start) / frameRate);
                t->setEndTime(static_cast<double>(end) / frameRate);
            }
            describeStream(*t, *s);
        }
        for (const ProjectStream* s : subtitles) {
            MediaTrack* t = addTrack(parent, source, u"subtitle", trackCode(++number, "sb"));
            t->setStartFrame(0);
            describeStream(*t, *s);
        }
    }

    void describeStream(MediaTrack& track, const ProjectStream& stream)
    {
        track.setLanguageCode(stream.language);
        track.setStrn(titleStreamName(stream));
        if (stream.description) track.setTranslationLookupID(lookupFor(*stream.description));
    }

    void buildGroup(const ProjectMenuGroup& group)
    {
        ModelNode* parent = root_;
        std::u16string language = group.language;
        if (!group.language.empty()) {
            auto* languageMenus = attachChild(*root_, std::make_unique<LanguageMenus>());
            languageMenus->setLanguageCode(group.language);
            if (!group.menus.empty())
                languageMenus->setStartingMenuID(find(menus_, group.menus.front().name)->getObjectID());
            if (KovaMediaMenu* rootMenu = find(menus_, group.rootMenu)) languageMenus->setRootMenuID(rootMenu->getObjectID());
            parent = languageMenus;
        } else {
            language = project_.menus->defaultMenuLanguage;
        }
        if (language.empty()) language = u"en";

        for (const ProjectMenu& menu : group.menus) {
            const std::string file = mediaFileFor("Menu " + toUtf8(menu.name), menuStreamsForMux(menu, language), true);
            buildMenuNode(*parent, menu, file);
        }
    }

    // A temporary media file muxed from the streams of a title or menu
    // (`whole` names it in reports); a failure is noted and ends the build.
    std::string mediaFileFor(const std::string& whole, const std::vector<ProjectStream>& streams, bool menuMode)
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

    void buildMenuNode(ModelNode& parent, const ProjectMenu& menu, const std::string& file)
    {
        KovaMediaMenu* node = attachRecord<KovaMediaMenu>(parent, &menu);
        node->setMenuType(menuTypeWord(menu.type));

        auto* source = attachChild(*menuTracks_, std::make_unique<MediaSource>());
        source->setMediaType(u"menuAvi");
        source->setLocation(toUtf16(file));

        const ProjectStream* video = nullptr;
        const ProjectStream* audio = nullptr;
        for (const ProjectStream& s : menu.media) {
            if (s.type == ProjectStreamType::Video && !video) video = &s;
            if (s.type == ProjectStreamType::Audio && !audio) audio = &s;
        }
        if (video) {
            MediaTrack* t = addTrack(*menuTracks_, *source, u"video", u"00dc");
            t->setStartFrame(0);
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
        if (!menu.exitEvent) throw exitMissing(menu);
        node->setExitAction(
            attachChild(*node, buildActionNode(resolveEvent(*menu.exitEvent, menu, EventOf::Exit)))->getObjectID());

        ButtonMenu* last = nullptr;
        for (const ProjectButton& button : menu.buttons) last = buildButtonNode(*node, menu, *source, overlayCode, button);

        if (ButtonMenu* start = find(buttons_, qualified(menu.name, kButtonSeparator, menu.startButton)))
            node->setStartingMenuItemID(start->getObjectID());
        else if (last)
            node->setStartingMenuItemID(last->getObjectID());
    }

    ButtonMenu* buildButtonNode(KovaMediaMenu& menuNode, const ProjectMenu& menu, const MediaSource& source,
                                const std::u16string& overlayCode, const ProjectButton& button)
    {
        ButtonMenu* node = attachRecord<ButtonMenu>(menuNode, &button);

        MediaTrack* overlay = addTrack(*menuTracks_, source, u"subtitle", overlayCode);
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

    static BuildError exitMissing(const ProjectMenu& menu)
    {
        return BuildError{-10, "Menu has no defined Exit Action - Menu: " + toUtf8(menu.name), menu.at,
                          "a Menu needs an ExitAction"};
    }

    // Resolves the names of every event of a menu; the first that names
    // nothing is thrown.
    void resolveMenuEvents(const ProjectMenu& menu)
    {
        if (menu.enterEvent) resolveEvent(*menu.enterEvent, menu, EventOf::Enter);
        if (!menu.exitEvent) throw exitMissing(menu);
        resolveEvent(*menu.exitEvent, menu, EventOf::Exit);
        for (const ProjectButton& button : menu.buttons)
            if (button.selectEvent) resolveEvent(*button.selectEvent, menu, EventOf::Select, &button);
    }

    // One event of a menu resolved; a failure says which event it is.
    ResolvedAction resolveEvent(const ProjectEvent& event, const ProjectMenu& menu, EventOf of,
                                const ProjectButton* button = nullptr)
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
                e.text = "Error creating Button SelectAction - Menu: " + menuName +
                         " - Button: " + toUtf8(button ? button->name : std::u16string()) + " - Error: " + e.text;
                break;
            }
            throw;
        }
    }

    // The names of an event looked up: its stream selections, then its
    // navigation. A name that finds nothing is thrown.
    ResolvedAction resolveAction(const ProjectEvent& event, const std::u16string& menuName)
    {
        ResolvedAction resolved;
        for (const ProjectStreamSelection& selection : event.selections) {
            const bool audio = selection.kind == 0;
            const std::string command = audio ? "AudioSelect" : "SubtitleSelect";
            const TitleRef title = find(titles_, selection.title);
            if (!title.node)
                throw BuildError{-11,
                                 "Error in definition of " + command + " command. Title not found: " +
                                     toUtf8(selection.title),
                                 selection.titleAt,
                                 command + " Title=" + quotedValue(selection.title) + " names no title; titles: " +
                                     namesOf(titles_)};
            const int count = audio ? title.audioCount : title.subtitleCount;
            // Subtitle track 0 turns the subtitles off: the model's "none".
            const bool subtitlesOff = !audio && selection.track == 0;
            if (!subtitlesOff && (selection.track < 1 || selection.track > count))
                throw BuildError{-11,
                                 "Error in definition of " + command + " command. Track not found: " +
                                     std::to_string(selection.track),
                                 selection.trackAt,
                                 command + " Track=\"" + std::to_string(selection.track) + "\": title " +
                                     shownValue(selection.title) + " has " + std::to_string(count) + " " +
                                     (audio ? "audio" : "subtitle") + " track(s)" +
                                     (count > 0 ? "; allowed: 1 to " + std::to_string(count) : std::string()) +
                                     (audio ? std::string() : std::string(", or 0 for none"))};
            resolved.selections.push_back({audio, title.node->getObjectID(),
                                           audio          ? trackCode(selection.track, "wb")
                                           : subtitlesOff ? std::u16string(u"none")
                                                          : trackCode(title.audioCount + selection.track, "sb")});
        }

        resolved.navigation = event.navigation;
        const std::string target = toUtf8(event.target);
        switch (event.navigation) {
        case ProjectEvent::Navigation::None:
            break;
        case ProjectEvent::Navigation::MenuTransition: {
            KovaMediaMenu* menu = find(menus_, event.target);
            if (!menu)
                throw BuildError{-13, "Error in definition of MenuTransition command. Menu not found: " + target,
                                 event.targetAt,
                                 "MenuTransition Menu=" + quotedValue(event.target) + " names no menu; menus: " +
                                     namesOf(menus_)};
            resolved.menuID = menu->getObjectID();
            if (!event.secondary.empty()) {
                ButtonMenu* button = find(buttons_, qualified(event.target, kButtonSeparator, event.secondary));
                if (!button)
                    throw BuildError{-13,
                                     "Error in definition of MenuTransition command. Button not found: " +
                                         toUtf8(event.secondary),
                                     event.secondaryAt,
                                     "MenuTransition Button=" + quotedValue(event.secondary) +
                                         " names no button of menu " + shownValue(event.target) + "; its buttons: " +
                                         buttonsOf(event.target)};
                resolved.buttonID = button->getObjectID();
            }
            break;
        }
        case ProjectEvent::Navigation::Play: {
            const TitleRef title = find(titles_, event.target);
            if (!title.node)
                throw BuildError{-11, "Error in definition of Play command. Title not found: " + target, event.targetAt,
                                 "Play Title=" + quotedValue(event.target) + " names no title; titles: " +
                                     namesOf(titles_)};
            resolved.titleID = resolved.playedID = title.node->getObjectID();
            if (!event.secondary.empty()) {
                Chapter* chapter = find(chapters_, qualified(event.target, kChapterSeparator, event.secondary));
                if (!chapter)
                    throw BuildError{-12,
                                     "Error in definition of Play command. Chapter not found: " +
                                         toUtf8(event.secondary),
                                     event.secondaryAt,
                                     "Play Chapter=" + quotedValue(event.secondary) + " names no chapter of title " +
                                         shownValue(event.target) + "; its chapters: " +
                                         namesOf(chapters_, qualified(event.target, kChapterSeparator, u""))};
                resolved.playedID = chapter->getObjectID();
            }
            break;
        }
        case ProjectEvent::Navigation::Resume: {
            const TitleRef title = find(titles_, event.target);
            if (!title.node)
                throw BuildError{-14, "Error in definition of Resume command. Title not found: " + target,
                                 event.targetAt,
                                 "Resume Title=" + quotedValue(event.target) + " names no title; titles: " +
                                     namesOf(titles_)};
            resolved.titleID = resolved.playedID = title.node->getObjectID();
            break;
        }
        case ProjectEvent::Navigation::ButtonSelect: {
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

    // The names of a menu's buttons.
    std::string buttonsOf(const std::u16string& menu) const
    {
        return namesOf(buttons_, qualified(menu, kButtonSeparator, u""));
    }

    // The action list of a resolved event: its stream selections, then its
    // navigation.
    std::unique_ptr<Action> buildActionNode(const ResolvedAction& resolved)
    {
        auto action = std::make_unique<Action>();
        for (const ResolvedAction::Selection& selection : resolved.selections) {
            if (selection.audio) {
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
        case ProjectEvent::Navigation::None:
            break;
        case ProjectEvent::Navigation::MenuTransition:
            attachChild(*action, std::make_unique<MenuTransitionAction>())->setMenuID(resolved.menuID);
            if (resolved.buttonID != 0)
                attachChild(*action, std::make_unique<ButtonTransitionAction>())->setButtonMenuID(resolved.buttonID);
            break;
        case ProjectEvent::Navigation::Play: {
            auto* play = attachChild(*action, std::make_unique<PlayAction>());
            play->setTitleID(resolved.titleID);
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
            attachChild(*action, std::make_unique<ButtonTransitionAction>())->setButtonMenuID(resolved.buttonID);
            break;
        }
        return action;
    }

    const Project& project_;
    TemporaryFiles& files_;
    KovaMediaManager* root_ = nullptr;
    TranslationTable* table_ = nullptr;
    Media* media_ = nullptr;
    MenuTracks* menuTracks_ = nullptr;

    // Nodes of named objects not attached yet, by project record.
    std::map<const void*, std::unique_ptr<ModelNode>> pending_;
    std::map<std::u16string, TitleRef> titles_;
    std::map<std::u16string, Chapter*> chapters_;
    std::map<std::u16string, KovaMediaMenu*> menus_;
    std::map<std::u16string, ButtonMenu*> buttons_;
    std::map<const ProjectDescription*, std::int32_t> lookups_;
};

} // namespace

bool isCompleteStreamName(ProjectStreamType type, const std::string& name)
{
    const std::string prefix = std::string(typeWord(type)) + " - ";
    return name.rfind(prefix, 0) == 0 && isValidStreamName(name);
}

std::string completeStreamName(ProjectStreamType type, const std::u16string& language)
{
    std::string code = toUtf8(language.substr(0, 2));
    if (code.size() != 2 || languageName(code) == nullptr) code = "en";
    return std::string(typeWord(type)) + " - " + code + ";01";
}

int generateMediaFile(const Project& project, const std::string& output, std::string& errorText,
                      const MediaFileGenerator& generator)
{
    errorText.clear();

    // A project that names a model file goes to the generator as it is.
    if (project.isMenuModelProject()) {
        std::string base;
        if (!baseOf(output, base)) base = output;
        generator(project.sourcePath, tempDirectory(), output, headerMenuBackground(), nullptr, nullptr,
                  base + ".log", false);
        return 0;
    }

    // Without menus the one title becomes the output itself.
    if (!project.menus || project.menus->groups.empty()) {
        if (project.titles.size() != 1) {
            errorText = "Files with multiple titles must have at least one menu";
            if (!project.projectFile.empty())
                errorText = positionPrefix(project.projectFile,
                                           project.titles.size() > 1 ? project.titles[1].at : SourcePosition{}) +
                            errorText + ": a project of " + std::to_string(project.titles.size()) +
                            " titles needs a Menus element with a menu that leads to them";
            return -1;
        }
        const ProjectTitle& title = project.titles.front();
        const std::vector<ProjectStream> streams = titleStreamsForMux(title);
        MuxFailure failure;
        if (muxStreamsToFile(streams, output, false, &failure) < 0) {
            noteProjectFailure(describeMuxFailure(failure, "Title " + toUtf8(title.name)));
            errorText = "Failure";
            return -2;
        }
        return 0;
    }

    std::string base;
    if (!baseOf(output, base)) {
        noteProjectFailure("Output " + output + ": the file name needs an extension (a '.')");
        return -4;
    }
    const std::string modelFile = modelFileNameForBase(base);

    TemporaryFiles files;
    std::unique_ptr<KovaMediaManager> root;
    try {
        root = ModelBuilder(project, files).build();
    } catch (const BuildError& e) {
        errorText = e.text;
        if (e.at.known()) errorText = positionPrefix(project.projectFile, e.at) + errorText;
        if (!e.cause.empty()) errorText += ": " + e.cause;
        return e.code;
    }
    // The model the generator reads is a temporary file; the one beside the
    // output is written only once the output is complete, so a build that
    // fails or is stopped leaves an older model of that name as it was.
    const std::string workingModel = files.create(tempDirectory(), "KMD");
    if (workingModel.empty()) throw KovaException("Unable to write to file : " + modelFile + " in writeModelFile");
    writeModelFile(*root, workingModel);
    generator(workingModel, tempDirectory(), output, headerMenuBackground(), nullptr, nullptr, "", false);
    writeModelFile(*root, modelFile);
    return 0;
}

int generateMediaFile(int handle, const std::string& output, std::string& errorText)
{
    errorText.clear();
    const Project* project = projectForHandle(handle);
    if (!project) {
        noteProjectFailure("Project: no project is loaded under handle " + std::to_string(handle));
        return -5;
    }
    return generateMediaFile(*project, output, errorText, &generateKovaMediaFile);
}

} // namespace kova
