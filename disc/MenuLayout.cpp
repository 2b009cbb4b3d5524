/*
 * Computes the places of tiles, bar buttons and columns on the menu picture, and derives the arrow
 * keys from where the buttons ended up. The box functions are pure arithmetic on the constants
 * below and share no state. linkByPlace needs the final boxes and names in the menu, and reachable
 * needs the links it stores, so the order is place, link, check.
 */
#include "disc/MenuLayout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>

namespace kova {

namespace {

// These depend on one another: three tiles and two gaps take 592 of the 640 pixels, and two rows
// end at 84 + 146 + 20 + 146 = 396, above the bar at 418. A third row would start at 416 and run
// into it.
constexpr int kTileWidth = 184;
constexpr int kTileHeight = 146;
constexpr int kTileGap = 20;
constexpr int kGridTop = 84;
constexpr int kBarTop = 418;
constexpr int kBarHeight = 44;
constexpr int kBarGap = 16;
constexpr int kBarMargin = 16;
constexpr int kLabelBand = 40; // below a tile's picture

} // namespace

Box headingBox() { return {20, 18, kMenuWidth - 40, 52}; }

Box tileBox(int k, int n)
{
    const int row = k / 3;
    // A last row that is not full is centred by itself: tile 3 of 4 is alone in its row and starts
    // at (640 - 184) / 2 = 228. k must be below n.
    const int inRow = std::min(3, n - row * 3);
    const int column = k % 3;
    const int rowWidth = inRow * kTileWidth + (inRow - 1) * kTileGap;
    const int left = (kMenuWidth - rowWidth) / 2;
    return {left + column * (kTileWidth + kTileGap), kGridTop + row * (kTileHeight + kTileGap), kTileWidth,
            kTileHeight};
}

Box tilePicture(const Box& tile) { return {tile.x + 4, tile.y + 4, tile.w - 8, tile.h - 8 - kLabelBand}; }

std::vector<Box> barBoxes(const std::vector<int>& widths)
{
    // The size is made an int before 1 is taken off, so an empty list cannot wrap round; it ends
    // in no boxes.
    const int gaps = kBarGap * (static_cast<int>(widths.size()) - 1);
    const int room = kMenuWidth - 2 * kBarMargin - gaps;
    int total = 0;
    for (const int w : widths) total += w;
    // A bar too wide for the picture: every button narrower by the same
    // share (their labels are shortened to fit).
    std::vector<int> fitted = widths;
    if (total > room) {
        const int wanted = total;
        total = 0;
        // Rounding down keeps the sum within the room. Widths 300, 300 and 100 with 576 free
        // become 246, 246 and 82; the new total of 574 is what the centring below uses.
        for (int& w : fitted) total += (w = static_cast<int>(static_cast<long long>(w) * room / wanted));
    }
    int x = (kMenuWidth - total - gaps) / 2;
    std::vector<Box> boxes;
    for (const int w : fitted) {
        boxes.push_back({x, kBarTop, w, kBarHeight});
        x += w + kBarGap;
    }
    return boxes;
}

Box columnCaption(int column) { return {40 + column * 290, 80, 270, 40}; }

Box columnBox(int column, int k, int n)
{
    const int top = 124;
    const int room = kBarTop - 12 - top;
    // Rows are 48 apart while they fit in the 282 pixels, up to five of them; eight rows are 35
    // apart and 29 high. The max avoids dividing by zero.
    const int step = std::min(48, room / std::max(1, n));
    return {40 + column * 290, top + k * step, 270, step - 6};
}

void linkByPlace(DiscMenu& menu)
{
    auto centre = [](const Box& b) { return std::pair<int, int>{b.x + b.w / 2, b.y + b.h / 2}; };
    for (DiscButton& from : menu.buttons) {
        const auto [fx, fy] = centre(from.box);
        // dx, dy: the arrow's direction.
        auto nearest = [&](int dx, int dy) -> std::string {
            long best = LONG_MAX;
            std::string name;
            for (const DiscButton& to : menu.buttons) {
                if (&to == &from) continue;
                const auto [tx, ty] = centre(to.box);
                // Positive when the other button lies the way the arrow points: for Left, dx is -1
                // and a smaller x counts as ahead.
                const int along = (tx - fx) * dx + (ty - fy) * dy;
                const int across = std::abs(dx != 0 ? ty - fy : tx - fx);
                // In that direction: past the button's own edge along the arrow.
                const int edge = dx != 0 ? from.box.w / 2 : from.box.h / 2;
                // The other centre must be more than a quarter of this button's width or height
                // ahead: over 46 pixels for a tile 184 wide.
                if (along <= edge / 2) continue;
                // Within a cone about the arrow: Left from the first button of
                // the bar does not climb to a picture above it.
                if (across > 2 * along) continue;
                // Straight ahead beats near but aslant: 204 along and 0 across costs 204, 150
                // along and 60 across costs 270. On a tie the earlier button in the list stays.
                const long cost = along + 2L * across;
                if (cost < best) {
                    best = cost;
                    name = to.name;
                }
            }
            return name;
        };
        // An empty name means no button lies that way; the project writer then leaves the
        // attribute out.
        from.left = nearest(-1, 0);
        from.right = nearest(1, 0);
        from.up = nearest(0, -1);
        from.down = nearest(0, 1);
    }
}

// A breadth-first walk over the links; the result has the same indices as menu.buttons.
std::vector<bool> reachable(const DiscMenu& menu)
{
    std::vector<bool> seen(menu.buttons.size(), false);
    if (menu.buttons.empty()) return seen;
    auto index = [&](const std::string& name) {
        for (std::size_t i = 0; i < menu.buttons.size(); ++i)
            if (menu.buttons[i].name == name) return static_cast<int>(i);
        return -1;
    };
    std::deque<int> todo{0};
    seen[0] = true;
    while (!todo.empty()) {
        const DiscButton& b = menu.buttons[static_cast<std::size_t>(todo.front())];
        todo.pop_front();
        for (const std::string* next : {&b.up, &b.down, &b.left, &b.right}) {
            const int i = index(*next);
            if (i >= 0 && !seen[static_cast<std::size_t>(i)]) {
                // Marked when queued, not when visited, so a button enters the queue once and
                // links that run in circles still end.
                seen[static_cast<std::size_t>(i)] = true;
                todo.push_back(i);
            }
        }
    }
    return seen;
}

} // namespace kova
