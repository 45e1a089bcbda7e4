/*
 * Finds a symbol's SVG in the resources by name and renders it tinted.
 */
#include "app/settings/SettingsIcons.h"

#include "Components/TintedSvg.h"

#include <QFile>

namespace {
QString resourcePath(const QString &name)
{
    return QStringLiteral(":/settings-icons/%1.svg").arg(name);
}
} // namespace

namespace SettingsIcons {
bool has(const QString &name)
{
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QPixmap pixmap(const QString &name, int size, const QColor &colour, qreal devicePixelRatio)
{
    QFile file(resourcePath(name));
    // An unknown name fails to open and an empty one is turned away before that; both give a null
    // pixmap.
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return tintedSvgPixmap(file.readAll(), size, colour, devicePixelRatio);
}
} // namespace SettingsIcons
