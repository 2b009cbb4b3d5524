#pragma once
// Where things go on a menu picture, and the arrow keys between the buttons
// as they are placed.
#include "disc/DiscMenus.h"

#include <vector>

namespace kova {

inline constexpr int kMenuWidth = 640;
inline constexpr int kMenuHeight = 480;
// An em of a label and of a heading, pixels: labels at least a twentieth of
// the picture's height.
inline constexpr int kLabelPixels = 24;
inline constexpr int kHeadingPixels = 36;

// The heading across the top.
Box headingBox();
// Tile k of a page of n tiles (picture with its label below), three a row,
// the rows centred.
Box tileBox(int k, int n);
// The part of a tile its picture takes.
Box tilePicture(const Box& tile);
// Buttons of a bar at the bottom, side by side and centred, one per label
// width.
std::vector<Box> barBoxes(const std::vector<int>& widths);
// Row k of n in column `column` of two (language menus); its caption above
// row 0.
Box columnBox(int column, int k, int n);
Box columnCaption(int column);

// Links the buttons of the menu: each arrow leads to the nearest button
// lying in that direction, within a cone about it (distance along the arrow
// plus twice the distance across it), or stays.
void linkByPlace(DiscMenu& menu);

// The buttons reached from the first by the arrow keys.
std::vector<bool> reachable(const DiscMenu& menu);

} // namespace kova
