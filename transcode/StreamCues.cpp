/*
 * Reads a subtitle stream out of the demuxer in one of two ways. Text subtitles go through a
 * decoder and become timed cues of UTF-16 lines; DVD sub-pictures stay as raw packets, each
 * checked by interpreting it once. Both walk the packets of that one stream, pass over what they
 * cannot place or read instead of failing, and append to the caller's list without clearing it.
 */
#include "transcode/StreamCues.h"

#include "transcode/CodecOpen.h"
#include "transcode/Demuxer.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kova {

namespace {

// The text of an ASS event line as decoders hand it out ("ReadOrder,
// Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text"): override
// blocks go, "\N" and "\n" break the line, "\h" is a space.
std::vector<std::string> assLines(const char* ass)
{
    std::string_view s(ass);
    // Only the first eight commas separate fields; later ones belong to the text.
    // "0,0,Default,,0,0,0,,Hi, {\i1}you\Nthere" gives "Hi, you" and "there", and an event with
    // fewer commas gives no lines.
    for (int commas = 0; commas < 8; ++commas) {
        const std::size_t c = s.find(',');
        if (c == std::string_view::npos) return {};
        s.remove_prefix(c + 1);
    }
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '{') {
            const std::size_t close = s.find('}', i);
            // An override block that is never closed drops the rest of the text.
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' && i + 1 < s.size() && (s[i + 1] == 'N' || s[i + 1] == 'n')) {
            lines.emplace_back();
            ++i;
        } else if (c == '\\' && i + 1 < s.size() && s[i + 1] == 'h') {
            lines.back() += ' ';
            ++i;
        } else if (c != '\r' && c != '\n') {
            lines.back() += c;
        }
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

} // namespace

bool readStreamCues(Demuxer& demuxer, int stream, std::vector<SubtitleCue>& cues, std::string& error)
{
    const AVStream* st = demuxer.stream(stream);
    CodecContext decoder = openDecoder(st, error);
    if (!decoder) return false;
    return demuxer.forEachPacket({stream}, [&](const AVPacket& packet, double at) {
        if (packet.pts == AV_NOPTS_VALUE) return true;
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(decoder.get(), &sub, &got, const_cast<AVPacket*>(&packet)) < 0 || !got)
            return true;
        const double begin = at + sub.start_display_time / 1000.0;
        // The packet's own duration goes before the decoder's end time. At 10 s, a duration of
        // 2500 in a time base of 1/1000 ends the cue at 12.5 s.
        const double end = packet.duration > 0 ? at + static_cast<double>(packet.duration) * av_q2d(st->time_base)
                                               : at + sub.end_display_time / 1000.0;
        SubtitleCue cue;
        for (unsigned r = 0; r < sub.num_rects; ++r) {
            const AVSubtitleRect* rect = sub.rects[r];
            if (rect->type == SUBTITLE_ASS && rect->ass)
                for (const std::string& line : assLines(rect->ass)) cue.lines.push_back(toUtf16(line));
            else if (rect->type == SUBTITLE_TEXT && rect->text)
                cue.lines.push_back(toUtf16(rect->text));
        }
        // A cue that is over by time zero is dropped, while one that begins earlier and ends later
        // is kept.
        if (!cue.lines.empty() && end > 0 && end > begin) {
            splitTime(begin, cue.startHours, cue.startMinutes, cue.startSeconds, cue.startMilliseconds);
            splitTime(end, cue.endHours, cue.endMinutes, cue.endSeconds, cue.endMilliseconds);
            cues.push_back(std::move(cue));
        }
        // Reached with or without a cue stored, since the decoder allocated the rectangles; the
        // returns above come before there is a subtitle to free.
        avsubtitle_free(&sub);
        return true;
    }, error);
}

bool readStreamSubPictures(Demuxer& demuxer, int stream, std::string& header, std::vector<VobSubUnit>& units,
                           int& damaged, std::string& error)
{
    damaged = 0;
    const AVCodecParameters* par = demuxer.stream(stream)->codecpar;
    // Other containers keep the lines of an index header as the codec data.
    if (par->extradata && par->extradata_size > 0) {
        header.assign(reinterpret_cast<const char*>(par->extradata), static_cast<std::size_t>(par->extradata_size));
        // Cuts the text at its first NUL, as codec data may end in some. The string's own
        // terminator keeps strlen within bounds when there is none.
        header.resize(std::strlen(header.c_str()));
    }
    static constexpr std::uint8_t kAnyPalette[48] = {};
    return demuxer.forEachPacket({stream}, [&](const AVPacket& packet, double at) {
        if (packet.pts == AV_NOPTS_VALUE || packet.size <= 0) return true;
        VobSubUnit unit;
        // Rounded to the nearest millisecond; a time before the title's start becomes 0.
        unit.timeMs = std::max<std::int64_t>(0, std::llround(at * 1000));
        unit.bytes.assign(packet.data, packet.data + packet.size);
        // Only whether the unit can be interpreted matters here, so one fixed palette does for
        // all. Packets without a time or data were passed over above and do not count as damaged.
        if (VobSubReader::interpretUnit(unit.bytes, unit.timeMs, kAnyPalette))
            units.push_back(std::move(unit));
        else
            ++damaged;
        return true;
    }, error);
}

} // namespace kova
