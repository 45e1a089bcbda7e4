#pragma once

#include "app/editor/FolivoTextView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextCursor>

/// Where characters of a view's text are on screen, found through the view's own caret rectangles.
namespace ViewPoints {
/// The centre of the character at the index, in viewport coordinates; the character must not end its line.
inline QPoint characterCentre(const FolivoTextView &view, qint64 index)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(int(index));
    const QRect before = view.cursorRect(cursor);
    cursor.setPosition(int(index + 1));
    const QRect after = view.cursorRect(cursor);
    return {(before.left() + after.left()) / 2, before.center().y()};
}

/// A point on the last line, to the right of the end of the text.
inline QPoint pastTheEnd(const FolivoTextView &view)
{
    QTextCursor cursor(view.document());
    cursor.movePosition(QTextCursor::End);
    const QRect end = view.cursorRect(cursor);
    return {end.right() + 40, end.center().y()};
}

/// Moves the pointer, without a button, to a point of the viewport.
inline void moveTo(FolivoTextView &view, const QPoint &point)
{
    QMouseEvent move(QEvent::MouseMove, point, view.viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}
} // namespace ViewPoints
