#pragma once
// What the converter tells the muxer about its input and hands over to it:
// the streams as they are seen, the options of the encoders, and the chunks.
#include "check/PlayerProfile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class RatePlan;

struct TranscodeOptions {
    // Constant quantizer of the video encoder (2 to 31), used unless a bit
    // rate is given.
    int videoQuality = 4;
    // Average video bit rate, kbit/s; 0: the quantizer decides.
    int videoBitrate = 0;
    // The player the encoded video is made for: its picture size, bit rate
    // and video buffer bound the encoder.
    PlayerProfile playerProfile = defaultPlayerProfile();
    // MPEG-4 Part 2 video is converted too, not copied.
    bool reencodeVideo = false;
    // Times (seconds from the title's start) whose pictures are encoded as
    // key frames, so that a chapter starts on the picture marked.
    std::vector<double> keyFrameTimes;
    // The caller keeps the input's chapters: no note that they are lost.
    bool keepsChapters = false;
    // A second pass: the video's bits follow this plan, which a first pass
    // fills before the title is written (null: one pass).
    std::shared_ptr<RatePlan> ratePlan;
};

// A stream of the input as the converter sees it.
struct SourceStream {
    int index = 0;        // in the input file
    int kind = 0;         // kStreamVideo, kStreamAudio, kStreamSubtitle, kStreamOther
    std::string codec;    // FFmpeg's short codec name
    std::string language; // the language tag, as stored
    bool textSubtitle = false;
    // A subtitle stream a title can carry: text and bitmap subtitles drawn
    // as pictures, DVD sub-pictures as they are.
    bool carriedSubtitle = false;
    bool decodable = true; // FFmpeg's libraries have a decoder for it
};

// One converted chunk.
struct ConvertedChunk {
    std::vector<std::uint8_t> data;
    bool key = true;
};

} // namespace kova
