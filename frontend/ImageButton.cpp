#include "frontend/ImageButton.h"

#include <QPainter>

namespace kova {

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

ImageButton::ImageButton(QSize size, Glyph glyph, const QString& label, const QString& hint, QWidget* parent)
    : ImageButton(parent)
{
    setPixmaps(artwork::button(size, glyph, label, ButtonFace::Up),
               artwork::button(size, glyph, label, ButtonFace::Down),
               artwork::button(size, glyph, label, ButtonFace::Over),
               artwork::button(size, glyph, label, ButtonFace::None));
    setText(label);
    setToolTip(hint);
    resize(size);
}

void ImageButton::setPixmaps(const QPixmap& up, const QPixmap& down, const QPixmap& over, const QPixmap& none)
{
    up_ = up;
    down_ = down;
    over_ = over;
    none_ = none;
    updateGeometry();
    update();
}

ButtonFace ImageButton::currentFace() const
{
    if (!isEnabled())
        return ButtonFace::None;
    if (isDown())
        return ButtonFace::Down;
    if (hovered_)
        return ButtonFace::Over;
    return ButtonFace::Up;
}

QSize ImageButton::sizeHint() const
{
    return up_.isNull() ? QSize(24, 24) : up_.deviceIndependentSize().toSize();
}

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
    p.drawPixmap(rect(), *pm);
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
