#include "model/NodeFields.h"

#include "model/ModelNodes.h"

#include <cstring>

namespace kova::fields {

namespace {

using C = Coding;

bool endsWith(std::u16string_view text, std::u16string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool isFrameCode(std::u16string_view trackID) { return endsWith(trackID, u"dc") || endsWith(trackID, u"sb"); }

// A video or subtitle track counts in frames, any other in seconds. The XML
// form looks at the whole track ID, the chunk at the four characters it
// stores.
bool framesInXml(const ModelNode& n) { return isFrameCode(static_cast<const MediaTrack&>(n).getTrackID()); }
bool timesInXml(const ModelNode& n) { return !framesInXml(n); }
bool framesInChunk(const ModelNode& n)
{
    return isFrameCode(std::u16string_view(static_cast<const MediaTrack&>(n).getTrackID()).substr(0, 4));
}
bool timesInChunk(const ModelNode& n) { return !framesInChunk(n); }

// Video tracks need no language; tracks of a chapter or of the menus name no
// language, and those of the menus no text either.
std::u16string_view parentType(const ModelNode& n)
{
    if (!n.getParent()) return {};
    return n.getParent()->getTypeName();
}
bool trackLanguageRequired(const ModelNode& n, const AttributeLookup& a)
{
    return a.peek(u"type") != u"video" && parentType(n) != type::Chapter && parentType(n) != type::MenuTracks;
}
bool trackTextRequired(const ModelNode& n, const AttributeLookup& a)
{
    return a.peek(u"type") != u"video" && parentType(n) != type::MenuTracks;
}

template <class N>
bool isClass(const ModelNode& node)
{
    return dynamic_cast<const N*>(&node) != nullptr;
}

template <class N>
std::unique_ptr<ModelNode> make()
{
    return std::make_unique<N>();
}

// The object ID, first in the chunk of every node but the root.
constexpr Field objectID(int slot = 0)
{
    return field<&ModelNode::getObjectID, &ModelNode::setObjectID>(u"objectID", xml::identity, {C::Int32, slot});
}

// clang-format off
constexpr Field kIdOnly[] = {objectID()};

constexpr Field kManager[] = {
    field<&KovaMediaManager::getMenuVersion, &KovaMediaManager::setMenuVersion>(u"menuVersion", xml::optionalIfSet, {C::VersionMark, 1}),
    objectID(2),
    field<&KovaMediaManager::getStartingMenuID, &KovaMediaManager::setStartingMenuID>(u"startingMenuID", xml::optionalIfSet, {C::Int32, 3}),
    field<&KovaMediaManager::getDefaultMenuLanguage, &KovaMediaManager::setDefaultMenuLanguage>(u"defaultMenuLanguage", xml::requiredIfNotEmpty, {C::Text, 4}),
    field<&KovaMediaManager::getVersion, &KovaMediaManager::setVersion>(u"version", xml::optionalIfNotEmpty, {}),
    field<&KovaMediaManager::getReserved, &KovaMediaManager::setReserved>(u"", xml::none, {C::Zero64, 0}),
};

constexpr Field kLanguageMenus[] = {
    objectID(),
    field<&LanguageMenus::getLanguageCode, &LanguageMenus::setLanguageCode>(u"languageCode", xml::always, {C::Text, 1}),
    field<&LanguageMenus::getStartingMenuID, &LanguageMenus::setStartingMenuID>(u"startingMenuID", xml::requiredIfSet, {C::Int32, 2}),
    field<&LanguageMenus::getRootMenuID, &LanguageMenus::setRootMenuID>(u"rootMenuID", xml::requiredIfSet, {C::Int32, 3}),
};

constexpr Field kMenu[] = {
    objectID(),
    field<&KovaMediaMenu::getBackgroundVideoID, &KovaMediaMenu::setBackgroundVideoID>(u"backgroundVideoID", xml::requiredIfSet, {C::Int32, 1}),
    field<&KovaMediaMenu::getBackgroundAudioID, &KovaMediaMenu::setBackgroundAudioID>(u"backgroundAudioID", xml::optionalIfSet, {C::Int32, 2}),
    field<&KovaMediaMenu::getStartingMenuItemID, &KovaMediaMenu::setStartingMenuItemID>(u"startingMenuItemID", xml::optionalIfSet, {C::Int32, 3}),
    field<&KovaMediaMenu::getEnterAction, &KovaMediaMenu::setEnterAction>(u"enterAction", xml::optionalIfSet, {C::Int32, 4}),
    field<&KovaMediaMenu::getExitAction, &KovaMediaMenu::setExitAction>(u"exitAction", xml::requiredIfSet, {C::Int32, 5}),
    field<&KovaMediaMenu::getMenuType, &KovaMediaMenu::setMenuType>(u"menuType", xml::requiredIfNotEmpty, {C::Text, 6}),
    field<&KovaMediaMenu::getMenuName, &KovaMediaMenu::setMenuName>(u"menuName", xml::optionalIfNotEmpty, {C::Text, 7}),
};

constexpr Field kButton[] = {
    objectID(),
    field<&ButtonMenu::getOverlayID, &ButtonMenu::setOverlayID>(u"overlayID", xml::requiredIfSet, {C::Int32, 1}),
    field<&ButtonMenu::getDownAction, &ButtonMenu::setDownAction>(u"downAction", xml::optionalIfSet, {C::Int32, 3}),
    field<&ButtonMenu::getUpAction, &ButtonMenu::setUpAction>(u"upAction", xml::optionalIfSet, {C::Int32, 2}),
    field<&ButtonMenu::getLeftAction, &ButtonMenu::setLeftAction>(u"leftAction", xml::optionalIfSet, {C::Int32, 4}),
    field<&ButtonMenu::getRightAction, &ButtonMenu::setRightAction>(u"rightAction", xml::optionalIfSet, {C::Int32, 5}),
    field<&ButtonMenu::getSelectAction, &ButtonMenu::setSelectAction>(u"selectAction", xml::optionalIfSet, {C::Int32, 6}),
    field<&ButtonMenu::getText, &ButtonMenu::setText>(u"text", xml::optionalIfNotEmpty, {C::Text, 7}),
};

constexpr Field kRectangle[] = {
    objectID(),
    field<&MenuRectangle::getLeft, &MenuRectangle::setLeft>(u"left", xml::always, {C::Int32, 1}),
    field<&MenuRectangle::getTop, &MenuRectangle::setTop>(u"top", xml::always, {C::Int32, 2}),
    field<&MenuRectangle::getWidth, &MenuRectangle::setWidth>(u"width", xml::always, {C::Int32, 3}),
    field<&MenuRectangle::getHeight, &MenuRectangle::setHeight>(u"height", xml::always, {C::Int32, 4}),
};

constexpr Field kPlay[] = {
    objectID(),
    field<&PlayAction::getTitleID, &PlayAction::setTitleID>(u"titleID", xml::always, {C::Int32, 1}),
    field<&PlayAction::getMediaObjectID, &PlayAction::setMediaObjectID>(u"mediaObjectID", xml::always, {C::Int32, 2}),
};

constexpr Field kMenuTransition[] = {
    objectID(),
    field<&MenuTransitionAction::getMenuID, &MenuTransitionAction::setMenuID>(u"menuID", xml::requiredIfSet, {C::Int32, 1}),
};

constexpr Field kButtonTransition[] = {
    objectID(),
    field<&ButtonTransitionAction::getButtonMenuID, &ButtonTransitionAction::setButtonMenuID>(u"buttonMenuID", xml::requiredIfSet, {C::Int32, 1}),
};

constexpr Field kSubtitleSelect[] = {
    objectID(),
    field<&SubtitleSelectAction::getTitleID, &SubtitleSelectAction::setTitleID>(u"titleID", xml::always, {C::Int32, 1}),
    field<&SubtitleSelectAction::getTrackID, &SubtitleSelectAction::setTrackID>(u"trackID", xml::requiredIfNotEmpty, {C::Track, 2}),
};

constexpr Field kAudioSelect[] = {
    objectID(),
    field<&AudioSelectAction::getTitleID, &AudioSelectAction::setTitleID>(u"titleID", xml::always, {C::Int32, 1}),
    field<&AudioSelectAction::getTrackID, &AudioSelectAction::setTrackID>(u"trackID", xml::requiredIfNotEmpty, {C::Track, 2}),
};

constexpr Field kSource[] = {
    objectID(),
    field<&MediaSource::getMediaType, &MediaSource::setMediaType>(u"mediaType", xml::always, {}),
    field<&MediaSource::getLocation, &MediaSource::setLocation>(u"location", xml::always, {}),
    field<&MediaSource::getEmbeddedSize, &MediaSource::setEmbeddedSize>(u"", xml::none, {C::UInt32, 1}),
    field<&MediaSource::getEmbeddedOffset, &MediaSource::setEmbeddedOffset>(u"", xml::none, {C::UInt64, 2}),
};

constexpr Field kTrack[] = {
    objectID(),
    field<&MediaTrack::getMediaSourceID, &MediaTrack::setMediaSourceID>(u"mediaSourceID", xml::always, {C::Int32, 1}),
    field<&MediaTrack::getSourceTrackID, &MediaTrack::setSourceTrackID>(u"sourceTrackID", xml::optionalIfNotEmpty, {}),
    field<&MediaTrack::getTrackID, &MediaTrack::setTrackID>(u"trackID", xml::always, {C::TimedTrack, 2}),
    field<&MediaTrack::getStartFrame, &MediaTrack::setStartFrame>(u"startFrame", xml::optionalIfSet, {C::Int32, 3}).onlyWhen(framesInXml, framesInChunk),
    field<&MediaTrack::getEndFrame, &MediaTrack::setEndFrame>(u"endFrame", xml::optionalIfSet, {C::Int32, 4}).onlyWhen(framesInXml, framesInChunk),
    field<&MediaTrack::getStartTime, &MediaTrack::setStartTime>(u"startTime", xml::optionalIfSet, {C::Milliseconds, 3}).onlyWhen(timesInXml, timesInChunk),
    field<&MediaTrack::getEndTime, &MediaTrack::setEndTime>(u"endTime", xml::optionalIfSet, {C::Milliseconds, 4}).onlyWhen(timesInXml, timesInChunk),
    field<&MediaTrack::getLanguageCode, &MediaTrack::setLanguageCode>(u"languageCode", xml::optionalIfNotEmpty, {C::Text, 5}).requiredWhen(trackLanguageRequired),
    field<&MediaTrack::getTranslationLookupID, &MediaTrack::setTranslationLookupID>(u"translationLookupID", xml::optionalIfSet, {C::Int32, 6}).requiredWhen(trackTextRequired),
    field<&MediaTrack::getType, &MediaTrack::setType>(u"type", xml::always, {C::Text, 7}),
    field<&MediaTrack::getStrn, &MediaTrack::setStrn>(u"strn", xml::optionalIfNotEmpty, {}),
};

constexpr Field kTitle[] = {
    objectID(),
    field<&Title::getTranslationLookupID, &Title::setTranslationLookupID>(u"translationLookupID", xml::requiredIfSet, {C::Int32, 1}),
    field<&Title::getDefaultAudioTrack, &Title::setDefaultAudioTrack>(u"defaultAudioTrack", xml::always, {C::Text, 2}),
    field<&Title::getDefaultSubtitleTrack, &Title::setDefaultSubtitleTrack>(u"defaultSubtitleTrack", xml::always, {C::Text, 3}),
};

constexpr Field kChapter[] = {
    objectID(),
    field<&Chapter::getTranslationLookupID, &Chapter::setTranslationLookupID>(u"translationLookupID", xml::requiredIfSet, {C::Int32, 1}),
};

constexpr Field kTranslation[] = {
    objectID(),
    field<&Translation::getLanguageCode, &Translation::setLanguageCode>(u"languageCode", xml::always, {C::Text, 1}),
    field<&Translation::getValue, &Translation::setValue>(u"value", xml::always, {C::Text, 2}),
};

// Not stored in the chunk: the chunk writer leaves it and its subtree out.
constexpr Field kMetaData[] = {
    field<&ModelNode::getObjectID, &ModelNode::setObjectID>(u"objectID", xml::identity, {}),
    field<&MetaData::getVersion, &MetaData::setVersion>(u"version", xml::optionalIfNotEmpty, {}),
};

const NodeFields kNodes[] = {
    {type::KovaMediaManager, "MENU", isClass<KovaMediaManager>, make<KovaMediaManager>, kManager},
    {type::LanguageMenus, "LGMN", isClass<LanguageMenus>, make<LanguageMenus>, kLanguageMenus},
    {type::KovaMediaMenu, "WMEN", isClass<KovaMediaMenu>, make<KovaMediaMenu>, kMenu},
    {type::ButtonMenu, "BMEN", isClass<ButtonMenu>, make<ButtonMenu>, kButton},
    {type::MenuRectangle, "MREC", isClass<MenuRectangle>, make<MenuRectangle>, kRectangle},
    {type::PlayAction, "PLAY", isClass<PlayAction>, make<PlayAction>, kPlay},
    {type::PlayFromCurrentOffsetAction, "PLY0", isClass<PlayAction>, make<PlayFromCurrentOffsetAction>, kPlay},
    {type::MenuTransitionAction, "MNTX", isClass<MenuTransitionAction>, make<MenuTransitionAction>, kMenuTransition},
    {type::ButtonTransitionAction, "BNTX", isClass<ButtonTransitionAction>, make<ButtonTransitionAction>, kButtonTransition},
    {type::Media, "MDIA", isClass<Media>, make<Media>, kIdOnly},
    {type::MediaSource, "MEDS", isClass<MediaSource>, make<MediaSource>, kSource},
    {type::MediaTrack, "MEDT", isClass<MediaTrack>, make<MediaTrack>, kTrack},
    {type::Action, "ACTN", isClass<Action>, make<Action>, kIdOnly},
    {type::SubtitleSelectAction, "STAC", isClass<SubtitleSelectAction>, make<SubtitleSelectAction>, kSubtitleSelect},
    {type::AudioSelectAction, "ASAC", isClass<AudioSelectAction>, make<AudioSelectAction>, kAudioSelect},
    {type::MenuTracks, "MNTK", isClass<MenuTracks>, make<MenuTracks>, kIdOnly},
    {type::Title, "TITL", isClass<Title>, make<Title>, kTitle},
    {type::Chapter, "CHAP", isClass<Chapter>, make<Chapter>, kChapter},
    {type::TranslationTable, "TRTB", isClass<TranslationTable>, make<TranslationTable>, kIdOnly},
    {type::TranslationLookup, "TRLK", isClass<TranslationLookup>, make<TranslationLookup>, kIdOnly},
    {type::Translation, "TRAN", isClass<Translation>, make<Translation>, kTranslation},
    {type::MetaData, "", isClass<MetaData>, make<MetaData>, kMetaData},
};
// clang-format on

}   // namespace

std::span<const NodeFields> allNodeFields() { return kNodes; }

const NodeFields* fieldsForType(std::u16string_view typeName)
{
    for (const NodeFields& n : kNodes) {
        if (n.typeName == typeName) return &n;
    }
    return nullptr;
}

const NodeFields* fieldsOf(const ModelNode& node)
{
    const NodeFields* n = fieldsForType(node.getTypeName());
    return n && n->isClass(node) ? n : nullptr;
}

const NodeFields* fieldsForChunkCode(const std::uint8_t* code)
{
    for (const NodeFields& n : kNodes) {
        if (n.chunkCode.size() == 4 && std::memcmp(n.chunkCode.data(), code, 4) == 0) return &n;
    }
    return nullptr;
}

}   // namespace kova::fields
