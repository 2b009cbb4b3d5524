/*
 * Opens a media file once and hands out its packets with their times counted from the first
 * picture. The main reading and the repeated passes have a format context each, fed through custom
 * read and seek callbacks from one shared descriptor. A packet's times are first folded where the
 * clock may restart, then turned into title seconds; the main reading also tracks the end time and
 * the corrupt packets. Streams must be chosen with use() before read() hands out their packets.
 * Errors logged by the main context reach its Demuxer through a process-wide log hook, guarded by
 * a lock because logging may come from other threads.
 */
#include "transcode/Demuxer.h"

#include "avi/ByteOrder.h"
#include "avi/FileUtil.h"
#include "avi/StreamInfo.h"
#include "transcode/CodecOpen.h"
#include "transcode/SubtitlePath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {

// The libraries print nothing; errors their container readers log are
// counted for the input they belong to.
std::mutex hookLock;
// Pairs a format context with the Demuxer whose error count it feeds. The pointers own nothing, so
// an entry must be gone before either object is freed; hookLock guards the list.
std::vector<std::pair<const void*, Demuxer*>> hooked;

void logHook(void* owner, int level, const char*, va_list)
{
    // A higher level means a less severe message, so warnings and chatter end here. Messages
    // without an owner cannot be matched to an input.
    if (level > AV_LOG_ERROR || !owner) return;
    std::lock_guard<std::mutex> guard(hookLock);
    for (const auto& [format, demuxer] : hooked)
        if (format == owner) demuxer->countReaderError();
}

// The log callback is one setting for the whole process, so it is installed once however many
// inputs are opened. The quiet level silences FFmpeg's default callback; a custom one gets the
// messages whatever that level is, which is why logHook filters for itself.
void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(logHook);
    });
}

void hook(const void* format, Demuxer* demuxer)
{
    std::lock_guard<std::mutex> guard(hookLock);
    hooked.emplace_back(format, demuxer);
}

// Takes the same lock as logHook, so once this returns no hook call is still using the Demuxer
// through this entry. A null or unknown context removes nothing.
void unhook(const void* format)
{
    std::lock_guard<std::mutex> guard(hookLock);
    std::erase_if(hooked, [&](const auto& h) { return h.first == format; });
}

// Whether the file is an MP4 (or QuickTime) file whose boxes end before its
// index (the 'moov' box) was written: a recording or download cut short
// with the index meant to come last.
bool mp4CutBeforeIndex(const std::string& path)
{
    // Walks the top-level boxes by their stated lengths. With a 32-byte ftyp followed by an mdat
    // stating 1000000 bytes in a file of 600000, the position goes from 0 to 32 to 1000032, past
    // the end without meeting moov, so the answer is true.
    const std::int64_t size = fileSize64(path);
    std::int64_t at = 0;
    bool first = true;
    while (at + 8 <= size) {
        std::uint8_t head[16] = {};
        // Sixteen bytes cover the long form of a box header, but eight are enough for the short
        // form, so a small box at the very end is still accepted.
        if (readBlockAt(path, at, head, sizeof head) < 8) return false;
        std::int64_t length = getBE32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (first && type != "ftyp") return false;
        first = false;
        if (type == "moov") return false;
        // A length of 1 says that the real length is the 64-bit number after the type; a length of
        // 0 says that the box runs to the end of the file.
        if (length == 1)
            length =
                static_cast<std::int64_t>((static_cast<std::uint64_t>(getBE32(head + 8)) << 32) | getBE32(head + 12));
        if (length == 0) length = size - at;
        // A box cannot be shorter than its own header. Refusing such lengths, negative ones
        // included, also keeps the walk moving forward, so the loop must end.
        if (length < 8) return false;
        at += length;
    }
    // Still true when the file was too short for even one header, and then nothing shows that it
    // is an MP4.
    return !first;
}

} // namespace

// Owns the descriptor and closes it when the last context sharing it is gone. Copying is barred
// because two owners would close the same descriptor twice.
class InputFileHandle {
public:
    explicit InputFileHandle(int fd) : fd_(fd) {}
    ~InputFileHandle() { ::close(fd_); }
    InputFileHandle(const InputFileHandle&) = delete;
    InputFileHandle& operator=(const InputFileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A format context reading the shared descriptor at a position of its own.
struct FormatOverFile {
    std::shared_ptr<InputFileHandle> file;
    // Kept here because pread leaves the descriptor's own offset alone; a pass can therefore read
    // from the start while the main reading stays where it was.
    std::int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    const void* hooked = nullptr; // the context its reader's errors are counted for

    // The order matters. The hook goes first, before the context's address can be used again by
    // another one. Closing the format leaves the custom io alone, so that is freed afterwards,
    // with its buffer taken from io because the libraries may have replaced the one first
    // allocated.
    ~FormatOverFile()
    {
        unhook(hooked);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<FormatOverFile*>(opaque);
        const ssize_t n = ::pread(self->file->fd(), buffer, static_cast<std::size_t>(size), self->position);
        if (n < 0) return AVERROR(errno);
        // The end must be reported as AVERROR_EOF; a plain 0 is not an end of file to the
        // libraries.
        if (n == 0) return AVERROR_EOF;
        self->position += n;
        return static_cast<int>(n);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<FormatOverFile*>(opaque);
        struct stat st {};
        const bool sized = ::fstat(self->file->fd(), &st) == 0;
        // AVSEEK_FORCE is a flag added to whence, so it is masked off before the comparison.
        // AVSEEK_SIZE asks for the file's size and must not move the position.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return sized ? static_cast<std::int64_t>(st.st_size) : -1;
        case SEEK_SET: self->position = offset; break;
        case SEEK_CUR: self->position += offset; break;
        case SEEK_END:
            if (!sized) return -1;
            self->position = st.st_size + offset;
            break;
        default: return -1;
        }
        return self->position;
    }

    // Opens a context of the format (probed when null) with the streams
    // found; null with FFmpeg's code in `code`.
    static std::unique_ptr<FormatOverFile> open(std::shared_ptr<InputFileHandle> file, const std::string& path,
                                                const AVInputFormat* kind, Demuxer* owner, int& code)
    {
        // From here on an early return cleans up through the destructor, which copes with parts
        // not yet built. The object stays at one address on the heap, as the callbacks keep a
        // pointer to it.
        auto f = std::make_unique<FormatOverFile>();
        f->file = std::move(file);
        constexpr int kBufferSize = 1 << 16;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
        if (buffer)
            f->io = avio_alloc_context(buffer, kBufferSize, 0, f.get(), &FormatOverFile::read, nullptr,
                                       &FormatOverFile::seek);
        if (!f->io) {
            // Without an io context nothing else owns the buffer, so it is freed here; av_free
            // accepts null.
            av_free(buffer);
            code = AVERROR(ENOMEM);
            return nullptr;
        }
        f->format = avformat_alloc_context();
        if (!f->format) {
            code = AVERROR(ENOMEM);
            return nullptr;
        }
        f->format->pb = f->io;
        f->format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (owner) {
            // The address is remembered separately because avformat_open_input frees the context
            // and nulls the pointer when it fails, and unhook still needs it. Hooking before the
            // opening lets errors met while probing count too.
            f->hooked = f->format;
            hook(f->format, owner);
        }
        code = avformat_open_input(&f->format, path.c_str(), kind, nullptr);
        if (code < 0) return nullptr;
        code = avformat_find_stream_info(f->format, nullptr);
        if (code < 0) return nullptr;
        return f;
    }
};

AVFormatContext* Demuxer::format() const { return main_->format; }

std::shared_ptr<Demuxer> Demuxer::open(const std::string& path, std::string& error)
{
    // A pipe or a device would keep the libraries waiting for data.
    if (notARegularFile(path)) {
        error = "it is not a regular file";
        return nullptr;
    }
    quietLibraries();
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<Demuxer> d(new Demuxer());
    d->path_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errorText(AVERROR(errno));
        return nullptr;
    }
    d->file_ = std::make_shared<InputFileHandle>(fd);
    int r = 0;
    d->main_ = FormatOverFile::open(d->file_, path, nullptr, d.get(), r);
    if (!d->main_) {
        error = r == AVERROR_INVALIDDATA && mp4CutBeforeIndex(path)
                    ? "the file ends before its index: it was cut short, and an MP4 cannot be read without it"
                    : errorText(r);
        return nullptr;
    }
    AVFormatContext* f = d->main_->format;
    if (f->iformat && f->iformat->name) d->formatName_ = f->iformat->name;
    // Sized to the streams known at opening. Streams a container adds later have no entry, and
    // read() drops their packets.
    d->used_.assign(f->nb_streams, false);
    d->markedRecently_.assign(f->nb_streams, 0);
    if (d->clockMayRestart()) {
        int wrapBits = 0;
        for (unsigned i = 0; i < f->nb_streams; ++i) wrapBits = std::max(wrapBits, f->streams[i]->pts_wrap_bits);
        // Only clocks of 90 kHz wrap within the times of a recording.
        const double wrapSeconds = wrapBits > 0 && wrapBits < 63 ? std::ldexp(1.0, wrapBits) / 90000.0 : 0;
        // With 33 bits the clock wraps after 2^33 / 90000, about 95444 seconds or 26.5 hours. Zero
        // stands for no usable wrap width.
        d->timeline_ = InputTimeline(wrapSeconds);
    }

    const AVStream* firstVideo = nullptr;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        AVStream* st = f->streams[i];
        SourceStream s;
        s.index = static_cast<int>(i);
        s.codec = avcodec_get_name(st->codecpar->codec_id);
        s.decodable = avcodec_find_decoder(st->codecpar->codec_id) != nullptr;
        if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0)) s.language = lang->value;
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // Leaves the kind at its default, so a cover picture never becomes the first video,
            // which leads the timeline and sets time zero.
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) break; // cover art
            s.kind = kStreamVideo;
            if (!firstVideo) firstVideo = st;
            break;
        case AVMEDIA_TYPE_AUDIO: s.kind = kStreamAudio; break;
        case AVMEDIA_TYPE_SUBTITLE: {
            s.kind = kStreamSubtitle;
            const SubtitleHandling handling = subtitleHandling(st->codecpar->codec_id);
            s.textSubtitle = handling == SubtitleHandling::Text;
            s.carriedSubtitle = handling != SubtitleHandling::None;
            break;
        }
        default: break;
        }
        d->streams_.push_back(std::move(s));
    }
    if (firstVideo) d->timeline_.setLeader(firstVideo->index);
    // Copied after the leader is set and before a packet is folded, so that a later pass starts
    // from the same state as the main reading.
    d->fresh_ = d->timeline_;
    // Time zero: the first picture; without video the file's start.
    if (firstVideo && firstVideo->start_time != AV_NOPTS_VALUE)
        d->start_ = static_cast<double>(firstVideo->start_time) * av_q2d(firstVideo->time_base);
    else if (f->start_time != AV_NOPTS_VALUE)
        d->start_ = static_cast<double>(f->start_time) / AV_TIME_BASE;
    return d;
}

Demuxer::~Demuxer() = default;

double Demuxer::duration() const
{
    return format()->duration > 0 ? static_cast<double>(format()->duration) / AV_TIME_BASE : 0.0;
}

double Demuxer::statedDuration() const
{
    if (formatName_ == "avi") {
        // The frame count of the header: without an index at the end, the
        // libraries work the duration out from what the file holds.
        double stated = 0;
        for (const SourceStream& s : streams_) {
            const AVStream* st = format()->streams[s.index];
            if (s.kind == kStreamVideo && st->nb_frames > 0)
                stated = std::max(stated, static_cast<double>(st->nb_frames) * av_q2d(st->time_base));
        }
        return stated;
    }
    // A clock that may restart makes a stated length unreliable, and a duration not taken from the
    // streams is an estimate; both give 0.
    if (clockMayRestart() || format()->duration_estimation_method != AVFMT_DURATION_FROM_STREAM) return 0;
    const double begin =
        format()->start_time != AV_NOPTS_VALUE ? static_cast<double>(format()->start_time) / AV_TIME_BASE : start_;
    // The duration counts from the file's start, the title from start_. A file of 60 seconds
    // starting at 0 with its first picture at 0.5 gives 59.5.
    return std::max(0.0, duration() - (start_ - begin));
}

bool Demuxer::clockMayRestart() const
{
    return format()->iformat && (format()->iformat->flags & AVFMT_TS_DISCONT) != 0;
}

int Demuxer::chapterCount() const { return static_cast<int>(format()->nb_chapters); }

// Times before the first picture come out negative. With start_ at 9.5, a time of 900000 in a
// 1/90000 time base is 10 seconds on the input's clock and 0.5 in the title.
double Demuxer::titleSeconds(int stream, std::int64_t ts) const
{
    return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * av_q2d(format()->streams[stream]->time_base) - start_;
}

bool Demuxer::endsInsidePacket() const
{
    if (formatName_ != "mpegts" || !format()->pb) return false;
    const std::int64_t size = avio_size(format()->pb);
    // Transport stream packets take 188, 192 or 204 bytes, and a size that is a whole multiple of
    // one of them passes. A size of 1000 leaves 60, 40 and 184, so it ends inside a packet. An
    // unknown size gives false.
    return size > 0 && size % 188 != 0 && size % 192 != 0 && size % 204 != 0;
}

// The index must be one of streams(); there is no range check. Packets that read() has already
// passed over are not brought back.
void Demuxer::use(int stream) { used_[static_cast<std::size_t>(stream)] = true; }

double Demuxer::place(AVPacket* p, InputTimeline& timeline)
{
    const AVStream* st = format()->streams[p->stream_index];
    const double tb = av_q2d(st->time_base);
    // Folding prefers the decoding time, which runs forward in file order, while presentation
    // times step back and forth around B-frames and could look like jumps.
    const std::int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (ts != AV_NOPTS_VALUE && clockMayRestart()) {
        const double shift =
            timeline.fold(p->stream_index, static_cast<double>(ts) * tb, static_cast<double>(p->duration) * tb);
        if (shift != 0) {
            // Both times move by the same whole number of ticks, so their distance is kept. A
            // shift of 10 seconds at 90 kHz is 900000 ticks.
            const auto ticks = static_cast<std::int64_t>(std::llround(shift / tb));
            if (p->pts != AV_NOPTS_VALUE) p->pts += ticks;
            if (p->dts != AV_NOPTS_VALUE) p->dts += ticks;
        }
    }
    return titleSeconds(p->stream_index, p->pts != AV_NOPTS_VALUE ? p->pts : p->dts);
}

bool Demuxer::read(AVPacket* p, double& titleTime)
{
    for (;;) {
        const int r = av_read_frame(format(), p);
        if (r < 0) {
            // Both endings return false; the stored code is what lets endedOnError() tell a
            // failure from the plain end.
            if (r != AVERROR_EOF) readError_ = r;
            return false;
        }
        const auto index = static_cast<std::size_t>(p->stream_index);
        if (p->stream_index < 0 || index >= used_.size()) {
            av_packet_unref(p);
            continue;
        }
        const double tb = av_q2d(format()->streams[p->stream_index]->time_base);
        if (!used_[index]) {
            // Not converted, but still part of the file's length.
            const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (ts != AV_NOPTS_VALUE)
                endTime_ =
                    std::max(endTime_, titleSeconds(p->stream_index, ts) + static_cast<double>(p->duration) * tb);
            av_packet_unref(p);
            continue;
        }
        titleTime = place(p, timeline_);
        // A stream's packet counter starts again with its clock: the reader
        // marks the packets just before the jump (a parser hands them out a
        // packet or two late) and the first after it, which are whole.
        const bool marked = (p->flags & AV_PKT_FLAG_CORRUPT) != 0;
        std::uint8_t& recent = markedRecently_[index];
        // Must follow place(), which brings the timeline up to this packet. If two of the last
        // three packets were marked, two are taken back from the count, and the present packet is
        // not counted even when marked.
        if (timeline_.crossed()) {
            corrupt_ -= std::popcount(static_cast<unsigned>(recent));
            recent = 0;
        } else {
            // A three-bit history with the newest packet in the lowest bit: marked, whole, marked
            // gives binary 101. The mask drops the fourth oldest, whose mark then stays counted
            // for good.
            recent = static_cast<std::uint8_t>(((recent << 1) | (marked ? 1 : 0)) & 0x7);
            if (marked) ++corrupt_;
        }
        // The maximum is needed because packets come in decoding order, so a later one may be
        // shown earlier.
        endTime_ = std::max(endTime_, titleTime + static_cast<double>(p->duration) * tb);
        return true;
    }
}

bool Demuxer::forEachPacket(const std::vector<int>& streams, const Visit& visit, std::string& error)
{
    int r = 0;
    // The main reading counts the errors of the file's reader; a pass meets
    // the same ones again.
    const std::unique_ptr<FormatOverFile> pass = FormatOverFile::open(file_, path_, format()->iformat, nullptr, r);
    // The chosen indexes were taken from the main context, so they would not be reliable if this
    // one found another number of streams.
    if (!pass || pass->format->nb_streams != format()->nb_streams) {
        error = pass ? "the file shows other streams when it is read again" : errorText(r);
        return false;
    }
    AVFormatContext* f = pass->format;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const bool chosen = std::find(streams.begin(), streams.end(), static_cast<int>(i)) != streams.end();
        // Lets the container reader skip unwanted streams. Not every reader heeds it, so the loop
        // still compares the index.
        f->streams[i]->discard = chosen ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    InputTimeline timeline = fresh_; // the same folding, its own state
    const Packet p(av_packet_alloc());
    bool more = p != nullptr;
    while (more && av_read_frame(f, p.get()) >= 0) {
        if (std::find(streams.begin(), streams.end(), p->stream_index) != streams.end()) {
            const double at = place(p.get(), timeline);
            // The packet is released right after the visit, so a visitor that keeps its data must
            // take its own reference. Stopping early still counts as success.
            more = visit(*p, at);
        }
        av_packet_unref(p.get());
    }
    return true;
}

std::vector<std::string> Demuxer::takeWarnings()
{
    std::vector<std::string> lines;
    // Taking the jumps out of the timeline keeps a later call from repeating them. Their times are
    // on the input's clock, so start_ is subtracted: with start_ at 10, a jump at 70 is reported
    // one minute into the title.
    for (const InputTimeline::Jump& j : timeline_.takeJumps()) {
        const double at = j.at - start_;
        if (j.wrap)
            lines.push_back("File: " + path_ + ": the clock wraps around at " + timeText(at) +
                            " of the title; the times go on across it\n");
        else
            lines.push_back("File: " + path_ + ": the recording's clock jumps from " + timeText(j.from - start_) +
                            " to " + timeText(j.to - start_) + " at " + timeText(at) +
                            " of the title; the pieces are joined into one continuous title\n");
    }
    return lines;
}

} // namespace kova
