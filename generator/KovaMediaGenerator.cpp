/*
 * Builds one interactive media file from a comma-separated list of model XML files.
 * createKovaMediaFile sets up the temporary names and the clean-up, then runSteps does the work:
 * models are loaded, validated and their chapter starts moved to key frames, a header menu is made
 * if a background is given, and the titles of the first model are muxed one after another into the
 * same output. The menus of all models go in right after the first title, and the media offsets in
 * the menu chunks are filled in last, when the place of each title is known. The steps share the
 * loaded model trees, which they change as they go, and the State object with the log and the path
 * resolver. Errors travel up as KovaException and the output gets its final name only if no step
 * failed.
 */
#include "generator/KovaMediaGenerator.h"

#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "avi/PendingOutput.h"
#include "avi/RiffFile.h"
#include "check/MenuMedia.h"
#include "check/ModelValidator.h"
#include "check/TitleMediaChecker.h"
#include "core/Console.h"
#include "core/Interrupt.h"
#include "core/KovaException.h"
#include "generator/HeaderMenu.h"
#include "generator/KMFUtilities.h"
#include "log/Logger.h"
#include "metadata/MetadataWrapper.h"
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "model/ObjectIds.h"
#include "mux/AviTrackReaders.h"
#include "mux/MuxSession.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace kova {

namespace {

// Handed to the validators in loadModels and writeModelXml, so both report errors under the same
// limit.
constexpr std::uint32_t kValidationTextCap = 5000;

// Empty pieces are kept and spaces are not trimmed: "a,,b" gives "a", "" and "b". An empty list
// gives one empty string rather than an empty vector, so loadModels then tries to load a file with
// an empty path.
std::vector<std::string> splitList(const std::string& list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The number at the start of a track code ("01wb" -> 1); 0 when there is none.
int leadingTrackNumber(const std::u16string& code)
{
    int number = 0;
    const std::string text = toUtf8(code);
    // The field width limits the number to two digits, so "123" gives 12. A code that does not
    // begin with a number, such as "none", ends up as 0.
    if (std::sscanf(text.c_str(), "%02d", &number) != 1) return 0;
    return number;
}

// The pointers are borrowed from the tree and can be written through although node is const;
// alignChapterStarts and muxTitle rely on that to change the model. They must not be used after
// the tree is gone.
std::vector<ModelNode*> descendants(const ModelNode& node, std::u16string_view typeName)
{
    std::vector<ModelNode*> out;
    node.collectDescendantsByType(typeName, out);
    return out;
}

// Borrowed pointers in the same order as roots; the owning vector has to outlive the result.
std::vector<ModelNode*> rawPointers(const std::vector<std::unique_ptr<ModelNode>>& roots)
{
    std::vector<ModelNode*> out;
    out.reserve(roots.size());
    for (const auto& r : roots) out.push_back(r.get());
    return out;
}

// The serialized menu of root with the 12-byte "LIST" size "KMNU" prefix
// filled in; listSize counts the menu videos that follow it.
std::vector<std::uint8_t> serializeMenuList(const ModelNode& root, std::uint64_t videoBytes)
{
    // The argument 12 keeps room at the front, so that the prefix can be filled in below without
    // moving the menu bytes.
    std::vector<std::uint8_t> bytes = MenuChunkUtility::serializeMenu(root, 12);
    // A RIFF size leaves out the 8 bytes of "LIST" and the size field itself but counts the 4
    // bytes of the type. With 500 bytes here and 1000 bytes of video this is 500 - 12 + 4 + 1000 =
    // 1492.
    const std::uint64_t listSize = static_cast<std::uint64_t>(bytes.size()) - 12 + 4 + videoBytes;
    // The size field has 32 bits; a larger value would be cut by the cast below and the list would
    // seem to end too early.
    if (listSize > std::numeric_limits<std::uint32_t>::max())
        throw KovaException("The menu list is too large for a RIFF list");
    std::copy_n("LIST", 4, bytes.begin());
    putLE32(bytes.data() + 4, static_cast<std::uint32_t>(listSize));
    std::copy_n("KMNU", 4, bytes.begin() + 8);
    return bytes;
}

} // namespace

// What one generator keeps between its methods. The log and the resolver last as long as the
// generator, while laterTitle and diagnosisFiles are reset at the start of each
// createKovaMediaFile.
struct KovaMediaGenerator::State {
    std::string logFileName;
    // The run's log: a Logger on logFileName once it is opened. It is the
    // run's own, so its file is written out and closed when the run ends.
    LogManager logs;
    // May be empty; locations are then used just as the model gives them.
    PathResolver resolver;
    // Set in the constructor when a log name is given; the flushes depend on it.
    bool logOpen = false;
    // Turns true at the first media source of a title with an index above 0 and stays true for the
    // rest of the run; muxTitle then asks each session for reversed ids.
    bool laterTitle = false;
    // The model files written for diagnosis; a run that is interrupted
    // removes them with its other temporary files.
    std::vector<std::string> diagnosisFiles;
};

// With an empty name no log is opened, and log() writes to the console instead.
KovaMediaGenerator::KovaMediaGenerator(std::string logFileName) : state_(std::make_unique<State>())
{
    state_->logFileName = std::move(logFileName);
    if (!state_->logFileName.empty()) {
        LogManager& logs = state_->logs;
        if (logs.isNull()) logs.toggle();
        logs.setFileName(state_->logFileName);
        state_->logOpen = true;
    }
}

// Covers runs that ended in an exception: createKovaMediaFile does its own flush only after a
// successful publish.
KovaMediaGenerator::~KovaMediaGenerator()
{
    if (state_->logOpen) state_->logs.flush();
}

// Sends a message to the log file if one was named, otherwise to the console. Only the console
// route drops messages after an interrupt and adds a missing line end; the log file gets the text
// unchanged.
void KovaMediaGenerator::log(const std::string& text)
{
    if (state_->logFileName.empty()) {
        // A stopped run says so in one line of its own; what failed on the
        // way because of the stop is no news.
        if (interrupted()) return;
        console().write(text);
        if (text.empty() || text.back() != '\n') console().write("\n");
        return;
    }
    state_->logs.logMessage(text, kGeneralEntry);
}

const std::string& KovaMediaGenerator::logFileName() const { return state_->logFileName; }

// Set this before createKovaMediaFile: the resolver is used from the loading of the models on, for
// chapter alignment, media checks, title media and menu videos.
void KovaMediaGenerator::setPathResolver(PathResolver resolver) { state_->resolver = std::move(resolver); }

std::string KovaMediaGenerator::resolve(const std::string& location) const
{
    return state_->resolver ? state_->resolver(location) : location;
}

std::unique_ptr<ModelNode> KovaMediaGenerator::loadModelFile(const std::string& path)
{
    // The qualified name is needed: inside the class a plain loadModelFile would find this member,
    // which takes only a path. A null result is passed on, and the callers in this file turn it
    // into an exception.
    return kova::loadModelFile(path, [this](const std::string& message) { log(message); });
}

// Writes the model even if it does not pass validation, but then under a name with the bad-model
// suffix, and throws only afterwards. The rejected model is thus on disk to be compared with the
// logged errors. With flag false there is no validation and no such exception.
void KovaMediaGenerator::writeModelXml(ModelNode& root, const std::string& path, bool flag)
{
    ModelValidator validator;
    validator.setTextCap(kValidationTextCap);
    const bool valid = !flag || validator.validate(root, true);
    std::string target = path;
    if (!valid) target += kBadModelFileSuffix;
    writeModelFile(root, target);
    if (!valid) {
        log(std::to_string(validator.errorCount()) + " errors found: " + target + "\n" + validator.errorTextUtf8());
        // The log is named as it is on disk (the log file name is the whole
        // file name); without one the errors went to the console.
        const std::string& name = state_->logFileName;
        throw KovaException("See: " + (name.empty() ? std::string("<no log file set>.log") : name) + " for errors");
    }
}

// Returns the roots in the order of paths, which matters because runSteps takes the titles from
// the first one only. The first file that cannot be parsed or validated ends the whole load.
std::vector<std::unique_ptr<ModelNode>> KovaMediaGenerator::loadModels(const std::vector<std::string>& paths,
                                                                       bool check)
{
    std::vector<std::unique_ptr<ModelNode>> roots;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        std::unique_ptr<ModelNode> root = loadModelFile(path);
        if (!root) throw KovaException("Unable to parse xml file: " + path);

        ModelValidator validator;
        validator.setTextCap(kValidationTextCap);
        // Validation comes before alignChapterStarts, which depends on the structure of the model
        // and opens the video files it names.
        if (!validator.validate(*root, true)) {
            log(validator.errorTextUtf8());
            throw KovaException(" validation failure see log for errors: " + state_->logFileName);
        }
        roots.push_back(std::move(root));
        ModelNode& added = *roots.back();
        alignChapterStarts(added);

        // Only the first model supplies titles, so only its media are checked. The merged file is
        // written after the alignment above and therefore holds the moved chapter starts.
        if (i == 0 && check) {
            TitleMediaChecker checker([this](const std::u16string& location) { return resolve(toUtf8(location)); });
            if (checker.check(added)) writeModelXml(added, mergedModelFilePath(path).string(), true);
        }
    }
    return roots;
}

// Moves each chapter start to a key frame of the title's first feature video, in a single pass
// through that file. With key frames at 0, 100 and 250, a start at 130 goes to 100 (30 away
// against 120), 200 goes to 250 (50 against 100), 175 is a tie and goes to 100, and 300 goes back
// to 250. A title without a featureAvi or featureVideo source is left as it is.
void KovaMediaGenerator::alignChapterStarts(ModelNode& root)
{
    for (ModelNode* title : descendants(root, type::Title)) {
        const MediaSource* video = nullptr;
        for (ModelNode* node : descendants(*title, type::MediaSource)) {
            const auto* source = nodeAs<MediaSource>(node, type::MediaSource);
            if (source && (source->getMediaType() == u"featureAvi" || source->getMediaType() == u"featureVideo")) {
                video = source;
                break;
            }
        }
        if (video == nullptr) continue;
        const std::string path = resolve(toUtf8(video->getLocation()));

        // The start of each chapter is the start frame of its first video
        // track; chapters are handled in the order of their starts.
        std::vector<MediaTrack*> starts;
        for (ModelNode* chapter : descendants(*title, type::Chapter)) {
            for (ModelNode* node : chapter->childrenByType(type::MediaTrack)) {
                auto* track = nodeAs<MediaTrack>(node, type::MediaTrack);
                if (track && track->getType() == u"video") {
                    starts.push_back(track);
                    break;
                }
            }
        }
        // The walk below only moves forward through starts, so an unsorted entry would be compared
        // with the wrong pair of key frames. Only the pointers are sorted; the order of chapters
        // in the model stays the same.
        std::stable_sort(starts.begin(), starts.end(), [](const MediaTrack* a, const MediaTrack* b) {
            return a->getStartFrame() < b->getStartFrame();
        });

        std::unique_ptr<InputFile> reader;
        const Result opened = openAviTrack(path, TrackKind::AviVideo, -1, reader, false);
        if (opened == KOVAMUX_NO_TRACK) throw KovaException("Unable to find video chunks in file : " + path);
        if (opened != KOVAMUX_SUCCESS || !reader) throw KovaException("Unable to open file : " + path);

        ChunkData chunk;
        std::size_t next = 0;     // the chapter being placed
        std::int64_t frames = 0;  // video frames walked
        std::int64_t lastKey = 0; // the last key frame before the current start
        // The test for zero frames makes the loop read the file even if the title has no chapters,
        // so a video without frames is still reported below. After that, reading stops as soon as
        // the last start is placed.
        while (frames == 0 || next < starts.size()) {
            if (reader->getNextChunk(chunk) != KOVAMUX_SUCCESS) break;
            // Protection chunks are not frames; counting them would shift the frame numbers
            // against the start frames in the model.
            if (reader->lastWasProtectionChunk()) continue;
            // Counted before the key frame test, because start frames refer to all video frames
            // and not just to key frames.
            const std::int64_t frame = frames++;
            if (!reader->isKeyFrame()) continue;
            // The first key frame after a start: the nearer of the two key
            // frames around it wins, a tie goes back.
            while (next < starts.size() && starts[next]->getStartFrame() < frame) {
                MediaTrack& track = *starts[next++];
                const std::int64_t start = track.getStartFrame();
                if (start - lastKey > frame - start) {
                    track.setStartFrame(static_cast<std::int32_t>(frame));
                    console().printf("%s moving starting frame: %lld    %lld >> %lld\n", path.c_str(),
                                     static_cast<long long>(lastKey), static_cast<long long>(start),
                                     static_cast<long long>(frame));
                } else {
                    track.setStartFrame(static_cast<std::int32_t>(lastKey));
                    console().printf("%s moving starting frame: %lld << %lld    %lld\n", path.c_str(),
                                     static_cast<long long>(lastKey), static_cast<long long>(start),
                                     static_cast<long long>(frame));
                }
            }
            // A loop and not a single test, since several chapters may have the same start frame.
            while (next < starts.size() && starts[next]->getStartFrame() == frame) {
                console().printf("%s The start frame is ok: %lld\n", path.c_str(), static_cast<long long>(frame));
                ++next;
            }
            // Updated only after both loops, which need the previous key frame as the lower
            // neighbour of a start.
            lastKey = frame;
        }
        if (frames == 0) throw KovaException("Unable to find video chunks in file : " + path);
        // Starts after the last key frame go back to it.
        for (; next < starts.size(); ++next) {
            MediaTrack& track = *starts[next];
            const std::int64_t start = track.getStartFrame();
            track.setStartFrame(static_cast<std::int32_t>(lastKey));
            console().printf("%s moving starting frame: %lld << %lld    %lld after the last key frame\n", path.c_str(),
                             static_cast<long long>(lastKey), static_cast<long long>(start),
                             static_cast<long long>(frames));
        }
    }
}

// Writes one "KMNU" list per root, one behind the other, each with its menu videos copied in after
// the menu data. The offsets and sizes of the copies are known only after copying, so each list is
// written once to take up its space and then written over with the final numbers. Failures are
// shown on the console too, and a MenuException leaves as a KovaException.
void KovaMediaGenerator::writeMenuChunk(const std::vector<ModelNode*>& roots, const std::string& path,
                                        const PathResolver& resolver)
{
    try {
        auto file = RiffFile::open(path, OpenMode::WriteNew);
        if (!file) throw KovaException("Unable to open file : " + path + " in KovaMediaGenerator::writeMenuChunk");
        const std::string writeFailure = "Unable to write to file : " + path + " in KovaMediaGenerator::writeMenuChunk";
        for (ModelNode* root : roots) {
            // Video offsets are stored relative to this point, so they hold wherever the list ends
            // up; updateMenuChunks later adds the position of the list.
            const std::int64_t listStart = file->tell();

            // The menu videos of the root, with their sizes as they are now.
            struct MenuVideo {
                MediaSource* source;
                std::string path;
            };
            std::vector<MenuVideo> videos;
            std::uint64_t videoBytes = 0;
            for (ModelNode* media : root->childrenByType(type::Media)) {
                for (ModelNode* node : descendants(*media, type::MediaSource)) {
                    auto* source = nodeAs<MediaSource>(node, type::MediaSource);
                    if (source == nullptr || source->getMediaType() != u"menuAvi") continue;
                    const std::string location = toUtf8(source->getLocation());
                    const std::string videoPath = resolver ? resolver(location) : location;
                    // A negative size is taken as 0; cast to unsigned it would become a huge
                    // number and wrongly hit the list size limit.
                    const std::int64_t size = std::max<std::int64_t>(0, fileSize64(videoPath));
                    source->setEmbeddedSize(size);
                    videoBytes += static_cast<std::uint64_t>(size);
                    videos.push_back({source, videoPath});
                }
            }

            const std::vector<std::uint8_t> first = serializeMenuList(*root, videoBytes);
            if (file->write(first.data(), first.size()) != static_cast<std::int64_t>(first.size()))
                throw KovaException(writeFailure);

            std::uint64_t copiedBytes = 0;
            for (const MenuVideo& video : videos) {
                // Taken before the copy, when the end of the file is where the video will begin.
                // For a list at 2000 with 500 bytes of menu data, the first video is at 2500 and
                // its stored offset is 500.
                const std::int64_t at = file->size();
                const std::string videoPath = video.path;
                // The path was resolved when the video was collected, so the callback ignores the
                // location it is given and returns that path.
                const std::int64_t copied = copyMenuMedia(*file, *video.source, *root,
                                                          [&videoPath](const std::u16string&) { return videoPath; });
                video.source->setEmbeddedOffset(at - listStart);
                // The number of bytes really copied replaces the file size measured earlier, and
                // the final list size is built from these numbers as well.
                video.source->setEmbeddedSize(copied);
                copiedBytes += static_cast<std::uint64_t>(copied);
            }

            // The list again, now with the sizes and offsets of the copies.
            const std::int64_t end = file->tell();
            const std::vector<std::uint8_t> patched = serializeMenuList(*root, copiedBytes);
            // The second version must fit exactly over the first: a longer one would overwrite the
            // start of the first video, a shorter one would leave old bytes between menu and
            // video.
            if (patched.size() != first.size()) throw KovaException(writeFailure);
            // After the rewrite the position goes back to the end, or the list of the next root
            // would be written over the videos of this one.
            if (file->seek(listStart, 0) != 0 ||
                file->write(patched.data(), patched.size()) != static_cast<std::int64_t>(patched.size()) ||
                file->seek(end, 0) != 0)
                throw KovaException(writeFailure);
        }
        file->close();
    } catch (const KovaException& e) {
        console().write("KovaMediaGenerator::writeMenuChunk failed: " + e.message() + "\n");
        throw;
    } catch (const MenuException& e) {
        const std::string text = toUtf8(e.getMessage());
        console().write("KovaMediaGenerator::writeMenuChunk failed: " + text);
        if (text.empty() || text.back() != '\n') console().write("\n");
        throw KovaException(text);
    }
}

// Reads the header model back from its XML file and writes it as a chunk file with a single menu
// list, which runSteps has attached to the first title.
void KovaMediaGenerator::writeHeaderChunk(const std::string& headerModelPath, const std::string& headerChunkPath)
{
    std::unique_ptr<ModelNode> header = loadModelFile(headerModelPath);
    if (!header) throw KovaException("Unable to parse xml file: " + headerModelPath);
    writeMenuChunk({header.get()}, headerChunkPath, state_->resolver);
}

// Adds to the session each track of the title that has the given type and refers to this source by
// its object ID. A source that no track refers to adds nothing and is no error. The location is
// used as it stands, so muxTitle has to resolve it before the call.
void KovaMediaGenerator::addTrack(MuxSession& session, const ModelNode& title, const std::u16string& trackType,
                                  const ModelNode& sourceNode)
{
    const auto* source = nodeAs<MediaSource>(&sourceNode, type::MediaSource);
    if (source == nullptr) return;
    const std::string location = toUtf8(source->getLocation());

    std::vector<const MediaTrack*> fromSourceTrack, others;
    for (ModelNode* node : descendants(title, type::MediaTrack)) {
        const auto* track = nodeAs<MediaTrack>(node, type::MediaTrack);
        if (track == nullptr || track->getType() != trackType || track->getMediaSourceID() != source->getObjectID())
            continue;
        (track->getSourceTrackID() != u"none" ? fromSourceTrack : others).push_back(track);
    }
    auto add = [&](const MediaTrack& track, int number) {
        Result r = KOVAMUX_FAILURE;
        std::string what;
        if (trackType == u"video") {
            r = session.addVideo(location, track.getStrn());
            what = "featureVideo";
        } else if (trackType == u"audio") {
            r = session.addAudio(location, track.getStrn(), number, 0);
            what = "featureAudio";
        } else {
            r = session.addSubtitle(location, track.getStrn(), number, false, 0);
            what = "featureSubtitle";
        }
        if (r != KOVAMUX_SUCCESS)
            throw KovaException("Unable to add " + what + " : " + location + " in KovaMediaGenerator::addTrack");
    };
    // Tracks that name a track in their source go first and take their number from that code, so
    // "02wb" asks for number 2. The rest follow with the number from their own track ID. Video
    // ignores the number.
    for (const MediaTrack* track : fromSourceTrack) add(*track, leadingTrackNumber(track->getSourceTrackID()));
    for (const MediaTrack* track : others) add(*track, leadingTrackNumber(track->getTrackID()));
}

// Puts the details of a failed mux in the log and gives the caller a general message that points
// there. The result is the one from muxTitle.
std::int64_t KovaMediaGenerator::writeTitle(const std::vector<ModelNode*>& roots, ModelNode& title,
                                            const std::string& outputPath, const std::string& headerChunkPath,
                                            const std::string& tempDirectory, int titleIndex,
                                            MuxProgressCallback progress, void* progressContext)
{
    try {
        return muxTitle(roots, title, outputPath, headerChunkPath, tempDirectory, titleIndex, progress,
                        progressContext);
    } catch (const KovaException& e) {
        log(e.message());
        throw KovaException("Check Log for errors");
    } catch (...) {
        const std::string text = "KovaMediaGenerator::writeTitle failed: Unknown exception";
        log(text);
        throw KovaException(text);
    }
}

// Muxes one title into the output: first the media are added to the session segment by segment,
// then mux() does the writing. Title 0 starts the file and carries the metadata and the header
// menu; later titles are appended. Returns the size of the whole output and not of this title
// alone, which runSteps uses as the start of the next title.
std::int64_t KovaMediaGenerator::muxTitle(const std::vector<ModelNode*>& roots, ModelNode& title,
                                          const std::string& outputPath, const std::string& headerChunkPath,
                                          const std::string& tempDirectory, int titleIndex,
                                          MuxProgressCallback progress, void* progressContext)
{
    // The output is the generator's own temporary file: written in place.
    MuxSession session;
    if (session.setOutputInPlace(outputPath) != KOVAMUX_SUCCESS)
        throw KovaException("Unable Create Output File : " + outputPath + " in KovaMediaGenerator::writeTitle");

    std::vector<ModelNode*> sources = descendants(title, type::MediaSource);
    const std::vector<ModelNode*> titleTracks = descendants(title, type::MediaTrack);
    std::uint32_t lastSegment = 0;
    for (ModelNode* node : sources)
        if (const auto* s = nodeAs<MediaSource>(node, type::MediaSource))
            lastSegment = std::max(lastSegment, s->getSegment());

    // The counter is wider than the 32-bit segment number, so the loop still ends if lastSegment
    // is the largest 32-bit value; a 32-bit counter would wrap to 0. Going by segment number puts
    // the joins in order, whatever the order of the sources in the model.
    for (std::uint64_t segment = 0; segment <= lastSegment; ++segment) {
        for (ModelNode*& node : sources) {
            auto* source = nodeAs<MediaSource>(node, type::MediaSource);
            if (source == nullptr || source->getSegment() != segment) continue;
            if (!state_->laterTitle) state_->laterTitle = titleIndex > 0;

            const std::u16string& mediaType = source->getMediaType();
            const bool feature = mediaType == u"featureAvi" || mediaType == u"featureVideo" ||
                                 mediaType == u"featureAudio" || mediaType == u"featureSubtitle";
            // The resolved path is stored in the model itself, so addTrack and the model files
            // written later see it too. Menu media are not touched here; their paths are resolved
            // when they are copied.
            if (feature && state_->resolver)
                source->setLocation(toUtf16(state_->resolver(toUtf8(source->getLocation()))));
            const std::string location = toUtf8(source->getLocation());

            if (mediaType == u"featureAvi") {
                Result r = KOVAMUX_SUCCESS;
                if (segment == 0) {
                    // Segment 0 opens the file as a new source; higher segments are joined to it
                    // and set no track names.
                    r = session.addFile(location);
                    // Stream names from the model; a track the file does not
                    // have keeps nothing.
                    for (std::size_t i = 0; r == KOVAMUX_SUCCESS && i < titleTracks.size(); ++i) {
                        const auto* track = nodeAs<MediaTrack>(titleTracks[i], type::MediaTrack);
                        // Names shorter than two characters are passed over. The index i counts
                        // through all tracks of the title, not only those of this source.
                        if (track && track->getMediaSourceID() == source->getObjectID() && track->getStrn().size() >= 2)
                            session.setTrackName(static_cast<int>(i), track->getStrn());
                    }
                } else {
                    r = session.addJoin(location);
                }
                if (r != KOVAMUX_SUCCESS)
                    throw KovaException("Unable to add featureAvi : " + location +
                                        " in KovaMediaGenerator::writeTitle");
            } else if (mediaType == u"featureVideo") {
                addTrack(session, title, u"video", *source);
            } else if (mediaType == u"featureAudio") {
                addTrack(session, title, u"audio", *source);
            } else if (mediaType == u"featureSubtitle") {
                addTrack(session, title, u"subtitle", *source);
            }
            if (state_->laterTitle) session.setReversedIds(true);

            // A later segment is part of this title's file now.
            if (segment > 0 && source->getParent() != nullptr) {
                // Takes the joined source out of the model, so the menu data written after the
                // first title no longer lists it. The slot in sources is cleared as well, as node
                // is a reference into that vector, and later passes do not come back to the
                // detached source.
                source->getParent()->removeChild(source);
                node = nullptr;
            }
        }
    }

    if (titleIndex == 0) {
        const std::string metadataPath = tempDirectory + "metadata_temp.bin";
        for (ModelNode* metaData : roots.front()->childrenByType(type::MetaData)) {
            MetadataWrapper::writeMetadataChunk(*metaData, metadataPath);
            session.addMetadataSource(metadataPath);
        }
        if (!headerChunkPath.empty()) session.setAttachedFile(headerChunkPath);
    } else {
        session.setAppend(true);
    }
    session.setProgress(progress, progressContext);
    const Result r = session.mux();
    if (r != KOVAMUX_SUCCESS)
        throw KovaException("Error while muxing : " + std::to_string(r) + " in KovaMediaGenerator::writeTitle");
    return fileSize64(outputPath);
}

// Does the run itself; outputPath is the temporary name chosen by createKovaMediaFile. The header
// chunk has to exist before the first title is muxed, the menus follow that title, and the offsets
// are corrected after the last one. The pointers in roots and titles point into owned, which
// therefore lives to the end of the method.
void KovaMediaGenerator::runSteps(const std::string& modelFileList, const std::string& tempDirectory,
                                  const std::string& outputPath, const std::string& headerMenuBackground,
                                  MuxProgressCallback progress, void* progressContext, bool check)
{
    const std::string headerModelPath = tempDirectory + "headerChunk.xml";
    const std::string headerChunkPath = tempDirectory + "headerChunk.tmp";
    const std::string tailPath = tempDirectory + "tailChunk.tmp";

    const std::vector<std::unique_ptr<ModelNode>> owned = loadModels(splitList(modelFileList), check);
    const std::vector<ModelNode*> roots = rawPointers(owned);
    if (roots.empty()) return;

    const std::vector<ModelNode*> titles = descendants(*roots.front(), type::Title);
    const std::size_t languageMenus = descendants(*roots.front(), type::LanguageMenus).size();
    // Language menus count first and plain menus only if there are none. The number serves just to
    // tell whether there is a menu to append.
    const std::size_t menuCount =
        languageMenus > 0 ? languageMenus : descendants(*roots.front(), type::KovaMediaMenu).size();

    std::string attachedHeader;
    if (!headerMenuBackground.empty()) {
        try {
            writeHeaderMenu(headerModelPath, *roots.front(), headerMenuBackground, tempDirectory);
            writeHeaderChunk(headerModelPath, headerChunkPath);
        } catch (const KovaException& e) {
            log(e.message());
            console().write("Skipping header chunk, see log\n");
            throw;
        }
        attachedHeader = headerChunkPath;
    }

    // Where each title starts in the output, beginning with title 0 at 0. If the first title
    // leaves 1000 bytes and the menus add 200, the next entry is 1200.
    std::vector<std::int64_t> titleOffsets{0};
    std::size_t written = 0;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        ModelNode& title = *titles[i];
        // A title with external media is not muxed into this file.
        if (!descendants(title, type::MediaSourceExternal).empty()) continue;

        std::int64_t size = writeTitle(roots, title, outputPath, i == 0 ? attachedHeader : std::string(), tempDirectory,
                                       static_cast<int>(i), progress, progressContext);
        ++written;
        // A title that left no output behind cannot be the start of a file
        // that passes for finished.
        if (size <= 0)
            throw KovaException("Unable Create Output File : " + outputPath +
                                " in KovaMediaGenerator::createKovaMediaFile");
        if (i == 0 && menuCount > 0) {
            for (std::size_t j = 0; j < roots.size(); ++j) {
                // Renumbered before both the diagnosis file and the tail are written, so the two
                // show the same IDs.
                renumberObjectIDs(*roots[j]);
                const std::string normalized = tempDirectory + "normalized" + std::to_string(j) + ".xml";
                // Noted before the write, so a file left half written by an interrupt is removed
                // too.
                state_->diagnosisFiles.push_back(normalized);
                writeModelXml(*roots[j], normalized, true);
            }
            // The menus lie between the first title and the second, so their length is part of the
            // second title's start.
            size += appendTailChunk(roots, outputPath, tailPath, state_->resolver);
        }
        // The last title has none after it, so its end is not recorded.
        if (i + 1 < titles.size()) titleOffsets.push_back(size);
        // Both chunk files have been used up by the first title; neither is needed for the ones
        // that follow.
        deleteFile(headerChunkPath);
        deleteFile(tailPath);
    }

    // Without a title nothing was written, menus included.
    if (written == 0)
        throw KovaException("No title to write : " + outputPath + " in KovaMediaGenerator::createKovaMediaFile");

    std::vector<std::int64_t> positions;
    // Each hit lies just past the type it found, so using it as the next start cannot find the
    // same list twice. The -1 for no further list ends the loop.
    for (std::int64_t at = 0; (at = findNextMenuList(outputPath, at)) > 0;) positions.push_back(at);
    updateMenuChunks(outputPath, titleOffsets, positions);
}

// Wraps runSteps with what must hold however it ends: temporary names, clean-up, error messages
// that name the real output, and publishing as the last step. A generator can be used for several
// runs, since the state of the previous run is cleared first.
void KovaMediaGenerator::createKovaMediaFile(const std::string& modelFileList, const std::string& tempDirectory,
                                             const std::string& outputPath, const std::string& headerMenuBackground,
                                             MuxProgressCallback progress, void* progressContext, bool check)
{
    std::string temp = tempDirectory;
    // File names are added to this string without a separator, so the slash must be there:
    // "/tmp/a" becomes "/tmp/a/".
    if (temp.empty() || temp.back() != '/') temp += '/';
    state_->laterTitle = false;

    const TemporaryFiles temporaries({temp + "headerChunk.tmp", temp + "tailChunk.tmp", temp + "metadata_temp.bin"});
    // The file is built under a temporary name beside the output and moved
    // over it once complete: a run that fails or is stopped leaves an older
    // file of that name as it was, and nothing that could pass for finished.
    state_->diagnosisFiles.clear();
    // Deletes the normalized model files on the way out, but only after an interrupt; a run that
    // fails in another way leaves them for diagnosis. It holds a reference to the list, because
    // runSteps fills the list after this object is made.
    struct RemovedWhenInterrupted {
        std::vector<std::string>& paths;
        ~RemovedWhenInterrupted()
        {
            if (interrupted())
                for (const std::string& path : paths) deleteFile(path);
        }
    } diagnosis{state_->diagnosisFiles};
    PendingOutput pending;
    if (pending.begin(outputPath) != PendingOutput::Start::Ready)
        throw KovaException("Unable Create Output File : " + outputPath +
                            " in KovaMediaGenerator::createKovaMediaFile");
    try {
        runSteps(modelFileList, temp, pending.path(), headerMenuBackground, progress, progressContext, check);
    } catch (KovaException& e) {
        // Messages name the output the user asked for, not its temporary name.
        e.setMessage(pending.namingOutput(e.message()));
        // Rethrows the same exception object, caught by non-const reference, so the changed
        // message reaches the caller.
        throw;
    } catch (const MenuException& e) {
        log(toUtf8(e.getMessage()));
        throw KovaException(toUtf8(e.getMessage()));
    } catch (...) {
        const std::string text = "KovaMediaGenerator::createKovaMediaFile failed: Unknown exception";
        log(text);
        throw KovaException(text);
    }
    // Tested even though runSteps returned normally: a stop need not show up as an exception, and
    // a file that was cut short must not be published.
    if (interrupted())
        throw KovaException("Interrupted : " + outputPath + " in KovaMediaGenerator::createKovaMediaFile");
    if (!pending.publish())
        throw KovaException("Unable Create Output File : " + outputPath +
                            " in KovaMediaGenerator::createKovaMediaFile");
    if (state_->logOpen) state_->logs.flush();
}

// A single run with a generator of its own. No path resolver is set, so locations are used as the
// models give them, and the log is flushed when the generator goes out of scope, also after an
// exception.
void generateKovaMediaFile(const std::string& modelFileList, const std::string& tempDirectory,
                           const std::string& outputPath, const std::string& headerMenuBackground,
                           MuxProgressCallback progress, void* progressContext, const std::string& logFileName,
                           bool check)
{
    KovaMediaGenerator generator(logFileName);
    generator.createKovaMediaFile(modelFileList, tempDirectory, outputPath, headerMenuBackground, progress,
                                  progressContext, check);
}

} // namespace kova
