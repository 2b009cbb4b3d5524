/*
 * Turns a frame size and button labels into button rectangles in pixels. The constructor loads a
 * font sized to the frame and derives padding, gap, button height and row count, on which all
 * later sums rest. A caller splits its entries by the row count, shortens labels with fitted,
 * tests the bar with barFits and then has place compute one page.
 */
#include "generator/HeaderMenuLayout.h"

#include "core/KovaException.h"

#include <algorithm>

namespace kova {

namespace {

// Room kept clear along the edges of the frame, which televisions may crop:
// a tenth of the height above and below, a twentieth of the width at the sides.
int verticalMargin(int height) { return height / 10; }
int sideMargin(int width) { return width / 20; }

} // namespace

int HeaderMenuLayout::labelPixels(int frameHeight) { return std::max(12, frameHeight / 12); }

HeaderMenuLayout::HeaderMenuLayout(int width, int height)
    : width_(width), height_(height), labelPixels_(labelPixels(height))
{
    std::string error;
    font_ = MenuTextRenderer::create(width, height, labelPixels_, error);
    if (!font_) throw KovaException("HeaderMenu: unable to lay out the menu: " + error);
    // One height serves every button, so rows stay even whatever letters a label holds; the sample
    // has both a tall capital and a letter reaching below the line.
    const int line = font_->measure(u"Ag").height;
    padding_ = MenuTextRenderer::penWidth(height) + labelPixels_ / 4;
    gap_ = labelPixels_ / 3;
    buttonHeight_ = line + padding_;
    const int usable = height - 2 * verticalMargin(height);
    // n buttons need only n - 1 gaps, hence the extra gap in the sum. With 462 usable, buttons of
    // 70 and gaps of 16, 478 / 86 gives 5 rows. The minimum of 2 leaves makeMenuPages one entry
    // row beside the bar.
    rows_ = std::max(2, (usable + gap_) / (buttonHeight_ + gap_));
}

HeaderMenuLayout::~HeaderMenuLayout() = default;

int HeaderMenuLayout::buttonWidth(const std::u16string& label) { return font_->measure(label).width + 2 * padding_; }

std::u16string HeaderMenuLayout::fitted(const std::u16string& label)
{
    const int room = width_ - 2 * sideMargin(width_);
    if (buttonWidth(label) <= room) return label;
    std::u16string shortened = label;
    while (!shortened.empty() && buttonWidth(shortened + u"\u2026") > room) shortened.pop_back();
    while (!shortened.empty() && shortened.back() == u' ') shortened.pop_back();
    // When not even one character fits beside it, the ellipsis alone is returned.
    return shortened + u"\u2026";
}

bool HeaderMenuLayout::barFits(const std::vector<std::u16string>& bar)
{
    int total = 0;
    for (const std::u16string& label : bar) total += buttonWidth(label);
    if (!bar.empty()) total += gap_ * static_cast<int>(bar.size() - 1);
    return total <= width_ - 2 * sideMargin(width_);
}

HeaderMenuLayout::Page HeaderMenuLayout::place(const std::vector<std::u16string>& entries,
                                               const std::vector<std::u16string>& bar)
{
    // Every entry button is as wide as the widest label of the page, so the
    // column reads as one block.
    int column = 0;
    for (const std::u16string& label : entries) column = std::max(column, buttonWidth(label));
    column = std::min(column, width_);

    const int rowCount = static_cast<int>(entries.size()) + (bar.empty() ? 0 : 1);
    const int block = rowCount * buttonHeight_ + std::max(0, rowCount - 1) * gap_;
    // A block taller than the frame starts at 0 rather than above the picture.
    int top = std::max(0, (height_ - block) / 2);

    Page page;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        page.entries.push_back(ButtonRect{std::max(0, (width_ - column) / 2), top, column, buttonHeight_});
        top += buttonHeight_ + gap_;
    }
    std::vector<int> widths;
    int total = 0;
    for (const std::u16string& label : bar) {
        widths.push_back(std::min(buttonWidth(label), width_));
        total += widths.back();
    }
    if (!bar.empty()) total += gap_ * static_cast<int>(bar.size() - 1);
    // By now top has moved past the last entry, so the bar takes the row below it.
    int left = std::max(0, (width_ - total) / 2);
    for (const int w : widths) {
        page.bar.push_back(ButtonRect{left, top, std::min(w, width_ - left), buttonHeight_});
        left = std::min(width_ - 1, left + w + gap_);
    }
    return page;
}

} // namespace kova
