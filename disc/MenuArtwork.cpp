/*
 * Paints a menu's picture and writes the media files that belong to it. draw lays down a gradient,
 * then the captions, then the buttons with the frames pickFrame finds for them; drawText puts the
 * lettering on top. write encodes that picture as a video, makes a highlight bitmap per button and
 * a text file that lists them, and stores the paths in the menu, where the project writer picks
 * them up. Buttons must have their boxes and names before either is called.
 */
#include "disc/MenuArtwork.h"

#include "core/KovaException.h"
#include "disc/FramePicker.h"
#include "disc/MenuLayout.h"
#include "subtitles/MenuTextRenderer.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace kova {

namespace {

const Rgb kTop{16, 24, 40};
const Rgb kBottom{40, 56, 88};
const Rgb kPlate{28, 40, 72};
const Rgb kText{236, 236, 236};
const Rgb kHeading{255, 214, 120};
const Rgb kOutline{8, 8, 16};

void fill(RgbImage& picture, const Box& box, Rgb colour)
{
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x) picture.set(x, y, colour);
}

// A 4-bit BMP of a full frame: a frame of pixel value 1 around the box on
// value 0.
void writeHighlight(const std::string& path, const Box& box)
{
    const int w = kMenuWidth, h = kMenuHeight, t = 4;
    // The frame's outer edge is 5 pixels outside the box and the band is 4 thick, which leaves one
    // clear pixel between band and button.
    const Box f{box.x - 5, box.y - 5, box.w + 10, box.h + 10};
    // Two pixels a byte, rows padded to a multiple of 4 bytes as BMP requires: 640 pixels take 320
    // bytes.
    const int rowBytes = ((w + 1) / 2 + 3) / 4 * 4;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = data.data() + static_cast<std::size_t>(h - 1 - y) * rowBytes; // bottom-up
        for (int x = 0; x < w; ++x) {
            // The test runs over the picture's own pixels, so a frame that reaches past the edge
            // is clipped, not written out of bounds.
            const bool inside = x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h;
            const bool band = x < f.x + t || x >= f.x + f.w - t || y < f.y + t || y >= f.y + f.h - t;
            // The left pixel of a pair is the high half of the byte: x = 10 sets 0x10 in byte 5, x
            // = 11 sets 0x01 there.
            if (inside && band) row[x / 2] |= (x % 2 == 0) ? 0x10 : 0x01;
        }
    }
    std::vector<std::uint8_t> file;
    // BMP fields are little-endian; writing them byte by byte makes the result independent of the
    // machine.
    auto put16 = [&](unsigned v) {
        file.push_back(v & 0xFF);
        file.push_back((v >> 8) & 0xFF);
    };
    auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // File header, info header and 16 palette entries of 4 bytes: the pixels begin at byte 118.
    const unsigned offset = 14 + 40 + 64;
    file.push_back('B');
    file.push_back('M');
    put32(offset + static_cast<unsigned>(data.size()));
    put32(0);
    put32(offset);
    put32(40);
    put32(static_cast<unsigned>(w));
    // A positive height declares the rows bottom-up, matching the order they were filled in above.
    put32(static_cast<unsigned>(h));
    put16(1);
    put16(4);
    put32(0);
    put32(static_cast<unsigned>(data.size()));
    put32(2835);
    put32(2835);
    put32(16);
    put32(0);
    // A grey ramp: entry 1 is 0x111111, entry 15 is 0xFFFFFF. The highlight's colours on the disc
    // are listed in the description file that write makes.
    for (unsigned i = 0; i < 16; ++i) put32(i * 17 * 0x010101u);
    file.insert(file.end(), data.begin(), data.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.good()) throw KovaException("File: " + path + ": the highlight picture cannot be written");
}

std::string fileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The renderer is dropped at once; making it here brings a missing font to light before any menu
// is drawn.
MenuArtwork::MenuArtwork() { canvas(kLabelPixels); }

MenuArtwork::~MenuArtwork() = default;

// Renderers of one size share their face with every other of that family:
// each text is measured and drawn with a renderer made for it, so that the
// size set last is its own.
std::unique_ptr<MenuTextRenderer> MenuArtwork::canvas(int pixels)
{
    std::string error;
    std::unique_ptr<MenuTextRenderer> r = MenuTextRenderer::create(kMenuWidth, kMenuHeight, pixels, error);
    if (!r) throw KovaException("The menus' labels cannot be drawn: " + error);
    return r;
}

// Measured at the size drawText uses for labels, so a box made from this width suits the text
// drawn in it.
int MenuArtwork::labelWidth(const std::string& label) { return canvas(kLabelPixels)->measure(toUtf16(label)).width; }

void MenuArtwork::drawText(RgbImage& picture, const std::string& text, const Box& box, bool heading, Rgb colour)
{
    std::unique_ptr<MenuTextRenderer> font = canvas(heading ? kHeadingPixels : kLabelPixels);
    // In UTF-16 the ellipsis is a single unit, so the loop can take it off by count.
    std::u16string line = toUtf16(text);
    // Shortened with an ellipsis until it fits.
    while (line.size() > 1 && font->measure(line).width > box.w - 8) {
        // The first pass drops one character, later ones the ellipsis and the character before it:
        // "Chapters", "Chapter…", "Chapte…".
        line.erase(line.size() - (line.back() == u'…' ? 2 : 1));
        line += u'…';
    }
    // Measured again, since the line may have been shortened; the centring needs the final size.
    const TextExtent extent = font->measure(line);
    const int x = box.x + (box.w - extent.width) / 2;
    const int y = box.y + (box.h - extent.height) / 2;
    font->drawLines({line}, x, y, false);
    const SubtitleBitmap& bits = font->bitmap();
    const int top = std::max(0, y - 12), bottom = std::min(kMenuHeight, y + extent.height + 12);
    for (int sy = top; sy < bottom; ++sy)
        for (int sx = 0; sx < kMenuWidth; ++sx) {
            // The renderer's bitmap is read upside down: picture row 0 comes from its row 479.
            // Pixels that are neither outline nor body leave the background as it is.
            const std::uint8_t v = bits.pixel(sx, kMenuHeight - 1 - sy);
            if (v == MenuTextRenderer::kNormalOutline)
                picture.set(sx, sy, kOutline);
            else if (v == MenuTextRenderer::kNormalBody)
                picture.set(sx, sy, colour);
        }
}

RgbImage MenuArtwork::draw(const DiscMenu& menu)
{
    RgbImage picture(kMenuWidth, kMenuHeight);
    for (int y = 0; y < kMenuHeight; ++y) {
        // Dividing by the height less one makes the last row exactly kBottom. At row 240 red is 16
        // + 24 * 0.501, stored as 28.
        const double f = static_cast<double>(y) / (kMenuHeight - 1);
        const Rgb c{static_cast<std::uint8_t>(kTop.r + (kBottom.r - kTop.r) * f),
                    static_cast<std::uint8_t>(kTop.g + (kBottom.g - kTop.g) * f),
                    static_cast<std::uint8_t>(kTop.b + (kBottom.b - kTop.b) * f)};
        for (int x = 0; x < kMenuWidth; ++x) picture.set(x, y, c);
    }
    for (const DiscCaption& c : menu.captions)
        drawText(picture, c.text, c.box, c.heading, c.heading ? kHeading : kText);
    for (const DiscButton& b : menu.buttons) {
        // The plate goes first; picture and label are painted over it.
        fill(picture, b.box, kPlate);
        if (b.pictureFile.empty()) {
            drawText(picture, b.label, b.box, false, kText);
            continue;
        }
        const Box p = tilePicture(b.box);
        const RgbImage frame = pickFrame(b.pictureFile, b.pictureTime, p.w, p.h);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) picture.set(p.x + x, p.y + y, frame.at(x, y));
        // The label gets what is left below the picture: in a tile 146 high, 146 - 4 - 98 = 44
        // rows.
        drawText(picture, b.label, {b.box.x, p.y + p.h, b.box.w, b.box.y + b.box.h - p.y - p.h}, false, kText);
    }
    return picture;
}

void MenuArtwork::write(DiscMenu& menu, const std::string& directory)
{
    menu.videoFile = directory + menu.name + ".avi";
    writeStillVideo(draw(menu), menu.videoFile);

    menu.overlayFile = directory + menu.name + "_highlights.txt";
    // Value 1, the band that writeHighlight draws, is given the visible colour; value 0 is
    // everything around it.
    std::string text = "# Button highlights: one full-frame picture per button\n"
                       "0 = (0,0,0)\n1 = (255,200,40)\n2 = (0,0,0)\n3 = (0,0,0)\nSUBPALETTE (0 1 2 3)\n";
    char end[32];
    // The highlights last as long as the menu video: "00:00:02.000" for 2 seconds.
    std::snprintf(end, sizeof end, "00:00:%02d.000", kMenuSeconds);
    // The entries must stay in the order of menu.buttons: the project refers to them by position,
    // counted from 0, while the file names count from 1.
    for (std::size_t k = 0; k < menu.buttons.size(); ++k) {
        const std::string picture = directory + menu.name + "_highlight" + std::to_string(k + 1) + ".bmp";
        writeHighlight(picture, menu.buttons[k].box);
        // The bitmaps lie beside the description, so they are named without a folder. The
        // rectangle's corners are inclusive, hence 639 and 479.
        text += "00:00:00.000 " + std::string(end) + " " + fileName(picture) + " (0 0 " +
                std::to_string(kMenuWidth - 1) + " " + std::to_string(kMenuHeight - 1) + ")\n";
    }
    std::ofstream out(menu.overlayFile, std::ios::binary);
    out << text;
    if (!out.good()) throw KovaException("File: " + menu.overlayFile + ": the highlight description cannot be written");
}

} // namespace kova
