#pragma once
// One subtitle stream of a converted file on its way into the title: fed
// the stream's packets with their times on the title's timeline, it ends as
// the muxer's track. Text (SubRip, ASS/SSA, WebVTT, MP4 timed text) is
// drawn with its styling on a plane of the title's picture size; Blu-ray
// and television bitmap subtitles are decoded, scaled to that plane and
// reduced to four colours; DVD sub-pictures are carried as they are.
#include "mux/InputFile.h"
#include "subtitles/VobSubReader.h"
#include "transcode/FFmpegHandles.h"

#include <memory>
#include <string>
#include <vector>

namespace kova {

class AssSubtitleRenderer;
class BitmapSubtitleDecoder;

enum class SubtitleHandling { Text, Bitmap, SubPictures, None };

// What becomes of a subtitle stream of this codec.
SubtitleHandling subtitleHandling(AVCodecID codec);

class SubtitlePath {
public:
    // A path for the stream, drawing on a planeWidth x planeHeight plane
    // whose pixels are pixelAspect times as wide as high (the title's);
    // `path` names the file in messages. Null with the reason in `error`
    // when the stream's codec cannot be taken or its decoder not opened.
    static std::unique_ptr<SubtitlePath> create(const AVStream* stream, int planeWidth, int planeHeight,
                                                double pixelAspect, std::string path, std::string& error);
    ~SubtitlePath();
    SubtitlePath(const SubtitlePath&) = delete;
    SubtitlePath& operator=(const SubtitlePath&) = delete;

    int streamIndex() const { return streamIndex_; }
    SubtitleHandling handling() const { return handling_; }
    // The fonts a file carries as attachments, for text drawn in them.
    void addAttachedFonts(const AVFormatContext& file);

    // One packet of the stream, its time (the packet's pts) on the title's
    // timeline in seconds.
    void feed(const AVPacket& packet, double titleSeconds);
    // The track, once every packet is in.
    std::unique_ptr<InputFile> finish();

    // Packets or pictures that could not be decoded and are left out.
    int undecodable() const;

private:
    SubtitlePath() = default;

    SubtitleHandling handling_ = SubtitleHandling::None;
    int streamIndex_ = 0;
    AVRational timeBase_{1, 1000};
    int planeWidth_ = 0;
    int planeHeight_ = 0;
    std::string path_;
    CodecContext textDecoder_;
    std::unique_ptr<AssSubtitleRenderer> text_;
    std::unique_ptr<BitmapSubtitleDecoder> bitmap_;
    std::string header_;
    std::vector<VobSubUnit> units_;
    int undecodable_ = 0;
};

} // namespace kova
