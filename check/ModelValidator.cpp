/*
 * Checks a model tree against the structural rules of the format and collects its findings as
 * text, carrying on after a failed rule where it can. validate on the root first runs
 * objectIdPass, which fills the id maps that reference and actionList look up, and then goes down
 * the tree through rules, children and back into validate. Tracks, chapters and titles share
 * title_: a Title opens it, its tracks fill it and chapterRules evaluates it. Media sources with a
 * location are also opened, parsed and put through the file tests. Each failed rule goes through
 * error, which records it and gives false.
 */
#include "check/ModelValidator.h"

#include <filesystem>

#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "core/Console.h"
#include "core/StreamName.h"
#include "model/MetadataNodes.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "xml/TextConvert.h"

namespace kova {

namespace {

std::string u8(std::u16string_view s)
{
    std::string out;
    utf16ToUtf8(s, out);
    return out;
}

std::u16string u16(std::string_view s)
{
    std::u16string out;
    utf8ToUtf16(s, out);
    return out;
}

// Looks at direct children only; deeper nodes of the type are not counted.
std::size_t countChildren(const ModelNode& node, std::u16string_view type)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < node.getChildCount(); ++i)
        if (node.getChild(i)->getTypeName() == type) ++n;
    return n;
}

bool isOneOf(std::u16string_view value, std::initializer_list<std::u16string_view> set)
{
    for (std::u16string_view s : set)
        if (s == value) return true;
    return false;
}

} // namespace

// Fills the parent-to-children table that objectIdPass reads. It says only which types may stand
// below which; how many there may be and what their ids point to is checked in rules. A type
// without an entry as a parent, such as MediaTrack or Translation, accepts no children, so a new
// node type needs its place here as well as a branch in rules.
ModelValidator::ModelValidator()
{
    auto allow = [this](std::u16string_view parent, std::initializer_list<std::u16string_view> kids) {
        auto& set = allowed_[std::u16string(parent)];
        for (std::u16string_view k : kids) set.insert(std::u16string(k));
    };
    allow(type::KovaMediaManager,
          {type::KovaMediaMenu, type::LanguageMenus, type::Media, type::TranslationTable, type::MetaData});
    allow(type::LanguageMenus, {type::KovaMediaMenu});
    allow(type::Media, {type::MenuTracks, type::Title});
    allow(type::KovaMediaMenu, {type::ButtonMenu, type::Action});
    allow(type::ButtonMenu, {type::MenuRectangle, type::Action});
    allow(type::Action, {type::AudioSelectAction, type::ButtonTransitionAction, type::MenuTransitionAction,
                         type::MenuExternalTransitionAction, type::PlayAction, type::PlayFromCurrentOffsetAction,
                         type::SubtitleSelectAction});
    allow(type::Title, {type::MediaSource, type::MediaSourceExternal, type::Chapter, type::Title, type::MediaTrack});
    allow(type::Chapter, {type::MediaTrack});
    allow(type::MenuTracks, {type::MediaSource, type::MediaTrack});
    allow(type::TranslationTable, {type::TranslationLookup});
    allow(type::TranslationLookup, {type::Translation});
    // Taken from the shared list, so a type added there is accepted below MetaData at once, but
    // rules reports it as unrecognized until it has a branch of its own.
    for (std::u16string_view m : type::kMetadataTypes)
        allowed_[std::u16string(type::MetaData)].insert(std::u16string(m));
}

std::string ModelValidator::errorTextUtf8() const { return u8(errorText_); }

// Records one finding and returns false, so that callers can write "ok = error(...)" or "return
// error(...)". The text is bounded: a message takes its own length plus two line-end characters,
// and one that would push the text beyond cap_ is left out whole. It is still counted, so
// errorCount_ can be higher than the number of messages in the text, and a shorter message that
// comes later may still fit.
bool ModelValidator::error(const std::string& message)
{
    const std::u16string text = u16(message);
    if (errorText_.size() + text.size() + 1 < cap_) {
        errorText_ += text;
        errorText_ += u"\n\r";
    }
    ++errorCount_;
    return false;
}

std::string ModelValidator::where(const ModelNode& node) const
{
    return u8(node.getTypeName()) + " objectId: " + std::to_string(node.getObjectID());
}

// Rebuilds both id maps from the whole tree and checks parent and child types on the way. It has
// to finish before any rule runs, because a reference may point forward to a node that the descent
// has not reached yet. Its findings go to error alone and do not affect what validate returns.
// nodeMap_ holds plain pointers into the tree, so they are good only as long as the tree is.
void ModelValidator::objectIdPass(const ModelNode& root)
{
    typeMap_.clear();
    nodeMap_.clear();
    root.forEachPreOrder([this](const ModelNode& node, std::size_t) {
        // emplace leaves an existing entry alone. If two nodes have id 7, the first in pre-order
        // stays in both maps, the second is reported, and references to 7 are judged by the first.
        const auto [it, fresh] = typeMap_.emplace(node.getObjectID(), node.getTypeName());
        if (fresh)
            nodeMap_[node.getObjectID()] = &node;
        else
            error("Non-unique objectId on " + std::to_string(node.getObjectID()) + ": " + u8(node.getTypeName()));
        const auto allowed = allowed_.find(node.getTypeName());
        for (std::size_t i = 0; i < node.getChildCount(); ++i) {
            const ModelNode& child = *node.getChild(i);
            if (allowed == allowed_.end() || allowed->second.count(child.getTypeName()) == 0)
                error("Unexpected child node of " + u8(node.getTypeName()) + ": " + u8(child.getTypeName()));
        }
    });
}

// Entry point for the root and also the step taken for each child. Only the root call rebuilds the
// id maps, so validating a subtree with isRoot false relies on maps from an earlier root call. A
// node whose parent link does not fit its role is reported and its rules are not applied.
bool ModelValidator::validate(const ModelNode& node, bool isRoot)
{
    if (isRoot) {
        referenceRequired_ = false;
        objectIdPass(node);
        if (node.getParent() != nullptr) return error("Root node has a parent:" + where(node));
    } else if (node.getParent() == nullptr) {
        return error("Non-root node does not have parent:" + where(node));
    }
    return rules(node);
}

bool ModelValidator::children(const ModelNode& node)
{
    bool ok = true;
    // validate stands to the left of && so that it runs for every child. With ok first, one failed
    // child would keep the later ones from being checked.
    for (std::size_t i = 0; i < node.getChildCount(); ++i) ok = validate(*node.getChild(i), false) && ok;
    return ok;
}

// Checks that an id names a node of one of the given types, using the types gathered by
// objectIdPass. An id of -1 stands for "not set" and passes only when the reference is optional;
// any other id must resolve even then. An unknown id and a node of the wrong type give the same
// message, in which the accepted types are joined by " or ".
bool ModelValidator::reference(const ModelNode& from, std::int32_t id, std::initializer_list<std::u16string_view> types,
                               bool required)
{
    if (!required && id == -1) return true;
    const auto it = typeMap_.find(id);
    const std::u16string found = it != typeMap_.end() ? it->second : std::u16string();
    if (isOneOf(found, types)) return true;
    std::string expected;
    for (std::u16string_view t : types) expected += (expected.empty() ? "" : " or ") + u8(t);
    return error("Wrong target type on element " + where(from) + " expected target type: <" + expected +
                 "> actual target type: " + u8(found));
}

// Only the first two characters are looked up, so "en-US" is judged as "en". A shorter code fails
// without a lookup.
bool ModelValidator::language(const std::u16string& code, const ModelNode& node)
{
    const std::string text = u8(code);
    if (text.size() >= 2 && languageName(text.substr(0, 2)) != nullptr) return true;
    return error("Unknown language code: " + text + " in node " + u8(node.getTypeName()) +
                 " objectId: " + std::to_string(node.getObjectID()));
}

// Track ids must be exactly four UTF-16 units long; the characters themselves are not checked. The
// text in what opens the message.
bool ModelValidator::trackIdLength(const ModelNode& node, const std::u16string& id, const char* what)
{
    if (id.size() == 4) return true;
    return error(std::string(what) + where(node) + " (string size wrong) ");
}

// Checks the order and kinds of the children of the Action that owner refers to. The counters hold
// what has been seen so far, so each child is judged against those before it. One child can give
// several messages, and the loop goes on after each. label names the owner's field in the
// messages.
bool ModelValidator::actionList(const char* label, const ModelNode& owner, std::int32_t actionId, bool selectOnly)
{
    const auto it = nodeMap_.find(actionId);
    // An unset id, an unknown one or one of another type passes silently, because the callers run
    // reference on the same id first and that reports it. Reporting here too would give two
    // messages for one wrong id.
    if (it == nodeMap_.end() || it->second->getTypeName() != type::Action) return true;
    const ModelNode& action = *it->second;
    const std::string ownerText = std::string(" for ") + label + " in " + where(owner);
    int menus = 0, buttons = 0, plays = 0, offsetPlays = 0;
    bool ok = true;
    for (std::size_t i = 0; i < action.getChildCount(); ++i) {
        const ModelNode& child = *action.getChild(i);
        const std::u16string& t = child.getTypeName();
        const std::string childText = u8(t) + " objectId: " + std::to_string(child.getObjectID());
        const std::string illegal = "There are illegal actions preceding " + childText + ownerText;
        const std::string twice = "There are more than one " + childText + ownerText;
        if (t == type::AudioSelectAction || t == type::SubtitleSelectAction) {
            // Select actions have to come first. In a list of PlayAction and then
            // AudioSelectAction, plays is 1 when the second child is reached, so that child is
            // reported.
            if (menus + buttons + plays + offsetPlays > 0) ok = error(illegal);
        } else if (t == type::MenuTransitionAction) {
            if (++menus > 1) ok = error(twice);
            if (buttons > 0)
                ok = error("There is an illegal ButtonTransition preceeding a MenuTransition in " + where(owner));
        } else if (t == type::ButtonTransitionAction) {
            if (++buttons > 1) ok = error(twice);
            if (plays + offsetPlays > 0) ok = error(illegal);
        } else if (t == type::PlayAction) {
            // Transitions may come before the play: select actions, then a
            // menu transition, then a button transition, then one play.
            if (++plays > 1) ok = error(twice);
            if (offsetPlays > 0) ok = error(illegal);
        } else if (t == type::PlayFromCurrentOffsetAction) {
            if (++offsetPlays > 1) ok = error(twice);
            if (plays > 0) ok = error(illegal);
        }
        // Judged apart from the order. With selectOnly a lone MenuTransitionAction passes the
        // order checks but is refused here, and so is a type that none of the branches above
        // handles.
        const bool accepted = isOneOf(t, {type::AudioSelectAction, type::SubtitleSelectAction}) ||
                              (!selectOnly && isOneOf(t, {type::MenuTransitionAction, type::ButtonTransitionAction,
                                                          type::PlayAction, type::PlayFromCurrentOffsetAction}));
        if (!accepted) ok = error("Invalid action child: " + childText + ownerText);
    }
    // Counts both kinds of play together, so one of each gives 2 and fails just like two of the
    // same kind. This message comes on top of the one already given in the loop.
    if (plays + offsetPlays > 1)
        ok = error("There is more than one  " + u8(type::PlayAction) + " or " + u8(type::PlayFromCurrentOffsetAction) +
                   ownerText);
    return ok;
}

// Rules for a node that holds one set of tracks: a Chapter, or a Title without chapters. Inside a
// title it also uses what the MediaTrack rules leave in title_ to check that the title's default
// tracks exist in this set.
bool ModelValidator::chapterRules(const ModelNode& node)
{
    std::int32_t lookup = -1;
    if (const auto* c = nodeAs<Chapter>(&node, type::Chapter))
        lookup = c->getTranslationLookupID();
    else if (const auto* t = nodeAs<Title>(&node, type::Title))
        lookup = t->getTranslationLookupID();
    bool ok = reference(node, lookup, {type::TranslationLookup}, true);
    if (title_.inTitle) {
        // Cleared for each chapter, so a track id may be used again in the next chapter, and each
        // chapter must hold the default tracks itself. The descent through children refills both
        // fields, which is why the checks that read them come after it.
        title_.videoSeen = false;
        title_.tracks.clear();
        ok = children(node) && ok;
        if (!title_.videoSeen) ok = error("Video track non present in any child of " + where(node));
        auto expect = [&](const std::u16string& id, const char16_t* kind, const char* word) {
            if (id == u"none") return;
            // The kind must match as well: a default audio id that belongs to a subtitle track is
            // reported as not found.
            const auto it = title_.tracks.find(id);
            if (it == title_.tracks.end() || it->second != kind)
                ok = error(std::string("Expected ") + word + " track <" + u8(id) + "> not found in any child of " +
                           where(node));
        };
        expect(title_.defaultAudio, u"audio", "audio");
        expect(title_.defaultSubtitle, u"subtitle", "subtitle");
    } else {
        ok = children(node) && ok;
    }
    int video = 0, audio = 0, subtitle = 0;
    for (std::size_t i = 0; i < node.getChildCount(); ++i)
        if (const auto* t = nodeAs<MediaTrack>(node.getChild(i), type::MediaTrack)) {
            // Each comparison adds 0 or 1. The totals come from the direct children and not from
            // title_, so a set with no video (0) and one with two (2) both fail below, while 8
            // audio tracks pass and a ninth fails.
            video += t->getType() == u"video";
            audio += t->getType() == u"audio";
            subtitle += t->getType() == u"subtitle";
        }
    if (video != 1) ok = error("There != 1 video Track: " + std::to_string(video) + " in " + where(node));
    if (audio > 8) ok = error("There are > 8 audio tracks: " + std::to_string(audio) + " in " + where(node));
    if (subtitle > 8) ok = error("There are > 8 subtitle tracks: " + std::to_string(subtitle) + " in " + where(node));
    return ok;
}

// Applies the rules of the node's own type and then descends. Each branch up to MetaData leaves by
// return, so the metadata checks at the end see only what no earlier branch took. Throughout, the
// new check stands before "&& ok", so it runs and reports even when an earlier one has failed.
bool ModelValidator::rules(const ModelNode& node)
{
    const std::u16string& t = node.getTypeName();
    bool ok = true;
    auto count = [&](std::u16string_view type) { return std::to_string(countChildren(node, type)); };

    // These types have no rules of their own beyond the table of allowed children, so only the
    // descent remains.
    if (isOneOf(t, {type::MenuRectangle, type::Action, type::TranslationTable, type::TranslationLookup,
                    type::MenuTracks, type::CertLevelMetaData, type::CreatorToolMetaData, type::EncoderNameMetaData,
                    type::EncoderURIMetaData, type::FileIDMetaData, type::GenreMetaData, type::PublisherMetaData,
                    type::TypeMetaData}))
        return children(node);

    if (const auto* m = nodeAs<KovaMediaManager>(&node, type::KovaMediaManager)) {
        // A header menu starts at its first language group.
        ok = reference(node, m->getStartingMenuID(), {type::KovaMediaMenu, type::LanguageMenus}, referenceRequired_) &&
             ok;
        if (m->getVersion() != u"1.0") ok = error("Invalid version on " + where(node));
        ok = language(m->getDefaultMenuLanguage(), node) && ok;
        if (countChildren(node, type::LanguageMenus) > 136)
            ok = error("There are too many LanguageMenus: " + count(type::LanguageMenus) + " in node: " + where(node));
        if (countChildren(node, type::Media) != 1)
            ok = error("Wrong number of Media objects : " + count(type::Media) + " in node: " + where(node));
        if (countChildren(node, type::TranslationTable) != 1)
            ok = error("Wrong number of TranslationTable objects : " + count(type::TranslationTable) +
                       " in node: " + where(node));
        return children(node) && ok;
    }
    if (const auto* l = nodeAs<kova::LanguageMenus>(&node, type::LanguageMenus)) {
        referenceRequired_ = true;
        ok = reference(node, l->getStartingMenuID(), {type::KovaMediaMenu, type::LanguageMenus}, true) && ok;
        ok = language(l->getLanguageCode(), node) && ok;
        ok = reference(node, l->getStartingMenuID(), {type::KovaMediaMenu}, true) && ok;
        ok = reference(node, l->getRootMenuID(), {type::KovaMediaMenu}, true) && ok;
        return children(node) && ok;
    }
    if (t == type::Media) {
        if (countChildren(node, type::MenuTracks) > 1)
            ok = error("More than one MenuTracks objects : " + count(type::MenuTracks) + " in node: " + where(node));
        if (countChildren(node, type::Title) > 100)
            ok = error("More than:100 Titles: " + count(type::Title) + " in node: " + where(node));
        return children(node) && ok;
    }
    if (const auto* m = nodeAs<kova::KovaMediaMenu>(&node, type::KovaMediaMenu)) {
        referenceRequired_ = true;
        ok = reference(node, m->getBackgroundVideoID(), {type::MediaTrack}, true) && ok;
        ok = reference(node, m->getBackgroundAudioID(), {type::MediaTrack}, false) && ok;
        // A menu without buttons may leave its starting button unset; once it has at least one,
        // the id must name a ButtonMenu.
        if (countChildren(node, type::ButtonMenu) > 0)
            ok = reference(node, m->getStartingMenuItemID(), {type::ButtonMenu}, true) && ok;
        // The enter action is optional and may hold select actions only. The exit action is
        // required and may also hold transitions and plays. In both cases reference comes first,
        // as actionList passes over an id it cannot resolve.
        ok = reference(node, m->getEnterAction(), {type::Action}, false) && ok;
        ok = actionList("EnterAction", node, m->getEnterAction(), true) && ok;
        ok = reference(node, m->getExitAction(), {type::Action}, true) && ok;
        ok = actionList("ExitAction", node, m->getExitAction(), false) && ok;
        if (!isOneOf(m->getMenuType(), {u"chapter", u"title", u"audio", u"subtitle", u"force", u"other"}))
            ok = error("Invalid menuType: " + u8(m->getMenuType()) + " on " + where(node));
        if (countChildren(node, type::ButtonMenu) > 100)
            ok = error("There are too many buttons: " + count(type::ButtonMenu) + " in node: " + where(node));
        return children(node) && ok;
    }
    if (const auto* b = nodeAs<kova::ButtonMenu>(&node, type::ButtonMenu)) {
        ok = reference(node, b->getOverlayID(), {type::MediaTrack}, true) && ok;
        ok = reference(node, b->getSelectAction(), {type::Action}, false) && ok;
        ok = actionList("SelectAction", node, b->getSelectAction(), false) && ok;
        // The four directions must name other ButtonMenu nodes and not Action nodes; -1 leaves a
        // direction without a target.
        for (std::int32_t id : {b->getUpAction(), b->getDownAction(), b->getLeftAction(), b->getRightAction()})
            ok = reference(node, id, {type::ButtonMenu}, false) && ok;
        if (countChildren(node, type::MenuRectangle) != 1)
            ok = error("Wrong number of MenuRectangles : " + count(type::MenuRectangle) + " in node: " + where(node));
        return children(node) && ok;
    }
    // Both play types are read through the PlayAction class, so one cast serves the two type
    // names. The title reference takes a Title only, while the media object may be a Title or a
    // Chapter.
    if (const auto* p = (t == type::PlayAction || t == type::PlayFromCurrentOffsetAction)
                            ? dynamic_cast<const kova::PlayAction*>(&node)
                            : nullptr) {
        ok = reference(node, p->getTitleID(), {type::Title}, true) && ok;
        ok = reference(node, p->getMediaObjectID(), {type::Title, type::Chapter}, true) && ok;
        return children(node) && ok;
    }
    if (const auto* m = nodeAs<kova::MenuTransitionAction>(&node, type::MenuTransitionAction)) {
        ok = reference(node, m->getMenuID(), {type::KovaMediaMenu}, true);
        return children(node) && ok;
    }
    if (const auto* b = nodeAs<kova::ButtonTransitionAction>(&node, type::ButtonTransitionAction)) {
        ok = reference(node, b->getButtonMenuID(), {type::ButtonMenu}, true);
        return children(node) && ok;
    }
    if (const auto* a = nodeAs<kova::AudioSelectAction>(&node, type::AudioSelectAction)) {
        ok = reference(node, a->getTitleID(), {type::Title}, true);
        return children(node) && ok;
    }
    if (const auto* s = nodeAs<kova::SubtitleSelectAction>(&node, type::SubtitleSelectAction)) {
        ok = reference(node, s->getTitleID(), {type::Title}, true);
        return children(node) && ok;
    }
    if (const auto* m = nodeAs<kova::MediaTrack>(&node, type::MediaTrack)) {
        const std::u16string& kind = m->getType();
        if (!isOneOf(kind, {u"video", u"audio", u"subtitle"})) ok = error("Invalid type on " + where(node));
        ok = reference(node, m->getMediaSourceID(), {type::MediaSource}, true) && ok;
        const bool underMenuTracks = node.getParent() && node.getParent()->getTypeName() == type::MenuTracks;
        // Audio and subtitle tracks outside MenuTracks need a translation lookup. Video tracks and
        // menu tracks may leave it at -1, but an id that is set must still name a
        // TranslationLookup.
        const bool lookupRequired = (kind == u"audio" || kind == u"subtitle") && !underMenuTracks;
        ok = reference(node, m->getTranslationLookupID(), {type::TranslationLookup}, lookupRequired) && ok;
        const std::string id = std::to_string(node.getObjectID());
        if (kind == u"video") {
            if (m->getStartTime() < 0) ok = error("Video track has invalid start time on objectId: " + id);
            if (m->getEndTime() < 0) ok = error("Video track has invalid end time on objectId: " + id);
        }
        // Only tracks visited while a title is open are recorded. chapterRules reads videoSeen and
        // tracks once the descent through its children is over.
        if (title_.inTitle) {
            if (kind == u"video") {
                if (title_.videoSeen) ok = error("Video track already exists, redefined on objectId: " + id);
                title_.videoSeen = true;
            }
            ok = trackIdLength(node, m->getTrackID(), "Invalid track id on ") && ok;
            ok = trackIdLength(node, m->getSourceTrackID(), "Invalid source track id on ") && ok;
            if (title_.tracks.count(m->getTrackID()) != 0) ok = error("Non-unique trackId on " + where(node));
            // Stored even when the id was a duplicate, so the later track's kind replaces the
            // earlier one: after an audio and a subtitle track with the same id, the entry says
            // subtitle.
            title_.tracks[m->getTrackID()] = kind;
        }
        return children(node) && ok;
    }
    if (t == type::MediaSource) return validateMediaSource(node);
    if (const auto* title = nodeAs<kova::Title>(&node, type::Title)) {
        ok = reference(node, title->getTranslationLookupID(), {type::TranslationLookup}, true) && ok;
        // Set before the descent, because the track rules and chapterRules read these fields while
        // the title's children are visited.
        title_.inTitle = true;
        title_.defaultAudio = title->getDefaultAudioTrack();
        title_.defaultSubtitle = title->getDefaultSubtitleTrack();
        // The word "none", which chapterRules takes as no default track, has four characters and
        // so passes this length check like a real track id.
        if (title_.defaultAudio.size() != 4)
            ok = error("Invalid audio track id on " + where(node) + " (string size wrong) ");
        if (title_.defaultSubtitle.size() != 4)
            ok = error("Invalid subtitle track id on " + where(node) + " (string size wrong) ");
        // With chapters, each Chapter child runs chapterRules on its own tracks. Without any, the
        // title itself is treated as a single chapter. chapterRules does its own descent, so
        // children is not called in that case; doing both would visit each track twice.
        if (countChildren(node, type::Chapter) > 0)
            ok = children(node) && ok;
        else
            ok = chapterRules(node) && ok;
        if (countChildren(node, type::Chapter) > 100)
            ok = error("More than:100 Chapters: " + count(type::Chapter) + " in node: " + where(node));
        // Closed after the descent, so that tracks visited later, such as those below MenuTracks,
        // skip the checks meant for titles.
        title_.inTitle = false;
        return ok;
    }
    if (t == type::Chapter) return chapterRules(node);
    if (const auto* tr = nodeAs<kova::Translation>(&node, type::Translation)) {
        ok = language(tr->getLanguageCode(), node);
        return children(node) && ok;
    }
    if (const auto* md = nodeAs<kova::MetaData>(&node, type::MetaData)) {
        if (md->getVersion() != u"1.0") ok = error("Invalid version on " + where(node));
        return children(node) && ok;
    }
    // Reports an absent field and clears ok without leaving the function, so a node that lacks
    // both name and role gives two messages.
    auto missing = [&](bool isMissing, const char* what) {
        if (isMissing) ok = error(std::string(what) + where(node));
    };
    // Metadata classes derived from TrackMetaData have their track id checked here and then go on
    // to the chain below for their own fields. The chain must name even a type that has nothing
    // but a track id, or it would end in the last branch as unrecognized.
    if (const auto* m = dynamic_cast<const TrackMetaData*>(&node); m && type::isMetadataType(t))
        ok = trackIdLength(node, m->getTrackID(), "Invalid track id on ") && ok;
    if (const auto* m = nodeAs<CodecInfoMetaData>(&node, type::CodecInfoMetaData)) {
        missing(m->getName().empty(), "Name missing on ");
    } else if (const auto* m = nodeAs<CodecSettingsMetaData>(&node, type::CodecSettingsMetaData)) {
        missing(m->getSettings().empty(), "Settings missing on ");
    } else if (const auto* m = nodeAs<CreatorMetaData>(&node, type::CreatorMetaData)) {
        missing(m->getName().empty(), "Name missing on ");
        missing(m->getRole().empty(), "Role missing on ");
    } else if (const auto* m = nodeAs<FrameRateMetaData>(&node, type::FrameRateMetaData)) {
        // Zero and negative numbers count as missing: a rate of 25 with a scale of 0 gives one
        // message, for the scale.
        missing(m->getRate() <= 0, "Rate missing on ");
        missing(m->getScale() <= 0, "Scale missing on ");
    } else if (t == type::FrameTypeMetaData || t == type::InputSourceMetaData) {
        // the track ID only
    } else if (const auto* m = (t == type::PixelAspectRatioMetaData || t == type::VideoResolutionMetaData)
                                   ? dynamic_cast<const SizeMetaData*>(&node)
                                   : nullptr) {
        missing(m->getHeight() <= 0, "Height missing on ");
        missing(m->getWidth() <= 0, "Width missing on ");
    } else if (const auto* m = nodeAs<QuantizerMetaData>(&node, type::QuantizerMetaData)) {
        missing(m->getQuantizerDistribution().empty(), "Quantizer Distribution information missing on ");
    } else if (const auto* m = (t == type::RightsMetaData || t == type::TitleMetaData)
                                   ? dynamic_cast<const LanguageTextMetaData*>(&node)
                                   : nullptr) {
        // Only the length is checked, so any two characters pass, unlike in language, which looks
        // the code up.
        if (m->getLanguage().size() != 2)
            ok = error("Invalid language code on " + where(node) + " (string size wrong) ");
    } else if (const auto* m = nodeAs<RuntimeMetaData>(&node, type::RuntimeMetaData)) {
        missing(m->getLength() <= 0, "Runtime length information missing on ");
    } else {
        // A type that no branch knows is reported and left at once; its children are not visited.
        return error("Unrecognized node name in validation:" + u8(t));
    }
    return children(node) && ok;
}

// Checks the media type first and then the file the source names. The location is used as the path
// just as it stands, without a resolver, so a relative one depends on the current directory. A
// file that cannot be opened or parsed ends the check there, before the node's children are
// visited.
bool ModelValidator::validateMediaSource(const ModelNode& node)
{
    const auto* source = nodeAs<kova::MediaSource>(&node, type::MediaSource);
    if (source == nullptr) return children(node);
    bool ok = true;
    const std::u16string& mediaType = source->getMediaType();
    // The two tests are chained, so an unknown type gives one message even below MenuTracks. A
    // known type such as "featureAvi" passes the first test and is refused only there.
    if (!isOneOf(mediaType, {u"menuAvi", u"featureAvi", u"featureVideo", u"featureAudio", u"featureSubtitle"}))
        ok = error("Invalid media type on " + where(node));
    else if (node.getParent() && node.getParent()->getTypeName() == type::MenuTracks && mediaType != u"menuAvi")
        ok = error("Invalid media type on " + where(node) + " (must be menuAvi)");

    const std::string location = u8(source->getLocation());
    if (location.empty()) return children(node) && ok; // nothing on disk to check
    // With the error code the test does not throw on a path that cannot be examined; it gives
    // false, and the path is reported like a missing file. The code then goes on to open it, so a
    // missing file gives a second message from create.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(location, ec))
        ok = error("Invalid path on element " + where(node) + " path: " + location);

    auto file = MediaFileParser::create(location);
    if (!file) return error("Unable to create KMFObject " + where(node) + " for file: " + location);
    if (file->parse() < 0) return error("Unable to Parse file " + where(node) + " for file: " + location);

    FileTestList list;
    addStandardFileTests(list);
    console().printf("KMFChecking: %s \n", location.c_str());
    // Set from inside the callback, because the false that error returns there is not passed on;
    // ok is updated from it after the run.
    bool failed = false;
    list.run(
        *file,
        [&](std::vector<ParseMessage>& results, int phase, void*) {
            // Takes results from phase 1 alone, and of those only the entries with status
            // kStatusError. Warnings and information do not make the source fail and are not
            // copied to the error text.
            if (phase == 1)
                for (const ParseMessage& m : results)
                    if (m.status == kStatusError) {
                        // The test's own text is kept and the node added, so that a finding can be
                        // traced to its source when the model names several files.
                        error(m.text + " " + where(node));
                        failed = true;
                    }
            return 0;
        },
        nullptr);
    if (failed) ok = false;
    return children(node) && ok;
}

} // namespace kova
