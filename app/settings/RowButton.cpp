/*
 * A clickable row that takes its size from the layout installed on it and leaves the drawing to
 * its children.
 */
#include "app/settings/RowButton.h"

#include <QLayout>

RowButton::RowButton(const QString &accessibleName, QWidget *parent) : QAbstractButton(parent)
{
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize RowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize();
}

QSize RowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize();
}

// QAbstractButton leaves paintEvent pure virtual, so the empty body is needed.
void RowButton::paintEvent(QPaintEvent *)
{
}
