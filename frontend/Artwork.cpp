/*
 * Paints the program's pictures with QPainter rather than loading them: buttons, logo, panel
 * backgrounds, progress bar pieces and state marks. The functions build on one another: button
 * draws its symbol through drawGlyph, both backgrounds fill a panel and set the logo on it, and
 * logo wraps paintLogo, which can also draw on a painter the caller owns. Shapes are worked out
 * from the size passed in, and nothing is kept between calls, so each call paints anew. Pixmaps
 * need a running QGuiApplication.
 */
#include "frontend/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kova::artwork {

namespace {

const QColor kNavyTop(0x24, 0x34, 0x4a);
const QColor kNavyBottom(0x14, 0x1d, 0x2a);
const QColor kHeaderTop(0x33, 0x4a, 0x68);
const QColor kHeaderBottom(0x22, 0x33, 0x4a);
// Button borders, the logo's wheel and the progress bar take their shades from this colour through
// lighter() and darker(), so a change here recolours them together.
const QColor kAccent(0xf0, 0x8c, 0x1c);

// A new pixmap has undefined content; without the fill, the corners outside a rounded shape would
// show it.
QPixmap blank(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    return pm;
}

// Draws a symbol centred in the square r with the pen colour c.
void drawGlyph(QPainter& p, Glyph g, const QRectF& r, const QColor& c)
{
    const qreal s = r.width();
    const QPointF m = r.center();
    // The stroke grows with the symbol but stays at least 1.6 wide: a side of 18 gives about 2.6,
    // a side of 10 would give 1.4 and is raised.
    QPen pen(c, qMax<qreal>(1.6, s / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Half the extent of a symbol. At 0.32 of the side, the strokes and their round caps stay
    // inside the square.
    const qreal h = s * 0.32;
    switch (g) {
    case Glyph::None: break;
    case Glyph::Plus:
        p.drawLine(QPointF(m.x() - h, m.y()), QPointF(m.x() + h, m.y()));
        p.drawLine(QPointF(m.x(), m.y() - h), QPointF(m.x(), m.y() + h));
        break;
    case Glyph::Minus:
    case Glyph::Minimize:
        // Both are the same bar; the minimize one sits 0.6 h lower.
        p.drawLine(QPointF(m.x() - h, m.y() + (g == Glyph::Minimize ? h * 0.6 : 0)),
                   QPointF(m.x() + h, m.y() + (g == Glyph::Minimize ? h * 0.6 : 0)));
        break;
    case Glyph::Clear:
    case Glyph::Close:
        p.drawLine(QPointF(m.x() - h * 0.85, m.y() - h * 0.85), QPointF(m.x() + h * 0.85, m.y() + h * 0.85));
        p.drawLine(QPointF(m.x() + h * 0.85, m.y() - h * 0.85), QPointF(m.x() - h * 0.85, m.y() + h * 0.85));
        break;
    case Glyph::Play: {
        QPainterPath tri;
        tri.moveTo(m.x() - h * 0.7, m.y() - h);
        tri.lineTo(m.x() + h, m.y());
        tri.lineTo(m.x() - h * 0.7, m.y() + h);
        tri.closeSubpath();
        // The triangle is filled as well as outlined, hence a brush in place of the NoBrush set
        // above.
        p.setBrush(c);
        p.drawPath(tri);
        break;
    }
    case Glyph::Folder: {
        QPainterPath f;
        f.moveTo(m.x() - h, m.y() + h * 0.8);
        f.lineTo(m.x() - h, m.y() - h * 0.8);
        f.lineTo(m.x() - h * 0.2, m.y() - h * 0.8);
        f.lineTo(m.x(), m.y() - h * 0.5);
        f.lineTo(m.x() + h, m.y() - h * 0.5);
        f.lineTo(m.x() + h, m.y() + h * 0.8);
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case Glyph::Start: {
        QPainterPath a;
        a.moveTo(m.x() - h, m.y());
        a.lineTo(m.x() + h, m.y());
        // A second moveTo starts a new stroke in the same path: first the shaft, then the arrow
        // head.
        a.moveTo(m.x() + h * 0.2, m.y() - h * 0.8);
        a.lineTo(m.x() + h, m.y());
        a.lineTo(m.x() + h * 0.2, m.y() + h * 0.8);
        p.drawPath(a);
        break;
    }
    case Glyph::Help: {
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(s * 0.8));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Glyph::Exit: {
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at 120 and sweeping 300 ends at 60, which leaves a gap of 60 degrees at the top for the
        // upright stroke.
        p.drawArc(QRectF(m.x() - h, m.y() - h, 2 * h, 2 * h), 120 * 16, 300 * 16);
        p.drawLine(QPointF(m.x(), m.y() - h * 1.2), QPointF(m.x(), m.y() - h * 0.1));
        break;
    }
    }
}

// The header strip and the accent line are placed from the origin, not from r, so r has to start
// at (0, 0), as it does in both callers. The border comes last, over the fills.
void fillPanel(QPainter& p, const QRect& r, int header)
{
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, kNavyTop);
    bg.setColorAt(1, kNavyBottom);
    p.fillRect(r, bg);
    QLinearGradient hd(0, 0, 0, header);
    hd.setColorAt(0, kHeaderTop);
    hd.setColorAt(1, kHeaderBottom);
    p.fillRect(QRect(0, 0, r.width(), header), hd);
    p.fillRect(QRect(0, header, r.width(), 2), kAccent);
    p.setPen(QColor(0x0b, 0x11, 0x19));
    p.setBrush(Qt::NoBrush);
    // A one pixel pen draws a rectangle one pixel wider and higher than its size; without the
    // adjustment the right and bottom edges would fall outside.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

} // namespace

QColor accent() { return kAccent; }

// The face only picks colours, the highlight and a shift; the layout is shared. An empty label
// centres the symbol alone, otherwise symbol and text are centred as a pair.
QPixmap button(QSize size, Glyph glyph, const QString& label, ButtonFace face)
{
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top, bottom, border, text;
    switch (face) {
    case ButtonFace::Up:
        top = QColor(0x48, 0x63, 0x85);
        bottom = QColor(0x2c, 0x40, 0x5a);
        border = QColor(0x5d, 0x7a, 0x9e);
        text = Qt::white;
        break;
    case ButtonFace::Over:
        top = QColor(0x5a, 0x7c, 0xa6);
        bottom = QColor(0x37, 0x52, 0x74);
        border = kAccent;
        text = Qt::white;
        break;
    case ButtonFace::Down:
        // The gradient runs from dark to light here, the reverse of the other faces, which makes
        // the button look pressed in.
        top = QColor(0x1f, 0x2e, 0x42);
        bottom = QColor(0x33, 0x4a, 0x68);
        border = kAccent.darker(130);
        text = kAccent.lighter(130);
        break;
    case ButtonFace::None:
        top = QColor(0x4a, 0x4f, 0x56);
        bottom = QColor(0x38, 0x3c, 0x42);
        border = QColor(0x5a, 0x5f, 0x66);
        text = QColor(0x8a, 0x8f, 0x96);
        break;
    }
    // Inset by half a pixel so that the antialiased one pixel border covers whole pixels instead
    // of blurring over two.
    const QRectF r = QRectF(0.5, 0.5, size.width() - 1, size.height() - 1);
    const qreal radius = qMin<qreal>(6, size.height() / 3.0);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    if (face != ButtonFace::Down) { // a soft highlight along the top edge
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    }
    // A pressed button moves its content one pixel right and down.
    const int shift = face == ButtonFace::Down ? 1 : 0;
    // The symbol's side: a height of 30 gives 16.5, while 40 would give 22 and is held at 18.
    const qreal gs = qMin<qreal>(size.height() * 0.55, 18);
    if (label.isEmpty()) {
        drawGlyph(p, glyph, QRectF((size.width() - gs) / 2 + shift, (size.height() - gs) / 2 + shift, gs, gs),
                  glyph == Glyph::Close && face == ButtonFace::Over ? kAccent : text);
    } else {
        QFont f;
        f.setPixelSize(qMax(10, int(size.height() * 0.42)));
        f.setBold(true);
        p.setFont(f);
        const int textWidth = QFontMetrics(f).horizontalAdvance(label);
        const qreal gap = glyph == Glyph::None ? 0 : gs + 6;
        // With a width of 120, a symbol of 16.5 and a text 50 wide, gap is 22.5 and x0 is (120 -
        // 72.5) / 2 = 23.75, so the text begins at 46.25.
        const qreal x0 = (size.width() - (textWidth + gap)) / 2 + shift;
        if (glyph != Glyph::None)
            drawGlyph(p, glyph, QRectF(x0, (size.height() - gs) / 2 + shift, gs, gs),
                      face == ButtonFace::None ? text : kAccent.lighter(115));
        p.setPen(text);
        p.drawText(QRectF(x0 + gap, shift, textWidth + 2, size.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
    return pm;
}

QPixmap logo(int side)
{
    QPixmap pm = blank(QSize(side, side));
    QPainter p(&pm);
    paintLogo(p, side);
    return pm;
}

// Draws at the painter's origin, so a caller wanting it elsewhere translates first. The painter
// comes back with another pen, brush and render hint.
void paintLogo(QPainter& p, int side)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, side - 2, side - 2);
    // A film frame with perforations and a round "mill" wheel in front.
    p.setPen(QPen(QColor(0x0b, 0x11, 0x19), 1));
    p.setBrush(QColor(0x1a, 0x24, 0x32));
    p.drawRoundedRect(r, side / 6.0, side / 6.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd8, 0xe2, 0xee));
    const qreal hole = side / 10.0;
    for (int i = 0; i < 4; ++i) {
        // For a side of 100 the holes start at 13, 34, 55 and 76, and the last ends at 88, inside
        // the frame.
        const qreal y = r.top() + side * 0.12 + i * side * 0.21;
        p.drawRoundedRect(QRectF(r.left() + side * 0.06, y, hole, hole * 1.2), 1, 1);
        p.drawRoundedRect(QRectF(r.right() - side * 0.06 - hole, y, hole, hole * 1.2), 1, 1);
    }
    QRadialGradient wheel(r.center(), side * 0.3);
    wheel.setColorAt(0, kAccent.lighter(130));
    wheel.setColorAt(1, kAccent.darker(120));
    p.setBrush(wheel);
    const qreal wr = side * 0.26;
    p.drawEllipse(r.center(), wr, wr);
    p.setBrush(QColor(0x1a, 0x24, 0x32));
    for (int i = 0; i < 6; ++i) {
        // Each hole is drawn straight above the hub in a turned coordinate system. Without save
        // and restore, the moves and turns would add up from one hole to the next.
        p.save();
        p.translate(r.center());
        p.rotate(i * 60);
        p.drawEllipse(QPointF(0, -wr * 0.55), wr * 0.2, wr * 0.2);
        p.restore();
    }
    p.drawEllipse(r.center(), wr * 0.15, wr * 0.15);
}

QPixmap mainBackground(QSize size)
{
    // Needs no transparent fill, because the panel covers every pixel.
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    fillPanel(p, QRect(QPoint(0, 0), size), 46);
    // The 36 pixel logo has 5 pixels above and below it in the header of 46; the two numbers
    // belong together.
    p.drawPixmap(10, 5, logo(36));
    // A faint wheel watermark in the lower right corner.
    p.setPen(QPen(QColor(255, 255, 255, 14), 10));
    p.setBrush(Qt::NoBrush);
    // The centre lies 40 and 30 pixels from the edges and the radius is 90, so the pixmap cuts off
    // part of the ring.
    p.drawEllipse(QPointF(size.width() - 40, size.height() - 30), 90, 90);
    return pm;
}

QPixmap progressBackground(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    fillPanel(p, QRect(QPoint(0, 0), size), 22);
    // Here 18 pixels in a header of 22, with 2 above and below.
    p.drawPixmap(4, 2, logo(18));
    return pm;
}

QPixmap barCap(int height)
{
    const int w = qMax(3, height / 2);
    QPixmap pm = blank(QSize(w, height));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, kAccent.lighter(140));
    g.setColorAt(1, kAccent.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The left cap: a half rounded end; drawn mirrored on the right.
    p.drawRoundedRect(QRectF(0, 0, w * 2, height), height / 2.0, height / 2.0);
    return pm;
}

// The colour changes only from top to bottom, so the piece can be repeated or stretched sideways.
// The gradient matches the one in barCap; if only one is changed, a seam shows between them.
QPixmap barFill(int height)
{
    QPixmap pm(QSize(8, height));
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, kAccent.lighter(140));
    g.setColorAt(1, kAccent.darker(130));
    p.fillRect(pm.rect(), g);
    return pm;
}

// The state is looked up twice, first for the disc's colour and then for the white sign on it. A
// new state needs a case in both places, or it gets the grey disc or the dot of the default.
QPixmap stateMark(int state, int side)
{
    QPixmap pm = blank(QSize(side, side));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, side - 2, side - 2);
    QColor c;
    switch (state) {
    case 1: c = QColor(0x3a, 0x8e, 0xe6); break;  // converting
    case 2: c = QColor(0x3c, 0xb3, 0x5a); break;  // done
    case 3: c = QColor(0xd9, 0x3f, 0x3f); break;  // failed
    default: c = QColor(0x8a, 0x94, 0xa3); break; // waiting
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(r);
    QPen pen(Qt::white, qMax<qreal>(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF m = r.center();
    const qreal h = side * 0.22;
    switch (state) {
    case 1:
        // An arrow pointing right: the shaft and two slanted strokes that meet at its tip.
        p.drawLine(QPointF(m.x() - h, m.y()), QPointF(m.x() + h, m.y()));
        p.drawLine(QPointF(m.x(), m.y() - h), QPointF(m.x() + h, m.y()));
        p.drawLine(QPointF(m.x(), m.y() + h), QPointF(m.x() + h, m.y()));
        break;
    case 2:
        // A tick: two strokes that share the low point at (-0.2 h, 0.8 h) from the centre.
        p.drawLine(QPointF(m.x() - h, m.y()), QPointF(m.x() - h * 0.2, m.y() + h * 0.8));
        p.drawLine(QPointF(m.x() - h * 0.2, m.y() + h * 0.8), QPointF(m.x() + h, m.y() - h * 0.8));
        break;
    case 3:
        p.drawLine(QPointF(m.x() - h, m.y() - h), QPointF(m.x() + h, m.y() + h));
        p.drawLine(QPointF(m.x() + h, m.y() - h), QPointF(m.x() - h, m.y() + h));
        break;
    // With round caps a single point becomes a dot as wide as the pen, 2 pixels at a side of 16.
    default: p.drawPoint(m); break;
    }
    return pm;
}

} // namespace kova::artwork
