/*
 * Turns the chunks of one AVI stream into a track the multiplexer can pull from, with a reader
 * each for video, audio and subtitles. parse() has the kind's parseStream() copy and check the
 * stream's headers, then attaches to the file's demuxer; only after that can getNextChunk()
 * deliver data. Readers of one file may share a demuxer, and one that attaches after its walk has
 * begun opens a demuxer of its own. A failed read is final for that track. openAviTrack() does the
 * whole sequence for a single track chosen by kind and number.
 */
#include "mux/AviTrackReaders.h"

#include "core/Console.h"
#include "core/FailureCause.h"
#include "mux/RefusalText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace kova {

// --- common part ---------------------------------------------------------------------

AviTrackReader::AviTrackReader(TrackKind kind, std::string path, int streamNumber) : InputFile(kind, std::move(path))
{
    setStreamNumber(streamNumber);
}

// A null demuxer is tolerated: the path is then empty. The base class is initialised before
// demuxer_, so the path is read from the pointer before it is moved from.
AviTrackReader::AviTrackReader(TrackKind kind, std::shared_ptr<AviDemuxer> demuxer, int streamNumber)
    : InputFile(kind, demuxer ? demuxer->path() : std::string()), demuxer_(std::move(demuxer))
{
    setStreamNumber(streamNumber);
}

// Detaching matters when the demuxer outlives this reader: the walk would otherwise go on queueing
// chunks nobody will ask for.
AviTrackReader::~AviTrackReader()
{
    if (demuxer_ && reader_ >= 0) demuxer_->detach(reader_);
}

// May be called again: an earlier attachment is dropped first, so one track reader never holds two
// queues. Opens the file itself when it was constructed from a path alone.
Result AviTrackReader::parse()
{
    if (demuxer_ && reader_ >= 0) {
        demuxer_->detach(reader_);
        reader_ = -1;
    }
    if (!demuxer_) demuxer_ = AviDemuxer::open(path());
    if (!demuxer_) {
        console().printf("%s::Parse() FAILURE\n", messageName());
        return KOVAMUX_PARSE_FAILURE;
    }
    // Runs before attach(), so a stream that is refused never gets a queue in the shared demuxer.
    Result r = parseStream(demuxer_->state());
    if (r != KOVAMUX_SUCCESS) return r;
    reader_ = demuxer_->attach(streamNumber(), acceptedTypes(), isVideo());
    if (reader_ < 0) {
        // The shared reader of the file has begun: read this track on its own.
        auto own = AviDemuxer::open(path());
        if (!own) {
            console().printf("%s::Parse() FAILURE\n", messageName());
            return KOVAMUX_PARSE_FAILURE;
        }
        // Replaces only this reader's reference; other readers keep the shared demuxer and their
        // place in it. The new walk starts at the beginning of the file, so this track misses
        // nothing.
        demuxer_ = std::move(own);
        reader_ = demuxer_->attach(streamNumber(), acceptedTypes(), isVideo());
    }
    return KOVAMUX_SUCCESS;
}

// Sets both flags, and getNextChunk() tests failed_ first. Later calls therefore repeat the read
// failure instead of looking like a normal end of the track.
Result AviTrackReader::fail(ChunkData& out)
{
    out.size = 0;
    console().printf("%s::GetNextChunk FAILURE\n", messageName());
    failed_ = true;
    setEnded();
    return KOVAMUX_READ_FAILURE;
}

Result AviTrackReader::getNextChunk(ChunkData& out)
{
    // Cleared before any early return, so a caller that reuses its buffer finds no size left from
    // the previous chunk.
    out.size = 0;
    if (failed_) return KOVAMUX_READ_FAILURE;
    if (ended()) return KOVAMUX_ENDFILE;
    if (!demuxer_ || reader_ < 0) return fail(out); // not parsed

    AviChunkRef ref;
    switch (demuxer_->next(reader_, chunkLimit(), out, ref)) {
    case AviDemuxer::Next::Chunk: break;
    case AviDemuxer::Next::End:
        // Marks the end before the reports are made. Later calls return at the ended() test above,
        // so the reports are made once per track.
        setEnded();
        warnIfChunksMissing();
        reportFileEnd();
        return KOVAMUX_ENDFILE;
    case AviDemuxer::Next::Broken:   // the file ends before its chunks do
    case AviDemuxer::Next::TooLarge: // larger than the kind allows
    case AviDemuxer::Next::Short:    // cut short by the end of the file
        return fail(out);
    }
    // Counted only once the data has arrived, because warnIfChunksMissing() compares this count
    // with the index.
    countDelivered();
    onDelivered(ref, out);
    return KOVAMUX_SUCCESS;
}

// The movi data ended before every chunk its index lists for this track
// was found: the title is shorter than the input claims.
void AviTrackReader::warnIfChunksMissing()
{
    const std::uint32_t indexed = demuxer_->indexedChunks(streamNumber(), acceptedTypes());
    const auto read = static_cast<std::uint32_t>(delivered());
    // With 1500 chunks indexed and 1498 read a warning follows. Without an idx1 the indexed count
    // is 0, so this always returns.
    if (read >= indexed) return;
    Console& out = console();
    beginWarning();
    out.printf("File: %s TrackId %d: the index lists %u chunks of this track, only %u were found\n", path().c_str(),
               streamNumber(), indexed, read);
}

// A file whose sizes claim more than it holds (a download that stopped) or
// were never filled in (written to a pipe) was read up to its last whole
// chunk. The video track says how much was recovered; in a file without
// video the first track does.
void AviTrackReader::reportFileEnd()
{
    AviParseState& state = demuxer_->state();
    const AviSizeClaims& claims = state.sizeClaims();
    if (!claims.endedEarly() && !claims.unfilled) return;
    // Each reader of the file works out the same stream number here, which keeps the message to
    // one track. Streams audio 0, video 1 give 1; audio 0, subtitle 1 give 0, as the second loop
    // runs only when no video was found.
    int reporter = -1;
    for (int n = 0; n < state.streamCounts().total && reporter < 0; ++n)
        if (state.streamKind(n) == kStreamVideo) reporter = n;
    for (int n = 0; n < state.streamCounts().total && reporter < 0; ++n)
        if (state.streamKind(n) == kStreamAudio || state.streamKind(n) == kStreamSubtitle) reporter = n;
    if (reporter != streamNumber()) return;

    Console& out = console();
    // An early end takes precedence when both conditions hold. Sizes that were merely never filled
    // in get a plain note, without beginWarning().
    if (!claims.endedEarly()) {
        out.printf(
            "\nNote: File: %s: its sizes were never filled in (written to a pipe); it was read to its last chunk\n",
            path().c_str());
        return;
    }
    std::string recovered;
    if (isVideo()) {
        // Scale / rate is the length of one frame in seconds: 300 frames at scale 1001, rate 30000
        // give 10.01 s. The cast comes first so the product is not formed in integers, and a rate
        // of 0 gives 0 s instead of a division by zero.
        const double seconds = video.rate ? static_cast<double>(framesDelivered()) * video.scale / video.rate : 0.0;
        char text[96];
        std::snprintf(text, sizeof text, "%d video frames (%.2f s)", framesDelivered(), seconds);
        recovered = text;
    } else {
        recovered = std::to_string(framesDelivered()) + " chunks of stream " + std::to_string(streamNumber());
    }
    std::string share;
    // A percentage needs a real claim to compare with, so it is left out when the sizes were never
    // filled in. A file of 75 MB claiming 100 MB gives ", 75% of the size it claims".
    if (claims.claimedEnd > 0 && !claims.unfilled) {
        char text[96];
        std::snprintf(text, sizeof text, ", %.0f%% of the size it claims",
                      100.0 * static_cast<double>(state.fileSize()) / static_cast<double>(claims.claimedEnd));
        share = text;
    }
    beginWarning();
    out.printf("File: %s ended early (cut short); recovered %s%s\n", path().c_str(), recovered.c_str(), share.c_str());
}

// Null for any other stream kind. The reader is only constructed here; the caller still has to
// call parse().
std::unique_ptr<AviTrackReader> createAviTrackReader(int streamKind, std::shared_ptr<AviDemuxer> demuxer,
                                                     int streamNumber)
{
    switch (streamKind) {
    case kStreamVideo: return std::make_unique<AviVideoInputFile>(std::move(demuxer), streamNumber);
    case kStreamAudio: return std::make_unique<AviAudioInputFile>(std::move(demuxer), streamNumber);
    case kStreamSubtitle: return std::make_unique<AviSubtitleInputFile>(std::move(demuxer), streamNumber);
    default: return nullptr;
    }
}

// --- video -----------------------------------------------------------------------------

AviVideoInputFile::AviVideoInputFile(std::string path, int streamNumber)
    : AviTrackReader(TrackKind::AviVideo, std::move(path), streamNumber)
{}

AviVideoInputFile::AviVideoInputFile(std::shared_ptr<AviDemuxer> demuxer, int streamNumber)
    : AviTrackReader(TrackKind::AviVideo, std::move(demuxer), streamNumber)
{}

// Follows the stream info that parseStream() stored, so the name used in messages can change
// during parse().
const char* AviVideoInputFile::messageName() const
{
    return video.strdPresent ? "AviDRMInputFile" : "AviVideoInputFile";
}

// Eight bytes per pixel, so 640 x 480 allows 2,457,600 bytes. AVI heights can be negative
// (top-down pictures); without the absolute value the cast to unsigned would turn one into a huge
// number. Widening before the multiplication keeps large dimensions from overflowing an int.
std::uint64_t AviVideoInputFile::chunkLimit() const
{
    return static_cast<std::uint64_t>(std::llabs(video.width)) * static_cast<std::uint64_t>(std::llabs(video.height)) *
           8;
}

// Copies exactly four bytes, so text must hold at least four; the fifth byte of out is the
// terminator.
static void setFourCC(char out[5], const char* text)
{
    std::memcpy(out, text, 4);
    out[4] = 0;
}

namespace {

// Frames looked at to tell MPEG-4 Part 2 video by its content, and the
// bytes read of each.
constexpr int kProbeFrames = 8;
// 1,048,576 bytes; of a larger frame only the beginning is examined.
constexpr std::uint32_t kProbeBytes = 1 << 20;

} // namespace

// MPEG-4 Part 2 video is known by its content, whatever its fourcc: a video
// object layer header in the set-up bytes or the first frames, and picture
// headers in the frames.
static bool holdsMpeg4Part2(const std::string& path, int streamNumber, const std::vector<std::uint8_t>& setup)
{
    // The set-up bytes can settle only the layer half of the test. A picture header has to come
    // from a frame, so at least one frame is read even when the layer is already found.
    bool layer = hasMpeg4LayerStartCode(setup.data(), setup.size());
    bool picture = false;
    // A separate parse state keeps this look-ahead from moving the shared demuxer's walk, which
    // would make attach() refuse the readers still to come.
    auto probe = AviParseState::openAvi(path, true);
    if (!probe) return false;
    std::vector<std::uint8_t> frame;
    for (int seen = 0; seen < kProbeFrames && !(layer && picture);) {
        MoviChunkHeader h;
        const Result r = probe->readNextChunkHeader(h);
        // Has to come before the skip below: skipped chunks do not advance seen, so without this
        // test the loop might not finish once reading has stopped.
        if (r == KOVAMUX_ENDFILE || probe->readingStopped()) break;
        if (r != KOVAMUX_SUCCESS || h.stream != streamNumber || h.type != kChunkVideo || h.size == 0) continue;
        // Only non-empty video chunks of this stream count towards the limit; audio chunks and
        // dropped frames in between do not use it up.
        ++seen;
        frame.resize(std::min(h.size, kProbeBytes));
        // The position is that of the chunk header, whose four-byte id and four-byte size come
        // before the data.
        const std::int64_t got = probe->readAt(h.position + 8, frame.data(), frame.size());
        if (got <= 0) break;
        // A read at the end of the file can return less than asked. Only these bytes are searched,
        // since the rest of the buffer may still hold an earlier frame.
        const auto n = static_cast<std::size_t>(got);
        layer = layer || hasMpeg4LayerStartCode(frame.data(), n);
        picture = picture || hasMpeg4PictureStartCode(frame.data(), n);
    }
    return layer && picture;
}

// Besides checking the stream, this rewrites its handler and compression to one fixed pair per
// accepted format, so later code meets a single spelling. The fourcc is tested first and the
// content probe, which opens the file again, runs only when the fourcc is not a known one. A
// stream marked DX50 whose frames pass the probe thus ends up as xvid / XVID.
Result AviVideoInputFile::parseStream(AviParseState& state)
{
    VideoStreamInfo v;
    if (state.videoInfo(streamNumber(), v) != KOVAMUX_SUCCESS) {
        console().write("AviVideoInputFile::Parse() FAILURE\n");
        return KOVAMUX_PARSE_FAILURE;
    }
    video = std::move(v);
    if (!video.name.empty()) setName(video.name);

    const std::string compression(video.compression, 4);
    if (compression == "kova" || compression == "KOVA" || compression == "KV50") {
        setFourCC(video.handler, "kova");
        setFourCC(video.compression, "KV50");
    } else if (compression == "xvid" || compression == "XVID" ||
               holdsMpeg4Part2(path(), streamNumber(), video.setupData)) {
        setFourCC(video.handler, "xvid");
        setFourCC(video.compression, "XVID");
    } else {
        // No fourcc has been rewritten on this path, so the cause names the one found in the file.
        replaceFailureCause(videoRefusalCause(path(), streamNumber(), video.compression));
        return KOVAMUX_INVALIDFORMAT;
    }
    totalFrames = state.mainHeader().totalFrames;
    odmlFrames = state.odmlTotalFrames();
    // Reset first, so a repeated parse cannot keep layer values from an earlier one. onDelivered()
    // uses the layer to classify each frame.
    layer_ = Mpeg4LayerInfo{};
    readMpeg4Layer(video.setupData.data(), video.setupData.size(), layer_);

    if (video.strdPresent) {
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        if (state.protectionData(streamNumber(), data, length) != KOVAMUX_SUCCESS) {
            console().write("AviDRMInputFile::Parse() FAILURE\n");
            return KOVAMUX_PARSE_FAILURE;
        }
        // Copied because the pointer refers to data obtained through the parse state, while this
        // reader may later move to another demuxer.
        video.strdData.assign(data, data + length);
    }
    return KOVAMUX_SUCCESS;
}

// The pointer refers to this reader's own copy: it lasts until the stream is parsed again or the
// reader is destroyed. Without protection data the outputs are left untouched.
Result AviVideoInputFile::protectionData(const std::uint8_t*& data, std::size_t& length) const
{
    if (!video.strdPresent) return KOVAMUX_FAILURE;
    data = video.strdData.data();
    length = video.strdData.size();
    return KOVAMUX_SUCCESS;
}

// A frame's pictures say whether it is a key frame: its first picture intra
// coded and coded. An empty frame (dropped or repeated) is none. Frames
// without MPEG-4 picture headers go by the file's index.
void AviVideoInputFile::onDelivered(const AviChunkRef& ref, const ChunkData& data)
{
    lastType_ = ref.type;
    if (ref.type == kChunkVideo) {
        // Empty chunks are counted too, as a dropped or repeated frame still takes up its place in
        // time.
        ++frames_;
        if (data.size == 0) {
            lastKey_ = false;
            return;
        }
        switch (classifyMpeg4Frame(data.bytes(), data.size, layer_)) {
        case Mpeg4Picture::Key: lastKey_ = true; return;
        case Mpeg4Picture::NotKey: lastKey_ = false; return;
        case Mpeg4Picture::None: break;
        }
    }
    // Reached by chunks of another type than kChunkVideo and by frames in which no picture header
    // was found.
    lastKey_ = demuxer()->isKeyFrame(streamNumber(), ref, data.bytes(), data.size);
}

// --- audio -----------------------------------------------------------------------------

AviAudioInputFile::AviAudioInputFile(std::string path, int streamNumber)
    : AviTrackReader(TrackKind::AviAudio, std::move(path), streamNumber)
{}

AviAudioInputFile::AviAudioInputFile(std::shared_ptr<AviDemuxer> demuxer, int streamNumber)
    : AviTrackReader(TrackKind::AviAudio, std::move(demuxer), streamNumber)
{}

// Accepts a stream by its format tag alone, after an extensible header has been reduced to the
// format it wraps.
Result AviAudioInputFile::parseStream(AviParseState& state)
{
    AudioStreamInfo a;
    if (state.audioInfo(streamNumber(), a) != KOVAMUX_SUCCESS) {
        console().write("AviAudioInputFile::Parse() FAILURE\n");
        return KOVAMUX_PARSE_FAILURE;
    }
    audio = std::move(a);
    if (!audio.name.empty()) setName(audio.name);
    auto accepted = [](std::uint16_t tag) {
        return tag == 0x0055     // MPEG layer 3
               || tag == 0x0050  // MPEG
               || tag == 0x2000  // AC-3
               || tag == 0x0001; // PCM
    };
    // WAVE_FORMAT_EXTENSIBLE naming an accepted format is that format, and
    // is written in its plain form without the extensible extra bytes.
    const std::uint16_t sub = extensibleSubFormat(audio.format);
    // Tag 0xFFFE wrapping PCM becomes tag 0x0001 with no extra bytes. A sub-format outside the
    // list leaves the header as it was, and the test below then refuses it.
    if (accepted(sub)) {
        audio.format.formatTag = sub;
        audio.format.extraSize = 0;
        std::fill(std::begin(audio.format.extra), std::end(audio.format.extra), 0);
    }
    if (accepted(audio.format.formatTag)) return KOVAMUX_SUCCESS;
    // For an extensible header the cause names the wrapped format, which says more than the
    // wrapper: sub-format 0x0003 is reported as 0x0003, not 0xFFFE. With no sub-format the outer
    // tag is given.
    replaceFailureCause(audioRefusalCause(
        path(), streamNumber(), audio.format.formatTag == kWaveFormatExtensible && sub ? sub : audio.format.formatTag));
    return KOVAMUX_INVALIDFORMAT;
}

// --- subtitles -------------------------------------------------------------------------

AviSubtitleInputFile::AviSubtitleInputFile(std::string path, int streamNumber)
    : AviTrackReader(TrackKind::AviSubtitle, std::move(path), streamNumber)
{}

AviSubtitleInputFile::AviSubtitleInputFile(std::shared_ptr<AviDemuxer> demuxer, int streamNumber)
    : AviTrackReader(TrackKind::AviSubtitle, std::move(demuxer), streamNumber)
{}

// Handler and compression must both match exactly, case included; no other spelling is accepted or
// rewritten.
Result AviSubtitleInputFile::parseStream(AviParseState& state)
{
    SubtitleStreamInfo t;
    if (state.subtitleInfo(streamNumber(), t) != KOVAMUX_SUCCESS) {
        console().write("AviSubtitleInputFile::Parse() FAILURE\n");
        return KOVAMUX_PARSE_FAILURE;
    }
    subtitle = std::move(t);
    if (!subtitle.name.empty()) setName(subtitle.name);
    if (std::strcmp(subtitle.handler, "kova") != 0 || std::strcmp(subtitle.compression, "KVSB") != 0)
        return KOVAMUX_INVALIDFORMAT;
    return KOVAMUX_SUCCESS;
}

// --- one track of a file ---------------------------------------------------------------

Result openAviTrack(const std::string& path, TrackKind kind, int trackNumber, std::unique_ptr<InputFile>& out,
                    bool subtitleSizeFromMainHeader)
{
    // Cleared at once and set only at the very end, so out is null after every result other than
    // success.
    out.reset();
    int wanted = kStreamOther;
    switch (kind) {
    case TrackKind::AviVideo: wanted = kStreamVideo; break;
    case TrackKind::AviAudio: wanted = kStreamAudio; break;
    case TrackKind::AviSubtitle: wanted = kStreamSubtitle; break;
    default: return KOVAMUX_NO_TRACK;
    }
    clearFailureCause();
    auto demuxer = AviDemuxer::open(path);
    if (!demuxer) {
        console().write("AviInputFile::Parse() Open failure\n");
        noteFailureCause(notAviCause(path));
        return KOVAMUX_OPEN_FAILURE;
    }
    AviParseState& state = demuxer->state();
    const int streams = state.streamCounts().total;
    // Counts the tracks of all three kinds together, not just those of the wanted kind.
    int tracks = 0;
    for (int n = 0; n < streams; ++n) {
        const int k = state.streamKind(n);
        if (k == kStreamVideo || k == kStreamAudio || k == kStreamSubtitle) ++tracks;
    }
    // The n-th track of a kind exists only when the file holds at least n
    // tracks; the last track of a file without video is a valid request.
    if (trackNumber > tracks) return KOVAMUX_NO_TRACK;
    // Zero or a negative number asks for the first track of the kind.
    const int nth = trackNumber <= 0 ? 1 : trackNumber;
    int streamNumber = -1;
    for (int n = 0, seen = 0; n < streams; ++n) {
        // seen advances only for streams of the wanted kind, because && skips the increment
        // otherwise. With streams audio, video, audio, audio track 2 is stream 2; audio track 3
        // passes the count check above but finds no stream here.
        if (state.streamKind(n) == wanted && ++seen == nth) {
            streamNumber = n;
            break;
        }
    }
    if (streamNumber < 0) return KOVAMUX_NO_TRACK;

    // The demuxer is passed as a copy: state refers into it, and the local pointer keeps it alive
    // while the header size is read below.
    auto reader = createAviTrackReader(wanted, demuxer, streamNumber);
    if (wanted == kStreamSubtitle && subtitleSizeFromMainHeader) {
        reader->subtitleSizeFromMainHeader = true;
        reader->subtitleWidth = static_cast<int>(state.mainHeader().width);
        reader->subtitleHeight = static_cast<int>(state.mainHeader().height);
    }
    Result r = reader->parse();
    // The reader is destroyed on this return, and its destructor detaches it if it had been
    // attached.
    if (r != KOVAMUX_SUCCESS) return r;
    out = std::move(reader);
    return KOVAMUX_SUCCESS;
}

} // namespace kova
