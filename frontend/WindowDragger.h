#pragma once
// Moves a frameless window when the user drags one of its handles (the
// background picture, the title) with the left mouse button.
#include <QObject>
#include <QPoint>

class QWidget;

namespace kova {

class WindowDragger : public QObject {
public:
    // The dragger belongs to the window.
    explicit WindowDragger(QWidget* window);
    // Makes the widget a handle that drags the window.
    void attach(QWidget* handle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QPoint offset_;
};

} // namespace kova
