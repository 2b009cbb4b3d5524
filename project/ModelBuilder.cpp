/*
 * Runs the build of a project's menu model and supplies helpers for names, frame counts and mux
 * stream lists. A run first makes a node for each named title, chapter, menu and button and parks
 * it in pending_, then resolves the menus' events through the name maps, and only then builds
 * titles and menus. Events refer to their targets by object ID, so a target may join the tree
 * later than the menu that names it. The name maps and lookups_ keep what a run entered, so a
 * builder serves a single run.
 */
#include "project/ModelBuilder.h"

#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "generator/KovaMediaGenerator.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "project/MuxStreams.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace kova::modelbuild {

std::u16string trackCode(int number, const char* kind)
{
    // Numbers below ten are zero-filled: 7 with "wb" gives "07wb". snprintf cuts the text at 31
    // characters, so kind has to stay short.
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

// Fractions of a frame are dropped toward zero: 1.99 s at 25 frames per second is 49.75, giving
// 49. The result is 64 bits wide but stays within the 32-bit range.
std::int64_t framesOf(double seconds, double frameRate)
{
    const double frames = std::trunc(seconds * frameRate);
    // NaN and infinity give 0 rather than a limit. This test and the two range tests come before
    // the cast, since converting a double that does not fit the integer type is undefined.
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

std::string titleStreamName(const ProjectStream& stream)
{
    // A video stream without a name leaves here with an empty one; only audio and subtitle streams
    // get a substitute.
    if (!stream.streamName.empty() || stream.type == ProjectStreamType::Video) return stream.streamName;
    if (isCompleteStreamName(stream.type, stream.sourceName)) return stream.sourceName;
    return completeStreamName(stream.type, stream.language);
}

std::vector<ProjectStream> titleStreamsForMux(const ProjectTitle& title)
{
    // Works on a copy, so the project's records keep their own names. describeStream also asks
    // titleStreamName, which makes the name in the model match the muxed one.
    std::vector<ProjectStream> streams = title.streams;
    for (ProjectStream& s : streams) s.streamName = titleStreamName(s);
    return streams;
}

std::vector<ProjectStream> menuStreamsForMux(const ProjectMenu& menu, const std::u16string& language)
{
    std::vector<ProjectStream> streams = menu.media;
    for (ProjectStream& s : streams)
        if (s.type != ProjectStreamType::Video) s.streamName = completeStreamName(s.type, language);
    return streams;
}

bool baseOf(const std::string& output, std::string& base)
{
    // The last dot counts only when it follows the last slash: "a/film.avi" gives "a/film", while
    // "out.d/film" has its dot in the directory and fails, leaving base untouched.
    const std::size_t dot = output.rfind('.');
    const std::size_t slash = output.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    base = output.substr(0, dot);
    return true;
}

std::unique_ptr<KovaMediaManager> ModelBuilder::build()
{
    // The project must have menus here; enterNames dereferences the same member.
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

    // The table has to exist before the first title is built, because describeStream reaches it
    // through lookupFor. These members are plain pointers into the tree that root owns and the
    // caller receives.
    table_ = attachChild(*root, std::make_unique<TranslationTable>());
    media_ = attachChild(*root, std::make_unique<Media>());
    menuTracks_ = attachChild(*media_, std::make_unique<MenuTracks>());

    for (const ProjectTitle& title : project_.titles) buildTitle(title);
    for (const ProjectMenuGroup& group : menus.groups) buildGroup(group);
    return root;
}

// pending_ owns the new nodes until attachRecord moves them into the tree; the name maps hold bare
// pointers. Nodes are keyed by the address of their project record, so records must not move
// during a build. A repeated name keeps its first map entry, yet its node still waits under its
// own record.
void ModelBuilder::enterNames()
{
    for (const ProjectTitle& title : project_.titles) {
        const TitleTrackCounts counts = trackCountsOf(title);
        titles_.emplace(title.name, TitleRef{create<Title>(&title), counts.audio, counts.subtitles});
        // Chapter names need to be unique only within their title: "Intro" of "Film" is entered as
        // "Film-:TC:-Intro".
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

std::int32_t ModelBuilder::lookupFor(const ProjectDescription& description)
{
    // Keyed by the description's address, not its text: streams sharing one record share a lookup,
    // while equal texts in two records get one each.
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

MediaTrack* ModelBuilder::addTrack(ModelNode& parent, const MediaSource& source, const char16_t* type,
                                   std::u16string trackID)
{
    // The parent owns the track, so the returned pointer lasts only as long as the tree. The
    // source is linked by object ID.
    auto* track = attachChild(parent, std::make_unique<MediaTrack>());
    track->setType(type);
    track->setTrackID(std::move(trackID));
    track->setMediaSourceID(source.getObjectID());
    return track;
}

} // namespace kova::modelbuild
