#pragma once
// A flat graphic button with four pictures: up, down, mouse over and none
// (the last one is shown while the button is disabled), a hint and a click.
// It takes focus, shows it with a ring, and is pressed from the keyboard.
#include <QAbstractButton>
#include <QPixmap>

#include "frontend/Artwork.h"

namespace kova {

class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageButton(QWidget* parent = nullptr);
    // Draws the four pictures of a button of the given size.
    ImageButton(QSize size, Glyph glyph, const QString& label, const QString& hint, QWidget* parent = nullptr);

    void setPixmaps(const QPixmap& up, const QPixmap& down, const QPixmap& over, const QPixmap& none);
    // The picture the button shows in its current state.
    ButtonFace currentFace() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap up_, down_, over_, none_;
    bool hovered_ = false;
};

} // namespace kova
