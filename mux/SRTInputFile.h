#pragma once
// The track source of a text subtitle file (SubRip ".srt" or frame-numbered
// ".sub"): every cue is rendered into an outlined picture and built into one
// bitmap subtitle packet.
#include "mux/InputFile.h"
#include "subtitles/KSConverter.h"

#include <string>
#include <vector>

namespace kova {

class SRTInputFile : public InputFile {
public:
    // Packets are built in a buffer of this size; a larger picture ends the track.
    static constexpr std::size_t kPacketBufferSize = 2764800;

    SRTInputFile(std::string path, bool menuMode);
    // A text track read from another container: its cues are given, `path`
    // only names the file in messages.
    SRTInputFile(std::string path, std::vector<SubtitleCue> cues);
    ~SRTInputFile() override;

    // 5 when the file cannot be opened, 9 in menu mode, 7 when it does not
    // parse ("SRTInputFile::Parse() Parse failure") or when no font can be
    // found to draw it (a message names the cause).
    Result parse() override;
    // One packet per cue, rendered at the track's subtitle frame size; 3 at
    // the end.
    Result getNextChunk(ChunkData& out) override;

    // Cues not delivered (the title ended before they start).
    int cuesLeft() const;
    // Prints the warning for cues left out when the title ended at `end`
    // (a time text): those not delivered and those the muxer left out for
    // starting at or after the end; nothing when there are none.
    void reportCuesLeft(const std::string& end, int leftOutByTheMuxer = 0) const;

private:
    void reportLoad() const;

    KSConverterHandle converter_ = nullptr;
    bool menuMode_ = false;
    bool givenCues_ = false;
};

// True when the start of the file looks like frame-numbered text ("{" after
// an optional byte-order mark and blanks) rather than binary sub-picture data.
bool isFrameNumberedText(const std::string& path);

} // namespace kova
