#pragma once
// Where the buttons of the automatic header menu go on the frame: labels large
// enough to be read on a television from across the room, one centred column
// of entries (titles or chapters) with room around it, and below it a row of
// the buttons that leave the page (Previous, Return, Next). Entries that do
// not fit on the frame go on further pages.
#include "generator/SubtitleBuilder.h"
#include "subtitles/MenuTextRenderer.h"

#include <memory>
#include <string>
#include <vector>

namespace kova {

class HeaderMenuLayout {
public:
    // Label size: an em of one twelfth of the frame height, so that a
    // capital letter stands about 1/17 of the picture high.
    static int labelPixels(int frameHeight);

    // For a width x height frame. Throws KovaException when the frame is no
    // usable size or no font can be had.
    HeaderMenuLayout(int width, int height);
    ~HeaderMenuLayout();

    int labelPixels() const { return labelPixels_; }
    // How many rows of buttons fit between the top and bottom margins.
    int rows() const { return rows_; }

    // The rectangles of one page: its entries, one below the other, and the
    // bar below them (left to right); the whole block centred on the frame.
    struct Page {
        std::vector<ButtonRect> entries;
        std::vector<ButtonRect> bar;
    };
    Page place(const std::vector<std::u16string>& entries, const std::vector<std::u16string>& bar);

    // The label shortened with an ellipsis so that it fits the width the
    // frame leaves a button; the label itself when it fits.
    std::u16string fitted(const std::u16string& label);
    // Whether the bar's labels fit side by side in one row.
    bool barFits(const std::vector<std::u16string>& bar);

private:
    int buttonWidth(const std::u16string& label);

    int width_;
    int height_;
    int labelPixels_;
    int padding_; // beside and above a label inside its button
    int gap_;     // between two buttons
    int buttonHeight_;
    int rows_;
    std::unique_ptr<MenuTextRenderer> font_;
};

} // namespace kova
