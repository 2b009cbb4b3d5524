/*
 * Connects one demuxer to a path per track and hands out each track's finished chunks. Tracks are
 * added first; the first call of next starts a thread that reads packets, pushes each to the path
 * of its stream and finally tells every path that the input has ended. Warnings from that thread
 * gather on a shared board and are printed by the threads that call next, or at destruction.
 * Subtitles do not use these tracks: readSubtitles makes a pass of its own over the input.
 */
#include "transcode/MediaConverter.h"

#include "core/Console.h"
#include "core/Interrupt.h"
#include "core/ResultCodes.h"
#include "transcode/AudioPath.h"
#include "transcode/CodecOpen.h"
#include "transcode/Demuxer.h"
#include "transcode/RatePlan.h"
#include "transcode/SubtitlePath.h"
#include "transcode/VideoPath.h"

#include <mutex>
#include <thread>

namespace kova {

// The state shared by the calling threads and the reader. The reader uses paths and trackOf
// without a lock, so neither may change once it has started.
struct MediaConverter::Impl {
    std::shared_ptr<Demuxer> demuxer;
    TranscodeOptions options;
    PathContext context;
    std::vector<std::unique_ptr<StreamPath>> paths; // by track
    std::vector<int> trackOf;                       // by stream index; -1 for unused streams
    std::once_flag started;
    std::thread reader;

    ~Impl()
    {
        // The order matters: the stop ends the reader's loop, and the join must come before the
        // paths are cleared, since the reader still calls finish on them. Warnings are printed
        // last, so that those posted during the shutdown are included.
        context.group->stop();
        if (reader.joinable()) reader.join();
        paths.clear();
        printWarnings();
    }

    void printWarnings()
    {
        for (const std::string& line : context.warnings->take()) {
            beginWarning();
            console().write(line);
        }
    }

    int addPath(int stream, std::unique_ptr<StreamPath> path)
    {
        // Registers the stream with the demuxer and gives the path the next track number, counted
        // from 0 in the order of adding.
        demuxer->use(stream);
        paths.push_back(std::move(path));
        const int track = static_cast<int>(paths.size() - 1);
        trackOf[static_cast<std::size_t>(stream)] = track;
        return track;
    }

    // What the input says about itself once it has been read: jumps in its
    // clock, damage its reader met, and an end before the one it states (not
    // looked for when the reading was stopped before the input's end: by a
    // signal, or by the muxer that needs no more).
    void noteInputWarnings(bool readToItsEnd)
    {
        for (std::string& line : demuxer->takeWarnings()) context.warnings->post(std::move(line));
        const std::string& path = demuxer->path();
        const std::int64_t marked = demuxer->corruptPackets();
        const std::int64_t errors = demuxer->readerErrors();
        // One summary for the whole file, posted if either count is above zero.
        if (marked > 0 || errors > 0)
            context.warnings->post("File: " + path + ": the file is damaged: " + std::to_string(marked) +
                                   " packet(s) marked damaged, " + std::to_string(errors) +
                                   " error(s) finding the way through it; what can be read is kept\n");
        const double stated = demuxer->statedDuration();
        const double end = demuxer->endTime();
        // The end may fall short of the stated duration by 2 percent and half a second before it
        // counts as cut: with 100 s stated, an end below 97.5 s is reported. Without a stated
        // duration only the other two signs count.
        const bool cut = readToItsEnd && ((stated > 0 && end + 0.5 < stated * 0.98) || demuxer->endsInsidePacket() ||
                                          demuxer->endedOnError());
        if (cut)
            context.warnings->post("File: " + path + " ended early (cut short); recovered " + shortTimeText(end) +
                                   (stated > 0 ? " of " + shortTimeText(stated) : std::string()) + "\n");
    }

    // The reading thread: every packet to the path of its stream, then the
    // end to every path.
    void readAll()
    {
        try {
            // One packet is reused for every read. If it cannot be allocated, the loop is skipped
            // and the paths are still finished.
            const Packet packet(av_packet_alloc());
            double at = 0;
            while (packet && !context.group->stopped() && demuxer->read(packet.get(), at)) {
                const int track = trackOf[static_cast<std::size_t>(packet->stream_index)];
                if (track >= 0) paths[static_cast<std::size_t>(track)]->push(*packet, at);
                // Drops this loop's reference before the next read, so a path that needs the data
                // after push returns must hold a reference or copy of its own.
                av_packet_unref(packet.get());
                for (std::string& line : demuxer->takeWarnings()) context.warnings->post(std::move(line));
            }
            // A stopped or interrupted reading has not reached the input's end, so the check for a
            // cut file is turned off while damage is still reported.
            noteInputWarnings(!context.group->stopped() && !interrupted());
        } catch (...) {
            // Out of memory: the input ends here.
        }
        // Reached after an exception too, so that every track is told of its end.
        for (auto& path : paths) path->finish();
    }

    bool next(int track, ConvertedChunk& out)
    {
        // Whichever track is asked first starts the reader, once for all tracks; other threads
        // calling at that moment wait until it has been launched.
        std::call_once(started, [this] { reader = std::thread([this] { readAll(); }); });
        printWarnings();
        const bool got = paths[static_cast<std::size_t>(track)]->output().pop(out);
        // Prints what was posted while the chunk was being fetched.
        printWarnings();
        return got;
    }
};

std::shared_ptr<MediaConverter> MediaConverter::open(const std::string& path, const TranscodeOptions& options,
                                                     std::string& error)
{
    std::shared_ptr<Demuxer> input = Demuxer::open(path, error);
    if (!input) return nullptr;
    return open(std::move(input), options);
}

std::shared_ptr<MediaConverter> MediaConverter::open(std::shared_ptr<Demuxer> input, const TranscodeOptions& options)
{
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<MediaConverter> c(new MediaConverter());
    c->impl_ = std::make_unique<Impl>();
    Impl& impl = *c->impl_;
    impl.demuxer = std::move(input);
    impl.options = options;
    impl.context.group = std::make_shared<QueueGroup>();
    impl.context.warnings = std::make_shared<WarningBoard>();
    impl.context.demuxer = impl.demuxer.get();
    // Every stream starts as unused; packets of a stream that gets no track are read and dropped.
    impl.trackOf.assign(impl.demuxer->streams().size(), -1);
    return c;
}

MediaConverter::~MediaConverter() = default;

const std::string& MediaConverter::path() const { return impl_->demuxer->path(); }
const std::vector<SourceStream>& MediaConverter::streams() const { return impl_->demuxer->streams(); }
const std::string& MediaConverter::formatName() const { return impl_->demuxer->formatName(); }
double MediaConverter::duration() const { return impl_->demuxer->duration(); }
int MediaConverter::chapterCount() const { return impl_->demuxer->chapterCount(); }
Demuxer& MediaConverter::input() const { return *impl_->demuxer; }

// A track number out of range gives false.
bool MediaConverter::isCopied(int track) const
{
    return track >= 0 && static_cast<std::size_t>(track) < impl_->paths.size() &&
           impl_->paths[static_cast<std::size_t>(track)]->copied();
}

// The frame rate is read after create has had the chance to set it: at 25 pictures a second the
// delay for copied B-frames is 0.04 s. On failure no track number is used up.
int MediaConverter::addVideo(int streamIndex, VideoStreamInfo& info, double& frameRate, std::string& error)
{
    auto path = VideoPath::create(impl_->context, streamIndex, impl_->options, info, frameRate, error);
    if (!path) return -1;
    // Copied pictures with B-frames come out of a player's decoder one frame
    // late (each waits for the picture after it); the sound and the
    // subtitles are laid that much later to stay with them.
    if (path->copied() && impl_->demuxer->stream(streamIndex)->codecpar->video_delay > 0 && frameRate > 0)
        impl_->demuxer->delayAgainstPictures(1.0 / frameRate);
    // A second pass measures the pictures this path encodes first.
    if (const auto& plan = impl_->options.ratePlan) {
        // Copied pictures are not encoded here, so the plan gets only the file's path; otherwise
        // it gets the output size, rate and key frame distance to work with.
        if (path->copied())
            plan->setCopied(impl_->demuxer->path());
        else
            plan->setSource(PlanSource{impl_->demuxer, streamIndex, static_cast<int>(info.width),
                                       static_cast<int>(info.height), frameRate, path->keyInterval(),
                                       impl_->options.playerProfile});
    }
    // The path is handed over last, because the lines above still ask it questions.
    return impl_->addPath(streamIndex, std::move(path));
}

int MediaConverter::addAudio(int streamIndex, AudioStreamInfo& info, bool& ac3, std::string& error)
{
    auto path = AudioPath::create(impl_->context, streamIndex, info, ac3, error);
    return path ? impl_->addPath(streamIndex, std::move(path)) : -1;
}

double MediaConverter::pixelAspect(int streamIndex) const
{
    // An unknown stream, like an unknown or invalid ratio below, counts as square pixels.
    if (streamIndex < 0 || static_cast<std::size_t>(streamIndex) >= impl_->demuxer->streams().size()) return 1;
    const AVRational sar =
        av_guess_sample_aspect_ratio(impl_->demuxer->format(), impl_->demuxer->stream(streamIndex), nullptr);
    return sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1;
}

std::unique_ptr<SubtitlePath> MediaConverter::subtitlePath(int streamIndex, int planeWidth, int planeHeight,
                                                           double pixelAspect, std::string& error) const
{
    if (streamIndex < 0 || static_cast<std::size_t>(streamIndex) >= impl_->demuxer->streams().size()) {
        error = "no such stream";
        return nullptr;
    }
    auto path = SubtitlePath::create(impl_->demuxer->stream(streamIndex), planeWidth, planeHeight, pixelAspect,
                                     impl_->demuxer->path(), error);
    // Fonts attached to the container are offered to the path once it has been created.
    if (path) path->addAttachedFonts(*impl_->demuxer->format());
    return path;
}

// Serves all the given paths in one pass over the input. The paths stay the caller's, and each
// must belong to a stream of this input, as its index is used unchecked.
bool MediaConverter::readSubtitles(const std::vector<SubtitlePath*>& paths, std::string& error)
{
    if (paths.empty()) return true;
    std::vector<int> streams;
    // Indexed by stream, so that each packet finds its path without a search; null marks streams
    // nobody asked for.
    std::vector<SubtitlePath*> pathOf(impl_->demuxer->streams().size(), nullptr);
    for (SubtitlePath* p : paths) {
        streams.push_back(p->streamIndex());
        pathOf[static_cast<std::size_t>(p->streamIndex())] = p;
    }
    return impl_->demuxer->forEachPacket(
        streams,
        [&](const AVPacket& packet, double at) {
            if (packet.stream_index >= 0 && static_cast<std::size_t>(packet.stream_index) < pathOf.size())
                if (SubtitlePath* p = pathOf[static_cast<std::size_t>(packet.stream_index)]) p->feed(packet, at);
            return true;
        },
        error);
}

bool MediaConverter::next(int track, ConvertedChunk& out) { return impl_->next(track, out); }

// The track must be a number that addVideo or addAudio returned; unlike isCopied, this does not
// check the range.
std::string MediaConverter::failure(int track) const
{
    return impl_->paths[static_cast<std::size_t>(track)]->failure();
}

} // namespace kova
