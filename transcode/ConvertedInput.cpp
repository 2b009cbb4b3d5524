/*
 * Decides whether an input can go to the muxer's own readers and, when it cannot, adds its streams
 * to the engine as converted tracks. takenAsItIs opens the file and, on a no, leaves the open
 * Demuxer in a process-wide slot, from which addConvertedInput takes it and builds a
 * MediaConverter on it. An Adder then makes the tracks for one call. Order matters there: video
 * comes first because it sets the plane for subtitles, and readSubtitles has to run before
 * subtitle can find a stream's path. Failures note a cause and return a result code, while skipped
 * streams get a warning.
 */
#include "transcode/ConvertedInput.h"

#include "core/Console.h"
#include "core/ResultCodes.h"
#include "core/StreamName.h"
#include "mux/MuxSession.h"
#include "core/FailureCause.h"
#include "mux/RefusalText.h"
#include "transcode/ConvertedTrack.h"
#include "transcode/Demuxer.h"
#include "transcode/LanguageCodes.h"
#include "transcode/SubtitlePath.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace kova {

namespace {

bool copiedAudio(const std::string& codec) { return codec == "mp3" || codec == "mp2" || codec == "ac3"; }

// Subtitle streams a title can carry: text and Blu-ray or television
// pictures, drawn as pictures of its own, and DVD sub-pictures, kept as
// they are.
bool carried(const SourceStream& s) { return s.carriedSubtitle; }

// The n-th stream of a kind (n from 1; -1 or 0 the first); null when none.
const SourceStream* nthStream(const std::vector<SourceStream>& streams, int kind, int n)
{
    // Counts streams of the wanted kind alone: in a file of video, audio, audio, n = 2 for audio
    // gives the third stream. The result points into the vector passed in and lives no longer than
    // its entries.
    int seen = 0;
    for (const SourceStream& s : streams) {
        if (s.kind != kind) continue;
        if (++seen >= std::max(1, n)) return &s;
    }
    return nullptr;
}

// "Audio - de;02" and the like from the stream's language tag; empty when
// the tag names no language of the table.
std::string nameFromLanguage(const char* type, const char* role, const std::string& tag)
{
    const std::string code = streamNameLanguage(tag);
    if (code.empty()) return {};
    std::string name = std::string(type) + " - " + code + ";" + role;
    // A name the validity check rejects comes back empty, which name() below treats as no name at
    // all.
    return isValidStreamName(name) ? name : std::string();
}

// The format has to take a string, an int and a string, in that order: path, stream index and
// codec. Other values must already be written into the format by the caller.
void warn(const char* format, const std::string& path, int stream, const std::string& codec)
{
    beginWarning();
    console().printf(format, path.c_str(), stream, codec.c_str());
}

// A line of its own for each stream that is converted rather than copied:
// "File: <path> stream <n> (<codec>): video converted to MPEG-4 Part 2".
void tellConversion(const std::string& path, const SourceStream& s, const char* kind, const char* into)
{
    console().printf("File: %s stream %d (%s): %s converted to %s\n", path.c_str(), s.index, s.codec.c_str(), kind,
                     into);
}

Result refuse(Result code, const std::string& cause)
{
    // The cause is noted before the code goes back, so a caller can fail with a single return
    // statement.
    noteFailureCause(cause);
    return code;
}

// Working state of one addConvertedInput call. It holds references to the engine and the path, so
// both must outlive it. It is filled by position in a braced list, so a field added or moved here
// changes that list too.
struct Adder {
    MuxEngine& engine;
    std::shared_ptr<MediaConverter> converter;
    const std::string& path;
    std::string error;
    int planeWidth = 0; // the title's picture size and pixel shape, once its video is added here
    int planeHeight = 0;
    double planePixelAspect = 1;
    std::vector<std::unique_ptr<SubtitlePath>> subtitlePaths;

    Result video(const SourceStream& s, const std::string& streamName)
    {
        VideoStreamInfo info;
        double rate = 0;
        const int track = converter->addVideo(s.index, info, rate, error);
        if (track < 0)
            return refuse(KOVAMUX_INVALIDFORMAT,
                          "File: " + path + ": the video stream (" + s.codec + ") cannot be converted: " + error);
        if (!converter->isCopied(track)) tellConversion(path, s, "video", "MPEG-4 Part 2");
        // Signs are dropped because planeOfTitle takes a size of zero or less as unknown: a height
        // of -480 would otherwise give the default plane instead of 480 lines.
        planeWidth = std::abs(info.width);
        planeHeight = std::abs(info.height);
        planePixelAspect = converter->pixelAspect(s.index);
        auto t = std::make_unique<ConvertedTrack>(TrackKind::AviVideo, converter, track);
        t->video = info;
        // The frame count is worked out from the duration, not counted: 60 s at 25 frames a second
        // give 1500.
        t->totalFrames = static_cast<std::uint32_t>(std::llround(converter->duration() * rate));
        name(*t, streamName, nameFromLanguage("Video", "MO", s.language));
        // The engine takes ownership here, so size, frame count and name are set before the move.
        engine.addTrack(std::move(t));
        return KOVAMUX_SUCCESS;
    }

    Result audio(const SourceStream& s, const std::string& streamName, int offsetMs)
    {
        AudioStreamInfo info;
        bool ac3 = false;
        const int track = converter->addAudio(s.index, info, ac3, error);
        if (track < 0)
            return refuse(KOVAMUX_INVALIDFORMAT,
                          "File: " + path + ": the audio stream (" + s.codec + ") cannot be converted: " + error);
        if (!converter->isCopied(track)) tellConversion(path, s, "audio", ac3 ? "AC-3" : "MP3");
        // The ac3 flag passed to addAudio picks the track kind here, and above it picks the codec
        // named in the message.
        auto t = std::make_unique<ConvertedTrack>(ac3 ? TrackKind::Ac3 : TrackKind::Mp3, converter, track);
        t->audio = info;
        t->setOffsetMs(offsetMs);
        name(*t, streamName, nameFromLanguage("Audio", "02", s.language));
        engine.addTrack(std::move(t));
        return KOVAMUX_SUCCESS;
    }

    // The plane subtitles are drawn on: the title's picture size (its
    // video track's), else the subtitle display's default.
    void planeOfTitle(int& width, int& height) const
    {
        // The size of a video added by this Adder wins. For a subtitle input on its own it is
        // still 0, and the loop looks for the first video track already in the engine with a
        // width. If either side is still missing, both fall back together to 640x480.
        width = planeWidth;
        height = planeHeight;
        for (int i = 0; width <= 0 && i < engine.trackCount(); ++i)
            if (engine.track(i).isVideo()) {
                width = std::abs(engine.track(i).video.width);
                height = std::abs(engine.track(i).video.height);
            }
        if (width <= 0 || height <= 0) {
            width = 640;
            height = 480;
        }
    }

    // Paths for the subtitle streams, fed in one pass over the file.
    Result readSubtitles(const std::vector<const SourceStream*>& wanted)
    {
        int width = 0, height = 0;
        planeOfTitle(width, height);
        std::vector<SubtitlePath*> feeding;
        for (const SourceStream* s : wanted) {
            auto p = converter->subtitlePath(s->index, width, height, planePixelAspect, error);
            if (!p)
                return refuse(KOVAMUX_READ_FAILURE, "File: " + path + ": the subtitle stream cannot be read: " + error);
            // The raw pointer stays good after the move below: moving a unique_ptr, or growing the
            // vector that holds it, leaves the path object where it is.
            feeding.push_back(p.get());
            subtitlePaths.push_back(std::move(p));
        }
        if (!converter->readSubtitles(feeding, error))
            return refuse(KOVAMUX_READ_FAILURE, "File: " + path + ": the subtitle stream cannot be read: " + error);
        return KOVAMUX_SUCCESS;
    }

    // The track of a subtitle stream read above: text and bitmap subtitles
    // as pictures on the title's plane, DVD sub-pictures as they are.
    Result subtitle(const SourceStream& s, const std::string& streamName)
    {
        SubtitlePath* p = nullptr;
        for (const auto& candidate : subtitlePaths)
            if (candidate->streamIndex() == s.index) p = candidate.get();
        // No path means readSubtitles was not given this stream before; no cause is noted for
        // that.
        if (!p) return KOVAMUX_FAILURE;
        // Damaged packets cost a warning, not the track. The count is written into the format text
        // because warn() passes on just path, index and codec.
        if (const int damaged = p->undecodable(); damaged > 0)
            warn(("File: %s stream %d (%s): " + std::to_string(damaged) +
                  (p->handling() == SubtitleHandling::SubPictures
                       ? " sub-picture(s) cannot be read and are left out\n"
                       : " subtitle packet(s) cannot be decoded and are left out\n"))
                     .c_str(),
                 path, s.index, s.codec);
        std::unique_ptr<InputFile> t = p->finish();
        if (!t) return KOVAMUX_FAILURE;
        // The finished track is parsed before the engine gets it, so a malformed one is refused
        // and not added.
        if (Result r = t->parse(); r != KOVAMUX_SUCCESS)
            return refuse(r, "File: " + path + ": the sub-pictures of stream " + std::to_string(s.index) +
                                 " have a malformed frame size");
        name(*t, streamName, nameFromLanguage("Subtitle", "02", s.language));
        engine.addTrack(std::move(t));
        return KOVAMUX_SUCCESS;
    }

    // A name given by the caller goes before the one from the language; with neither, the track's
    // name is left untouched.
    static void name(InputFile& t, const std::string& given, const std::string& fromLanguage)
    {
        if (!given.empty())
            t.setName(given);
        else if (!fromLanguage.empty())
            t.setName(fromLanguage);
    }
};

// A title has no chapters: the ones the file marks are lost, and said so.
void warnOfChapters(const MediaConverter& converter)
{
    const int chapters = converter.chapterCount();
    if (chapters <= 0) return;
    beginWarning();
    // The inserted text carries both plural and verb: "1 chapter is not kept", "3 chapters are not
    // kept".
    console().printf("File: %s: %d chapter%s not kept: a title holds none\n", converter.path().c_str(), chapters,
                     chapters == 1 ? " is" : "s are");
}

// The input the last check opened, kept for the conversion that follows
// it: a run opens each input once.
struct CheckedInput {
    std::mutex lock;
    std::shared_ptr<Demuxer> input;

    std::shared_ptr<Demuxer> take(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::shared_ptr<Demuxer> d;
        // The paths are compared as text, so another spelling of the same file does not match. The
        // slot is emptied either way: an input kept for a different path is let go here, and a
        // second take finds nothing.
        if (input && input->path() == path) d = std::move(input);
        input.reset();
        return d;
    }
    void keep(std::shared_ptr<Demuxer> d)
    {
        std::lock_guard<std::mutex> guard(lock);
        input = std::move(d);
    }
};

CheckedInput& checkedInput()
{
    // Built at the first call and shared by the whole process, hence the lock inside.
    static CheckedInput checked;
    return checked;
}

} // namespace

bool takenAsItIs(const std::string& path, ConvertedRole role, int trackNumber)
{
    std::string error;
    std::shared_ptr<Demuxer> input = checkedInput().take(path);
    if (!input) input = Demuxer::open(path, error);
    // A file that cannot be opened counts as not taken. The error text is dropped here;
    // addConvertedInput tries the open again and reports the reason itself.
    if (!input) return false;
    // The question is asked before the move below, which leaves `input` empty.
    const bool taken = takenAsItIs(*input, role, trackNumber);
    // Converted next: the conversion reads it through the same opening.
    if (!taken) checkedInput().keep(std::move(input));
    return taken;
}

bool takenAsItIs(const Demuxer& input, ConvertedRole role, int trackNumber)
{
    // The tests run from the container down to the streams. For Audio the chosen track alone
    // decides, whatever the video is, and a missing track gives false.
    if (input.formatName() != "avi") return false;
    const auto& streams = input.streams();
    if (role == ConvertedRole::Subtitle) return false;
    if (role == ConvertedRole::Audio) {
        const SourceStream* s = nthStream(streams, kStreamAudio, trackNumber);
        return s && copiedAudio(s->codec);
    }
    // Video FFmpeg has no decoder for ("none": the KV50 pictures of a title
    // made here, say) cannot be converted either: the AVI reader takes it as
    // it is, or refuses it with its own reason.
    const SourceStream* v = nthStream(streams, kStreamVideo, 1);
    if (!v || (v->codec != "mpeg4" && v->codec != "none")) return false;
    if (role == ConvertedRole::Video) return true;
    // For All, one other audio codec sends the whole file to conversion: MP3 beside AAC gives
    // false. An AVI without audio passes.
    for (const SourceStream& s : streams)
        if (s.kind == kStreamAudio && !copiedAudio(s.codec)) return false;
    return true;
}

Result addConvertedInput(MuxEngine& engine, const std::string& path, ConvertedRole role, int trackNumber,
                         const std::string& streamName, int offsetMs, const TranscodeOptions& options)
{
    std::string error;
    std::shared_ptr<Demuxer> input = checkedInput().take(path);
    if (!input) input = Demuxer::open(path, error);
    if (!input) return refuse(KOVAMUX_OPEN_FAILURE, "File: " + path + ": FFmpeg's libraries cannot read it: " + error);
    // The converter takes over the input here, and every later access to the streams goes through
    // it.
    auto converter = MediaConverter::open(std::move(input), options);
    Adder add{engine, converter, path, {}, 0, 0, 1, {}};
    const auto& streams = converter->streams();

    // The single-stream roles return from inside the switch; All leaves it and goes on below.
    switch (role) {
    case ConvertedRole::Video:
    case ConvertedRole::Audio:
    case ConvertedRole::Subtitle: {
        const int kind = role == ConvertedRole::Video   ? kStreamVideo
                         : role == ConvertedRole::Audio ? kStreamAudio
                                                        : kStreamSubtitle;
        // trackNumber has no effect for Video, which takes the first video stream.
        const SourceStream* s = nthStream(streams, kind, role == ConvertedRole::Video ? 1 : trackNumber);
        // A subtitle stream that cannot be carried is refused like a missing one. The number is
        // added to the message from 2 up, as in " #2".
        if (!s || (kind == kStreamSubtitle && !carried(*s))) {
            const char* what = kind == kStreamVideo ? "video" : kind == kStreamAudio ? "audio" : "subtitle";
            return refuse(KOVAMUX_NO_TRACK, "File: " + path + ": it has no " + what + " stream" +
                                                (trackNumber > 1 ? " #" + std::to_string(trackNumber) : ""));
        }
        if (kind == kStreamVideo) {
            const Result r = add.video(*s, streamName);
            if (r == KOVAMUX_SUCCESS && !options.keepsChapters) warnOfChapters(*converter);
            return r;
        }
        if (kind == kStreamAudio) return add.audio(*s, streamName, offsetMs);
        if (Result r = add.readSubtitles({s}); r != KOVAMUX_SUCCESS) return r;
        return add.subtitle(*s, streamName);
    }
    case ConvertedRole::All: break;
    }

    // The video is added before the subtitles are read, so that their plane has this title's size
    // and pixel shape.
    const SourceStream* v = nthStream(streams, kStreamVideo, 1);
    if (!v) return refuse(KOVAMUX_NO_TRACK, "File: " + path + ": it has no video stream; " + kTitleHolds);
    if (Result r = add.video(*v, {}); r != KOVAMUX_SUCCESS) return r;
    if (!options.keepsChapters) warnOfChapters(*converter);
    // Tracks the engine already holds use up places: with 8 places and 3 audio tracks present, 5
    // are left.
    int audioPlaces = MuxSession::kMaxAudioTracks - engine.countTracks(&InputFile::isAudio);
    int subtitlePlaces = MuxSession::kMaxSubtitleTracks - engine.countTracks(&InputFile::isSubtitle);
    // Every subtitle stream kept is read in one pass, before the tracks are
    // added in the order of their streams.
    std::vector<const SourceStream*> wanted;
    // This choice has to match the loop below, which also spends places on carried streams in file
    // order. A stream that got there without being read here would find no path and end the call
    // with a failure. The cast keeps the comparison signed, so a negative number of places selects
    // nothing.
    for (const SourceStream& s : streams)
        if (s.kind == kStreamSubtitle && carried(s) && static_cast<int>(wanted.size()) < subtitlePlaces)
            wanted.push_back(&s);
    if (Result r = add.readSubtitles(wanted); r != KOVAMUX_SUCCESS) return r;
    int audioSeen = 0;
    for (const SourceStream& s : streams) {
        if (s.kind == kStreamAudio) {
            // Skipped tracks are counted as well, so the number in the message is the one that
            // selects the track in the Audio role.
            ++audioSeen;
            // Tested before the places, so a track without a decoder uses none of them. Its
            // message carries more values than warn() takes.
            if (!s.decodable) {
                beginWarning();
                console().printf("File: %s stream %d (audio track %d, codec %s): no decoder knows this audio; the "
                                 "track is skipped and the rest converted\n",
                                 path.c_str(), s.index, audioSeen, s.codec == "none" ? "unknown" : s.codec.c_str());
                continue;
            }
            if (audioPlaces <= 0) {
                warn("File: %s stream %d (%s): a title holds 8 audio tracks; this one is skipped\n", path, s.index,
                     s.codec);
                continue;
            }
            // A stream that fails ends the call, and nothing here takes back tracks added before
            // it. A place is spent after success.
            if (Result r = add.audio(s, {}, 0); r != KOVAMUX_SUCCESS) return r;
            --audioPlaces;
        } else if (s.kind == kStreamSubtitle) {
            if (!carried(s)) {
                warn("File: %s stream %d (%s): bitmap subtitles of this kind cannot be carried; the track is "
                     "skipped\n",
                     path, s.index, s.codec);
                continue;
            }
            if (subtitlePlaces <= 0) {
                warn("File: %s stream %d (%s): a title holds 8 subtitle tracks; this one is skipped\n", path, s.index,
                     s.codec);
                continue;
            }
            if (Result r = add.subtitle(s, {}); r != KOVAMUX_SUCCESS) return r;
            --subtitlePlaces;
        }
    }
    return KOVAMUX_SUCCESS;
}

} // namespace kova
