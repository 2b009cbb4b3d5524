#pragma once
// The overlay AVI of a generated menu: one bitmap subtitle stream holding, for
// every button of every menu, a full-frame picture of the menu's labels with
// that button highlighted.
#include "avi/AviWriter.h"
#include "subtitles/SubtitleBitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Where a button sits on the frame, pixels.
struct ButtonRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class SubtitleBuilder {
public:
    // Display interval of the first picture of a menu and of the others.
    static constexpr std::string_view kFirstPictureTime = "[00:00:00:000-99:99:99:999]";
    static constexpr std::string_view kOtherPictureTime = "[99:99:99:999-99:99:99:999]";

    virtual ~SubtitleBuilder() = default;

    // Creates the overlay AVI with its one subtitle stream (handler "kova",
    // compression "KVSB", the frame size, rate and scale 0, the stream name
    // given). KovaException when the file cannot be created or the stream
    // cannot be added.
    std::unique_ptr<AviWriter> openSubtitleAvi(const std::string& path, int width, int height,
                                               const std::string& streamName);

    // Writes one picture per button, in button order: every label drawn with
    // an em of labelPixels pixels, centred in its rectangle, the label of
    // that button highlighted.
    // The first picture carries kFirstPictureTime, the others
    // kOtherPictureTime. A chunk that cannot be written ends the pictures of
    // this menu (closeSubtitleAvi then reports the failure). KovaException
    // when the pictures cannot be drawn or coded at all.
    void writeMenuOverlay(AviWriter& writer, int width, int height, const std::vector<ButtonRect>& rectangles,
                          const std::vector<std::u16string>& labels, int labelPixels);

    // One stored subtitle packet of a full-frame picture: the time text, the
    // frame as size and position (right and bottom are the width and the
    // height), the overlay palette and the coded picture; 53 + data length
    // bytes. KovaException when the picture cannot be coded.
    static std::vector<std::uint8_t> buildOverlayPacket(const SubtitleBitmap& bitmap, int width, int height,
                                                        std::string_view timeText);

    // Writes one transparent picture after the last menu's, so that the end
    // frame of the last button's overlay track names a picture of the file
    // as well. Same failure handling as writeMenuOverlay.
    void writeClosingPicture(AviWriter& writer, int width, int height);

    // Finishes the overlay AVI. KovaException when it could not be written
    // completely.
    void closeSubtitleAvi(AviWriter& writer, const std::string& path);
};

} // namespace kova
