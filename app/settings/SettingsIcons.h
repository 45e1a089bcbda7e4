#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

/// The symbols the settings and the introduction draw, shipped with the program as small SVGs (Qt resources under
/// ":/settings-icons/") and named as the system symbols they stand for ("gearshape", "cpu", "person.circle",
/// "chevron.down", "sparkles", ...), so that they show whatever the desktop's icon theme holds.
namespace SettingsIcons {
/// Whether a symbol of the name is shipped.
bool has(const QString &name);
/// The symbol at the size (logical pixels) in the colour for the device pixel ratio; an empty pixmap for a name
/// not shipped.
QPixmap pixmap(const QString &name, int size, const QColor &colour, qreal devicePixelRatio = 1);
} // namespace SettingsIcons
