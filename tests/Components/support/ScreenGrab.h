#pragma once

#include <QSize>
#include <QString>

class QWidget;

/// Lays the widget out at the size, draws it as it would appear on screen and
/// writes the picture to the path as PNG. False when the file could not be
/// written.
bool saveScreenGrab(QWidget &widget, const QSize &size, const QString &path);
