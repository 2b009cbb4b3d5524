#pragma once
// The track source of subtitle pictures made elsewhere (decoded bitmap
// subtitles, rendered styled text): each picture becomes one packet at its
// time and its place on the track's subtitle plane, which is the title's
// picture size.
#include "mux/InputFile.h"
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/SubtitlePacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

// One picture shown from startMs to endMs, its top-left corner at (left,
// top) of the plane.
struct SubtitlePicture {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    int left = 0;
    int top = 0;
    SubtitleBitmap bitmap; // bottom row first; values 0..3
    std::uint8_t palette[kSubtitlePaletteLength] = {};
};

class PictureSubtitleInputFile : public InputFile {
public:
    // `kind` is the report's name of the track (TrackKind::Srt for text,
    // TrackKind::VobSub for bitmap subtitles); `path` names the file in
    // messages.
    PictureSubtitleInputFile(std::string path, TrackKind kind, int planeWidth, int planeHeight,
                             std::vector<SubtitlePicture> pictures);

    // Puts the pictures in time order, one at a time: a picture still shown
    // when the next begins ends there. Pictures that show for no time are
    // left out. Always 0.
    Result parse() override;
    // One packet per picture, cut to the plane and to even sizes; 3 at the
    // end. A picture too detailed for a packet is left out with a WARNING.
    Result getNextChunk(ChunkData& out) override;

private:
    std::vector<SubtitlePicture> pictures_;
    std::size_t next_ = 0;
};

// The packet of one picture on a planeWidth x planeHeight plane: the
// picture cut to the plane, a transparent column or row added where a side
// is odd. Nothing when no part of it lies on the plane or it cannot be
// encoded.
std::optional<std::vector<std::uint8_t>> placedSubtitlePacket(const SubtitlePicture& picture, int planeWidth,
                                                              int planeHeight);

} // namespace kova
