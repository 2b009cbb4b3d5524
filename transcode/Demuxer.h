#pragma once
// The input of a conversion, opened once: the check whether the muxer takes
// the file as it is, the passes over its subtitle streams and the reading
// that feeds the conversion all go through it. Packets come out with their
// times folded into one continuous timeline (see InputTimeline) and with
// their time in the title: seconds from the first picture. Packets the
// container marks as corrupt and the errors the container's reader meets
// while it finds its way again are counted.
#include "transcode/FFmpegHandles.h"
#include "transcode/InputTimeline.h"
#include "transcode/SourceStream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kova {

// The input file, open once; every reading of it (the main one and each
// pass) goes through a context of its own over this one descriptor.
class InputFileHandle;
struct FormatOverFile;

class Demuxer {
public:
    // Opens the file; null with the cause in `error` (FFmpeg's reason, or
    // plainer words where the file tells more).
    static std::shared_ptr<Demuxer> open(const std::string& path, std::string& error);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    const std::string& path() const { return path_; }
    // FFmpeg's name of the container format ("avi", "matroska,webm", ...).
    const std::string& formatName() const { return formatName_; }
    const std::vector<SourceStream>& streams() const { return streams_; }
    AVFormatContext* format() const;
    AVStream* stream(int index) const { return format()->streams[index]; }
    // The title's time zero on the input's clock, seconds.
    double start() const { return start_; }
    // Moves the title's time zero earlier: everything but copied pictures
    // then lands that much later.
    void delayAgainstPictures(double seconds) { start_ -= seconds; }
    // The duration the input states, seconds (0 when unknown).
    double duration() const;
    // The duration the file's header states (0 when the libraries only
    // estimate it, as for a transport stream).
    double statedDuration() const;
    // Whether the container's clock can restart (TS, PS, FLV).
    bool clockMayRestart() const;
    int chapterCount() const;
    // Seconds from the title's start of a time in the stream's time base
    // (0 for none).
    double titleSeconds(int stream, std::int64_t ts) const;

    // The main reading hands out packets of this stream.
    void use(int stream);
    // The next packet of a used stream, its times folded, and its time in
    // the title; false at the end of the input (or where it cannot be read
    // on).
    bool read(AVPacket* packet, double& titleTime);
    // Whether the main reading ended on a read error rather than the end.
    bool endedOnError() const { return readError_ != 0; }
    // The end of the last packet read, seconds in the title.
    double endTime() const { return endTime_; }
    // Whether the file ends inside a packet of its container (a transport
    // stream cut short).
    bool endsInsidePacket() const;

    // A pass over the chosen streams from the start of the input, each
    // packet with its time in the title, until `visit` returns false. The
    // pass reads the input through a reader of its own, so the main reading
    // keeps its place.
    using Visit = std::function<bool(const AVPacket&, double titleTime)>;
    bool forEachPacket(const std::vector<int>& streams, const Visit& visit, std::string& error);

    std::int64_t corruptPackets() const { return corrupt_; }
    std::int64_t readerErrors() const { return readerErrors_.load(); }
    // The WARNING lines (without "WARNING: ") of the jumps in the clock met
    // by the main reading since the last call.
    std::vector<std::string> takeWarnings();

    // Counted by the log hook.
    void countReaderError() { ++readerErrors_; }

private:
    Demuxer() = default;
    // Shifts the packet's times as the timeline says; its time in the title.
    double place(AVPacket* packet, InputTimeline& timeline);

    std::string path_;
    std::string formatName_;
    std::shared_ptr<InputFileHandle> file_;
    std::unique_ptr<FormatOverFile> main_;
    std::vector<SourceStream> streams_;
    std::vector<bool> used_;
    double start_ = 0;
    InputTimeline timeline_;
    InputTimeline fresh_; // as the timeline starts, for the passes
    double endTime_ = 0;
    int readError_ = 0;
    std::int64_t corrupt_ = 0;
    std::vector<std::uint8_t> markedRecently_; // by stream: of its last three packets, those marked corrupt
    std::atomic<std::int64_t> readerErrors_{0};
};

} // namespace kova
