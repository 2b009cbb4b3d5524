#pragma once
// Styled text subtitles drawn as the script says: fonts, italics and bold,
// placement (\an, \pos, margins), fill, outline and shadow colours. The
// events of a track are gathered first; rendering then makes one picture for
// each stretch of time in which the shown text stays the same, as it stands
// in the middle of the stretch (fades and moves are not animated), reduced
// to the four colours of a subtitle packet.
#include "mux/PictureSubtitleInputFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class AssSubtitleRenderer {
public:
    // A renderer drawing on a planeWidth x planeHeight plane whose pixels are
    // pixelAspect times as wide as high, for a script with this header (the
    // "[Script Info]" and "[V4+ Styles]" sections). Null with the reason in
    // `error` when the text library cannot be set up.
    static std::unique_ptr<AssSubtitleRenderer> create(int planeWidth, int planeHeight, double pixelAspect,
                                                       std::string_view header, std::string& error);
    ~AssSubtitleRenderer();
    AssSubtitleRenderer(const AssSubtitleRenderer&) = delete;
    AssSubtitleRenderer& operator=(const AssSubtitleRenderer&) = delete;

    // A font the file carries (a Matroska attachment).
    void addFont(const std::string& name, const std::vector<std::uint8_t>& data);
    // One event as Matroska stores it ("ReadOrder, Layer, Style, Name,
    // MarginL, MarginR, MarginV, Effect, Text"), shown from startMs for
    // durationMs. Events without duration are left out.
    void addEvent(std::string_view line, std::int64_t startMs, std::int64_t durationMs);

    // The pictures, in time order and never overlapping.
    std::vector<SubtitlePicture> render();

private:
    AssSubtitleRenderer();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kova
