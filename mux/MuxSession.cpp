/*
 * Builds a title by driving one MuxEngine: setting an output creates the engine, the add calls
 * open and parse readers and hand their tracks over, and mux() starts the writing. A reader
 * reaches the engine only after its parse succeeded, so input that fails to parse leaves the
 * tracks added earlier as they were. The title's own video has to be added before a join, because
 * addJoin compares the joined pictures with a video track already in the engine. Steps that can
 * note a failure cause clear the old one first.
 */
#include "mux/MuxSession.h"

#include "avi/FileUtil.h"
#include "core/FailureCause.h"
#include "mux/AviInputFile.h"
#include "mux/AC3InputFile.h"
#include "mux/AviTrackReaders.h"
#include "mux/MP3InputFile.h"
#include "mux/SRTInputFile.h"
#include "mux/BitmapListInputFile.h"
#include "mux/InputExtensions.h"
#include "mux/VobSubInputFile.h"

#include <cstdio>
#include <cstdlib>

namespace kova {

namespace {

// Subtitle frame size of the alternative (high-resolution) size.
constexpr int kHighResolutionWidth = 960;
constexpr int kHighResolutionHeight = 720;

// Replaces the frame size only when the high-resolution size is asked for and the track does not
// take its size from the main header. Otherwise the size already in the reader stays as it is.
void applySubtitleSize(InputFile& t, bool highResolution)
{
    if (highResolution && !t.subtitleSizeFromMainHeader) {
        t.subtitleWidth = kHighResolutionWidth;
        t.subtitleHeight = kHighResolutionHeight;
    }
}

} // namespace

MuxSession::MuxSession() = default;
MuxSession::~MuxSession() = default;

// A second call replaces the engine, and the tracks and options given to the earlier one go with
// it. menuMode_ belongs to the session and survives.
Result MuxSession::setOutput(const std::string& path)
{
    engine_ = std::make_unique<MuxEngine>(path);
    engine_->publishWhenComplete();
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setOutputInPlace(const std::string& path)
{
    engine_ = std::make_unique<MuxEngine>(path);
    engine_->writeInPlace();
    return KOVAMUX_SUCCESS;
}

Result MuxSession::addFile(const std::string& path, int sizeFromMainHeader, int highResolution)
{
    clearFailureCause(); // a cause noted from here on belongs to this step
    if (!engine_) return KOVAMUX_FAILURE;
    AviInputFile file(path);
    // Set before parse(), so that the choice is in place while the headers are read.
    file.setSubtitleSizeFromMainHeader(sizeFromMainHeader != 0);
    if (Result r = file.parse(); r != KOVAMUX_SUCCESS) return r;
    for (auto& t : file.takeTracks()) {
        if (t->isSubtitle()) applySubtitleSize(*t, highResolution != 0);
        engine_->addTrack(std::move(t));
    }
    return KOVAMUX_SUCCESS;
}

// Shared tail of the steps that take one track out of an AVI file. It uses engine_ unchecked, so
// callers must have tested it, along with the track limit, before coming here.
Result MuxSession::addTrackOf(const std::string& path, TrackKind kind, const std::string& streamName, int track,
                              int offsetMs, bool sizeFromMainHeader)
{
    std::unique_ptr<InputFile> reader;
    if (Result r = openAviTrack(path, kind, track, reader, sizeFromMainHeader); r != KOVAMUX_SUCCESS) return r;
    // An empty streamName keeps the name the reader already has.
    if (!streamName.empty() && streamName != reader->name()) reader->setName(streamName);
    reader->setOffsetMs(offsetMs);
    engine_->addTrack(std::move(reader));
    return KOVAMUX_SUCCESS;
}

Result MuxSession::addVideo(const std::string& path, const std::string& streamName)
{
    clearFailureCause(); // a cause noted from here on belongs to this step
    if (!engine_) return KOVAMUX_FAILURE;
    // The count covers tracks from every earlier step, including those that came in through
    // addFile, and is tested before the file is opened. With a limit of 1, one video present
    // already gives KOVAMUX_MAXSTREAMS.
    if (engine_->countTracks(&InputFile::isVideo) >= kMaxVideoTracks) return KOVAMUX_MAXSTREAMS;
    return addTrackOf(path, TrackKind::AviVideo, streamName, -1, 0, false);
}

Result MuxSession::addAudio(const std::string& path, const std::string& streamName, int track, int offsetMs)
{
    clearFailureCause(); // a cause noted from here on belongs to this step
    if (!engine_) return KOVAMUX_FAILURE;
    if (engine_->countTracks(&InputFile::isAudio) >= kMaxAudioTracks) return KOVAMUX_MAXSTREAMS;
    const InputExtension* kind = findInputExtension(path, kInputAudio);
    if (!kind) return KOVAMUX_INVALIDFILE;
    if (kind->format == InputFormat::Avi)
        return addTrackOf(path, TrackKind::AviAudio, streamName, track, offsetMs, false);
    // MPEG audio and AC-3 files: the file is its own single track.
    std::unique_ptr<InputFile> reader;
    // Whatever is neither AVI nor AC-3 goes to the MPEG audio reader, so a further audio format in
    // the extension table needs its own branch here. The track argument plays no part for these
    // files.
    if (kind->format == InputFormat::Ac3)
        reader = AC3InputFile::create(path);
    else
        reader = MP3InputFile::create(path);
    if (!reader) return KOVAMUX_OPEN_FAILURE;
    if (Result r = reader->parse(); r != KOVAMUX_SUCCESS) return r;
    if (!streamName.empty() && streamName != reader->name()) reader->setName(streamName);
    reader->setOffsetMs(offsetMs);
    engine_->addTrack(std::move(reader));
    return KOVAMUX_SUCCESS;
}

Result MuxSession::addSubtitle(const std::string& path, const std::string& streamName, int track, bool menuMode,
                               int flags)
{
    clearFailureCause(); // a cause noted from here on belongs to this step
    if (!engine_) return KOVAMUX_FAILURE;
    if (engine_->countTracks(&InputFile::isSubtitle) >= kMaxSubtitleTracks) return KOVAMUX_MAXSTREAMS;
    const InputExtension* kind = findInputExtension(path, kInputSubtitle);
    if (!kind) return KOVAMUX_INVALIDFILE;
    std::unique_ptr<InputFile> reader;
    switch (kind->format) {
    case InputFormat::Avi: {
        // The count before adding is also the index the new track will get: with 3 tracks present
        // the new one is track(3). addTrackOf moves the reader away, so the track is reached again
        // through the engine to set its size.
        const int before = engine_->trackCount();
        Result r = addTrackOf(path, TrackKind::AviSubtitle, streamName, track, 0, false);
        if (r == KOVAMUX_SUCCESS && engine_->trackCount() > before)
            applySubtitleSize(engine_->track(before), flags != 0);
        return r;
    }
    // SubRip and frame-numbered text. A ".sub" given here must be text: the
    // sub-picture file of a VobSub pair is given through its ".idx".
    case InputFormat::FrameNumberedText:
        // When the text test fails, fileExists separates the two reasons: a file that is there has
        // the wrong content, one that is not there could not be opened.
        if (!isFrameNumberedText(path)) return fileExists(path) ? KOVAMUX_INVALIDFILE : KOVAMUX_OPEN_FAILURE;
        [[fallthrough]];
    case InputFormat::SubRip: {
        auto text = std::make_unique<SRTInputFile>(path, menuMode);
        // The size has to be settled before the common parse() below. Of flags only zero or
        // nonzero matters, and the bitmap and VobSub cases do not use it.
        applySubtitleSize(*text, flags != 0);
        reader = std::move(text);
        break;
    }
    // Bitmap subtitle descriptions and VobSub pairs.
    case InputFormat::BitmapList: reader = std::make_unique<BitmapListInputFile>(path, menuMode); break;
    case InputFormat::VobSub: reader = std::make_unique<VobSubInputFile>(path, menuMode); break;
    // Audio formats have no subtitle reader. Returning here keeps a null reader from reaching the
    // parse() call below.
    case InputFormat::MpegAudio:
    case InputFormat::Ac3: return KOVAMUX_INVALIDFILE;
    }
    if (Result r = reader->parse(); r != KOVAMUX_SUCCESS) return r;
    if (!streamName.empty()) reader->setName(streamName);
    engine_->addTrack(std::move(reader));
    return KOVAMUX_SUCCESS;
}

namespace {

// Gives rate / scale with up to three decimals and no trailing zeros: 30000/1001 becomes "29.970"
// and then "29.97". The scale must not be zero, which joinMismatch tests before calling.
std::string framesPerSecond(const InputFile& video)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(video.video.rate) / video.video.scale);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    // The zero-stripping loop halts at the decimal point, so zeros of the whole part survive:
    // "100.000" shrinks to "100." and then to "100".
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

// A join goes on with the title's pictures: a player shows a title at one
// picture size and one frame rate, those of its header. Why the join's first
// video does not, or empty.
std::string joinMismatch(const MuxEngine& engine, const std::vector<std::unique_ptr<InputFile>>& join,
                         const std::string& path)
{
    const InputFile* title = nullptr;
    for (int i = 0; i < engine.trackCount() && !title; ++i)
        if (engine.track(i).isVideo()) title = &engine.track(i);
    const InputFile* joined = nullptr;
    for (const auto& t : join)
        if (!joined && t->isVideo()) joined = t.get();
    // Without a video on both sides there is nothing to compare, and the join is accepted.
    if (!title || !joined) return {};
    const VideoStreamInfo& a = title->video;
    const VideoStreamInfo& b = joined->video;
    const auto size = [](const VideoStreamInfo& v) {
        // Signs are dropped because a bitmap header may give a negative height for rows stored top
        // down; 480 and -480 are the same picture size.
        return std::to_string(std::abs(v.width)) + "x" + std::to_string(std::abs(v.height));
    };
    if (std::abs(a.width) != std::abs(b.width) || std::abs(a.height) != std::abs(b.height))
        return "The join file " + path + " has pictures of " + size(b) + ", the title " + size(a) +
               ": a title has one picture size; join only files of " + size(a);
    // Rates are compared by cross-multiplying, which is exact where a division would round: 25/1
    // and 25000/1000 agree (25 * 1000 = 25000 * 1), while 24000/1001 and 24/1 differ (24000
    // against 24024). The 64-bit casts keep the products from overflowing. A zero scale skips the
    // test and so also keeps framesPerSecond from dividing by zero.
    if (a.scale != 0 && b.scale != 0 &&
        static_cast<std::uint64_t>(a.rate) * b.scale != static_cast<std::uint64_t>(b.rate) * a.scale)
        return "The join file " + path + " runs at " + framesPerSecond(*joined) + " frames per second, the title at " +
               framesPerSecond(*title) + ": a title has one frame rate; join only files of " + framesPerSecond(*title) +
               " frames per second";
    return {};
}

} // namespace

Result MuxSession::addJoin(const std::string& path)
{
    clearFailureCause(); // a cause noted from here on belongs to this step
    if (!engine_) return KOVAMUX_FAILURE;
    if (!findInputExtension(path, kInputJoin)) return KOVAMUX_INVALIDFILE;
    AviInputFile file(path);
    if (Result r = file.parse(); r != KOVAMUX_SUCCESS) return r;
    std::vector<std::unique_ptr<InputFile>> tracks = file.takeTracks();
    // Tested before addJoinFile, so a refused join leaves the engine unchanged and its readers are
    // freed with the vector. The text noted here tells the caller which property differs, which
    // the result code alone cannot.
    if (const std::string mismatch = joinMismatch(*engine_, tracks, path); !mismatch.empty()) {
        noteFailureCause(mismatch);
        return KOVAMUX_INVALIDFORMAT;
    }
    engine_->addJoinFile(std::move(tracks));
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setMenuMode(bool on)
{
    if (!engine_) return KOVAMUX_FAILURE;
    // Held in the session and given to the engine only by mux(), so it may change until then. It
    // is separate from the menuMode argument of addSubtitle, which goes to the reader.
    menuMode_ = on;
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setPreloadSubtitles(bool on)
{
    if (!engine_) return KOVAMUX_FAILURE;
    engine_->setPreloadSubtitles(on);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setFileTestWarnings(bool on)
{
    if (!engine_) return KOVAMUX_FAILURE;
    engine_->setFileTestWarnings(on);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setReversedIds(bool on)
{
    if (!engine_) return KOVAMUX_FAILURE;
    engine_->setReversedIds(on);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setAppend(bool on)
{
    if (!engine_) return KOVAMUX_FAILURE;
    engine_->setAppend(on);
    // Turning append off again does not turn reversed ids off. A later setReversedIds(false)
    // overrides what is set here, so the order of the two calls matters.
    if (on) engine_->setReversedIds(true);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setAttachedFile(const std::string& path)
{
    if (!engine_) return KOVAMUX_FAILURE;
    engine_->setAttachedFile(path);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setTrackName(int index, const std::string& name)
{
    if (!engine_) return KOVAMUX_FAILURE;
    // Valid indexes run from 0 to trackCount() - 1; with no tracks each index is refused.
    if (index < 0 || index >= engine_->trackCount()) return KOVAMUX_FAILURE;
    engine_->track(index).setName(name);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::setProgress(MuxProgressCallback callback, void* context)
{
    if (!engine_) return KOVAMUX_FAILURE;
    engine_->setProgress(callback, context);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::addMetadataSource(const std::string& path)
{
    if (!engine_) return KOVAMUX_FAILURE;
    // A directory exists too, but has no content to read as metadata, so it is refused in the same
    // way as a missing file.
    if (!fileExists(path) || isDirectory(path)) return KOVAMUX_OPEN_FAILURE;
    engine_->setMetadataSource(path);
    return KOVAMUX_SUCCESS;
}

Result MuxSession::mux()
{
    clearFailureCause(); // a cause noted from here on belongs to this step
    if (!engine_) return KOVAMUX_FAILURE;
    return engine_->mux(menuMode_);
}

} // namespace kova
