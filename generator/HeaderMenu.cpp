/*
 * Builds a menu model for a set of titles, with title and chapter pages in several languages, and
 * the AVI that the menus play over. The source titles are copied into a new tree first, with their
 * ids remapped, and then the pages are laid out and linked by actions. As a page is finished, its
 * button pictures go to an overlay AVI and matching subtitle tracks go into the model; one running
 * picture count ties the two together. At the end the overlay is closed and muxed with the
 * background video, and the background source is pointed at the result before the model is written
 * as XML.
 */
#include "generator/HeaderMenu.h"

#include "avi/AviParseState.h"
#include "core/Console.h"
#include "core/Interrupt.h"
#include "core/KovaException.h"
#include "core/StreamName.h"
#include "generator/HeaderMenuPages.h"
#include "generator/KovaMediaGenerator.h"
#include "mux/MuxSession.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kova {

namespace {

// "%02d" of the stream number followed by the chunk type.
std::u16string trackCode(int stream, const char* type)
{
    // Stream 1 with type "wb" gives "01wb".
    char text[32];
    std::snprintf(text, sizeof text, "%02d%s", stream, type);
    return toUtf16(text);
}

// The first node of the tree (root included) with that type name.
const ModelNode* firstOfType(const ModelNode& root, std::u16string_view typeName)
{
    // Because the root itself can be the answer, callers looking for a table below the root also
    // compare the result with the root.
    if (root.getTypeName() == typeName) return &root;
    std::vector<ModelNode*> found;
    root.collectDescendantsByType(typeName, found);
    return found.empty() ? nullptr : found.front();
}

// The value of the lookup's first translation in that language; empty when
// there is none.
std::u16string translationFor(const ModelNode& table, std::int32_t lookupId, const std::u16string& language)
{
    // The id may belong to a node of another type, which counts as no lookup. Languages are
    // compared whole, so "en" does not find a translation stored as "en-US".
    const ModelNode* lookup = table.findByObjectID(lookupId);
    if (!lookup || lookup->getTypeName() != type::TranslationLookup) return {};
    for (std::size_t i = 0; i < lookup->getChildCount(); ++i) {
        const auto* t = nodeAs<Translation>(lookup->getChild(i), type::Translation);
        if (t && t->getLanguageCode() == language) return t->getValue();
    }
    return {};
}

// The select action of a button.
Action* addSelectAction(ButtonMenu& button)
{
    // The action is a child of the button and is also named by its object id. It does nothing by
    // itself: the caller adds the play node beneath it.
    Action* action = addNode<Action>(button);
    button.setSelectAction(action->getObjectID());
    return action;
}

// Leaving a menu comes back to the menu itself.
void addExit(KovaMediaMenu& menu)
{
    // Used for the title pages. Chapter pages get an exit of their own in buildHeaderMenu, since
    // they lead back to a title's button.
    Action* exit = addNode<Action>(menu);
    menu.setExitAction(exit->getObjectID());
    addNode<MenuTransitionAction>(*exit)->setMenuID(menu.getObjectID());
}

// The first key frame at or after frame `from` of a video stream, counted
// through the file's index; `from` itself when the frames end first.
std::int32_t firstKeyFrameFrom(AviParseState& avi, int stream, std::int32_t from, const std::string& path)
{
    // Counts this stream's video entries alone, so audio chunks and other streams do not shift the
    // frame number. With key frames at 0, 12 and 24, a start of 13 gives 24; if the last key frame
    // lies before the start, the start comes back unchanged.
    const std::uint32_t entries = avi.idx1EntryCount();
    std::int32_t frame = 0;
    bool any = false;
    for (std::uint32_t i = 0; i < entries; ++i) {
        Idx1Entry e;
        // An entry that cannot be read ends the scan just as the end of the index does.
        if (avi.idx1Entry(i, e) != 0) break;
        if (e.streamNumber != stream || (e.chunkType != kChunkVideo && e.chunkType != kChunkVideoRaw)) continue;
        any = true;
        if (frame >= from && e.keyFrame) return frame;
        ++frame;
    }
    // Having no video entry at all is an error, unlike having no later key frame, which is why the
    // two cases are told apart by a flag.
    if (!any) throw KovaException("Unable to find video chunks in file : " + path);
    return from;
}

} // namespace

// The code is compared whole, so "fr-CA" gets the English word, as does a language not listed
// here.
std::u16string HeaderMenu::returnWord(const std::u16string& languageCode)
{
    if (languageCode == u"fr") return u"retour";
    if (languageCode == u"es") return u"vuelta";
    if (languageCode == u"it") return u"ritorno";
    return u"Return";
}

std::u16string HeaderMenu::nextWord(const std::u16string& languageCode)
{
    if (languageCode == u"fr") return u"suivant";
    if (languageCode == u"es") return u"siguiente";
    if (languageCode == u"it") return u"avanti";
    return u"Next";
}

// The escapes keep the accented letters independent of the encoding of the source file.
std::u16string HeaderMenu::previousWord(const std::u16string& languageCode)
{
    if (languageCode == u"fr") return u"pr\u00e9c\u00e9dent";
    if (languageCode == u"es") return u"anterior";
    if (languageCode == u"it") return u"indietro";
    return u"Previous";
}

// Cuts a language tag at its first hyphen, so "fr-CA" becomes "fr"; without a hyphen the whole
// text is kept. Whatever is not a two-letter code known to languageName, such as "eng" or an empty
// text, becomes "en".
std::string HeaderMenu::streamLanguage(const std::u16string& firstLanguage)
{
    std::string language = toUtf8(firstLanguage.substr(0, firstLanguage.find(u'-')));
    if (language.size() != 2 || languageName(language) == nullptr) language = "en";
    return language;
}

// muxInSubtitle builds the same name from the result of streamLanguage, so the two formats have to
// change together.
std::string HeaderMenu::overlayStreamName(const std::u16string& firstLanguage)
{
    return "Subtitle - " + streamLanguage(firstLanguage) + ";01";
}

// Adds a copy of the node to the parent and returns it, or null when the node is null or of a type
// not handled here. Values are copied as they are, so source and lookup ids still refer to the old
// tree; the caller has to replace them with ids of the new one.
ModelNode* HeaderMenu::copyModelNode(const ModelNode* node, ModelNode& parent)
{
    if (!node) return nullptr;
    const std::u16string& typeName = node->getTypeName();
    if (const auto* source = nodeAs<MediaSource>(node, type::MediaSource)) {
        MediaSource* copy = addNode<MediaSource>(parent);
        copy->setMediaType(source->getMediaType());
        copy->setLocation(source->getLocation());
        return copy;
    }
    if (const auto* track = nodeAs<MediaTrack>(node, type::MediaTrack)) {
        MediaTrack* copy = addNode<MediaTrack>(parent);
        copy->setMediaSourceID(track->getMediaSourceID());
        copy->setTrackID(track->getTrackID());
        copy->setType(track->getType());
        // Audio tracks are bounded by times, the other kinds by frame numbers. The lookup id is
        // carried over for audio alone.
        if (track->getType() == u"audio") {
            copy->setStartTime(track->getStartTime());
            copy->setEndTime(track->getEndTime());
            copy->setTranslationLookupID(track->getTranslationLookupID());
            copy->setLanguageCode(track->getLanguageCode());
        } else {
            copy->setStartFrame(track->getStartFrame());
            copy->setEndFrame(track->getEndFrame());
            if (track->getType() == u"subtitle") copy->setLanguageCode(track->getLanguageCode());
        }
        return copy;
    }
    // The chapter's tracks are not copied along. buildHeaderMenu adds them itself because their
    // source ids must be mapped first.
    if (const auto* chapter = nodeAs<Chapter>(node, type::Chapter)) {
        Chapter* copy = addNode<Chapter>(parent);
        copy->setTranslationLookupID(chapter->getTranslationLookupID());
        return copy;
    }
    if (typeName == type::TranslationLookup) {
        TranslationLookup* copy = addNode<TranslationLookup>(parent);
        for (std::size_t i = 0; i < node->getChildCount(); ++i) {
            Translation* t = addNode<Translation>(*copy);
            if (const auto* from = nodeAs<Translation>(node->getChild(i), type::Translation)) {
                t->setLanguageCode(from->getLanguageCode());
                t->setValue(from->getValue());
            }
        }
        return copy;
    }
    return nullptr;
}

// Opens the video to learn its frame size, which the overlay stream and the page layout both need.
// Width and height are set only on success. The node is attached before the file is checked, so
// after a throw it stays in the tree until the tree is discarded.
MediaSource* HeaderMenu::createBackgroundSource(const std::string& path, ModelNode& menuTracks, int& width, int& height)
{
    MediaSource* source = addNode<MediaSource>(menuTracks);
    // buildSourceTracks tests for this media type to leave out the key frame search.
    source->setMediaType(u"menuAvi");
    source->setLocation(toUtf16(path));
    std::unique_ptr<AviParseState> avi = AviParseState::openAvi(path, false);
    if (!avi) throw KovaException("Unable to open file : " + path);
    const MainHeader& header = avi->mainHeader();
    // The overlay pictures are the frame's size: it must fit a subtitle packet.
    if (header.width == 0 || header.height == 0 || header.width > 0xFFFF || header.height > 0xFFFF)
        throw KovaException("Unusable frame size " + std::to_string(header.width) + " x " +
                            std::to_string(header.height) + " in file : " + path);
    // Both values are at most 65535 here, so the casts lose nothing.
    width = static_cast<int>(header.width);
    height = static_cast<int>(header.height);
    return source;
}

// Returns one record for each pair of source and start time, grouped by source. With 3 start
// times, source 1 and time 2 (both counted from zero) are at index 1 * 3 + 2 = 5. The tracks are
// not yet in a tree: the records own them until the caller moves them out.
std::vector<HeaderMenu::SourceTracks> HeaderMenu::buildSourceTracks(const std::vector<const MediaSource*>& sources,
                                                                    const std::vector<double>& startTimes)
{
    std::vector<SourceTracks> records;
    for (const MediaSource* source : sources) {
        const std::string path = toUtf8(source->getLocation());
        std::unique_ptr<AviParseState> avi = AviParseState::openAvi(path, false);
        if (!avi) throw KovaException("Unable to open file : " + path);
        const std::size_t first = records.size();
        // This source's records are created before its streams are read, so the indexes hold even
        // for a file without usable streams. Resizing here and not in the inner loop also keeps
        // the record reference valid.
        records.resize(first + startTimes.size());
        const int streams = avi->streamCounts().total;
        for (int s = 0; s < streams; ++s) {
            const int kind = avi->streamKind(s);
            for (std::size_t ti = 0; ti < startTimes.size(); ++ti) {
                const double t = startTimes[ti];
                const std::size_t index = first + ti;
                SourceTracks& record = records[index];
                if (kind == kStreamVideo) {
                    VideoStreamInfo info;
                    std::uint32_t length = 0;
                    if (avi->videoInfo(s, info, &length) != 0) continue;
                    // With scale 1 and rate 25 a frame lasts 0.04 seconds, so a start of 2.5
                    // seconds gives 62.5, cut to frame 62. A rate of zero gives a duration of
                    // zero, and the start frame then stays 0.
                    const double frameDuration =
                        info.rate != 0 ? static_cast<double>(info.scale) / static_cast<double>(info.rate) : 0.0;
                    std::int32_t startFrame = 0;
                    if (frameDuration > 0 && t > 0) {
                        const double f = std::trunc(t / frameDuration);
                        // Converting a double beyond the range of the integer type is undefined,
                        // so large values are held at the maximum.
                        startFrame = f < 2147483647.0 ? static_cast<std::int32_t>(f) : 2147483647;
                    }
                    // A title has to start on a key frame, since later frames build on it. The
                    // menu background keeps the frame that was asked for.
                    if (source->getMediaType() != u"menuAvi") startFrame = firstKeyFrameFrom(*avi, s, startFrame, path);
                    auto track = std::make_unique<MediaTrack>();
                    track->setMediaSourceID(source->getObjectID());
                    track->setTrackID(trackCode(s, "dc"));
                    track->setType(u"video");
                    track->setStartFrame(startFrame);
                    // The end is the number of the last frame: 250 frames end at 249. The
                    // subtraction is done in 64 signed bits, so a length of zero gives -1 and does
                    // not wrap around.
                    track->setEndFrame(static_cast<std::int32_t>(static_cast<std::int64_t>(length) - 1));
                    // The first video stream wins; the track of a later one is dropped here.
                    if (!record.video) record.video = std::move(track);
                } else if (kind == kStreamAudio) {
                    const StreamHeader* header = avi->streamHeader(s);
                    double duration = 0;
                    // A missing header or a rate of zero leaves the end time at 0.
                    if (header && header->rate != 0)
                        duration = static_cast<double>(header->length) * static_cast<double>(header->scale) /
                                   static_cast<double>(header->rate);
                    auto track = std::make_unique<MediaTrack>();
                    track->setMediaSourceID(source->getObjectID());
                    track->setTrackID(trackCode(s, "wb"));
                    track->setType(u"audio");
                    track->setStartTime(t);
                    // This is the length of the whole stream, not the start time plus a length.
                    track->setEndTime(duration);
                    record.audio.push_back(std::move(track));
                } else if (kind == kStreamSubtitle) {
                    auto track = std::make_unique<MediaTrack>();
                    track->setMediaSourceID(source->getObjectID());
                    track->setTrackID(trackCode(s, "sb"));
                    track->setType(u"subtitle");
                    // The subtitle picture is chosen by the record's index, one picture per
                    // record: index 5 covers frames 5 to 6. The end is one past the picture,
                    // unlike the video track's end above.
                    track->setStartFrame(static_cast<std::int32_t>(index));
                    track->setEndFrame(static_cast<std::int32_t>(index) + 1);
                    record.subtitles.push_back(std::move(track));
                }
            }
        }
    }
    return records;
}

// Gives one menu its background video, audio and button overlays. firstFrame is the number of
// overlay pictures written for earlier pages. The menu must already hang in its language group
// below the root, and its first buttonCount children should be the buttons in the order of their
// pictures.
void HeaderMenu::createMenuMedia(MediaSource& background, ModelNode& menuTracks, KovaMediaMenu& menu, int firstFrame,
                                 int buttonCount)
{
    // One source and one start time give exactly one record, so front() is valid.
    std::vector<SourceTracks> records = buildSourceTracks({&background}, {0.0});
    SourceTracks& record = records.front();
    if (!record.video)
        throw KovaException("HeaderMenu::createMenuMedia() there is no video stream in file : " +
                            toUtf8(background.getLocation()));
    MediaTrack* video = attachChild(menuTracks, std::move(record.video));
    menu.setBackgroundVideoID(video->getObjectID());

    // The translation table is reached by going up from the menu to its group and on to the root.
    // The const_cast is needed because the search returns a const node, while new lookups are
    // added to the table below.
    ModelNode* group = menu.getParent();
    const ModelNode* root = group ? group->getParent() : nullptr;
    auto* table = root ? const_cast<ModelNode*>(firstOfType(*root, type::TranslationTable)) : nullptr;
    if (!table || table == root)
        throw KovaException("HeaderMenu::createMenuMedia() there is no  translationTable defined.");
    const auto* languageGroup = nodeAs<LanguageMenus>(group, type::LanguageMenus);
    const std::u16string language = languageGroup ? languageGroup->getLanguageCode() : std::u16string();

    for (std::size_t k = 0; k < record.audio.size(); ++k) {
        TranslationLookup* lookup = addNode<TranslationLookup>(*table);
        Translation* name = addNode<Translation>(*lookup);
        name->setLanguageCode(language);
        name->setValue(u"Audio " + toUtf16(std::to_string(k)));
        // The lookups are made for all audio streams, but just the first stream becomes a track of
        // the menu. The others are freed with the records.
        if (k == 0) {
            record.audio[0]->setTranslationLookupID(lookup->getObjectID());
            record.audio[0]->setLanguageCode(language);
            // Moving the track out leaves an empty pointer in the vector, so its size still counts
            // all audio streams when the overlay's stream number is worked out.
            MediaTrack* audio = attachChild(menuTracks, std::move(record.audio[0]));
            menu.setBackgroundAudioID(audio->getObjectID());
        }
    }

    // The overlay stream follows the background's video and audio streams.
    const int overlayStream = 1 + static_cast<int>(record.audio.size());
    for (int k = 0; k < buttonCount; ++k) {
        MediaTrack* overlay = addNode<MediaTrack>(menuTracks);
        overlay->setMediaSourceID(background.getObjectID());
        // With one video and two audio streams the overlay is stream 3, giving "03sb". This must
        // match the stream order that muxInSubtitle produces.
        overlay->setTrackID(trackCode(overlayStream, "sb"));
        // With firstFrame 6 and three buttons the tracks cover 6 to 7, 7 to 8 and 8 to 9, so no
        // two buttons share a picture.
        overlay->setStartFrame(firstFrame + k);
        overlay->setEndFrame(firstFrame + k + 1);
        overlay->setType(u"subtitle");
        if (auto* button = nodeAs<ButtonMenu>(menu.getChild(static_cast<std::size_t>(k)), type::ButtonMenu))
            button->setOverlayID(overlay->getObjectID());
    }
}

// Joins the background and the overlay stream into one file. The background is added before the
// subtitle, the order createMenuMedia relies on for its stream numbers. Failures are reported on
// the console and leave as a KovaException.
void HeaderMenu::muxInSubtitle(const std::string& outputPath, const std::string& backgroundPath,
                               const std::string& overlayPath, const std::string& language)
{
    Console& out = console();
    try {
        MuxSession session;
        if (session.setOutput(outputPath) != KOVAMUX_SUCCESS)
            throw KovaException("Unable Create Output File : " + outputPath + " in HeaderMenu::muxInSubtitle");
        if (session.addFile(backgroundPath) != KOVAMUX_SUCCESS)
            throw KovaException("Unable to add background avi : " + backgroundPath + " in HeaderMenu::muxInSubtitle");
        for (int i = 0; i < session.engine()->trackCount(); ++i) {
            const InputFile& track = session.engine()->track(i);
            // A name is kept if it both starts with "Audio " and is a valid stream name; rfind at
            // position 0 is a test of the beginning. Other audio tracks get a name made from the
            // menu's language.
            if (track.isAudio() && !(track.name().rfind("Audio ", 0) == 0 && isValidStreamName(track.name())))
                session.setTrackName(i, "Audio - " + language + ";01");
        }
        if (session.addSubtitle(overlayPath, "Subtitle - " + language + ";01", 0, false, 0) != KOVAMUX_SUCCESS)
            throw KovaException("Unable to add subtitle avi : " + overlayPath + " in HeaderMenu::muxInSubtitle");
        // The ids stay in their standard order here: the menu video copier
        // disguises them when the video goes into the output, and the model's
        // checks read the file before that.
        session.setPreloadSubtitles(true);
        const Result r = session.mux();
        if (r != KOVAMUX_SUCCESS)
            throw KovaException("Error while muxing : " + std::to_string(r) + " in HeaderMenu::muxInSubtitle");
    } catch (const KovaException& e) {
        // After an interrupt the message is left out, but the exception still goes on to the
        // caller.
        if (!interrupted()) out.write("HeaderMenu::muxInSubtitle failed: " + e.message() + "\n");
        throw;
    } catch (...) {
        out.write("HeaderMenu::muxInSubtitle failed: Unknown exception\n");
        // Other exception types are turned into a KovaException, so callers need to handle just
        // that one.
        throw KovaException("Unknown exception occurred while calling aviMux");
    }
}

// Without overlay pictures nothing is muxed and the source keeps its original file. Otherwise the
// location changes after the mux has succeeded, because the mux still reads the old location as
// its input.
void HeaderMenu::finishHeaderMenu(MediaSource& background, const std::string& overlayPath,
                                  const std::string& headerAviPath, int packetCount, const std::string& language)
{
    if (packetCount <= 0) return;
    muxInSubtitle(headerAviPath, toUtf8(background.getLocation()), overlayPath, language);
    background.setLocation(toUtf16(headerAviPath));
}

// Returns the finished tree, which the caller owns. Besides the tree it leaves two files in the
// temporary folder, the overlay AVI and, when there are button pictures, the muxed AVI that the
// tree refers to.
std::unique_ptr<ModelNode> HeaderMenu::buildHeaderMenu(const ModelNode& sourceRoot,
                                                       const std::string& backgroundVideoPath,
                                                       const std::string& tempDirectory)
{
    // The names are appended as they stand, with no separator added in between.
    const std::string headerAviPath = tempDirectory + kHeaderAviName;
    const std::string overlayPath = tempDirectory + kOverlayAviName;

    // What the menus are made of: the titles, the languages of the first
    // title's name and the texts of the source's translation table.
    std::vector<ModelNode*> sourceTitles;
    sourceRoot.collectDescendantsByType(type::Title, sourceTitles);
    if (sourceTitles.empty()) throw KovaException("HeaderMenu::writeHeaderMenu there is no title in the model");
    const auto* firstTitle = nodeAs<Title>(sourceTitles.front(), type::Title);
    const ModelNode* nameLookup =
        firstTitle ? sourceRoot.findByObjectID(firstTitle->getTranslationLookupID()) : nullptr;
    // The order matters: the first language becomes the default menu language and also names the
    // overlay stream.
    std::vector<std::u16string> languages;
    if (nameLookup && nameLookup->getTypeName() == type::TranslationLookup)
        for (std::size_t i = 0; i < nameLookup->getChildCount(); ++i)
            if (const auto* t = nodeAs<Translation>(nameLookup->getChild(i), type::Translation))
                languages.push_back(t->getLanguageCode());
    if (languages.empty())
        throw KovaException("HeaderMenu::writeHeaderMenu the name of the first title has no translations");
    const ModelNode* sourceTable = firstOfType(sourceRoot, type::TranslationTable);
    if (!sourceTable || sourceTable == &sourceRoot)
        throw KovaException("HeaderMenu::writeHeaderMenu there is no translationTable defined.");

    auto root = std::make_unique<KovaMediaManager>();
    // These pointers do not own anything; the nodes belong to the tree below root and live as long
    // as it does.
    std::vector<LanguageMenus*> groups;
    for (const std::u16string& code : languages) {
        LanguageMenus* group = addNode<LanguageMenus>(*root);
        group->setLanguageCode(code);
        groups.push_back(group);
    }
    Media* media = addNode<Media>(*root);
    MenuTracks* menuTracks = addNode<MenuTracks>(*media);
    TranslationTable* table = addNode<TranslationTable>(*root);

    int width = 0;
    int height = 0;
    // This has to come before the overlay is opened, since it supplies the width and height.
    MediaSource* background = createBackgroundSource(backgroundVideoPath, *menuTracks, width, height);
    std::unique_ptr<AviWriter> overlay =
        openSubtitleAvi(overlayPath, width, height, overlayStreamName(languages.front()));

    // A copy of a lookup of the source table in the new table; -1 when the
    // source has no such lookup.
    auto copyLookup = [&](std::int32_t id) -> std::int32_t {
        // Each call makes a new copy, so two tracks that share a lookup in the source get separate
        // ones here. An id that is not found makes copyModelNode return null, which becomes -1.
        ModelNode* copy = copyModelNode(sourceTable->findByObjectID(id), *table);
        return copy ? copy->getObjectID() : -1;
    };

    // The titles with their sources, tracks and chapters.
    std::vector<Title*> titles;
    for (const ModelNode* sourceNode : sourceTitles) {
        const auto* sourceTitle = nodeAs<Title>(sourceNode, type::Title);
        Title* title = addNode<Title>(*media);
        // The title plays as it does from its own menus: with its own
        // default tracks (the copied tracks keep their ids).
        auto ownDefault = [](const std::u16string& track) { return track.empty() ? std::u16string(u"none") : track; };
        // An empty default is written as "none", which states outright that no track is chosen.
        title->setDefaultAudioTrack(ownDefault(sourceTitle ? sourceTitle->getDefaultAudioTrack() : u""));
        title->setDefaultSubtitleTrack(ownDefault(sourceTitle ? sourceTitle->getDefaultSubtitleTrack() : u""));
        title->setTranslationLookupID(copyLookup(sourceTitle ? sourceTitle->getTranslationLookupID() : -1));
        titles.push_back(title);

        // Maps the source ids of the old title to those of its copy, for this title alone. A track
        // can be mapped only if its media source came earlier among the title's children; an
        // unknown id becomes 0.
        std::map<std::int32_t, std::int32_t> sourceIds;
        auto mappedSource = [&](std::int32_t id) {
            auto it = sourceIds.find(id);
            return it == sourceIds.end() ? 0 : it->second;
        };
        for (std::size_t c = 0; c < sourceNode->getChildCount(); ++c) {
            const ModelNode* child = sourceNode->getChild(c);
            const std::u16string& childType = child->getTypeName();
            if (childType == type::MediaSource) {
                ModelNode* copy = copyModelNode(child, *title);
                sourceIds[child->getObjectID()] = copy->getObjectID();
            } else if (const auto* track = nodeAs<MediaTrack>(child, type::MediaTrack)) {
                // The cast holds because copyModelNode returns a MediaTrack for a node of that
                // type. The copied source id still belongs to the old tree, so it is replaced at
                // once.
                auto* copy = static_cast<MediaTrack*>(copyModelNode(child, *title));
                copy->setMediaSourceID(mappedSource(track->getMediaSourceID()));
                if (track->getType() == u"audio")
                    copy->setTranslationLookupID(copyLookup(track->getTranslationLookupID()));
            } else if (const auto* chapter = nodeAs<Chapter>(child, type::Chapter)) {
                auto* copy = static_cast<Chapter*>(copyModelNode(child, *title));
                copy->setTranslationLookupID(copyLookup(chapter->getTranslationLookupID()));
                // The chapter copy arrives without children, so its tracks are added here with
                // their ids mapped in the same way.
                for (std::size_t k = 0; k < chapter->getChildCount(); ++k) {
                    const auto* chapterTrack = nodeAs<MediaTrack>(chapter->getChild(k), type::MediaTrack);
                    if (!chapterTrack) continue;
                    auto* trackCopy = static_cast<MediaTrack*>(copyModelNode(chapterTrack, *copy));
                    trackCopy->setMediaSourceID(mappedSource(chapterTrack->getMediaSourceID()));
                    const std::u16string& kind = chapterTrack->getType();
                    if (kind == u"audio" || kind == u"subtitle")
                        trackCopy->setTranslationLookupID(copyLookup(chapterTrack->getTranslationLookupID()));
                }
            } else {
                // An unknown child stops the build, so a title is never copied with a part
                // silently left out.
                const std::string text = "HeaderMenu::writeHeaderMenu Unhandled child in Title : " + toUtf8(childType);
                console().write(text);
                console().write("\n");
                throw KovaException(text);
            }
        }
    }

    // The label of the return buttons, in every language.
    TranslationLookup* returnLookup = addNode<TranslationLookup>(*table);
    for (LanguageMenus* group : groups) {
        Translation* word = addNode<Translation>(*returnLookup);
        word->setLanguageCode(group->getLanguageCode());
        word->setValue(returnWord(group->getLanguageCode()));
    }

    HeaderMenuLayout layout(width, height);
    int packets = 0;
    // Writes a page's pictures and creates the tracks that point at them, then moves the count on.
    // Pages of 4 and 3 buttons start at pictures 0 and 4 and leave the count at 7. The numbers
    // agree only while pictures are written in the same order as the pages are passed in, with one
    // picture per counted button.
    auto finishPage = [&](const MenuPage& page) {
        writeMenuOverlay(*overlay, width, height, page.rects, page.labels, layout.labelPixels());
        createMenuMedia(*background, *menuTracks, *page.menu, packets, page.buttonCount());
        packets += page.buttonCount();
    };
    for (std::size_t l = 0; l < groups.size(); ++l) {
        LanguageMenus& group = *groups[l];
        const std::u16string& language = group.getLanguageCode();
        std::vector<std::u16string> titleLabels;
        for (const Title* title : titles)
            titleLabels.push_back(translationFor(*table, title->getTranslationLookupID(), language));
        // The title pages are made first so that chapter pages can link back to their buttons, but
        // they are finished after the chapter pages and so take later picture numbers.
        const std::vector<MenuPage> titlePages = makeMenuPages(group, u"other", u"Titles", titleLabels, false, layout);
        if (l == 0) {
            // The root starts at the language group, not at a page; the group in turn names its
            // own first title page.
            root->setStartingMenuID(group.getObjectID());
            root->setDefaultMenuLanguage(language);
        }
        group.setStartingMenuID(titlePages.front().menu->getObjectID());

        // Titles are matched to buttons by position: with 6 entries per page, title 13 is on page
        // 2 at entry 1, all counted from zero. This needs pages filled in order, with the first
        // page as full as any other. There is at least one title, so the divisor should not be
        // zero.
        const std::size_t perPage = titlePages.front().entries.size();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            Title& title = *titles[i];
            const MenuPage& titlePage = titlePages[i / perPage];
            ButtonMenu& button = *titlePage.entries[i % perPage];

            std::vector<ModelNode*> chapters;
            title.collectDescendantsByType(type::Chapter, chapters);
            if (chapters.empty()) {
                // A title without chapters gets no chapter page: its button plays the title
                // itself.
                PlayAction* play = addNode<PlayAction>(*addSelectAction(button));
                play->setMediaObjectID(title.getObjectID());
                play->setTitleID(title.getObjectID());
                continue;
            }

            std::vector<std::u16string> chapterLabels;
            for (const ModelNode* node : chapters) {
                const auto* chapter = nodeAs<Chapter>(node, type::Chapter);
                chapterLabels.push_back(chapter ? translationFor(*table, chapter->getTranslationLookupID(), language)
                                                : std::u16string());
            }
            const std::vector<MenuPage> chapterPages =
                makeMenuPages(group, u"chapter", u"Chapters: " + button.getText(), chapterLabels, true, layout);
            // The title's button opens the first chapter page and names no particular button
            // there.
            goTo(button, *chapterPages.front().menu, nullptr);
            // Runs on across the pages, so the chapter buttons of all pages, taken in order, match
            // the chapters one to one. If the first page holds 6, the second begins with chapter
            // 6, counted from zero.
            std::size_t j = 0;
            for (const MenuPage& page : chapterPages) {
                for (ButtonMenu* chapterButton : page.entries) {
                    PlayAction* play = addNode<PlayAction>(*addSelectAction(*chapterButton));
                    play->setMediaObjectID(chapters[j++]->getObjectID());
                    play->setTitleID(title.getObjectID());
                }
                // Return and Escape both lead back to the title's button.
                goTo(*page.back, *titlePage.menu, &button);
                Action* exit = addNode<Action>(*page.menu);
                page.menu->setExitAction(exit->getObjectID());
                // The exit has two steps under one action: the first opens the title page, the
                // second selects the button the viewer came from.
                addNode<MenuTransitionAction>(*exit)->setMenuID(titlePage.menu->getObjectID());
                addNode<ButtonTransitionAction>(*exit)->setButtonMenuID(button.getObjectID());
                finishPage(page);
            }
        }

        for (const MenuPage& page : titlePages) {
            addExit(*page.menu);
            finishPage(page);
        }
    }

    // With 7 button pictures, numbered 0 to 6, the last overlay track ends at frame 7, which is
    // the place this extra picture takes. It must be written before the overlay is closed.
    if (packets > 0) writeClosingPicture(*overlay, width, height);
    // The overlay file has to be complete here, because the next step opens it by its path for
    // muxing.
    closeSubtitleAvi(*overlay, overlayPath);
    finishHeaderMenu(*background, overlayPath, headerAviPath, packets, streamLanguage(languages.front()));
    return root;
}

// The XML is written last, after the background source has its final location. If building or
// muxing throws, no model file is written.
void writeHeaderMenu(const std::string& headerModelPath, const ModelNode& sourceRoot,
                     const std::string& backgroundVideoPath, const std::string& tempDirectory)
{
    HeaderMenu builder;
    std::unique_ptr<ModelNode> root = builder.buildHeaderMenu(sourceRoot, backgroundVideoPath, tempDirectory);
    KovaMediaGenerator generator;
    generator.writeModelXml(*root, headerModelPath, true);
}

} // namespace kova
