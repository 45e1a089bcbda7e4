#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

/// The first button inside the widget whose accessible name is the text; null when there is none.
inline QAbstractButton *buttonNamed(const QWidget &widget, const QString &accessibleName)
{
    for (QAbstractButton *button : widget.findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == accessibleName)
            return button;
    }
    return nullptr;
}
