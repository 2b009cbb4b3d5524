#include "transcode/AssSubtitleRenderer.h"

#include "subtitles/FourColourReduction.h"

extern "C" {
#include <ass/ass.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <set>

namespace kova {

namespace {

struct LibraryFree {
    void operator()(ASS_Library* p) const { ass_library_done(p); }
};
struct RendererFree {
    void operator()(ASS_Renderer* p) const { ass_renderer_done(p); }
};
struct TrackFree {
    void operator()(ASS_Track* p) const { ass_free_track(p); }
};

// The library's own messages are not the user's business.
void quiet(int, const char*, va_list, void*) {}

// The images of one frame drawn over each other, within their bounding box.
bool composite(const ASS_Image* images, int& left, int& top, RgbaPicture& out)
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const ASS_Image* i = images; i; i = i->next) {
        if (i->w <= 0 || i->h <= 0) continue;
        if (!any) {
            x0 = i->dst_x, y0 = i->dst_y, x1 = i->dst_x + i->w, y1 = i->dst_y + i->h;
            any = true;
        } else {
            x0 = std::min(x0, i->dst_x), y0 = std::min(y0, i->dst_y);
            x1 = std::max(x1, i->dst_x + i->w), y1 = std::max(y1, i->dst_y + i->h);
        }
    }
    if (!any) return false;
    out = RgbaPicture(x1 - x0, y1 - y0);
    for (const ASS_Image* i = images; i; i = i->next) {
        const double r = (i->color >> 24) & 0xFF, g = (i->color >> 16) & 0xFF, b = (i->color >> 8) & 0xFF;
        const double opacity = (255 - (i->color & 0xFF)) / 255.0;
        for (int y = 0; y < i->h; ++y)
            for (int x = 0; x < i->w; ++x) {
                const double a = i->bitmap[y * i->stride + x] / 255.0 * opacity;
                if (a <= 0) continue;
                std::uint8_t* p = out.at(i->dst_x - x0 + x, i->dst_y - y0 + y);
                // Straight alpha, the new layer over what is there.
                const double below = p[3] / 255.0;
                const double total = a + below * (1 - a);
                auto mix = [&](std::uint8_t& c, double v) {
                    c = static_cast<std::uint8_t>(std::clamp((v * a + c * below * (1 - a)) / total, 0.0, 255.0) + 0.5);
                };
                mix(p[0], r);
                mix(p[1], g);
                mix(p[2], b);
                p[3] = static_cast<std::uint8_t>(std::min(255.0, total * 255.0 + 0.5));
            }
    }
    left = x0;
    top = y0;
    return true;
}

bool samePicture(const SubtitlePicture& a, const SubtitlePicture& b)
{
    return a.left == b.left && a.top == b.top && a.bitmap == b.bitmap &&
           std::memcmp(a.palette, b.palette, sizeof a.palette) == 0;
}

} // namespace

struct AssSubtitleRenderer::Impl {
    std::unique_ptr<ASS_Library, LibraryFree> library;
    std::unique_ptr<ASS_Renderer, RendererFree> renderer;
    std::unique_ptr<ASS_Track, TrackFree> track;
    std::set<std::int64_t> changes; // every start and end of an event, ms
};

AssSubtitleRenderer::AssSubtitleRenderer() : impl_(std::make_unique<Impl>()) {}
AssSubtitleRenderer::~AssSubtitleRenderer() = default;

std::unique_ptr<AssSubtitleRenderer> AssSubtitleRenderer::create(int planeWidth, int planeHeight, double pixelAspect,
                                                                 std::string_view header, std::string& error)
{
    std::unique_ptr<AssSubtitleRenderer> r(new AssSubtitleRenderer());
    Impl& i = *r->impl_;
    i.library.reset(ass_library_init());
    if (!i.library) {
        error = "the text subtitle library cannot be started";
        return nullptr;
    }
    ass_set_message_cb(i.library.get(), quiet, nullptr);
    ass_set_extract_fonts(i.library.get(), 1);
    i.renderer.reset(ass_renderer_init(i.library.get()));
    i.track.reset(ass_new_track(i.library.get()));
    if (!i.renderer || !i.track) {
        error = "the text subtitle library cannot be started";
        return nullptr;
    }
    // Each picture is drawn once: little is gained from large caches.
    ass_set_cache_limits(i.renderer.get(), 1000, 16);
    ass_set_frame_size(i.renderer.get(), planeWidth, planeHeight);
    ass_set_storage_size(i.renderer.get(), planeWidth, planeHeight);
    // The library's ratio is the other way round: how much wider a letter
    // is drawn; on wide pixels it is drawn narrower, to be seen in shape.
    ass_set_pixel_aspect(i.renderer.get(), pixelAspect > 0 ? 1.0 / pixelAspect : 1.0);
    std::string text(header);
    if (!text.empty()) ass_process_codec_private(i.track.get(), text.data(), static_cast<int>(text.size()));
    // Every event is fed once, in one pass: events that share a read order
    // (as some files have them) are all kept.
    ass_set_check_readorder(i.track.get(), 0);
    return r;
}

void AssSubtitleRenderer::addFont(const std::string& name, const std::vector<std::uint8_t>& data)
{
    std::vector<char> bytes(data.begin(), data.end());
    ass_add_font(impl_->library.get(), name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}

void AssSubtitleRenderer::addEvent(std::string_view line, std::int64_t startMs, std::int64_t durationMs)
{
    if (durationMs <= 0 || line.empty()) return;
    std::string text(line);
    ass_process_chunk(impl_->track.get(), text.data(), static_cast<int>(text.size()), startMs, durationMs);
    impl_->changes.insert(startMs);
    impl_->changes.insert(startMs + durationMs);
}

std::vector<SubtitlePicture> AssSubtitleRenderer::render()
{
    Impl& i = *impl_;
    // Fonts are looked up once every attachment is in.
    ass_set_fonts(i.renderer.get(), nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    std::vector<SubtitlePicture> pictures;
    if (i.changes.size() < 2) return pictures;
    const std::vector<std::int64_t> times(i.changes.begin(), i.changes.end());
    for (std::size_t k = 0; k + 1 < times.size(); ++k) {
        int changed = 0;
        // Drawn as it stands in the middle of the stretch: a line that fades
        // in or out is shown whole there, one that moves half way.
        const ASS_Image* images =
            ass_render_frame(i.renderer.get(), i.track.get(), times[k] + (times[k + 1] - times[k]) / 2, &changed);
        RgbaPicture canvas;
        SubtitlePicture p;
        if (!composite(images, p.left, p.top, canvas)) continue;
        FourColourPicture reduced = reduceToFourColours(canvas);
        cropToDrawn(reduced, p.left, p.top);
        if (reduced.bitmap.empty()) continue;
        p.startMs = times[k];
        p.endMs = times[k + 1];
        p.bitmap = std::move(reduced.bitmap);
        std::memcpy(p.palette, reduced.palette, sizeof p.palette);
        if (!pictures.empty() && pictures.back().endMs == p.startMs && samePicture(pictures.back(), p))
            pictures.back().endMs = p.endMs;
        else
            pictures.push_back(std::move(p));
    }
    return pictures;
}

} // namespace kova
