#include "transcode/VideoPath.h"

#include "transcode/CodecOpen.h"
#include "transcode/CopiedVideo.h"
#include "transcode/Demuxer.h"
#include "transcode/EncoderLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kova {

namespace {

// Longest stretch between key frames, seconds.
constexpr double kKeyFrameSeconds = 10.0;
// Scaled pictures waiting for the encoder.
constexpr std::size_t kPicturesAhead = 8;
// Decoding threads: each frame thread holds pictures of its own (at 1080p
// in 10 bits, 6 MB each), and more than this many add memory, not speed.
constexpr int kDecoderThreads = 8;
// Pictures the decoder refuses are named one by one up to this many.
constexpr int kNamedRefusals = 20;

} // namespace

VideoPath::VideoPath(const PathContext& context, int stream)
    : StreamPath(context), stream_(stream), pictures_(context.group, kPicturesAhead)
{}

VideoPath::~VideoPath()
{
    pictures_.close();
    if (encoder_thread_.joinable()) encoder_thread_.join();
}

std::unique_ptr<VideoPath> VideoPath::create(const PathContext& context, int stream, const TranscodeOptions& options,
                                             VideoStreamInfo& info, double& frameRate, std::string& error)
{
    AVFormatContext* f = context.demuxer->format();
    AVStream* st = f->streams[stream];
    std::unique_ptr<VideoPath> path(new VideoPath(context, stream));
    path->timeBase_ = st->time_base;

    path->source_ = describeStream(f, st);
    path->profile_ = options.playerProfile;
    path->plan_ = planPictures(path->source_, options.playerProfile);
    AVRational rate = path->source_.frameRate;

    info = VideoStreamInfo{};
    std::memcpy(info.handler, "xvid", 5);
    std::memcpy(info.compression, "XVID", 5);
    if (st->codecpar->codec_id == AV_CODEC_ID_MPEG4 && !options.reencodeVideo) {
        // MPEG-4 Part 2 as it is: the frames and the set-up header unchanged;
        // their sizes are checked against the player's buffer at the end.
        info.width = st->codecpar->width;
        info.height = st->codecpar->height;
        if (st->codecpar->extradata_size > 0)
            info.setupData.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
    } else {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        path->decoder_ = openDecoder(st, error, std::min(kDecoderThreads, cores));
        if (!path->decoder_) return nullptr;
        if (st->codecpar->width <= 0 || st->codecpar->height <= 0) {
            error = "the video stream has no picture size";
            return nullptr;
        }
        // The size, pixel shape and frame rate of the title, as the picture
        // stage gives them.
        rate = path->plan_.frameRate;
        const int width = path->plan_.width;
        const int height = path->plan_.height;
        const AVRational sar = path->plan_.sampleAspect;

        const AVCodec* codec = avcodec_find_encoder_by_name("libxvid");
        if (!codec) {
            error = "FFmpeg's libraries have no libxvid encoder";
            return nullptr;
        }
        CodecContext e(avcodec_alloc_context3(codec));
        e->width = width;
        e->height = height;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        e->time_base = av_inv_q(rate);
        e->framerate = rate;
        e->sample_aspect_ratio = sar;
        e->gop_size = std::max(1, static_cast<int>(kKeyFrameSeconds * av_q2d(rate)));
        e->max_b_frames = 0;
        e->thread_count = 0;
        if (options.videoBitrate > 0) {
            e->bit_rate = static_cast<std::int64_t>(options.videoBitrate) * 1000;
        } else {
            e->flags |= AV_CODEC_FLAG_QSCALE;
            e->global_quality = FF_QP2LAMBDA * std::clamp(options.videoQuality, 1, 31);
        }
        path->limits_ = options.ratePlan ? setPlannedRate(*e, options.playerProfile, options.ratePlan)
                                         : setEncoderLimits(*e, options.playerProfile);
        path->keyInterval_ = e->gop_size;
        const int r = avcodec_open2(e.get(), codec, nullptr);
        if (r < 0) {
            error = "the MPEG-4 Part 2 encoder cannot be opened: " + errorText(r);
            return nullptr;
        }
        // The quantizer goes with each picture (0 without a constant one).
        path->quality_ = (e->flags & AV_CODEC_FLAG_QSCALE) ? e->global_quality : 0;
        path->encoder_ = std::move(e);
        info.width = static_cast<std::uint32_t>(width);
        info.height = static_cast<std::uint32_t>(height);
        VideoPath* raw = path.get();
        path->encoder_thread_ = std::thread([raw] { raw->encodeAll(); });
    }
    path->frameRate_ = av_q2d(rate);
    frameRate = path->frameRate_;
    for (const double t : options.keyFrameTimes)
        if (t >= 0) path->keySlots_.insert(static_cast<std::int64_t>(std::floor(t * path->frameRate_ + 0.5)));
    info.rate = static_cast<std::uint32_t>(rate.num);
    info.scale = static_cast<std::uint32_t>(rate.den);
    return path;
}

void VideoPath::push(const AVPacket& p, double)
{
    if (!decoder_) {
        copiedSizes_.push_back(static_cast<std::uint32_t>(p.size));
        emit(p);
        return;
    }
    const int sent = avcodec_send_packet(decoder_.get(), &p);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        const std::int64_t ts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        if (++refusedPackets_ <= kNamedRefusals)
            context_.warnings->post("File: " + context_.demuxer->path() + " stream " + std::to_string(stream_) +
                                    ": the data at " + timeText(context_.demuxer->titleSeconds(stream_, ts)) +
                                    " cannot be decoded (" + errorText(sent) + "); it is skipped\n");
    } else if (p.pts != AV_NOPTS_VALUE && p.size > 0 && !(p.flags & AV_PKT_FLAG_DISCARD)) {
        // Pictures the container says to leave out (before the start of an
        // MP4 edit) are decoded for the ones after them and never given back.
        waiting_.insert(p.pts);
        ++sentPackets_;
    }
    receiveFrames();
}

void VideoPath::receiveFrames()
{
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) >= 0) {
        decoded(frame_.get());
        av_frame_unref(frame_.get());
    }
}

void VideoPath::decoded(const AVFrame* f)
{
    ++decodedPictures_;
    if (f->pts != AV_NOPTS_VALUE) {
        if (firstDecoded_ == AV_NOPTS_VALUE) firstDecoded_ = f->pts;
        // What is left waiting at the end was never given back.
        waiting_.erase(f->pts);
    }
    // A damaged picture spoils the ones that refer to it, up to the next
    // key frame.
    if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT)) {
        inDamage_ = true;
        ++flaggedPictures_;
    } else if (f->key_frame) {
        inDamage_ = false;
    }
    if (inDamage_) {
        ++damagedPictures_;
        const double at = context_.demuxer->titleSeconds(stream_, f->best_effort_timestamp);
        if (firstDamage_ < 0) firstDamage_ = at;
        lastDamage_ = at;
    }
    if (pictureFailed_ || (!picture_ && !openPictureStage(*f))) return;
    std::string error;
    if (!picture_->push(f, error)) {
        pictureFailed_ = true;
        context_.warnings->post("File: " + context_.demuxer->path() + " stream " + std::to_string(stream_) + ": " +
                                error + "; the pictures after " +
                                timeText(context_.demuxer->titleSeconds(stream_, f->best_effort_timestamp)) +
                                " are left out\n");
        return;
    }
    pullPictures();
}

// The picture stage, planned again with what the first picture says (its
// fields, its colour); the size and rate stay as the track was set up.
// Where the filters a plan asks for cannot be set up, the pictures are
// still scaled, and a WARNING says what is left out.
bool VideoPath::openPictureStage(const AVFrame& first)
{
    describeFirstFrame(source_, first);
    PicturePlan plan = planPictures(source_, profile_);
    plan.width = plan_.width;
    plan.height = plan_.height;
    plan.frameRate = plan_.frameRate;
    plan.halved = plan_.halved;
    plan_ = plan;
    const std::string where = "File: " + context_.demuxer->path() + " stream " + std::to_string(stream_);
    picture_ = std::make_unique<VideoFilterChain>();
    std::string error;
    if (picture_->open(plan_, first, timeBase_, error)) return true;
    PicturePlan plain = plan_;
    plain.deinterlace = Deinterlace::None;
    plain.toneMap = ToneMap::None;
    std::string plainError;
    picture_ = std::make_unique<VideoFilterChain>();
    if (picture_->open(plain, first, timeBase_, plainError)) {
        context_.warnings->post(where + ": " + error + "; the pictures are converted without deinterlacing or " +
                                "tone mapping\n");
        plan_ = plain;
        return true;
    }
    picture_.reset();
    pictureFailed_ = true;
    context_.warnings->post(where + ": " + plainError + "; the video cannot be converted\n");
    return false;
}

void VideoPath::pullPictures()
{
    for (;;) {
        Frame picture(av_frame_alloc());
        if (!picture || !picture_->pull(picture.get())) return;
        picture->sample_aspect_ratio = plan_.sampleAspect;
        // A new picture for the encoder: the input's key frames are not its.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        picture->key_frame = 0;
        place(std::move(picture));
    }
}

void VideoPath::place(Frame picture)
{
    const double when = context_.demuxer->titleSeconds(stream_, picture->pts);
    const std::int64_t slot = outputSlot(when, frameRate_, plan_.halved);
    if (slot < nextSlot_) return; // a frame rate halved, or a frame too late
    picture->quality = quality_;
    // Frames missing in the input repeat the picture shown before (the
    // first picture, before the first frame).
    const AVFrame* filler = last_ ? last_.get() : picture.get();
    if (nextSlot_ < slot && last_) {
        const double at = static_cast<double>(nextSlot_) / frameRate_;
        if (firstHole_ < 0) firstHole_ = at;
        lastHole_ = static_cast<double>(slot - 1) / frameRate_;
        holes_ += slot - nextSlot_;
    }
    while (nextSlot_ < slot) {
        Frame repeat(av_frame_clone(filler));
        if (!repeat) return;
        repeat->pts = nextSlot_++;
        repeat->pict_type = keySlots_.count(nextSlot_ - 1) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (!pictures_.push(std::move(repeat))) return;
    }
    if (keySlots_.count(nextSlot_)) picture->pict_type = AV_PICTURE_TYPE_I;
    picture->pts = nextSlot_++;
    last_.reset(av_frame_clone(picture.get()));
    pictures_.push(std::move(picture));
}

void VideoPath::finish()
{
    if (!decoder_) {
        const std::string warning = copiedVideoWarning(context_.demuxer->path(), copiedSizes_, frameRate_, profile_);
        if (!warning.empty()) context_.warnings->post(warning);
        output_.close();
        return;
    }
    avcodec_send_packet(decoder_.get(), nullptr);
    receiveFrames();
    std::string error;
    if (picture_ && !pictureFailed_ && picture_->push(nullptr, error)) pullPictures();
    reportDamage();
    pictures_.close();
}

void VideoPath::reportDamage()
{
    const std::string where = "File: " + context_.demuxer->path() + " stream " + std::to_string(stream_);
    auto seconds = [&](std::int64_t ts) { return context_.demuxer->titleSeconds(stream_, ts); };
    std::int64_t leading = 0;
    double firstLost = -1, lastLost = -1;
    std::int64_t later = 0;
    for (const std::int64_t ts : waiting_) {
        if (firstDecoded_ != AV_NOPTS_VALUE && ts < firstDecoded_) {
            ++leading;
            continue;
        }
        ++later;
        if (firstLost < 0) firstLost = seconds(ts);
        lastLost = seconds(ts);
    }
    if (decodedPictures_ == flaggedPictures_) {
        // Not one picture decoded whole: there is nothing to show.
        failure_ = where + ": none of its pictures can be decoded (" + std::to_string(sentPackets_) +
                   " sent to the decoder, " + std::to_string(decodedPictures_) +
                   " came out damaged); the video data is damaged or missing";
        return;
    }
    // Decoders that give pictures other times than their packets' leave
    // times behind without losing anything: only a shortfall counts.
    if (sentPackets_ <= decodedPictures_) leading = later = 0;
    if (leading > 0)
        context_.warnings->post(where + ": the file starts inside a group of pictures: its first " +
                                std::to_string(leading) +
                                " picture(s) cannot be decoded, and the first one that can is shown in their place\n");
    // Frames missing in the times are pictures lost only where the file's
    // reader met damage (a phone's video may leave out frames on purpose).
    if (holes_ > 0 && context_.demuxer->readerErrors() + context_.demuxer->corruptPackets() > 0) {
        later += holes_;
        if (firstLost < 0 || firstHole_ < firstLost) firstLost = firstHole_;
        lastLost = std::max(lastLost, lastHole_);
    }
    const std::int64_t damaged = later + damagedPictures_;
    if (damaged > 0) {
        double from = firstLost, to = lastLost;
        if (firstDamage_ >= 0 && (from < 0 || firstDamage_ < from)) from = firstDamage_;
        if (lastDamage_ > to) to = lastDamage_;
        std::string lost;
        if (later > 0) lost = "; the " + std::to_string(later) + " not decoded at all are shown as the picture before";
        context_.warnings->post(where + ": the video is damaged from " + timeText(from) + " to " + timeText(to) + ": " +
                                std::to_string(damaged) + " picture(s) cannot be decoded whole" + lost + "\n");
    }
}

void VideoPath::encode(const AVFrame* picture)
{
    avcodec_send_frame(encoder_.get(), picture);
    Packet out(av_packet_alloc());
    if (!out) return;
    while (avcodec_receive_packet(encoder_.get(), out.get()) >= 0) {
        if (limits_) limits_->coded(out->size, codedQuantizer(*out), (out->flags & AV_PKT_FLAG_KEY) != 0);
        emit(*out);
        av_packet_unref(out.get());
    }
}

void VideoPath::encodePicture(AVFrame* picture)
{
    int quantizer = 0;
    if (limits_ && !limits_->admit(*picture, quantizer)) {
        // Left out: an empty frame, the player shows the picture before.
        output_.push(ConvertedChunk{{}, false});
        return;
    }
    if (quantizer > 0) picture->quality = FF_QP2LAMBDA * quantizer;
    encode(picture);
}

void VideoPath::encodeAll()
{
    try {
        Frame picture;
        while (pictures_.pop(picture)) encodePicture(picture.get());
        if (!context_.group->stopped()) {
            encode(nullptr);
            if (limits_ && limits_->leftOut() > 0)
                context_.warnings->post(leftOutWarning(context_.demuxer->path(), limits_->leftOut()));
        }
    } catch (...) {
        // Out of memory: the track ends here.
    }
    output_.close();
}

} // namespace kova
