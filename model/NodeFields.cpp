/*
 * Holds the constant tables that tie each node type's getters and setters to its XML attributes
 * and chunk slots, and the lookups that find a type's table by type name, by node or by chunk
 * code. A caller finds an entry first, then walks its rows, and each row moves one value between
 * the node and a variant. The rows cast the node to their class without a check, so the entry must
 * fit the node's real class; fieldsOf makes that test. Row order is the XML order, while slot
 * numbers give the chunk order. The tables are constant, so lookups share no changing state.
 */
#include "model/NodeFields.h"

#include "model/MetadataNodes.h"
#include "model/ModelNodes.h"

#include <cstring>

namespace kova::fields {

namespace {

// Spelled out for char16_t, so the result does not depend on a locale and non-ASCII spaces do not
// count.
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

} // namespace

// Reading stops at the first character that is not a digit and the rest is ignored, so " -12px"
// gives -12. A space between the sign and the digits, or a second sign, gives no value.
std::optional<std::int32_t> scanInteger(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // The index moves past either sign, but only a minus sets the flag.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Unsigned, because overflow then wraps by definition, where signed overflow would be
    // undefined: "4294967297" ends as 1.
    std::uint32_t value = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10u + static_cast<std::uint32_t>(text[i++] - u'0');
        digits = true;
    }
    // Tells text without a number, such as "", "-" or "abc", from a real "0", which a value of 0
    // alone could not do.
    if (!digits) return std::nullopt;
    // Negating while still unsigned also covers the lowest value: "-2147483648" holds 2147483648
    // here, stays the same bits, and becomes -2147483648 in the cast.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

namespace {

using C = Coding;

bool endsWith(std::u16string_view text, std::u16string_view tail)
{
    // The length test must come first: for a text shorter than the tail the unsigned subtraction
    // would wrap and substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Looks at the ending only and is case-sensitive: "00dc" and "01sb" count in frames, "01wb" and an
// empty ID do not.
bool isFrameCode(std::u16string_view trackID) { return endsWith(trackID, u"dc") || endsWith(trackID, u"sb"); }

// A video or subtitle track counts in frames, any other in seconds. The XML
// form looks at the whole track ID, the chunk at the four characters it
// stores.
bool framesInXml(const ModelNode& n) { return isFrameCode(static_cast<const MediaTrack&>(n).getTrackID()); }
// The exact opposite of framesInXml, so a track has either the frame attributes or the time
// attributes in XML, whichever its ID calls for.
bool timesInXml(const ModelNode& n) { return !framesInXml(n); }
bool framesInChunk(const ModelNode& n)
{
    // The two forms can differ for an ID longer than four characters: "00dc1" is cut to "00dc" and
    // counts in frames here, while its whole text ends in "c1" and counts in seconds in XML. An ID
    // shorter than four characters is taken whole.
    return isFrameCode(std::u16string_view(static_cast<const MediaTrack&>(n).getTrackID()).substr(0, 4));
}
// The opposite of framesInChunk. Since one of the two holds for every track, exactly one of the
// rows sharing slot 3, and one of those sharing slot 4, is present.
bool timesInChunk(const ModelNode& n) { return !framesInChunk(n); }

// Video tracks need no language; tracks of a chapter or of the menus name no
// language, and those of the menus no text either.
std::u16string_view parentType(const ModelNode& n)
{
    // A node without a parent gives an empty name, which matches neither Chapter nor MenuTracks,
    // so the stricter rules below apply to it. The node must therefore be attached to its parent
    // before its attributes are read.
    if (!n.getParent()) return {};
    return n.getParent()->getTypeName();
}
bool trackLanguageRequired(const ModelNode& n, const AttributeLookup& a)
{
    // Peeks at the type attribute because the node's own type is not set yet: in kTrack the
    // languageCode row comes before the type row. Moving type ahead of it would leave nothing to
    // peek at. An absent type counts as not video.
    return a.peek(u"type") != u"video" && parentType(n) != type::Chapter && parentType(n) != type::MenuTracks;
}
bool trackTextRequired(const ModelNode& n, const AttributeLookup& a)
{
    // Differs from the language rule only for chapters: an audio track in a Chapter must have a
    // translationLookupID but may lack a languageCode, while one in MenuTracks may lack both.
    return a.peek(u"type") != u"video" && parentType(n) != type::MenuTracks;
}

// The quantizer counts as the XML form holds them: decimal numbers
// separated by ", " (on reading by any comma; a piece that is not a number
// counts 0).
Value quantizerList(const ModelNode& n)
{
    // Counts 4, 0 and 12 become "4, 0, 12". No counts give an empty text, and the
    // requiredIfNotEmpty rule of the row then leaves the attribute out on writing.
    std::u16string list;
    for (std::uint16_t count : static_cast<const QuantizerMetaData&>(n).getQuantizerDistribution()) {
        if (!list.empty()) list += u", ";
        // The digits are ASCII, so widening them one by one gives the same characters in UTF-16.
        for (char c : std::to_string(count)) list.push_back(static_cast<char16_t>(c));
    }
    return list;
}
void setQuantizerList(ModelNode& n, const Value& v)
{
    // A view into the string held by v, not a copy, so it is valid only while v lives. A Value
    // holding another alternative makes std::get throw.
    const std::u16string_view list = std::get<std::u16string>(v);
    std::vector<std::uint16_t> counts;
    // Without this test an empty text would pass through the loop once as an empty piece and yield
    // one count of 0 instead of none.
    if (!list.empty()) {
        std::size_t start = 0;
        // The loop ends after the piece that has no comma behind it, so the last piece is kept
        // too: "4, 0, 12" gives "4", " 0" and " 12", and a trailing comma adds a final 0.
        for (;;) {
            const std::size_t comma = list.find(u',', start);
            const std::u16string_view piece =
                list.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start);
            // scanInteger skips the blank after the comma. The cast keeps the low 16 bits, so
            // "65537" is stored as 1 and "-1" as 65535.
            counts.push_back(static_cast<std::uint16_t>(scanInteger(piece).value_or(0)));
            if (comma == std::u16string_view::npos) break;
            start = comma + 1;
        }
    }
    // The new counts replace the whole list, so nothing of an earlier distribution is kept.
    static_cast<QuantizerMetaData&>(n).setQuantizerDistribution(std::move(counts));
}

// Tests the real class, not the type name, and a class derived from N passes too. It is what makes
// the unchecked casts in the rows valid for a node.
template <class N>
bool isClass(const ModelNode& node)
{
    return dynamic_cast<const N*>(&node) != nullptr;
}

// Creates a node with its class defaults and hands ownership to the caller; fields missing from
// the input keep those defaults.
template <class N>
std::unique_ptr<ModelNode> make()
{
    return std::make_unique<N>();
}

// The object ID, first in the chunk of every node but the root.
constexpr Field objectID(int slot = 0)
{
    // Slot 0 is the default. kManager passes 2, since two other fields come first in its chunk.
    // For types without a chunk code the slot has no effect.
    return field<&ModelNode::getObjectID, &ModelNode::setObjectID>(u"objectID", xml::identity, {C::Int32, slot});
}

// clang-format off
constexpr Field kIdOnly[] = {objectID()};

// The rows are in XML order, and the slots reorder them for the chunk: the reserved 8 bytes (0),
// the version mark (1), the object ID (2), the starting menu (3) and the language (4). The version
// text has no slot and is in XML alone; the reserved value has no attribute name and is in the
// chunk alone.
constexpr Field kManager[] = {
    field<&KovaMediaManager::getMenuVersion, &KovaMediaManager::setMenuVersion>(u"menuVersion", xml::optionalIfSet, {C::VersionMark, 1}),
    objectID(2),
    field<&KovaMediaManager::getStartingMenuID, &KovaMediaManager::setStartingMenuID>(u"startingMenuID", xml::optionalIfSet, {C::Int32, 3}).refersToNode(),
    field<&KovaMediaManager::getDefaultMenuLanguage, &KovaMediaManager::setDefaultMenuLanguage>(u"defaultMenuLanguage", xml::requiredIfNotEmpty, {C::Text, 4}),
    field<&KovaMediaManager::getVersion, &KovaMediaManager::setVersion>(u"version", xml::optionalIfNotEmpty, {}),
    field<&KovaMediaManager::getReserved, &KovaMediaManager::setReserved>(u"", xml::none, {C::Zero64, 0}),
};

// The IfSet rules leave out an ID below 0, so a menu ID of -1 produces no attribute, while an ID
// of 0 is written. The chunk has no such gap and stores -1 as it is.
constexpr Field kLanguageMenus[] = {
    objectID(),
    field<&LanguageMenus::getLanguageCode, &LanguageMenus::setLanguageCode>(u"languageCode", xml::always, {C::Text, 1}),
    field<&LanguageMenus::getStartingMenuID, &LanguageMenus::setStartingMenuID>(u"startingMenuID", xml::requiredIfSet, {C::Int32, 2}).refersToNode(),
    field<&LanguageMenus::getRootMenuID, &LanguageMenus::setRootMenuID>(u"rootMenuID", xml::requiredIfSet, {C::Int32, 3}).refersToNode(),
};

// Here the slots follow the row order, 0 to 7. The five ID fields are marked as references;
// without that mark, renumbering the model would leave them pointing at old IDs.
constexpr Field kMenu[] = {
    objectID(),
    field<&KovaMediaMenu::getBackgroundVideoID, &KovaMediaMenu::setBackgroundVideoID>(u"backgroundVideoID", xml::requiredIfSet, {C::Int32, 1}).refersToNode(),
    field<&KovaMediaMenu::getBackgroundAudioID, &KovaMediaMenu::setBackgroundAudioID>(u"backgroundAudioID", xml::optionalIfSet, {C::Int32, 2}).refersToNode(),
    field<&KovaMediaMenu::getStartingMenuItemID, &KovaMediaMenu::setStartingMenuItemID>(u"startingMenuItemID", xml::optionalIfSet, {C::Int32, 3}).refersToNode(),
    field<&KovaMediaMenu::getEnterAction, &KovaMediaMenu::setEnterAction>(u"enterAction", xml::optionalIfSet, {C::Int32, 4}).refersToNode(),
    field<&KovaMediaMenu::getExitAction, &KovaMediaMenu::setExitAction>(u"exitAction", xml::requiredIfSet, {C::Int32, 5}).refersToNode(),
    field<&KovaMediaMenu::getMenuType, &KovaMediaMenu::setMenuType>(u"menuType", xml::requiredIfNotEmpty, {C::Text, 6}),
    field<&KovaMediaMenu::getMenuName, &KovaMediaMenu::setMenuName>(u"menuName", xml::optionalIfNotEmpty, {C::Text, 7}),
};

// downAction comes before upAction in XML, but the chunk has up in slot 2 and down in slot 3.
// Sorting the rows by slot would change the attribute order, and numbering the slots by row would
// swap the two actions in the chunk.
constexpr Field kButton[] = {
    objectID(),
    field<&ButtonMenu::getOverlayID, &ButtonMenu::setOverlayID>(u"overlayID", xml::requiredIfSet, {C::Int32, 1}).refersToNode(),
    field<&ButtonMenu::getDownAction, &ButtonMenu::setDownAction>(u"downAction", xml::optionalIfSet, {C::Int32, 3}).refersToNode(),
    field<&ButtonMenu::getUpAction, &ButtonMenu::setUpAction>(u"upAction", xml::optionalIfSet, {C::Int32, 2}).refersToNode(),
    field<&ButtonMenu::getLeftAction, &ButtonMenu::setLeftAction>(u"leftAction", xml::optionalIfSet, {C::Int32, 4}).refersToNode(),
    field<&ButtonMenu::getRightAction, &ButtonMenu::setRightAction>(u"rightAction", xml::optionalIfSet, {C::Int32, 5}).refersToNode(),
    field<&ButtonMenu::getSelectAction, &ButtonMenu::setSelectAction>(u"selectAction", xml::optionalIfSet, {C::Int32, 6}).refersToNode(),
    field<&ButtonMenu::getText, &ButtonMenu::setText>(u"text", xml::optionalIfNotEmpty, {C::Text, 7}),
};

// Written whatever the value, so a left of 0 or -1 appears in XML, unlike the IfSet fields of
// other tables, which drop negative numbers.
constexpr Field kRectangle[] = {
    objectID(),
    field<&MenuRectangle::getLeft, &MenuRectangle::setLeft>(u"left", xml::always, {C::Int32, 1}),
    field<&MenuRectangle::getTop, &MenuRectangle::setTop>(u"top", xml::always, {C::Int32, 2}),
    field<&MenuRectangle::getWidth, &MenuRectangle::setWidth>(u"width", xml::always, {C::Int32, 3}),
    field<&MenuRectangle::getHeight, &MenuRectangle::setHeight>(u"height", xml::always, {C::Int32, 4}),
};

// Shared by PlayAction and PlayFromCurrentOffsetAction, which differ in type name and chunk code
// but not in fields. Both IDs are written even when they are -1.
constexpr Field kPlay[] = {
    objectID(),
    field<&PlayAction::getTitleID, &PlayAction::setTitleID>(u"titleID", xml::always, {C::Int32, 1}).refersToNode(),
    field<&PlayAction::getMediaObjectID, &PlayAction::setMediaObjectID>(u"mediaObjectID", xml::always, {C::Int32, 2}).refersToNode(),
};

// The single reference is stored right after the object ID, the same layout as kButtonTransition,
// but read through this action's own getter.
constexpr Field kMenuTransition[] = {
    objectID(),
    field<&MenuTransitionAction::getMenuID, &MenuTransitionAction::setMenuID>(u"menuID", xml::requiredIfSet, {C::Int32, 1}).refersToNode(),
};

// Kept apart from kMenuTransition because both the attribute name and the class the row casts to
// differ.
constexpr Field kButtonTransition[] = {
    objectID(),
    field<&ButtonTransitionAction::getButtonMenuID, &ButtonTransitionAction::setButtonMenuID>(u"buttonMenuID", xml::requiredIfSet, {C::Int32, 1}).refersToNode(),
};

// The Track coding keeps four characters in the chunk, while XML holds the ID in full. It is not
// TimedTrack, because no frame or time fields follow that depend on how the ID ends.
constexpr Field kSubtitleSelect[] = {
    objectID(),
    field<&SubtitleSelectAction::getTitleID, &SubtitleSelectAction::setTitleID>(u"titleID", xml::always, {C::Int32, 1}).refersToNode(),
    field<&SubtitleSelectAction::getTrackID, &SubtitleSelectAction::setTrackID>(u"trackID", xml::requiredIfNotEmpty, {C::Track, 2}),
};

// The same names and slots as kSubtitleSelect, but a separate table: each row casts to the class
// of its getter, so one table cannot serve both classes.
constexpr Field kAudioSelect[] = {
    objectID(),
    field<&AudioSelectAction::getTitleID, &AudioSelectAction::setTitleID>(u"titleID", xml::always, {C::Int32, 1}).refersToNode(),
    field<&AudioSelectAction::getTrackID, &AudioSelectAction::setTrackID>(u"trackID", xml::requiredIfNotEmpty, {C::Track, 2}),
};

// The two forms have nothing but the object ID in common: XML describes the source by type and
// location, the chunk by the size and offset of embedded data. Filling a node from one form leaves
// the other form's fields at their defaults.
constexpr Field kSource[] = {
    objectID(),
    field<&MediaSource::getMediaType, &MediaSource::setMediaType>(u"mediaType", xml::always, {}),
    field<&MediaSource::getLocation, &MediaSource::setLocation>(u"location", xml::always, {}),
    field<&MediaSource::getEmbeddedSize, &MediaSource::setEmbeddedSize>(u"", xml::none, {C::UInt32, 1}),
    field<&MediaSource::getEmbeddedOffset, &MediaSource::setEmbeddedOffset>(u"", xml::none, {C::UInt64, 2}),
};

// Slots 3 and 4 each have two rows, and the track ID picks the one used: "00dc" stores startFrame
// as a plain integer in slot 3, "01wb" stores startTime there as milliseconds, so 1.5 seconds
// becomes 1500. The trackID row and its slot 2 must stay ahead of them, since the conditions look
// at the ID already read into the node. languageCode and translationLookupID must stay ahead of
// type for the same sort of reason. sourceTrackID and strn are in XML only.
constexpr Field kTrack[] = {
    objectID(),
    field<&MediaTrack::getMediaSourceID, &MediaTrack::setMediaSourceID>(u"mediaSourceID", xml::always, {C::Int32, 1}).refersToNode(),
    field<&MediaTrack::getSourceTrackID, &MediaTrack::setSourceTrackID>(u"sourceTrackID", xml::optionalIfNotEmpty, {}),
    field<&MediaTrack::getTrackID, &MediaTrack::setTrackID>(u"trackID", xml::always, {C::TimedTrack, 2}),
    field<&MediaTrack::getStartFrame, &MediaTrack::setStartFrame>(u"startFrame", xml::optionalIfSet, {C::Int32, 3}).onlyWhen(framesInXml, framesInChunk),
    field<&MediaTrack::getEndFrame, &MediaTrack::setEndFrame>(u"endFrame", xml::optionalIfSet, {C::Int32, 4}).onlyWhen(framesInXml, framesInChunk),
    field<&MediaTrack::getStartTime, &MediaTrack::setStartTime>(u"startTime", xml::optionalIfSet, {C::Milliseconds, 3}).onlyWhen(timesInXml, timesInChunk),
    field<&MediaTrack::getEndTime, &MediaTrack::setEndTime>(u"endTime", xml::optionalIfSet, {C::Milliseconds, 4}).onlyWhen(timesInXml, timesInChunk),
    field<&MediaTrack::getLanguageCode, &MediaTrack::setLanguageCode>(u"languageCode", xml::optionalIfNotEmpty, {C::Text, 5}).requiredWhen(trackLanguageRequired),
    field<&MediaTrack::getTranslationLookupID, &MediaTrack::setTranslationLookupID>(u"translationLookupID", xml::optionalIfSet, {C::Int32, 6}).requiredWhen(trackTextRequired).refersToNode(),
    field<&MediaTrack::getType, &MediaTrack::setType>(u"type", xml::always, {C::Text, 7}),
    field<&MediaTrack::getStrn, &MediaTrack::setStrn>(u"strn", xml::optionalIfNotEmpty, {}),
};

// The default tracks are stored as counted texts, not in the four-byte track form, so a longer ID
// is not cut to four characters. They are written to XML even when empty.
constexpr Field kTitle[] = {
    objectID(),
    field<&Title::getTranslationLookupID, &Title::setTranslationLookupID>(u"translationLookupID", xml::requiredIfSet, {C::Int32, 1}).refersToNode(),
    field<&Title::getDefaultAudioTrack, &Title::setDefaultAudioTrack>(u"defaultAudioTrack", xml::always, {C::Text, 2}),
    field<&Title::getDefaultSubtitleTrack, &Title::setDefaultSubtitleTrack>(u"defaultSubtitleTrack", xml::always, {C::Text, 3}),
};

// A chapter's own row is just the reference to its text; the tracks in it are child nodes with
// rows of their own.
constexpr Field kChapter[] = {
    objectID(),
    field<&Chapter::getTranslationLookupID, &Chapter::setTranslationLookupID>(u"translationLookupID", xml::requiredIfSet, {C::Int32, 1}).refersToNode(),
};

// An empty value is still written as an attribute, so a translation to an empty text stays
// distinct from a missing one, which is an error on reading.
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

// Metadata nodes: children of MetaData only, in the XML form alone.
constexpr Field kCreator[] = {
    objectID(),
    field<&CreatorMetaData::getName, &CreatorMetaData::setName>(u"name", xml::always, {}),
    field<&CreatorMetaData::getRole, &CreatorMetaData::setRole>(u"role", xml::always, {}),
    field<&CreatorMetaData::getCharacter, &CreatorMetaData::setCharacter>(u"character", xml::always, {}),
};

// Serves every metadata type that holds one plain text. The row goes through TextMetaData, so a
// type can use this table only if its class derives from that one.
constexpr Field kText[] = {
    objectID(),
    field<&TextMetaData::getText, &TextMetaData::setText>(u"text", xml::always, {}),
};

// Mixes getters of two classes on one node, which works because LanguageTextMetaData is itself a
// TextMetaData.
constexpr Field kLanguageText[] = {
    objectID(),
    field<&TextMetaData::getText, &TextMetaData::setText>(u"text", xml::always, {}),
    field<&LanguageTextMetaData::getLanguage, &LanguageTextMetaData::setLanguage>(u"language", xml::always, {}),
};

// The row shared by the metadata tables that describe a single track. It holds the ID as text in
// XML alone and, unlike the trackID of kTrack, decides nothing about other rows.
constexpr Field trackID() { return field<&TrackMetaData::getTrackID, &TrackMetaData::setTrackID>(u"trackID", xml::always, {}); }

// Both texts must be present on reading, though they may be empty, since the writer writes them
// either way.
constexpr Field kCodecInfo[] = {
    objectID(),
    trackID(),
    field<&CodecInfoMetaData::getName, &CodecInfoMetaData::setName>(u"name", xml::always, {}),
    field<&CodecInfoMetaData::getCodecVersion, &CodecInfoMetaData::setCodecVersion>(u"codecVersion", xml::always, {}),
};

// The pass is part of the XML form here and in kFrameType, so settings of several passes of one
// track can be told apart.
constexpr Field kCodecSettings[] = {
    objectID(),
    trackID(),
    field<&CodecSettingsMetaData::getSettings, &CodecSettingsMetaData::setSettings>(u"settings", xml::always, {}),
    field<&CodecSettingsMetaData::getPass, &CodecSettingsMetaData::setPass>(u"pass", xml::always, {}),
};

// Rate and scale are two separate attributes and are passed on as they are; no quotient is formed
// here.
constexpr Field kFrameRate[] = {
    objectID(),
    trackID(),
    field<&FrameRateMetaData::getRate, &FrameRateMetaData::setRate>(u"rate", xml::always, {}),
    field<&FrameRateMetaData::getScale, &FrameRateMetaData::setScale>(u"scale", xml::always, {}),
};

// The attributes appear in the order I, B, P, S. Counts of 0 are written as well, since reading
// requires all of them.
constexpr Field kFrameType[] = {
    objectID(),
    trackID(),
    field<&FrameTypeMetaData::getPass, &FrameTypeMetaData::setPass>(u"pass", xml::always, {}),
    field<&FrameTypeMetaData::getNumOfIFrames, &FrameTypeMetaData::setNumOfIFrames>(u"numOfIFrames", xml::always, {}),
    field<&FrameTypeMetaData::getNumOfBFrames, &FrameTypeMetaData::setNumOfBFrames>(u"numOfBFrames", xml::always, {}),
    field<&FrameTypeMetaData::getNumOfPFrames, &FrameTypeMetaData::setNumOfPFrames>(u"numOfPFrames", xml::always, {}),
    field<&FrameTypeMetaData::getNumOfSFrames, &FrameTypeMetaData::setNumOfSFrames>(u"numOfSFrames", xml::always, {}),
};

// Reads the text through InputSourceMetaData's own getter, because this table also needs the track
// ID that kText does not have.
constexpr Field kInputSource[] = {
    objectID(),
    trackID(),
    field<&InputSourceMetaData::getText, &InputSourceMetaData::setText>(u"text", xml::always, {}),
};

// Shared by PixelAspectRatioMetaData and VideoResolutionMetaData through their common base. Height
// comes before width in the XML form.
constexpr Field kSize[] = {
    objectID(),
    trackID(),
    field<&SizeMetaData::getHeight, &SizeMetaData::setHeight>(u"height", xml::always, {}),
    field<&SizeMetaData::getWidth, &SizeMetaData::setWidth>(u"width", xml::always, {}),
};

// The pass is not part of the XML form.
constexpr Field kQuantizer[] = {
    objectID(),
    trackID(),
    Field{u"quantizerDistribution", xml::requiredIfNotEmpty, {}, quantizerList, setQuantizerList},
};

// The length is written and required even when it is 0.
constexpr Field kRuntime[] = {
    objectID(),
    trackID(),
    field<&RuntimeMetaData::getLength, &RuntimeMetaData::setLength>(u"length", xml::always, {}),
};

// One entry per type name, and lookups take the first match, so names and non-empty chunk codes
// must stay unique. An empty code marks a type found in XML only. PlayFromCurrentOffsetAction is
// tested against PlayAction, the class its rows cast to, but make still creates the derived class.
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
    {type::CertLevelMetaData, "", isClass<CertLevelMetaData>, make<CertLevelMetaData>, kText},
    {type::CodecInfoMetaData, "", isClass<CodecInfoMetaData>, make<CodecInfoMetaData>, kCodecInfo},
    {type::CodecSettingsMetaData, "", isClass<CodecSettingsMetaData>, make<CodecSettingsMetaData>, kCodecSettings},
    {type::CreatorMetaData, "", isClass<CreatorMetaData>, make<CreatorMetaData>, kCreator},
    {type::CreatorToolMetaData, "", isClass<CreatorToolMetaData>, make<CreatorToolMetaData>, kText},
    {type::EncoderNameMetaData, "", isClass<EncoderNameMetaData>, make<EncoderNameMetaData>, kText},
    {type::EncoderURIMetaData, "", isClass<EncoderURIMetaData>, make<EncoderURIMetaData>, kText},
    {type::FileIDMetaData, "", isClass<FileIDMetaData>, make<FileIDMetaData>, kText},
    {type::FrameRateMetaData, "", isClass<FrameRateMetaData>, make<FrameRateMetaData>, kFrameRate},
    {type::FrameTypeMetaData, "", isClass<FrameTypeMetaData>, make<FrameTypeMetaData>, kFrameType},
    {type::GenreMetaData, "", isClass<GenreMetaData>, make<GenreMetaData>, kText},
    {type::InputSourceMetaData, "", isClass<InputSourceMetaData>, make<InputSourceMetaData>, kInputSource},
    {type::PixelAspectRatioMetaData, "", isClass<PixelAspectRatioMetaData>, make<PixelAspectRatioMetaData>, kSize},
    {type::PublisherMetaData, "", isClass<PublisherMetaData>, make<PublisherMetaData>, kText},
    {type::QuantizerMetaData, "", isClass<QuantizerMetaData>, make<QuantizerMetaData>, kQuantizer},
    {type::RightsMetaData, "", isClass<RightsMetaData>, make<RightsMetaData>, kLanguageText},
    {type::RuntimeMetaData, "", isClass<RuntimeMetaData>, make<RuntimeMetaData>, kRuntime},
    {type::TitleMetaData, "", isClass<TitleMetaData>, make<TitleMetaData>, kLanguageText},
    {type::TypeMetaData, "", isClass<TypeMetaData>, make<TypeMetaData>, kText},
    {type::VideoResolutionMetaData, "", isClass<VideoResolutionMetaData>, make<VideoResolutionMetaData>, kSize},
};
// clang-format on

} // namespace

// The span covers a static table, so it and pointers to its entries stay valid while the program
// runs.
std::span<const NodeFields> allNodeFields() { return kNodes; }

// An exact, case-sensitive search from the top of the table. The result points into the table and
// must not be freed.
const NodeFields* fieldsForType(std::u16string_view typeName)
{
    for (const NodeFields& n : kNodes) {
        if (n.typeName == typeName) return &n;
    }
    return nullptr;
}

// Looks up by name, then confirms the class, since a node may carry a type name that its class
// does not match. Such a node gets null here, and metadataFieldsByClass may still find rows for
// it.
const NodeFields* fieldsOf(const ModelNode& node)
{
    const NodeFields* n = fieldsForType(node.getTypeName());
    return n && n->isClass(node) ? n : nullptr;
}

// Borrows the entry of a type with the same kind of content. Only its rows suit the node: its
// typeName is that of the borrowed type, and its isClass may well reject the node.
const NodeFields* metadataFieldsByClass(const ModelNode& node)
{
    if (!type::isMetadataType(node.getTypeName())) return nullptr;
    // Must come before the TextMetaData test, which a text with a language passes as well; in the
    // other order its language would be lost.
    if (dynamic_cast<const LanguageTextMetaData*>(&node)) return fieldsForType(type::TitleMetaData);
    if (dynamic_cast<const TextMetaData*>(&node)) return fieldsForType(type::GenreMetaData);
    if (dynamic_cast<const SizeMetaData*>(&node)) return fieldsForType(type::VideoResolutionMetaData);
    return nullptr;
}

const NodeFields* fieldsForChunkCode(const std::uint8_t* code)
{
    for (const NodeFields& n : kNodes) {
        // The length test skips the types with an empty code and keeps memcmp within the stored
        // code. The caller must supply four readable bytes; no terminating zero is needed.
        if (n.chunkCode.size() == 4 && std::memcmp(n.chunkCode.data(), code, 4) == 0) return &n;
    }
    return nullptr;
}

} // namespace kova::fields
