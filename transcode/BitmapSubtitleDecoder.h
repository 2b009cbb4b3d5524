#pragma once
// Bitmap subtitles of Blu-ray discs (PGS) and of television (DVB) decoded
// with FFmpeg's decoders: each shown picture becomes a subtitle picture at
// its time, placed where it was on the stream's own plane, scaled to the
// title's picture size and reduced to the four colours of a packet.
#include "mux/PictureSubtitleInputFile.h"
#include "transcode/FFmpegHandles.h"

#include <memory>
#include <string>
#include <vector>

namespace kova {

class BitmapSubtitleDecoder {
public:
    // Last pictures that say nothing of their end are shown this long.
    static constexpr std::int64_t kOpenEndMs = 4000;

    static std::unique_ptr<BitmapSubtitleDecoder> create(const AVStream* stream, int planeWidth, int planeHeight,
                                                         std::string& error);

    // One packet of the stream, at its time on the title's timeline.
    void feed(const AVPacket& packet, double titleSeconds);
    // The pictures: each ends where the stream clears it or shows the next.
    std::vector<SubtitlePicture> finish();

    // Packets the decoder refused, and pictures decoded.
    int undecodable() const { return undecodable_; }
    int decoded() const { return decoded_; }

private:
    BitmapSubtitleDecoder(CodecContext decoder, int planeWidth, int planeHeight);
    void show(const AVSubtitle& sub, std::int64_t startMs);
    void close(std::int64_t atMs);

    CodecContext decoder_;
    int planeWidth_;
    int planeHeight_;
    int undecodable_ = 0;
    int decoded_ = 0;
    std::vector<SubtitlePicture> pictures_;
    bool open_ = false;          // the last picture is shown until the next event
    std::int64_t statedEnd_ = 0; // its end as the stream states it; 0: none
};

} // namespace kova
