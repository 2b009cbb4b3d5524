/*
 * Turns the menus of a media file into a folder of PNG files and one HTML page. writePreview
 * drives it: it reads the models, gathers names, then for each menu finds the video, decodes its
 * first picture, lays the buttons' overlays over it and notes the files written. pageData walks
 * the same models a second time and describes menus, buttons, actions and titles as JSON, where
 * nodes refer to each other by nodeKey. Pictures come first because the JSON holds their file
 * names. Both walks must count a menu's buttons alike, or the numbered labels in pictures and page
 * would differ.
 */
#include "preview/MenuPreview.h"

#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "preview/FrameDecoder.h"
#include "preview/MenuPicture.h"
#include "preview/PreviewError.h"
#include "subtitles/TextRenderer.h"
#include "xml/TextConvert.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace kova {

namespace {

using nlohmann::json;

// Chunks of a menu video read to find its first picture.
constexpr std::size_t kFramesToDecode = 30;

// A negative ID means that the node refers to nothing; it becomes null, which the page's script
// tests as false. ID 7 in model 1 gives "1:7". Whether such a node exists is not checked here, so
// the script looks a key up before it relies on it.
json keyOrNull(std::size_t model, std::int32_t id) { return id < 0 ? json(nullptr) : json(nodeKey(model, id)); }

// A translation lookup as {language: text}.
json translations(const ModelNode& root, std::int32_t lookupID)
{
    // Stays an empty object, not null, when there is no lookup, and the page then moves on to its
    // next choice of name. The object keeps its keys sorted, so when the page asks for "fr" and
    // finds only "de" and "en", its fallback to the first key gives "de".
    json names = json::object();
    if (lookupID < 0) return names;
    // The cast only lets the search run on a const tree; the result is held as const and nothing
    // is changed through it.
    const ModelNode* lookup = const_cast<ModelNode&>(root).findByObjectIDAndType(lookupID, type::TranslationLookup);
    if (!lookup) return names;
    // If two translations carry the same language code, the later one's text stays, since the
    // assignment overwrites.
    for (const ModelNode* child : lookup->childrenByType(type::Translation))
        if (const auto* t = nodeAs<Translation>(child, type::Translation))
            names[toUtf8(t->getLanguageCode())] = toUtf8(t->getValue());
    return names;
}

// Lists the children of the Action node in their order, each with a "kind" that the page's script
// branches on: audio and subtitle set a track for a title, menu and button move the selection,
// play opens the panel. Children of other types are left out. A negative ID, or one that finds no
// Action, gives an empty list, for which the page notes that the action does nothing.
json actionList(const ModelNode& root, std::size_t m, std::int32_t actionID)
{
    json list = json::array();
    if (actionID < 0) return list;
    const ModelNode* action = const_cast<ModelNode&>(root).findByObjectIDAndType(actionID, type::Action);
    if (!action) return list;
    for (std::size_t i = 0; i < action->getChildCount(); ++i) {
        const ModelNode* a = action->getChild(i);
        if (const auto* s = nodeAs<AudioSelectAction>(a, type::AudioSelectAction)) {
            list.push_back(
                {{"kind", "audio"}, {"title", keyOrNull(m, s->getTitleID())}, {"track", toUtf8(s->getTrackID())}});
        } else if (const auto* s = nodeAs<SubtitleSelectAction>(a, type::SubtitleSelectAction)) {
            list.push_back(
                {{"kind", "subtitle"}, {"title", keyOrNull(m, s->getTitleID())}, {"track", toUtf8(s->getTrackID())}});
        } else if (const auto* t = nodeAs<MenuTransitionAction>(a, type::MenuTransitionAction)) {
            list.push_back({{"kind", "menu"}, {"menu", keyOrNull(m, t->getMenuID())}});
        } else if (const auto* t = nodeAs<ButtonTransitionAction>(a, type::ButtonTransitionAction)) {
            // Next to a "menu" entry in the same list, this button becomes the selection in the
            // new menu if that menu holds it. Alone, it is selected only if it belongs to the menu
            // already shown.
            list.push_back({{"kind", "button"}, {"button", keyOrNull(m, t->getButtonMenuID())}});
        } else if (const auto* p = nodeAs<PlayFromCurrentOffsetAction>(a, type::PlayFromCurrentOffsetAction)) {
            // Both play entries have the same fields, and only resume tells them apart. When media
            // equals title, the page reads true as "where it was left off" and false as the whole
            // title from the start.
            list.push_back({{"kind", "play"},
                            {"title", keyOrNull(m, p->getTitleID())},
                            {"media", keyOrNull(m, p->getMediaObjectID())},
                            {"resume", true}});
        } else if (const auto* p = nodeAs<PlayAction>(a, type::PlayAction)) {
            list.push_back({{"kind", "play"},
                            {"title", keyOrNull(m, p->getTitleID())},
                            {"media", keyOrNull(m, p->getMediaObjectID())},
                            {"resume", false}});
        }
    }
    return list;
}

// The audio and subtitle tracks of a title: those under it and under its
// chapters, by track code, the first of each code.
void addTracks(const ModelNode& root, const ModelNode& title, const std::map<std::string, std::string>* streams,
               json& out)
{
    std::vector<ModelNode*> tracks;
    title.collectDescendantsByType(type::MediaTrack, tracks);
    for (const ModelNode* node : tracks) {
        const auto* track = nodeAs<MediaTrack>(node, type::MediaTrack);
        if (!track) continue;
        const std::string kind = toUtf8(track->getType());
        // The type's text doubles as the key in out, so only the two objects that titleData sets
        // up can be filled; a track of another type is passed over.
        if (kind != "audio" && kind != "subtitle") continue;
        json& list = out[kind];
        const std::string code = toUtf8(track->getTrackID());
        // This test has to come before the assignment below, which would otherwise replace the
        // first track with a later one of the same code.
        if (list.contains(code)) continue;
        list[code] = {{"language", toUtf8(track->getLanguageCode())},
                      {"names", translations(root, track->getTranslationLookupID())}};
        // The field is added only when a name is known. The page tries the translated names first,
        // then this one, then the language and last the bare code, so its absence is an ordinary
        // case.
        if (streams)
            if (const auto name = streams->find(code); name != streams->end()) list[code]["stream"] = name->second;
    }
}

// The author's name of the node with that key, or null.
json authorName(const std::map<std::string, std::string>& names, const std::string& key)
{
    // Null rather than an empty entry lets the page fall through to the title's key when neither a
    // translation nor the author names the title.
    const auto found = names.find(key);
    return found == names.end() ? json(nullptr) : json(found->second);
}

// Builds the title's entry with empty chapter and track objects first, then fills them. The page
// finds chapters and tracks by key, so a title without any still has the three objects to look in.
json titleData(const ModelNode& root, std::size_t m, const Title& title, const PreviewNames& names)
{
    const std::string key = nodeKey(m, title.getObjectID());
    // Only a title whose media source was found has an entry here; for the others addTracks gets
    // null and leaves the stream names out.
    const auto streams = names.streams.find(key);
    json t = {{"key", key},
              {"author", authorName(names.author.titles, key)},
              {"names", translations(root, title.getTranslationLookupID())},
              {"defaultAudio", toUtf8(title.getDefaultAudioTrack())},
              {"defaultSubtitle", toUtf8(title.getDefaultSubtitleTrack())},
              {"chapters", json::object()},
              {"audio", json::object()},
              {"subtitle", json::object()}};
    // Counts only the nodes accepted as chapters; the increment before use makes the first one 1.
    // The number is stored because the chapters object sorts its keys as text, which puts "0:10"
    // before "0:9" and so loses the chapter order.
    std::size_t number = 0;
    for (const ModelNode* node : title.childrenByType(type::Chapter)) {
        const auto* chapter = nodeAs<Chapter>(node, type::Chapter);
        if (!chapter) continue;
        t["chapters"][nodeKey(m, chapter->getObjectID())] = {
            {"number", ++number}, {"names", translations(root, chapter->getTranslationLookupID())}};
    }
    addTracks(root, title, streams == names.streams.end() ? nullptr : &streams->second, t);
    return t;
}

// A button's rectangle: its first MenuRectangle; null when it has none.
const MenuRectangle* rectangleOf(const ButtonMenu& button)
{
    // The pointer leads into the model tree and is good only as long as that tree lives. Further
    // rectangles of the button are ignored.
    for (const ModelNode* node : button.childrenByType(type::MenuRectangle))
        if (const auto* rectangle = nodeAs<MenuRectangle>(node, type::MenuRectangle)) return rectangle;
    return nullptr;
}

// The file's own name for a menu, with a fallback that is never empty: a menu without a name, of
// type "root" and ID 12, becomes "root menu 12", and without a type "menu 12".
std::string menuName(const KovaMediaMenu& menu)
{
    if (!menu.getMenuName().empty()) return toUtf8(menu.getMenuName());
    const std::string type = toUtf8(menu.getMenuType());
    return (type.empty() ? std::string("menu") : type + " menu") + " " + std::to_string(menu.getObjectID());
}

// The name the page gives a menu: the author's, else the file's.
std::string shownMenuName(const KovaMediaMenu& menu, std::size_t m, const PreviewNames& names)
{
    // The author's names are filed under the same "m:objectID" keys as the page's data, so the
    // model number must be the one the caller's loop counts.
    const auto found = names.author.menus.find(nodeKey(m, menu.getObjectID()));
    return found != names.author.menus.end() ? found->second : menuName(menu);
}

// The name the page gives a button: the author's, else its label.
std::string shownButtonName(const ButtonMenu& button, std::size_t index, std::size_t m, const PreviewNames& names)
{
    // index matters only when the author gives no name and the button has no text. It must then be
    // the button's place among its menu's accepted buttons, counted from 0.
    const auto found = names.author.buttons.find(nodeKey(m, button.getObjectID()));
    return found != names.author.buttons.end() ? found->second : buttonLabel(button, index);
}

// Returns the menu's own entry and, as a side effect, adds its buttons to the shared buttons
// object, where those of all menus lie side by side. The menu keeps only their keys. With files
// null the picture fields are left out, and the page's script tests for them before use.
json menuData(const ModelNode& root, std::size_t m, const KovaMediaMenu& menu, const MenuPictureFiles* files,
              const PreviewNames& names, json& buttons)
{
    json d = {{"key", nodeKey(m, menu.getObjectID())},
              {"id", menu.getObjectID()},
              {"model", m},
              {"name", shownMenuName(menu, m, names)},
              {"named", names.author.menus.count(nodeKey(m, menu.getObjectID())) != 0},
              {"type", toUtf8(menu.getMenuType())},
              {"start", keyOrNull(m, menu.getStartingMenuItemID())},
              {"enter", actionList(root, m, menu.getEnterAction())},
              {"exit", actionList(root, m, menu.getExitAction())},
              {"buttons", json::array()}};
    if (files) {
        d["normal"] = files->normal;
        d["highlighted"] = files->highlighted;
        d["plain"] = files->plain;
        d["width"] = files->width;
        d["height"] = files->height;
        json views = json::object();
        // Keyed like the buttons themselves, because the page picks the picture by the key of the
        // selected button and shows the plain one when it finds none.
        for (const auto& [id, file] : files->selected) views[nodeKey(m, id)] = file;
        d["views"] = views;
        json tags = json::object();
        // Columns count from the picture's left edge, and the page turns them into offsets from
        // the rectangle. For a rectangle at 100 with width 80 and column 200, the larger of 100
        // and 80 plus 3 puts the tag at 103 pixels.
        for (const auto& [id, column] : files->tagColumns) tags[nodeKey(m, id)] = column;
        d["tagColumns"] = tags;
    }
    // Advances only for accepted buttons, in step with areas.size() in writePreview, so "Button 3"
    // in the pictures is also "Button 3" on the page.
    std::size_t index = 0;
    for (const ModelNode* node : menu.childrenByType(type::ButtonMenu)) {
        const auto* button = nodeAs<ButtonMenu>(node, type::ButtonMenu);
        if (!button) continue;
        const std::string key = nodeKey(m, button->getObjectID());
        // Order is left, top, width, height, as the script reads them by position. A button
        // without a rectangle keeps four zeros, so it can be reached by the keys but offers no
        // area to speak of for a click.
        json rect = {0, 0, 0, 0};
        if (const MenuRectangle* r = rectangleOf(*button))
            rect = {r->getLeft(), r->getTop(), r->getWidth(), r->getHeight()};
        // The "menu" field leads back to the owner; the script refuses to select a button whose
        // menu is not the one shown. The four "nav" IDs are written as button keys, since an arrow
        // key selects its target and does not run an action.
        buttons[key] = {{"key", key},
                        {"id", button->getObjectID()},
                        {"menu", d["key"]},
                        {"name", shownButtonName(*button, index, m, names)},
                        {"named", names.author.buttons.count(key) != 0},
                        {"rect", rect},
                        {"nav",
                         {{"up", keyOrNull(m, button->getUpAction())},
                          {"down", keyOrNull(m, button->getDownAction())},
                          {"left", keyOrNull(m, button->getLeftAction())},
                          {"right", keyOrNull(m, button->getRightAction())}}},
                        {"actions", actionList(root, m, button->getSelectAction())}};
        // An array keeps the menu order, which the buttons object does not. The page falls back to
        // the first entry when a menu's starting button is missing.
        d["buttons"].push_back(key);
        ++index;
    }
    return d;
}

// Works for a whole model as well as for one language group, as it searches all levels below the
// node. The pointers belong to the model tree, which must outlive the list.
std::vector<const KovaMediaMenu*> menusUnder(const ModelNode& node)
{
    std::vector<ModelNode*> found;
    node.collectDescendantsByType(type::KovaMediaMenu, found);
    std::vector<const KovaMediaMenu*> menus;
    for (const ModelNode* n : found)
        if (const auto* menu = nodeAs<KovaMediaMenu>(n, type::KovaMediaMenu)) menus.push_back(menu);
    return menus;
}

// --- pictures -----------------------------------------------------------------

struct MenuSource {
    // Where the video starts in the file. sourceOf lets only values above zero through, and
    // writePreview uses it as the key under which a video already read is found again.
    std::int64_t offset = 0;
    std::int64_t size = 0;
    // Number of the picture stream inside the menu video, derived from the background track's
    // code.
    int videoStream = -1;
};

// Null when the ID leads to no MediaTrack. The callers differ in what that means: sourceOf cannot
// go on without the background video and throws, while writePreview takes it as a button without
// an overlay.
const MediaTrack* trackByID(const ModelNode& root, std::int32_t id)
{
    return nodeAs<MediaTrack>(const_cast<ModelNode&>(root).findByObjectID(id), type::MediaTrack);
}

// The subject of error messages. It uses the file's own menu name, not the author's, so it needs
// no PreviewNames and reads, for example, "film.avi (root menu 12)".
std::string menuWhere(const std::string& path, const KovaMediaMenu& menu) { return path + " (" + menuName(menu) + ")"; }

// Where the menu's video lies in the file and which of its streams is the picture.
MenuSource sourceOf(const std::string& path, const ModelNode& root, const KovaMediaMenu& menu)
{
    // Two steps lead to the video: the menu names a track, and the track names the media source
    // that holds the offset. Either one missing ends the whole preview, not just this menu.
    const MediaTrack* video = trackByID(root, menu.getBackgroundVideoID());
    if (!video)
        throw PreviewError("Cannot show " + menuWhere(path, menu) + ": its background video track (" +
                           std::to_string(menu.getBackgroundVideoID()) + ") is not in the model");
    const auto* source =
        nodeAs<MediaSource>(const_cast<ModelNode&>(root).findByObjectID(video->getMediaSourceID()), type::MediaSource);
    // An offset of zero or below counts as a source that is not embedded, so there is nothing in
    // this file to read a picture from.
    if (!source || source->getEmbeddedOffset() <= 0)
        throw PreviewError("Cannot show " + menuWhere(path, menu) + ": its menu video is not stored in the file");
    return {source->getEmbeddedOffset(), source->getEmbeddedSize(), streamNumberOfTrack(video->getTrackID())};
}

// Built from numbers and fixed words only, so no menu or button name can bring a path separator
// into it. Model 0, menu 12 and "button-5" give "menu-0-12-button-5.png"; the model number keeps
// menus with the same ID in two models apart.
std::string safeName(std::size_t m, std::int32_t id, const std::string& what)
{
    return "menu-" + std::to_string(m) + "-" + std::to_string(id) + "-" + what + ".png";
}

} // namespace

// All models share one set of objects on the page, so the object ID alone could clash between
// them.
std::string nodeKey(std::size_t model, std::int32_t id) { return std::to_string(model) + ":" + std::to_string(id); }

// Accepts any node: one that is not a ButtonMenu gets the numbered label too. Index 0 gives
// "Button 1".
std::string buttonLabel(const ModelNode& node, std::size_t index)
{
    const auto* button = nodeAs<ButtonMenu>(&node, type::ButtonMenu);
    if (button && !button->getText().empty()) return toUtf8(button->getText());
    return "Button " + std::to_string(index + 1);
}

// Collects the menus, buttons and titles of all models in flat objects by key, while each model
// lists its sections, which hold menu keys only. A menu missing from files still gets its entry,
// only without pictures.
json pageData(const std::vector<MenuModel>& models, const std::map<std::string, MenuPictureFiles>& files,
              const std::string& sourceName, const PreviewNames& names)
{
    json data = {{"source", sourceName},
                 {"models", json::array()},
                 {"menus", json::object()},
                 {"buttons", json::object()},
                 {"titles", json::object()}};
    for (std::size_t m = 0; m < models.size(); ++m) {
        const ModelNode& root = *models[m].root;
        json model = {{"label", models[m].inFirstTitle ? "Header menu" : "Menus"},
                      {"offset", models[m].chunkOffset},
                      {"sections", json::array()}};
        for (const KovaMediaMenu* menu : menusUnder(root)) {
            const std::string key = nodeKey(m, menu->getObjectID());
            const auto f = files.find(key);
            // data["buttons"] is handed over by reference and filled during the call. Both objects
            // were created at the top, so neither access adds a member to data here.
            data["menus"][key] =
                menuData(root, m, *menu, f == files.end() ? nullptr : &f->second, names, data["buttons"]);
        }
        std::vector<ModelNode*> titles;
        root.collectDescendantsByType(type::Title, titles);
        for (const ModelNode* node : titles)
            if (const auto* title = nodeAs<Title>(node, type::Title))
                data["titles"][nodeKey(m, title->getObjectID())] = titleData(root, m, *title, names);

        // Only direct children of the root count as language groups, whereas the menus inside a
        // group are searched at every depth.
        const std::vector<ModelNode*> groups = root.childrenByType(type::LanguageMenus);
        for (const ModelNode* node : groups) {
            const auto* group = nodeAs<LanguageMenus>(node, type::LanguageMenus);
            if (!group) continue;
            json section = {{"language", toUtf8(group->getLanguageCode())},
                            {"start", keyOrNull(m, group->getStartingMenuID())},
                            {"menus", json::array()}};
            for (const KovaMediaMenu* menu : menusUnder(*group))
                section["menus"].push_back(nodeKey(m, menu->getObjectID()));
            model["sections"].push_back(section);
        }
        // A model without language groups gets one section with all its menus, so that the page
        // still has a place to show them. If the root is no manager either, language is empty and
        // start null, and the page begins with the section's first menu.
        if (groups.empty()) {
            const auto* manager = nodeAs<KovaMediaManager>(&root, type::KovaMediaManager);
            json section = {{"language", manager ? toUtf8(manager->getDefaultMenuLanguage()) : ""},
                            {"start", keyOrNull(m, manager ? manager->getStartingMenuID() : -1)},
                            {"menus", json::array()}};
            for (const KovaMediaMenu* menu : menusUnder(root))
                section["menus"].push_back(nodeKey(m, menu->getObjectID()));
            model["sections"].push_back(section);
        }
        data["models"].push_back(model);
    }
    return data;
}

std::map<std::string, std::map<std::string, std::string>> titleStreamNames(const std::string& path,
                                                                           const std::vector<MenuModel>& models)
{
    std::map<std::string, std::map<std::string, std::string>> names;
    std::map<std::int64_t, std::map<int, std::string>> byOffset; // titles share their AVI between models
    for (std::size_t m = 0; m < models.size(); ++m) {
        std::vector<ModelNode*> titles;
        models[m].root->collectDescendantsByType(type::Title, titles);
        for (const ModelNode* title : titles) {
            // Only the first media source of a title is looked at; a title without one gets no
            // entry in the result.
            const auto sources = title->childrenByType(type::MediaSource);
            const auto* source = sources.empty() ? nullptr : nodeAs<MediaSource>(sources.front(), type::MediaSource);
            if (!source) continue;
            const std::int64_t offset = source->getEmbeddedOffset();
            auto found = byOffset.find(offset);
            // Headers are read once per offset. A title met again in another model takes the names
            // from the map, while its tracks are still matched anew under its own key.
            if (found == byOffset.end()) found = byOffset.emplace(offset, streamNamesAt(path, offset)).first;
            std::vector<ModelNode*> tracks;
            title->collectDescendantsByType(type::MediaTrack, tracks);
            auto& list = names[nodeKey(m, title->getObjectID())];
            for (const ModelNode* node : tracks) {
                const auto* track = nodeAs<MediaTrack>(node, type::MediaTrack);
                if (!track) continue;
                // The AVI's names go by stream number and the page's tracks by code, so the code
                // is converted to find the name. A stream without a name adds nothing.
                const auto name = found->second.find(streamNumberOfTrack(track->getTrackID()));
                if (name != found->second.end()) list[toUtf8(track->getTrackID())] = name->second;
            }
        }
    }
    return names;
}

// Names are gathered before the pictures, as the labels are drawn into them, and the page is
// written last, when all files it refers to exist. An error on the way leaves the PNG files
// written so far in the folder.
void writePreview(const std::string& path, const std::string& folder,
                  const std::function<void(const std::string&)>& report, const std::string& projectPath)
{
    std::vector<MenuModel> models = readMenuModels(path);
    PreviewNames names;
    if (!projectPath.empty()) names.author = projectNames(projectPath, path, models);
    names.streams = titleStreamNames(path, models);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Decides by what is there afterwards, not by the result of the creation, because an existing
    // folder is fine. ec only supplies the reason for the message, if it has one.
    if (!std::filesystem::is_directory(folder))
        throw PreviewError("Cannot write into " + folder + ": " +
                           (ec ? ec.message() : std::string("it is not a folder")));
    const std::filesystem::path dir(folder);
    // Fetched before any picture is made, so that a missing font stops the run before the first
    // file is written.
    std::unique_ptr<TextRenderer> font = labelFont();

    std::map<std::string, MenuPictureFiles> files;
    std::map<std::int64_t, MenuVideo> videos; // by offset: menus share a video
    for (std::size_t m = 0; m < models.size(); ++m) {
        const ModelNode& root = *models[m].root;
        for (const KovaMediaMenu* menu : menusUnder(root)) {
            const MenuSource source = sourceOf(path, root, *menu);
            auto found = videos.find(source.offset);
            if (found == videos.end())
                found = videos
                            .emplace(source.offset, readMenuVideo(path, source.offset, source.size, source.videoStream,
                                                                  kFramesToDecode))
                            .first;
            const MenuVideo& video = found->second;
            const RgbImage frame = decodeFirstPicture(video.video, video.frames, menuWhere(path, *menu));

            // The buttons and the overlay picture each one selects.
            std::vector<ButtonArea> areas;
            std::vector<OverlayPicture> overlays;
            std::vector<std::int32_t> ids;
            // Buttons that refer to the same packet share one decoded picture, and this map finds
            // it again.
            std::map<std::pair<int, int>, int> overlayIndex; // (stream, packet) -> index into overlays
            for (const ModelNode* node : menu->childrenByType(type::ButtonMenu)) {
                const auto* button = nodeAs<ButtonMenu>(node, type::ButtonMenu);
                if (!button) continue;
                ButtonArea area;
                // The area is appended at the end of the loop body, so areas.size() is still this
                // button's index from 0.
                area.label = shownButtonName(*button, areas.size(), m, names);
                if (const MenuRectangle* r = rectangleOf(*button)) {
                    area.left = r->getLeft();
                    area.top = r->getTop();
                    area.width = r->getWidth();
                    area.height = r->getHeight();
                }
                if (const MediaTrack* overlay = trackByID(root, button->getOverlayID())) {
                    const int stream = streamNumberOfTrack(overlay->getTrackID());
                    // The track's start frame serves as the packet's index within its stream. With
                    // three packets 0 to 2 are accepted and 3 throws; negative values must be
                    // caught as well, before the cast to an unsigned index below.
                    const int packet = overlay->getStartFrame();
                    const auto packets = video.overlays.find(stream);
                    if (packets == video.overlays.end() || packet < 0 ||
                        packet >= static_cast<int>(packets->second.size()))
                        throw PreviewError("Cannot show " + menuWhere(path, *menu) + ": the overlay picture " +
                                           std::to_string(packet) + " of " + area.label + " (track " +
                                           toUtf8(overlay->getTrackID()) + ") is not in its menu video");
                    const auto key = std::make_pair(stream, packet);
                    auto known = overlayIndex.find(key);
                    if (known == overlayIndex.end()) {
                        std::optional<OverlayPicture> picture =
                            decodeOverlay(packets->second[static_cast<std::size_t>(packet)]);
                        if (!picture)
                            throw PreviewError("Cannot show " + menuWhere(path, *menu) + ": the overlay picture " +
                                               std::to_string(packet) + " of " + area.label +
                                               " is no readable subtitle packet");
                        overlays.push_back(std::move(*picture));
                        known = overlayIndex.emplace(key, static_cast<int>(overlays.size() - 1)).first;
                    }
                    // An index, not a pointer, because overlays may still grow and move its
                    // elements. Pointers are taken only after the loop, when the list is complete.
                    area.overlay = known->second;
                }
                areas.push_back(area);
                // Grows in step with areas, so ids[k] is the object ID of the button in areas[k].
                ids.push_back(button->getObjectID());
            }

            // From here to the end of the menu's block, names means this menu's files and hides
            // the PreviewNames of the same name, which the labels above needed.
            MenuPictureFiles names;
            names.width = frame.width();
            names.height = frame.height();
            // Returns the bare file name, so that the page can link to it relative to its own
            // folder. report runs after writePng and so names only files that were written.
            auto write = [&](const std::string& name, const RgbImage& image) {
                writePng((dir / name).string(), image);
                report((dir / name).string());
                return name;
            };
            RgbImage normal = composeButtons(frame, areas, overlays, false);
            RgbImage highlighted = composeButtons(frame, areas, overlays, true);
            // Must run before the outlines are drawn: it compares the two looks with the bare
            // frame, and outlines or tags would count as pixels changed by the overlays. Both
            // pictures then use the same columns, so a label stays in place between them.
            const std::vector<int> tagColumns = drawnRightEdges(frame, {&normal, &highlighted}, areas);
            for (std::size_t k = 0; k < areas.size(); ++k) names.tagColumns[ids[k]] = tagColumns[k];
            drawButtonFrames(normal, areas, *font, tagColumns);
            drawButtonFrames(highlighted, areas, *font, tagColumns);
            names.normal = write(safeName(m, menu->getObjectID(), "normal"), normal);
            names.highlighted = write(safeName(m, menu->getObjectID(), "highlighted"), highlighted);
            names.plain = write(safeName(m, menu->getObjectID(), "plain"), frame);
            // A button without an overlay gets a picture too, which shows the bare frame. These
            // pictures carry no outlines, since the page lays its own over them and can hide them.
            for (std::size_t k = 0; k < areas.size(); ++k) {
                const OverlayPicture* overlay =
                    areas[k].overlay >= 0 ? &overlays[static_cast<std::size_t>(areas[k].overlay)] : nullptr;
                names.selected[ids[k]] = write(safeName(m, menu->getObjectID(), "button-" + std::to_string(ids[k])),
                                               composeSelected(frame, overlay));
            }
            files[nodeKey(m, menu->getObjectID())] = std::move(names);
        }
    }

    const json data = pageData(models, files, std::filesystem::path(path).filename().string(), names);
    const std::filesystem::path page = dir / "index.html";
    // The page is written under this name and renamed when complete, so a failed write does not
    // leave a half-finished index.html or damage one from an earlier run.
    const std::filesystem::path partial = dir / ".index.html.partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << pageHtml(data);
        // Closing flushes the last bytes, so only the test after it sees a disk that filled up at
        // the end. It also catches a file that could not be opened, and the file is closed before
        // it is removed or renamed.
        out.close();
        if (!out) {
            std::filesystem::remove(partial, ec);
            throw PreviewError("Cannot write " + page.string() + ": the disk refused the page");
        }
    }
    std::filesystem::rename(partial, page, ec);
    if (ec) throw PreviewError("Cannot write " + page.string() + ": " + ec.message());
    report(page.string());
}

} // namespace kova
