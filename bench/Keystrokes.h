#pragma once

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QKeyEvent>

/// Sends the key's press and release to the widget, as a user's keystroke.
inline void press(QWidget *target, int key, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &up);
}

/// Types a letter at the caret and takes it back, repainting the view after each: two keystrokes, then the
/// events they left.
inline void typeAndTakeBack(QAbstractScrollArea *view)
{
    press(view, Qt::Key_X, QStringLiteral("x"));
    view->viewport()->repaint();
    press(view, Qt::Key_Backspace, {});
    view->viewport()->repaint();
    QCoreApplication::processEvents();
}
