#pragma once
// The pictures of Clipmill's windows, drawn at run time so that every window,
// button and bar shares one palette and one style.
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;

namespace kova {

// The four pictures of an image button.
enum class ButtonFace { Up, Down, Over, None };

// A small symbol drawn on a button beside (or instead of) its label.
enum class Glyph { None, Plus, Minus, Clear, Play, Folder, Start, Help, Exit, Minimize, Close };

namespace artwork {

QColor accent();

// A rounded button of the given size with its symbol and label in one state.
QPixmap button(QSize size, Glyph glyph, const QString& label, ButtonFace face);

// The main window's background with its header band and logo.
QPixmap mainBackground(QSize size);
// The progress window's background.
QPixmap progressBackground(QSize size);
// The program's logo (also the window icon and the installed icons).
QPixmap logo(int side);
// The same logo drawn with any painter (a picture, a pixmap or an SVG file)
// into the square from (0, 0) to (side, side).
void paintLogo(QPainter& p, int side);

// The progress bar: a cap drawn at both ends and a fill stretched between them.
QPixmap barCap(int height);
QPixmap barFill(int height);

// The small state marks of the list rows.
QPixmap stateMark(int state, int side);

} // namespace artwork
} // namespace kova
