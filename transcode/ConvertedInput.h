#pragma once
// The inputs of --transcode: any file FFmpeg's libraries can read becomes
// tracks of the title. What a title holds already is read by the muxer's own
// readers; the rest goes through a MediaConverter.
#include "core/ResultCodes.h"
#include "mux/MuxEngine.h"
#include "transcode/MediaConverter.h"

#include <string>

namespace kova {

enum class ConvertedRole { All, Video, Audio, Subtitle };

// True when the muxer's own readers take the file as it is for that role:
// an AVI file whose video is MPEG-4 Part 2 and whose audio is MP3, MP2 or
// AC-3 (for Audio: the chosen track; for Subtitle: never).
// The input opened for the check stays open for its conversion.
bool takenAsItIs(const std::string& path, ConvertedRole role, int trackNumber);
class Demuxer;
bool takenAsItIs(const Demuxer& input, ConvertedRole role, int trackNumber);

// Adds the tracks of the file for that role: All the video stream, up to the
// free audio and subtitle places, Video the video stream, Audio and
// Subtitle the first stream of the kind, or the n-th (trackNumber n >= 1).
// A track without a stream name takes one from its language tag when the
// language table has it. Results: 0; 5 when the file cannot be read, 13
// when it has no such stream (no video stream for All), 9 when a stream
// cannot be converted; the cause is noted for the refusal line.
Result addConvertedInput(MuxEngine& engine, const std::string& path, ConvertedRole role, int trackNumber,
                         const std::string& streamName, int offsetMs, const TranscodeOptions& options);

} // namespace kova
