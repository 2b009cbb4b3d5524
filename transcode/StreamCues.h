#pragma once
// Subtitle streams read in a pass over the input: the cues of a text
// stream, and the DVD sub-pictures of a bitmap stream, with times in the
// title.
#include "subtitles/KSConverter.h"
#include "subtitles/VobSubReader.h"

#include <string>
#include <vector>

namespace kova {

class Demuxer;

bool readStreamCues(Demuxer& demuxer, int stream, std::vector<SubtitleCue>& cues, std::string& error);
// Units that cannot be read are left out and counted in `damaged`; the
// stream's index header text (frame size and palette) is given when it has
// one.
bool readStreamSubPictures(Demuxer& demuxer, int stream, std::string& header, std::vector<VobSubUnit>& units,
                           int& damaged, std::string& error);

} // namespace kova
