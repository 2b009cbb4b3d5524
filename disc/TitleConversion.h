#pragma once
// One file of a disc into its title: copied where the muxer takes it as it
// is, converted where it must be (with a key frame on every chapter mark),
// its audio and subtitle tracks named by language; then what the menus need
// of the title as written: its frames, key frames and tracks, the chapters
// set on key frames.
#include "disc/DiscMenus.h"
#include "transcode/SourceStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

// Writes the title of the planned file to `file`; a converted title comes
// out at `targetBytes` (0: as the quality gives) in two passes. Throws
// KovaException with the file, the cause and the multiplexer's reason when
// it cannot.
DiscTitle convertTitle(const PlannedTitle& plan, const std::string& file, TranscodeOptions options,
                       std::int64_t targetBytes = 0);

// The chapter starts as frames of a title with those key frames (sorted),
// each moved to the key frame at or before its mark: moved[k] tells whether
// chapter k was. Chapters that land on the frame of the one before are left
// out (dropped counts them).
struct KeyFrameChapters {
    std::vector<long long> frames;
    std::vector<std::size_t> kept; // which planned chapters the frames belong to
    std::vector<bool> moved;
};
KeyFrameChapters chaptersOnKeyFrames(const std::vector<double>& starts, double frameRate,
                                     const std::vector<long long>& keyFrames);

} // namespace kova
