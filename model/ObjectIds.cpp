/*
 * Gives the nodes of a model tree consecutive IDs and carries the reference fields along, in two
 * pre-order walks. The first walk numbers the nodes and records old ID to new ID in a map; the
 * second replaces each reference field by its entry in that map. The walks stay separate because a
 * reference may name a node that comes later in the tree.
 */
#include "model/ObjectIds.h"

#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "xml/TextConvert.h"

namespace kova {

namespace {

void rewrite(ModelNode& node, std::unordered_map<std::int32_t, std::int32_t>& idMap)
{
    // operator[] enters a missing ID with 0 and returns that 0, so after renumbering a reference
    // to an unknown ID names the root. A lookup with find or at would change this rule.
    auto map = [&idMap](std::int32_t id) { return idMap[id]; };
    const std::u16string& t = node.getTypeName();
    if (auto* n = nodeAs<KovaMediaManager>(&node, type::KovaMediaManager)) {
        n->setStartingMenuID(map(n->getStartingMenuID()));
    } else if (auto* n = nodeAs<LanguageMenus>(&node, type::LanguageMenus)) {
        // The root menu as read: while unset it follows the starting menu.
        const std::int32_t root = n->getRootMenuID();
        n->setStartingMenuID(map(n->getStartingMenuID()));
        // Uses the value taken before the starting menu changed. With the root unset, starting
        // menu 7 and a map of 7 to 2 and 2 to 5, reading it here would give 2 and then 5 instead
        // of 2.
        n->setRootMenuID(map(root));
    } else if (auto* n = nodeAs<KovaMediaMenu>(&node, type::KovaMediaMenu)) {
        n->setStartingMenuItemID(map(n->getStartingMenuItemID()));
        n->setBackgroundAudioID(map(n->getBackgroundAudioID()));
        n->setBackgroundVideoID(map(n->getBackgroundVideoID()));
        n->setEnterAction(map(n->getEnterAction()));
        n->setExitAction(map(n->getExitAction()));
    } else if (auto* n = nodeAs<MediaTrack>(&node, type::MediaTrack)) {
        n->setMediaSourceID(map(n->getMediaSourceID()));
        n->setTranslationLookupID(map(n->getTranslationLookupID()));
    } else if (auto* n = nodeAs<ButtonMenu>(&node, type::ButtonMenu)) {
        n->setOverlayID(map(n->getOverlayID()));
        n->setSelectAction(map(n->getSelectAction()));
        n->setUpAction(map(n->getUpAction()));
        n->setDownAction(map(n->getDownAction()));
        n->setLeftAction(map(n->getLeftAction()));
        n->setRightAction(map(n->getRightAction()));
    } else if (auto* n = (t == type::PlayAction || t == type::PlayFromCurrentOffsetAction)
                             ? dynamic_cast<PlayAction*>(&node)
                             : nullptr) {
        n->setMediaObjectID(map(n->getMediaObjectID()));
        n->setTitleID(map(n->getTitleID()));
    } else if (auto* n = nodeAs<MenuTransitionAction>(&node, type::MenuTransitionAction)) {
        n->setMenuID(map(n->getMenuID()));
    } else if (auto* n = nodeAs<ButtonTransitionAction>(&node, type::ButtonTransitionAction)) {
        n->setButtonMenuID(map(n->getButtonMenuID()));
    } else if (auto* n = nodeAs<AudioSelectAction>(&node, type::AudioSelectAction)) {
        n->setTitleID(map(n->getTitleID()));
    } else if (auto* n = nodeAs<SubtitleSelectAction>(&node, type::SubtitleSelectAction)) {
        n->setTitleID(map(n->getTitleID()));
    } else if (auto* n = nodeAs<Title>(&node, type::Title)) {
        n->setTranslationLookupID(map(n->getTranslationLookupID()));
    } else if (auto* n = nodeAs<Chapter>(&node, type::Chapter)) {
        n->setTranslationLookupID(map(n->getTranslationLookupID()));
    } else if (t == type::Media || t == type::MenuRectangle || t == type::MediaSource || t == type::Action ||
               t == type::TranslationTable || t == type::TranslationLookup || t == type::Translation ||
               t == type::MenuTracks || t == type::MetaData || type::isMetadataType(t)) {
        // No reference fields.
    } else {
        // Nodes visited earlier already hold their new references when this is thrown.
        throw KovaException("Unhandled tag : " + toUtf8(t) + " in KovaMediaGenerator::updateObjectID");
    }
}

} // namespace

void updateObjectID(ModelNode& root, std::unordered_map<std::int32_t, std::int32_t>& idMap)
{
    root.forEachPreOrder(
        [&](ModelNode& node, std::size_t) { rewrite(node, idMap); });
}

void renumberObjectIDs(ModelNode& root)
{
    std::unordered_map<std::int32_t, std::int32_t> idMap;
    // Without this entry a reference of -1 would count as missing and turn into 0, the root's new
    // ID.
    idMap[-1] = -1;
    std::int32_t counter = 0;
    root.forEachPreOrder([&](ModelNode& n, std::size_t) {
        // Old IDs 10, 20, 30 in walk order map to 0, 1, 2. When two nodes share an old ID, the
        // later one overwrites the entry and receives the references.
        idMap[n.getObjectID()] = counter;
        n.setObjectID(counter);
        ++counter;
    });
    updateObjectID(root, idMap);
}

} // namespace kova
