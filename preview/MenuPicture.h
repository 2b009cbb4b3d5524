#pragma once
// The pictures of a menu as a player shows them: the first picture of the
// menu video with the buttons' overlay packets laid over it, each button's
// rectangle outlined and labelled, written as PNG files.
//
// A player shows the menu video and, over it, the overlay picture of the
// button that is selected. So a button looks "highlighted" in its own overlay
// picture and "normal" in the picture of any other button. Each pixel of the
// frame belongs to the button whose rectangle lies nearest to it.
#include "preview/RgbImage.h"
#include "subtitles/SubtitleBitmap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kova {

class TextRenderer;

// One decoded overlay packet, placed where the packet says.
struct OverlayPicture {
    int left = 0;
    int top = 0;
    SubtitleBitmap bitmap; // rows bottom first
    Rgb palette[4];
    // The colour index at frame position (x, y); 0 (transparent) outside.
    int indexAt(int x, int y) const;
};

// Null when the bytes are no readable packet.
std::optional<OverlayPicture> decodeOverlay(std::span<const std::uint8_t> packet);

struct ButtonArea {
    std::string label; // drawn beside the outline
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int overlay = -1; // index into the overlay list; -1 when the button has none
};

// Lays the overlays over the frame, every button in its normal look
// (highlighted false) or every button in its highlighted look (true).
RgbImage composeButtons(const RgbImage& frame, const std::vector<ButtonArea>& buttons,
                        const std::vector<OverlayPicture>& overlays, bool highlighted);

// The frame with one overlay over it: what the player shows while that
// button is selected (overlay null: the bare frame).
RgbImage composeSelected(const RgbImage& frame, const OverlayPicture* overlay);

// Outlines of the button rectangles (dashed, one pixel outside each
// rectangle, starting with a dash at each corner), each with its label in a
// tag beside it: right of it, left of it when the frame ends first, inside
// its top-right corner when neither side has room.
inline constexpr Rgb kOutlineColour{0, 230, 255};
inline constexpr Rgb kTagColour{0, 60, 90};
// tagColumns: per button the column right of which its tag may go (see
// drawnRightEdges); empty: the column after each rectangle.
void drawButtonFrames(RgbImage& image, const std::vector<ButtonArea>& buttons, TextRenderer& font,
                      const std::vector<int>& tagColumns = {});

// Per button the column after the rightmost pixel that its overlays change in
// any of the looks, in the rows of its rectangle and among the pixels that
// belong to it; at least the column after its rectangle. Labels drawn wider
// than their rectangle so keep their tags off them.
std::vector<int> drawnRightEdges(const RgbImage& frame, const std::vector<const RgbImage*>& looks,
                                 const std::vector<ButtonArea>& buttons);

// The font of the labels. Throws PreviewError when no font can be found.
std::unique_ptr<TextRenderer> labelFont();

// Writes the picture as an 8-bit RGB PNG. Throws PreviewError naming the file.
void writePng(const std::string& path, const RgbImage& image);

} // namespace kova
