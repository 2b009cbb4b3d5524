/*
 * Shows one of four ready-made pictures according to the button's state and leaves the clicking to
 * QAbstractButton. State changes only ask for a repaint; paintEvent() then asks currentFace()
 * which picture to draw. The label is part of the pictures, so the button's text itself is never
 * painted.
 */
#include "frontend/ImageButton.h"

#include <QKeyEvent>
#include <QPainter>

namespace kova {

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches every button; Space, Enter and Return press it.
    setFocusPolicy(Qt::StrongFocus);
}

ImageButton::ImageButton(QSize size, Glyph glyph, const QString& label, const QString& hint, QWidget* parent)
    : ImageButton(parent)
{
    setPixmaps(
        artwork::button(size, glyph, label, ButtonFace::Up), artwork::button(size, glyph, label, ButtonFace::Down),
        artwork::button(size, glyph, label, ButtonFace::Over), artwork::button(size, glyph, label, ButtonFace::None));
    setText(label);
    setToolTip(hint);
    // What a screen reader says: the label, else the hint without its dots.
    QString name = label.isEmpty() ? hint : label;
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    // With no label, the hint "Select Output Folder..." gives the name "Select Output Folder".
    // With neither, the name stays empty and the caller has to set it.
    setAccessibleName(name);
    setAccessibleDescription(hint);
    resize(size);
}

void ImageButton::setPixmaps(const QPixmap& up, const QPixmap& down, const QPixmap& over, const QPixmap& none)
{
    up_ = up;
    down_ = down;
    over_ = over;
    none_ = none;
    // The size hint follows the up picture, so layouts must ask for it again.
    updateGeometry();
    update();
}

// The order decides: disabled hides everything else, and a pressed button shows Down although the
// mouse is over it.
ButtonFace ImageButton::currentFace() const
{
    if (!isEnabled()) return ButtonFace::None;
    if (isDown()) return ButtonFace::Down;
    if (hovered_) return ButtonFace::Over;
    return ButtonFace::Up;
}

// Measured in layout units: a 192 by 60 picture with a pixel ratio of 2 gives 96 by 30.
QSize ImageButton::sizeHint() const { return up_.isNull() ? QSize(24, 24) : up_.deviceIndependentSize().toSize(); }

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap* pm = &up_;
    switch (currentFace()) {
    case ButtonFace::Up: pm = &up_; break;
    case ButtonFace::Down: pm = &down_; break;
    case ButtonFace::Over: pm = &over_; break;
    case ButtonFace::None: pm = &none_; break;
    }
    // The picture is stretched when the widget's size differs from it.
    p.drawPixmap(rect(), *pm);
    if (hasFocus()) {
        // The focus ring: a dotted line in the accent colour inside the edge.
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(artwork::accent(), 1.5, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
    }
}

bool ImageButton::event(QEvent* event)
{
    // Enter and Return belong to the focused button before any shortcut of
    // its window.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver an ordinary key press, which keyPressEvent()
            // handles. Otherwise a window shortcut on Return would fire instead of the focused
            // button.
            event->accept();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void ImageButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shows the Down picture briefly before the click; the base class handles Space.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace kova
