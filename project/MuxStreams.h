#pragma once
// Muxing a list of project streams into one AVI file: the title media and
// menu media files of an interactive media file, and a plain title file.
#include "core/ResultCodes.h"

#include <string>
#include <vector>

namespace kova {

class MuxSession;
struct ProjectStream;
struct ProjectStreamSource;

// Prefixes of the temporary copies of segments of an interactive media file.
inline constexpr const char* kTitleSegmentCopyPrefix = "KMFTmpT";
inline constexpr const char* kMenuSegmentCopyPrefix = "KMFTmpM";

// Runs one MuxSession that writes the streams to output: the video stream
// first, then the audio streams, then the subtitle streams, each kind in list
// order. A stream of a plain file is read from that file; a stream of a
// title or menu segment of an interactive media file is read from a copy of
// the segment in the temporary directory (one copy per segment, removed
// before returning). With menuMode the session runs in menu mode with its
// subtitles preloaded.
//
// Returns 0; -1 when the output or a segment copy cannot be set up; -(n + 3)
// when the multiplexer refuses a stream or fails with result n. A run that
// fails once it has begun the output leaves no output behind; an existing
// file is left alone when the run fails before that.
//
// When failure is given, a failed run fills it: the stream at fault (null
// when the failure belongs to no one stream), the multiplexer's result code
// (0 when the run failed before the multiplexer) and a message.
struct MuxFailure {
    const ProjectStream* stream = nullptr;
    Result code = 0;
    std::string message;
};
int muxStreamsToFile(const std::vector<ProjectStream>& streams, const std::string& output, bool menuMode,
                     MuxFailure* failure = nullptr);

// What the session says about its failure with result r: the multiplexer's
// own message when it has one, else a description of the code.
std::string muxFailureMessage(Result r, MuxSession& session);

// One line for a failure: the stream's element and file name, or `whole`
// when no one stream is at fault, then the code name and the message, for
// example "OverlayMedia overlay/main.txt in Menu Main:
// KOVAMUX_SUBTITLE_SIZE_MISMATCH subtitle frame 258x22 differs from the menu
// video 640x480".
std::string describeMuxFailure(const MuxFailure& failure, const std::string& whole);

// Copies a title or menu segment out of its interactive media file into
// destination. A menu segment is turned back into a plain AVI file: its
// "MRIF" becomes "RIFF" and its turned-around chunk and index ids are put
// back in their usual order. False when the segment does not lie inside the
// file or the copy cannot be written.
bool copySegmentToFile(const ProjectStreamSource& source, const std::string& destination);

} // namespace kova
