/*
 * Gives each node type its own fields on top of the shared tree node, which supplies identity,
 * type name, parent and children. The constructors set the type name, and per-type code later gets
 * from a plain ModelNode back to the class through nodeAs, which checks both that name and the C++
 * class. Setters only store: they neither validate a value nor adjust related fields or other
 * nodes, so keeping references and ranges consistent is up to the code that fills the model. Text
 * getters return references into the node, which must not outlive it.
 */
#pragma once
// The node classes of the menu and media model. Reference fields hold the
// object ID of another node of the same model (-1: none); the model does not
// check them. Texts are UTF-16 and owned by the node.
#include "model/ModelNode.h"
#include "model/TypeNames.h"

#include <cstdint>
#include <string>

namespace kova {

// The root of a model.
class KovaMediaManager : public ModelNode {
public:
    // The base copies the name into its own string, so a later setTypeName changes this node alone
    // and leaves the constant intact.
    KovaMediaManager() : ModelNode(type::KovaMediaManager) {}

    std::int64_t getReserved() const { return reserved_; }
    void setReserved(std::int64_t v) { reserved_ = v; }
    // The starting menu: a KovaMediaMenu, or the first LanguageMenus of a
    // header menu.
    std::int32_t getStartingMenuID() const { return startingMenuID_; }
    // Takes an object ID, not a position among the children. If the target node is renumbered with
    // setObjectID, this value has to be updated as well.
    void setStartingMenuID(std::int32_t v) { startingMenuID_ = v; }
    const std::u16string& getDefaultMenuLanguage() const { return defaultMenuLanguage_; }
    // The text arrives by value and is moved in, so a caller can give its string away with
    // std::move or keep it by passing a copy.
    void setDefaultMenuLanguage(std::u16string v) { defaultMenuLanguage_ = std::move(v); }
    const std::u16string& getVersion() const { return version_; }
    void setVersion(std::u16string v) { version_ = std::move(v); }
    // Always 1: the setter ignores its argument.
    std::int32_t getMenuVersion() const { return menuVersion_; }
    void setMenuVersion(std::int32_t) {}

private:
    std::int64_t reserved_ = 0;
    std::int32_t startingMenuID_ = -1;
    std::u16string defaultMenuLanguage_;
    // A root that nobody configures reports version "1.0", not an empty text.
    std::u16string version_ = u"1.0";
    // The initializer is the only place that gives this a value, so changing the reported number
    // means changing it here.
    std::int32_t menuVersion_ = 1;
};

// The menus of one language.
class LanguageMenus : public ModelNode {
public:
    LanguageMenus() : ModelNode(type::LanguageMenus) {}

    const std::u16string& getLanguageCode() const { return languageCode_; }
    void setLanguageCode(std::u16string v) { languageCode_ = std::move(v); }
    // Returns the stored value as it is. The fallback works in one direction: a root menu that was
    // set does not stand in for a missing starting menu.
    std::int32_t getStartingMenuID() const { return startingMenuID_; }
    void setStartingMenuID(std::int32_t v) { startingMenuID_ = v; }
    // The starting menu while the root menu was never set (is -1).
    std::int32_t getRootMenuID() const { return rootMenuID_ == -1 ? startingMenuID_ : rootMenuID_; }
    // Passing -1 brings the fallback back. With starting menu 12, getRootMenuID gives 12; after
    // setting root 20 it gives 20; after setting -1 it gives 12 again.
    void setRootMenuID(std::int32_t v) { rootMenuID_ = v; }

private:
    std::u16string languageCode_;
    std::int32_t startingMenuID_ = -1;
    // Kept raw, so while it is -1 the root menu follows later changes of the starting menu.
    std::int32_t rootMenuID_ = -1;
};

// Has no fields of its own: the type name tells it apart, and its content is whatever children are
// attached.
class Media : public ModelNode {
public:
    Media() : ModelNode(type::Media) {}
};

// All integer fields start at -1, so a new menu refers to nothing until it is filled. Since object
// IDs begin at 0, testing such a field for zero or truth would mistake a real node for a missing
// one.
class KovaMediaMenu : public ModelNode {
public:
    KovaMediaMenu() : ModelNode(type::KovaMediaMenu) {}

    std::int32_t getBackgroundVideoID() const { return backgroundVideoID_; }
    void setBackgroundVideoID(std::int32_t v) { backgroundVideoID_ = v; }
    std::int32_t getBackgroundAudioID() const { return backgroundAudioID_; }
    void setBackgroundAudioID(std::int32_t v) { backgroundAudioID_ = v; }
    std::int32_t getStartingMenuItemID() const { return startingMenuItemID_; }
    void setStartingMenuItemID(std::int32_t v) { startingMenuItemID_ = v; }
    // Enter and exit are stored independently, and setting one leaves the other at its old value.
    std::int32_t getExitAction() const { return exitAction_; }
    void setExitAction(std::int32_t v) { exitAction_ = v; }
    std::int32_t getEnterAction() const { return enterAction_; }
    void setEnterAction(std::int32_t v) { enterAction_ = v; }
    const std::u16string& getMenuName() const { return menuName_; }
    void setMenuName(std::u16string v) { menuName_ = std::move(v); }
    // "chapter", "title", "audio", "subtitle", "force" or "other".
    const std::u16string& getMenuType() const { return menuType_; }
    // Any text is accepted and kept as given, including its letter case.
    void setMenuType(std::u16string v) { menuType_ = std::move(v); }

private:
    std::int32_t backgroundVideoID_ = -1;
    std::int32_t backgroundAudioID_ = -1;
    std::int32_t startingMenuItemID_ = -1;
    std::int32_t exitAction_ = -1;
    std::int32_t enterAction_ = -1;
    std::u16string menuName_;
    // Empty until set, which is none of the listed kinds, so code choosing by menu type needs a
    // branch for it.
    std::u16string menuType_;
};

// One track of a title, chapter or menu.
class MediaTrack : public ModelNode {
public:
    MediaTrack() : ModelNode(type::MediaTrack) {}

    std::int32_t getMediaSourceID() const { return mediaSourceID_; }
    // This is an object ID, unlike the two track IDs below, which are texts. findByObjectID on the
    // root can resolve it, but not them.
    void setMediaSourceID(std::int32_t v) { mediaSourceID_ = v; }
    // The stream chunk code of the track in its title: two digits and "dc",
    // "wb" or "sb".
    const std::u16string& getTrackID() const { return trackID_; }
    void setTrackID(std::u16string v) { trackID_ = std::move(v); }
    const std::u16string& getSourceTrackID() const { return sourceTrackID_; }
    // Independent of the track ID: changing one does not rename the other.
    void setSourceTrackID(std::u16string v) { sourceTrackID_ = std::move(v); }
    std::int32_t getStartFrame() const { return startFrame_; }
    // Frames and times are separate values. The class holds no frame rate to convert between them,
    // so code that moves a start or end has to update both forms.
    void setStartFrame(std::int32_t v) { startFrame_ = v; }
    std::int32_t getEndFrame() const { return endFrame_; }
    // No check is made that the end lies at or after the start.
    void setEndFrame(std::int32_t v) { endFrame_ = v; }
    // Seconds.
    double getStartTime() const { return startTime_; }
    void setStartTime(double v) { startTime_ = v; }
    double getEndTime() const { return endTime_; }
    void setEndTime(double v) { endTime_ = v; }
    const std::u16string& getLanguageCode() const { return languageCode_; }
    void setLanguageCode(std::u16string v) { languageCode_ = std::move(v); }
    std::int32_t getTranslationLookupID() const { return translationLookupID_; }
    void setTranslationLookupID(std::int32_t v) { translationLookupID_ = v; }
    // "video", "subtitle" or "audio".
    const std::u16string& getType() const { return type_; }
    void setType(std::u16string v) { type_ = std::move(v); }
    // The stream name (8-bit text).
    const std::string& getStrn() const { return strn_; }
    // Stored byte for byte without conversion. It is the one text here that is not UTF-16, so a
    // wide text has to be converted before it is passed in.
    void setStrn(std::string v) { strn_ = std::move(v); }

private:
    std::int32_t mediaSourceID_ = -1;
    std::u16string trackID_;
    // Unset is the literal "none", so an emptiness test does not detect it.
    std::u16string sourceTrackID_ = u"none";
    std::int32_t startFrame_ = 0;
    // Begins at -1 while the start begins at 0, so an end that was never set can be told from
    // frame 0.
    std::int32_t endFrame_ = -1;
    double startTime_ = 0.0;
    // Unlike the end frame, an unset end time is 0.0 and looks the same as one set to zero.
    double endTime_ = 0.0;
    std::u16string languageCode_;
    std::int32_t translationLookupID_ = -1;
    std::u16string type_;
    std::string strn_;
};

// Cursor moves are stored per button and per direction. Making B the right neighbour of A does not
// make A the left neighbour of B; that link has to be set on B too.
class ButtonMenu : public ModelNode {
public:
    ButtonMenu() : ModelNode(type::ButtonMenu) {}

    // The subtitle track holding the button's highlight picture.
    std::int32_t getOverlayID() const { return overlayID_; }
    // The highlight track is referred to by object ID and not owned through this field, so
    // removing that track from the tree leaves the number behind.
    void setOverlayID(std::int32_t v) { overlayID_ = v; }
    std::int32_t getSelectAction() const { return selectAction_; }
    void setSelectAction(std::int32_t v) { selectAction_ = v; }
    const std::u16string& getText() const { return text_; }
    void setText(std::u16string v) { text_ = std::move(v); }
    // The buttons the cursor moves to.
    std::int32_t getUpAction() const { return upAction_; }
    void setUpAction(std::int32_t v) { upAction_ = v; }
    std::int32_t getDownAction() const { return downAction_; }
    void setDownAction(std::int32_t v) { downAction_ = v; }
    std::int32_t getLeftAction() const { return leftAction_; }
    void setLeftAction(std::int32_t v) { leftAction_ = v; }
    std::int32_t getRightAction() const { return rightAction_; }
    void setRightAction(std::int32_t v) { rightAction_ = v; }

private:
    std::int32_t overlayID_ = -1;
    // Starts at -1 like the four directions, so a button without a selection action is a valid
    // state for readers to expect.
    std::int32_t selectAction_ = -1;
    std::u16string text_;
    std::int32_t upAction_ = -1;
    std::int32_t downAction_ = -1;
    std::int32_t leftAction_ = -1;
    std::int32_t rightAction_ = -1;
};

// Describes an area by its top left corner and its size, so the right edge is left plus width:
// left 10 and width 50 end at 60.
class MenuRectangle : public ModelNode {
public:
    MenuRectangle() : ModelNode(type::MenuRectangle) {}

    std::int32_t getTop() const { return top_; }
    void setTop(std::int32_t v) { top_ = v; }
    std::int32_t getLeft() const { return left_; }
    void setLeft(std::int32_t v) { left_ = v; }
    std::int32_t getWidth() const { return width_; }
    void setWidth(std::int32_t v) { width_ = v; }
    std::int32_t getHeight() const { return height_; }
    void setHeight(std::int32_t v) { height_ = v; }

private:
    // All four values start at -1 instead of 0, because 0 is an ordinary coordinate. Compute edges
    // only after they are set: -1 plus -1 would give -2.
    std::int32_t top_ = -1;
    std::int32_t left_ = -1;
    std::int32_t width_ = -1;
    std::int32_t height_ = -1;
};

// Holds its action list as children.
class Action : public ModelNode {
public:
    // With no fields here, the order of the actions is the child order, that is, the order in
    // which they were added.
    Action() : ModelNode(type::Action) {}
};

// Both references are independent, and setting the media object does not fill in the title.
class PlayAction : public ModelNode {
public:
    PlayAction() : ModelNode(type::PlayAction) {}

    // The Title or Chapter to play.
    std::int32_t getMediaObjectID() const { return mediaObjectID_; }
    void setMediaObjectID(std::int32_t v) { mediaObjectID_ = v; }
    std::int32_t getTitleID() const { return titleID_; }
    void setTitleID(std::int32_t v) { titleID_ = v; }

protected:
    // For derived classes, which have to pass their own type name. The public constructor would
    // label them as plain PlayAction nodes, and type-based processing could not tell them apart.
    explicit PlayAction(std::u16string_view typeName) : ModelNode(typeName) {}

private:
    std::int32_t mediaObjectID_ = -1;
    std::int32_t titleID_ = -1;
};

// Inherits the fields but not the type name. childrenByType compares names only, so a search for
// PlayAction does not return these nodes; code that wants both kinds has to ask for both names.
class PlayFromCurrentOffsetAction : public PlayAction {
public:
    PlayFromCurrentOffsetAction() : PlayAction(type::PlayFromCurrentOffsetAction) {}
};

// Leaves the target menu as a number, so transitions may form cycles between menus without
// creating ownership cycles in the tree.
class MenuTransitionAction : public ModelNode {
public:
    MenuTransitionAction() : ModelNode(type::MenuTransitionAction) {}

    std::int32_t getMenuID() const { return menuID_; }
    void setMenuID(std::int32_t v) { menuID_ = v; }

private:
    std::int32_t menuID_ = -1;
};

// Differs from a menu transition in its type name and in the kind of node it points to, so the two
// getters are not interchangeable.
class ButtonTransitionAction : public ModelNode {
public:
    ButtonTransitionAction() : ModelNode(type::ButtonTransitionAction) {}

    std::int32_t getButtonMenuID() const { return buttonMenuID_; }
    void setButtonMenuID(std::int32_t v) { buttonMenuID_ = v; }

private:
    std::int32_t buttonMenuID_ = -1;
};

// Mixes two ways of naming things: the title by object ID and the track by text. The track text
// alone does not identify a node, so resolve it together with the title.
class AudioSelectAction : public ModelNode {
public:
    AudioSelectAction() : ModelNode(type::AudioSelectAction) {}

    std::int32_t getTitleID() const { return titleID_; }
    void setTitleID(std::int32_t v) { titleID_ = v; }
    const std::u16string& getTrackID() const { return trackID_; }
    void setTrackID(std::u16string v) { trackID_ = std::move(v); }

private:
    std::int32_t titleID_ = -1;
    // Empty means no track was set, whereas the title uses -1 for that.
    std::u16string trackID_;
};

// Has the same fields as the audio selection but shares no base with it beyond ModelNode. Code
// that treats both alike needs one nodeAs call for each class.
class SubtitleSelectAction : public ModelNode {
public:
    SubtitleSelectAction() : ModelNode(type::SubtitleSelectAction) {}

    std::int32_t getTitleID() const { return titleID_; }
    void setTitleID(std::int32_t v) { titleID_ = v; }
    const std::u16string& getTrackID() const { return trackID_; }
    void setTrackID(std::u16string v) { trackID_ = std::move(v); }

private:
    std::int32_t titleID_ = -1;
    std::u16string trackID_;
};

// A media file that tracks are taken from.
class MediaSource : public ModelNode {
public:
    MediaSource() : ModelNode(type::MediaSource) {}

    // The file path.
    const std::u16string& getLocation() const { return location_; }
    // Stores the path as text only; no file is opened or looked for here.
    void setLocation(std::u16string v) { location_ = std::move(v); }
    // "menuAvi", "featureAvi", "featureVideo", ... (see the validator).
    const std::u16string& getMediaType() const { return mediaType_; }
    void setMediaType(std::u16string v) { mediaType_ = std::move(v); }
    // Where the source's bytes lie inside the interactive media file, as the
    // generator sets them.
    std::int64_t getEmbeddedOffset() const { return embeddedOffset_; }
    // Offset and size are 64-bit because a 32-bit value would end at 2147483647 bytes, just below
    // 2 GiB.
    void setEmbeddedOffset(std::int64_t v) { embeddedOffset_ = v; }
    std::int64_t getEmbeddedSize() const { return embeddedSize_; }
    void setEmbeddedSize(std::int64_t v) { embeddedSize_ = v; }
    // The segment the source is written as when titles are merged (0 when
    // unset). Not part of any file form.
    std::uint32_t getSegment() const { return segment_; }
    void setSegment(std::uint32_t v) { segment_ = v; }

private:
    std::u16string location_;
    std::u16string mediaType_;
    // Both start at 0, so a size of 0 also describes a source whose position has not been filled
    // in yet.
    std::int64_t embeddedOffset_ = 0;
    std::int64_t embeddedSize_ = 0;
    // As 0 is also the unset value, a reader cannot tell an explicit segment 0 from one that was
    // never assigned.
    std::uint32_t segment_ = 0;
};

// A pure container: its tracks are reached through the child list of the base.
class MenuTracks : public ModelNode {
public:
    MenuTracks() : ModelNode(type::MenuTracks) {}
};

// The default tracks are texts, not object IDs, so they cannot be passed to findByObjectID.
// Changing a track ID elsewhere does not update them.
class Title : public ModelNode {
public:
    Title() : ModelNode(type::Title) {}

    std::int32_t getTranslationLookupID() const { return translationLookupID_; }
    void setTranslationLookupID(std::int32_t v) { translationLookupID_ = v; }
    const std::u16string& getDefaultAudioTrack() const { return defaultAudioTrack_; }
    void setDefaultAudioTrack(std::u16string v) { defaultAudioTrack_ = std::move(v); }
    const std::u16string& getDefaultSubtitleTrack() const { return defaultSubtitleTrack_; }
    void setDefaultSubtitleTrack(std::u16string v) { defaultSubtitleTrack_ = std::move(v); }

private:
    std::int32_t translationLookupID_ = -1;
    // Both defaults begin empty, so a title without a chosen audio or subtitle track needs no
    // special marker text.
    std::u16string defaultAudioTrack_;
    std::u16string defaultSubtitleTrack_;
};

// Keeps its own lookup reference and inherits nothing from an enclosing title: when it is -1, the
// getter does not fall back to the title's value.
class Chapter : public ModelNode {
public:
    Chapter() : ModelNode(type::Chapter) {}

    std::int32_t getTranslationLookupID() const { return translationLookupID_; }
    void setTranslationLookupID(std::int32_t v) { translationLookupID_ = v; }

private:
    std::int32_t translationLookupID_ = -1;
};

// Adds no index over its content, so finding an entry means walking the children.
class TranslationTable : public ModelNode {
public:
    TranslationTable() : ModelNode(type::TranslationTable) {}
};

// A separate class without fields, so that nodeAs and searches by type name can tell it from the
// table.
class TranslationLookup : public ModelNode {
public:
    TranslationLookup() : ModelNode(type::TranslationLookup) {}
};

// One text in one language.
class Translation : public ModelNode {
public:
    Translation() : ModelNode(type::Translation) {}

    const std::u16string& getLanguageCode() const { return languageCode_; }
    // The code is neither normalized nor checked for duplicates, so two translations under one
    // parent may carry the same language.
    void setLanguageCode(std::u16string v) { languageCode_ = std::move(v); }
    const std::u16string& getValue() const { return value_; }
    void setValue(std::u16string v) { value_ = std::move(v); }

private:
    std::u16string languageCode_;
    std::u16string value_;
};

// Holds the metadata nodes.
class MetaData : public ModelNode {
public:
    MetaData() : ModelNode(type::MetaData) {}

    const std::u16string& getVersion() const { return version_; }
    void setVersion(std::u16string v) { version_ = std::move(v); }

private:
    // A default of its own: changing the version of the model root does not affect this one.
    std::u16string version_ = u"1.0";
};

// The node as T when it has T's exact type name and is of class T; else null.
// Per-type code selects with it so that a node whose type name was changed
// is never read as another class.
template <class T>
T* nodeAs(ModelNode* node, std::u16string_view typeName)
{
    // The null test comes first, so a missing node can be passed straight in. Both later checks
    // matter: a MediaTrack renamed to the Title type name passes the name test for Title but fails
    // the cast, and asking for it as MediaTrack fails on the name.
    return node && node->getTypeName() == typeName ? dynamic_cast<T*>(node) : nullptr;
}
template <class T>
const T* nodeAs(const ModelNode* node, std::u16string_view typeName)
{
    // Same checks for read-only trees; constness carries through to the result.
    return node && node->getTypeName() == typeName ? dynamic_cast<const T*>(node) : nullptr;
}

} // namespace kova
