#pragma once
// The builder of a project's menu model, shared by the files that build its
// titles (TitleModelBuilder.cpp), its menus (MenuModelBuilder.cpp) and the
// actions of its events (ActionResolver.cpp); and what they have in common.
#include "avi/FileUtil.h"
#include "model/ModelNodes.h"
#include "project/MuxStreams.h"
#include "project/ProjectModelBuilder.h"
#include "project/ProjectRecords.h"
#include "project/SourcePosition.h"
#include "xml/TextConvert.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova::modelbuild {

// Most streams of a title.
inline constexpr std::size_t kMaxTitleStreams = 17;

// Prefix of the temporary title and menu media files.
inline constexpr const char* kMediaFilePrefix = "KMT";

inline constexpr std::u16string_view kButtonSeparator = u"-::-";
inline constexpr std::u16string_view kChapterSeparator = u"-:TC:-";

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
std::u16string trackCode(int number, const char* kind);

std::u16string qualified(const std::u16string& owner, std::u16string_view separator, const std::u16string& name);

std::int32_t clampToInt32(std::int64_t v);

std::int64_t framesOf(double seconds, double frameRate);

const char16_t* menuTypeWord(ProjectMenuType type);

const char* typeWord(ProjectStreamType type);

// The name a title stream is muxed with: the name the project gives it; when
// it gives none, the stream's own name when that would pass the file tests,
// else a complete name in the stream's language. A video stream without a
// name keeps its source's.
std::string titleStreamName(const ProjectStream& stream);

std::vector<ProjectStream> titleStreamsForMux(const ProjectTitle& title);

// A menu's audio and overlay streams carry complete names in the menu's
// language.
std::vector<ProjectStream> menuStreamsForMux(const ProjectMenu& menu, const std::u16string& language);

// The output path up to its extension's '.'; false when its file name has
// no extension.
bool baseOf(const std::string& output, std::string& base);

// Builds the menu model of a project with menus, muxing the title and menu
// media files on the way. Lookups by name are by kind: a title name finds
// only a title, a menu name only a menu, a qualified button or chapter name
// only that button or chapter.
class ModelBuilder {
public:
    ModelBuilder(const Project& project, TemporaryFiles& files) : project_(project), files_(files) {}

    // Resolves every name the menus' events use, building nothing. Throws
    // BuildError.
    void resolveOnly()
    {
        enterNames();
        for (const ProjectMenuGroup& group : project_.menus->groups)
            for (const ProjectMenu& menu : group.menus) resolveMenuEvents(menu);
    }

    // Throws BuildError.
    std::unique_ptr<KovaMediaManager> build();

private:
    struct TitleRef {
        Title* node;
        int audioCount;    // audio streams that take part
        int subtitleCount; // subtitle streams that take part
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
        std::int32_t menuID = 0;   // MenuTransition
        std::int32_t buttonID = 0; // MenuTransition (0: none), ButtonSelect
        std::int32_t titleID = 0;  // Play, Resume
        std::int32_t playedID = 0; // Play: the chapter or the title
    };
    enum class EventOf { Enter, Exit, Select };

    template <class Map>
    static auto find(const Map& map, const std::u16string& name) -> typename Map::mapped_type
    {
        const auto found = map.find(name);
        return found == map.end() ? typename Map::mapped_type{} : found->second;
    }

    template <class T>
    T* create(const void* record);

    // Attaches the node made for a project record.
    template <class T>
    T* attachRecord(ModelNode& parent, const void* record);

    // Makes the nodes of every named object first, so that references to
    // objects built later (a menu named by an earlier menu, a button further
    // down) resolve.
    void enterNames();

    std::int32_t lookupFor(const ProjectDescription& description);

    MediaTrack* addTrack(ModelNode& parent, const MediaSource& source, const char16_t* type, std::u16string trackID);

    void buildTitle(const ProjectTitle& title);

    // The tracks of a title or chapter covering frames start to end.
    // Whether the title is one AVI file as it stands: every stream of the
    // file, in its order, video first, under its own name.
    static bool takenWhole(const ProjectTitle& title);

    void buildTitleTracks(ModelNode& parent, const MediaSource& source, std::int64_t start, std::int64_t end,
                          const std::vector<const ProjectStream*>& audio,
                          const std::vector<const ProjectStream*>& subtitles, double frameRate);

    void describeStream(MediaTrack& track, const ProjectStream& stream)
    {
        track.setLanguageCode(stream.language);
        track.setStrn(titleStreamName(stream));
        if (stream.description) track.setTranslationLookupID(lookupFor(*stream.description));
    }

    void buildGroup(const ProjectMenuGroup& group);

    // A temporary media file muxed from the streams of a title or menu
    // (`whole` names it in reports); a failure is noted and ends the build.
    std::string mediaFileFor(const std::string& whole, const std::vector<ProjectStream>& streams, bool menuMode);

    void buildMenuNode(ModelNode& parent, const ProjectMenu& menu, const std::string& file);

    ButtonMenu* buildButtonNode(KovaMediaMenu& menuNode, const ProjectMenu& menu, const MediaSource& source,
                                const std::u16string& overlayCode, const ProjectButton& button);

    static BuildError exitMissing(const ProjectMenu& menu)
    {
        return BuildError{-10, "Menu has no defined Exit Action - Menu: " + toUtf8(menu.name), menu.at,
                          "a Menu needs an ExitAction"};
    }

    // Resolves the names of every event of a menu; the first that names
    // nothing is thrown.
    void resolveMenuEvents(const ProjectMenu& menu);

    // One event of a menu resolved; a failure says which event it is.
    ResolvedAction resolveEvent(const ProjectEvent& event, const ProjectMenu& menu, EventOf of,
                                const ProjectButton* button = nullptr);

    // The names of an event looked up: its stream selections, then its
    // navigation. A name that finds nothing is thrown.
    ResolvedAction resolveAction(const ProjectEvent& event, const std::u16string& menuName);

    // The names of a menu's buttons.
    std::string buttonsOf(const std::u16string& menu) const
    {
        return namesOf(buttons_, qualified(menu, kButtonSeparator, u""));
    }

    // The action list of a resolved event: its stream selections, then its
    // navigation.
    std::unique_ptr<Action> buildActionNode(const ResolvedAction& resolved);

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

template <class T>
T* ModelBuilder::create(const void* record)
{
    auto node = std::make_unique<T>();
    T* raw = node.get();
    pending_.emplace(record, std::move(node));
    return raw;
}

template <class T>
T* ModelBuilder::attachRecord(ModelNode& parent, const void* record)
{
    auto found = pending_.find(record);
    T* node = static_cast<T*>(found->second.get());
    attachChild(parent, std::move(found->second));
    pending_.erase(found);
    return node;
}

} // namespace kova::modelbuild
