/*
 * Checks whether MPEG-4 Part 2 video that is copied unchanged keeps within a player's video
 * buffer. checkCopiedVideo gathers the packet sizes of the first real video stream, and
 * copiedVideoWarning runs them through the rate model and words the result. True means there is
 * nothing to warn of, which includes files that cannot be read or hold other video.
 */
#include "transcode/CopiedVideo.h"

#include "check/VbvModel.h"
#include "core/Console.h"
#include "core/ResultCodes.h"
#include "transcode/FFmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <vector>

namespace kova {

namespace {

// The file opened with its streams found; null when it cannot be read.
Format openInput(const std::string& path)
{
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    // A failed open leaves nothing to free, so the handle takes the context after success; from
    // then on it is released on each return.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    Format format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
    return format;
}

int firstVideoStream(const AVFormatContext& f)
{
    for (unsigned i = 0; i < f.nb_streams; ++i) {
        const AVStream* st = f.streams[i];
        // Cover art is listed as a video stream too and would otherwise be taken for the film.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

bool hasMpeg4Video(const std::string& path)
{
    const Format f = openInput(path);
    if (!f) return false;
    const int video = firstVideoStream(*f);
    return video >= 0 && f->streams[video]->codecpar->codec_id == AV_CODEC_ID_MPEG4;
}

bool checkCopiedVideo(const std::string& path, const PlayerProfile& profile)
{
    // Without rate limits in the profile the file is not even opened.
    if (!profile.limitsRate()) return true;
    const Format f = openInput(path);
    if (!f) return true;
    const int video = firstVideoStream(*f);
    if (video < 0 || f->streams[video]->codecpar->codec_id != AV_CODEC_ID_MPEG4) return true;
    AVStream* st = f->streams[video];
    // Packets of the other streams are dropped while reading; the index test in the loop still
    // guards the list of sizes.
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (static_cast<int>(i) != video) f->streams[i]->discard = AVDISCARD_ALL;
    AVRational rate = av_guess_frame_rate(f.get(), st, nullptr);
    // The model needs a usable rate to place pictures in time, so an unknown one is taken as 25 a
    // second.
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};

    // Packets only: nothing is decoded.
    std::vector<std::uint32_t> sizes;
    const Packet packet(av_packet_alloc());
    while (av_read_frame(f.get(), packet.get()) >= 0) {
        // Sizes stay in the order read, one entry for each packet of the video.
        if (packet->stream_index == video) sizes.push_back(static_cast<std::uint32_t>(packet->size));
        av_packet_unref(packet.get());
    }
    const std::string warning = copiedVideoWarning(path, sizes, av_q2d(rate), profile);
    if (warning.empty()) return true;
    beginWarning();
    console().write(warning);
    return false;
}

std::string copiedVideoWarning(const std::string& path, const std::vector<std::uint32_t>& sizes, double frameRate,
                               const PlayerProfile& profile)
{
    if (!profile.limitsRate()) return {};
    const VideoRateReport report = analyseVideoRate(sizes, frameRate, profile);
    // An empty text means the buffer holds. Past this point the report names an underflow picture,
    // which is read below.
    if (report.holds()) return {};
    char text[512];
    std::snprintf(text, sizeof text,
                  ": its MPEG-4 Part 2 video is copied as it is, but the video buffer of a %s player "
                  "(%s: %lld bits filled at %lld kbit/s) runs dry at %.3f s (picture %lld): the player "
                  "stutters or stops there; convert the video with --reencode-video to keep it within the "
                  "player's limits\n",
                  profile.name, profile.level, static_cast<long long>(profile.bufferBits),
                  static_cast<long long>(profile.maxBitRate / 1000), report.underflowSeconds,
                  static_cast<long long>(*report.underflowPicture));
    // The path is joined outside the fixed buffer, so a long one cannot cut the message short.
    return "File: " + path + text;
}

} // namespace kova
