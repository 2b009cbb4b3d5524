#pragma once
// MPEG-4 Part 2 video that --transcode takes as it is: whether a file holds
// it, and whether a player of the chosen profile can take its bit rate.
#include <cstdint>
#include <string>
#include <vector>

#include "check/PlayerProfile.h"

namespace kova {

// Whether the first video stream of the file is MPEG-4 Part 2 (false when
// FFmpeg's libraries cannot read the file).
bool hasMpeg4Video(const std::string& path);

// Runs the profile's video buffer over the sizes of the pictures of that
// stream; where it runs dry, a WARNING gives the time and picture and the
// advice to convert the video with --reencode-video. True when it holds
// (and for a profile without limits, or a file without such video).
bool checkCopiedVideo(const std::string& path, const PlayerProfile& profile);

// The WARNING text (after "WARNING: ", ending in a line break) for copied
// video whose pictures, of these sizes at this frame rate, run the profile's
// buffer dry; empty when it holds.
std::string copiedVideoWarning(const std::string& path, const std::vector<std::uint32_t>& sizes, double frameRate,
                               const PlayerProfile& profile);

} // namespace kova
