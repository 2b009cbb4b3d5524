#pragma once
// What the stages of a conversion share: FFmpeg's error text, opening a
// decoder for a stream, and times written for people.
#include "transcode/FFmpegHandles.h"

#include <cstdint>
#include <string>

namespace kova {

std::string errorText(int code);

// A decoder for the stream, opened; null with the reason in `error`.
// `threads`: at most that many (0: as many as there are cores).
CodecContext openDecoder(const AVStream* st, std::string& error, int threads = 0);

// A time in whole hours, minutes, seconds and milliseconds; times before
// zero are zero.
void splitTime(double seconds, std::int32_t& h, std::int32_t& m, std::int32_t& s, std::int32_t& ms);
// "00:01:02.345".
std::string timeText(double seconds);
// "1:02.3" (with hours when there are any: "1:01:02.3").
std::string shortTimeText(double seconds);

} // namespace kova
