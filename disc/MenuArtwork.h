#pragma once
// The media of a disc menu: its picture (a background, the heading, the
// pictures and labels of its buttons), encoded as a short MPEG-4 Part 2 menu
// video, and its highlight overlay, one full-frame picture per button with a
// frame around that button, as a bitmap description with its BMP files.
#include "disc/DiscMenus.h"
#include "preview/RgbImage.h"

#include <memory>
#include <string>

namespace kova {

class MenuTextRenderer;

class MenuArtwork {
public:
    // Throws KovaException when no font can be had.
    MenuArtwork();
    ~MenuArtwork();

    // The width of a label on the picture, pixels.
    int labelWidth(const std::string& label);

    // The menu's picture.
    RgbImage draw(const DiscMenu& menu);

    // Writes the menu video and the overlay of the menu into `directory`
    // (ending in '/') and names them in the menu. Throws KovaException
    // naming the file that cannot be written.
    void write(DiscMenu& menu, const std::string& directory);

private:
    static std::unique_ptr<MenuTextRenderer> canvas(int pixels);
    void drawText(RgbImage& picture, const std::string& text, const Box& box, bool heading, Rgb colour);
};

// Length of a menu video, seconds, and its frame rate.
inline constexpr int kMenuSeconds = 2;
inline constexpr int kMenuFrameRate = 25;

// Encodes the picture as a still MPEG-4 Part 2 AVI video. Throws
// KovaException naming the file when it cannot be written.
void writeStillVideo(const RgbImage& picture, const std::string& path);

} // namespace kova
