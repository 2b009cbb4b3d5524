/*
 * Filters the mouse events of attached handles: a left press stores where the pointer sits
 * relative to the window's corner, and later moves with the button held place the window so that
 * this distance stays the same.
 */
#include "frontend/WindowDragger.h"

#include <QMouseEvent>
#include <QWidget>

namespace kova {

WindowDragger::WindowDragger(QWidget* window) : QObject(window), window_(window) {}

void WindowDragger::attach(QWidget* handle) { handle->installEventFilter(this); }

bool WindowDragger::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            // Global positions are used, since local ones shift as the window moves. Pointer at
            // 510, 305 and window at 500, 300 give 10, 5; dragging to 530, 325 then puts the
            // window at 520, 320.
            offset_ = e->globalPosition().toPoint() - window_->frameGeometry().topLeft();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->buttons() & Qt::LeftButton) {
            window_->move(e->globalPosition().toPoint() - offset_);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kova
