#pragma once
// Why an input cannot be used, in words a user can act on: what was found
// (a compression by its fourcc and common name, an audio format by its tag,
// a file that is not an AVI file by what its first bytes show), what a title
// holds, and what to do. The readers note the cause when they refuse an
// input; the command line prints it after its error line.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kova {

// The option of kovamux that converts such inputs into what a title holds.
inline constexpr const char* kConversionOption = "--transcode";

// What a title holds, as the refusal lines say it.
inline constexpr const char* kTitleHolds = "a title holds MPEG-4 Part 2 video with MP3, MP2 or AC-3 audio";

// Common name of a video compression fourcc ("H.264", "Motion JPEG", ...);
// empty when unknown.
std::string videoCompressionName(const char fourcc[4]);
// Common name of a wave format tag ("AAC", "PCM", ...); empty when unknown.
std::string audioFormatName(std::uint16_t tag);

// The line for a video stream of path whose compression is not MPEG-4
// Part 2 (or is named so but holds no MPEG-4 Part 2 pictures).
std::string videoRefusalCause(const std::string& path, int streamNumber, const char fourcc[4]);
// The line for an audio stream whose format tag is not taken.
std::string audioRefusalCause(const std::string& path, int streamNumber, std::uint16_t tag);
// What the first bytes of a file show, as a line for a file that cannot be
// read as an AVI file: an MP4 or Matroska file, text, an empty file, ...
std::string notAviCause(const std::string& path, const std::uint8_t* head, std::size_t size, std::int64_t fileSize);
// The same, reading the first bytes of the file itself.
std::string notAviCause(const std::string& path);

// The ffmpeg command line that turns path into a file a title can take:
// video and audio re-encoded, or with keepVideo only the audio.
std::string conversionCommand(const std::string& path, bool keepVideo = false);

} // namespace kova
