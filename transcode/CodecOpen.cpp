/*
 * Turns FFmpeg error codes into text, opens a decoder from a stream's parameters and writes times
 * for people. Both text functions round to their smallest unit before they split the time;
 * timeText leaves the split to splitTime, shortTimeText does its own in tenths.
 */
#include "transcode/CodecOpen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kova {

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

CodecContext openDecoder(const AVStream* st, std::string& error, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        error = "no decoder for " + std::string(avcodec_get_name(st->codecpar->codec_id));
        return nullptr;
    }
    CodecContext c(avcodec_alloc_context3(codec));
    if (!c) {
        error = errorText(AVERROR(ENOMEM));
        return nullptr;
    }
    int r = avcodec_parameters_to_context(c.get(), st->codecpar);
    if (r >= 0) {
        // Both settings go in before avcodec_open2, which sets up the threads; pkt_timebase gives
        // the unit of the packets' timestamps.
        c->pkt_timebase = st->time_base;
        c->thread_count = threads; // 0: as many as there are cores
        r = avcodec_open2(c.get(), codec, nullptr);
    }
    if (r < 0) {
        error = errorText(r);
        return nullptr;
    }
    return c;
}

void splitTime(double seconds, std::int32_t& h, std::int32_t& m, std::int32_t& s, std::int32_t& ms)
{
    // Rounding comes before the split so that a carry reaches every field: 59.9996 s is 60000 ms
    // and gives 1 minute, 0 s, 0 ms, not 59 s and 1000 ms.
    const auto total = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000));
    h = static_cast<std::int32_t>(total / 3600000);
    m = static_cast<std::int32_t>(total / 60000 % 60);
    s = static_cast<std::int32_t>(total / 1000 % 60);
    ms = static_cast<std::int32_t>(total % 1000);
}

std::string timeText(double seconds)
{
    std::int32_t h = 0, m = 0, s = 0, ms = 0;
    // llround has no defined result for an infinite value, so that is written as zero.
    splitTime(std::isfinite(seconds) ? seconds : 0, h, m, s, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", h, m, s, ms);
    return text;
}

std::string shortTimeText(double seconds)
{
    // Same carry as in splitTime: 59.96 s is 600 tenths and reads "1:00.0".
    const auto tenths =
        static_cast<std::int64_t>(std::llround(std::max(0.0, std::isfinite(seconds) ? seconds : 0) * 10));
    const std::int64_t h = tenths / 36000;
    const int m = static_cast<int>(tenths / 600 % 60);
    const int s = static_cast<int>(tenths / 10 % 60);
    const int t = static_cast<int>(tenths % 10);
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02d:%02d.%d", static_cast<long long>(h), m, s, t);
    else
        std::snprintf(text, sizeof text, "%d:%02d.%d", m, s, t);
    return text;
}

} // namespace kova
