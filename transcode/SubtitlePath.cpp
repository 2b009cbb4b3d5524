/*
 * Carries one subtitle stream from its packets to an input file for the muxer, by a route picked
 * from the codec when the path is created. Text packets are decoded into ASS events that gather in
 * a renderer, bitmap packets go to a decoder of their own, and DVD sub-pictures are kept as raw
 * units after a check that they can be read. The track is made in finish(), so fonts and packets
 * have to be in before it. feed() and finish() use the chosen route's helper without testing it,
 * which holds because create() returns null when that helper cannot be made.
 */
#include "transcode/SubtitlePath.h"

#include "mux/PictureSubtitleInputFile.h"
#include "mux/VobSubInputFile.h"
#include "transcode/AssSubtitleRenderer.h"
#include "transcode/BitmapSubtitleDecoder.h"
#include "transcode/CodecOpen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kova {

// A codec that is not listed gives None, which create() turns into an error.
SubtitleHandling subtitleHandling(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_SRT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_MOV_TEXT:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_WEBVTT: return SubtitleHandling::Text;
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
    case AV_CODEC_ID_DVB_SUBTITLE: return SubtitleHandling::Bitmap;
    case AV_CODEC_ID_DVD_SUBTITLE: return SubtitleHandling::SubPictures;
    default: return SubtitleHandling::None;
    }
}

// Defined here because the header only declares the renderer and the bitmap decoder, and
// unique_ptr needs the complete types to delete them.
SubtitlePath::~SubtitlePath() = default;

std::unique_ptr<SubtitlePath> SubtitlePath::create(const AVStream* stream, int planeWidth, int planeHeight,
                                                   double pixelAspect, std::string path, std::string& error)
{
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<SubtitlePath> s(new SubtitlePath());
    s->handling_ = subtitleHandling(stream->codecpar->codec_id);
    s->streamIndex_ = stream->index;
    s->timeBase_ = stream->time_base;
    s->planeWidth_ = planeWidth;
    s->planeHeight_ = planeHeight;
    s->path_ = std::move(path);
    switch (s->handling_) {
    case SubtitleHandling::Text: {
        s->textDecoder_ = openDecoder(stream, error);
        if (!s->textDecoder_) return nullptr;
        // Every text decoder hands out its events with a script header: the
        // file's own for ASS/SSA, a default style for the others.
        const AVCodecContext& c = *s->textDecoder_;
        // This view points into the decoder context's own memory and is valid only while
        // textDecoder_ lives.
        const std::string_view header = c.subtitle_header
                                            ? std::string_view(reinterpret_cast<const char*>(c.subtitle_header),
                                                               static_cast<std::size_t>(c.subtitle_header_size))
                                            : std::string_view();
        s->text_ = AssSubtitleRenderer::create(planeWidth, planeHeight, pixelAspect, header, error);
        if (!s->text_) return nullptr;
        break;
    }
    case SubtitleHandling::Bitmap:
        s->bitmap_ = BitmapSubtitleDecoder::create(stream, planeWidth, planeHeight, error);
        if (!s->bitmap_) return nullptr;
        break;
    case SubtitleHandling::SubPictures: {
        // Other containers keep the lines of an index header as the codec data.
        const AVCodecParameters* par = stream->codecpar;
        if (par->extradata && par->extradata_size > 0) {
            s->header_.assign(reinterpret_cast<const char*>(par->extradata),
                              static_cast<std::size_t>(par->extradata_size));
            // Cuts the text at its first zero byte: 200 bytes with a zero at offset 180 leave 180
            // characters. Data without a zero keeps its length, as c_str() adds the terminator
            // that strlen stops at.
            s->header_.resize(std::strlen(s->header_.c_str()));
        }
        break;
    }
    case SubtitleHandling::None:
        error = "no subtitle pictures can be made of " + std::string(avcodec_get_name(stream->codecpar->codec_id));
        return nullptr;
    }
    return s;
}

// Does nothing for the bitmap and DVD routes, which have no text renderer.
void SubtitlePath::addAttachedFonts(const AVFormatContext& file)
{
    if (!text_) return;
    for (unsigned i = 0; i < file.nb_streams; ++i) {
        const AVStream* st = file.streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_ATTACHMENT || !par->extradata || par->extradata_size <= 0) continue;
        const AVDictionaryEntry* name = av_dict_get(st->metadata, "filename", nullptr, 0);
        text_->addFont(name ? name->value : "attachment",
                       std::vector<std::uint8_t>(par->extradata, par->extradata + par->extradata_size));
    }
}

void SubtitlePath::feed(const AVPacket& packet, double titleSeconds)
{
    // Without a pts the packet has no place on the timeline; it is skipped and not counted as
    // undecodable.
    if (packet.pts == AV_NOPTS_VALUE) return;
    switch (handling_) {
    case SubtitleHandling::Text: {
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(textDecoder_.get(), &sub, &got, const_cast<AVPacket*>(&packet)) < 0) {
            ++undecodable_;
            return;
        }
        if (!got) return;
        // Event times are in milliseconds: a packet at 12.5 s whose display offset is 0 starts at
        // 12500.
        const std::int64_t start = std::llround(titleSeconds * 1000) + sub.start_display_time;
        // The packet's own duration goes first: 180000 units of 1/90000 s make 2000 ms. Only
        // without one do the decoder's display times give the length.
        const std::int64_t duration =
            packet.duration > 0 ? std::llround(static_cast<double>(packet.duration) * av_q2d(timeBase_) * 1000)
                                : static_cast<std::int64_t>(sub.end_display_time) - sub.start_display_time;
        for (unsigned r = 0; r < sub.num_rects; ++r)
            if (sub.rects[r]->type == SUBTITLE_ASS && sub.rects[r]->ass)
                text_->addEvent(sub.rects[r]->ass, start, duration);
        avsubtitle_free(&sub);
        break;
    }
    case SubtitleHandling::Bitmap: bitmap_->feed(packet, titleSeconds); break;
    case SubtitleHandling::SubPictures: {
        if (packet.size <= 0) return;
        static constexpr std::uint8_t kAnyPalette[48] = {};
        VobSubUnit unit;
        // Times before the title's start are moved to 0, so -0.04 s does not become a negative
        // time.
        unit.timeMs = std::max<std::int64_t>(0, std::llround(titleSeconds * 1000));
        unit.bytes.assign(packet.data, packet.data + packet.size);
        // The return value decides whether the unit is kept or counted as undecodable.
        if (VobSubReader::interpretUnit(unit.bytes, unit.timeMs, kAnyPalette))
            units_.push_back(std::move(unit));
        else
            ++undecodable_;
        break;
    }
    case SubtitleHandling::None: break;
    }
}

std::unique_ptr<InputFile> SubtitlePath::finish()
{
    switch (handling_) {
    case SubtitleHandling::Text:
        return std::make_unique<PictureSubtitleInputFile>(path_, TrackKind::Srt, planeWidth_, planeHeight_,
                                                          text_->render());
    case SubtitleHandling::Bitmap:
        return std::make_unique<PictureSubtitleInputFile>(path_, TrackKind::VobSub, planeWidth_, planeHeight_,
                                                          bitmap_->finish());
    // The header and units are moved out, so finish() can give this track only once.
    case SubtitleHandling::SubPictures:
        return std::make_unique<VobSubInputFile>(path_, std::move(header_), std::move(units_));
    case SubtitleHandling::None: break;
    }
    // Not reached for a path from create(), which refuses None.
    return nullptr;
}

// feed() sees no result from the bitmap decoder, so that route's failures are counted there and
// added here.
int SubtitlePath::undecodable() const { return undecodable_ + (bitmap_ ? bitmap_->undecodable() : 0); }

} // namespace kova
