#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

/// The panel's symbols drawn from small SVGs by their symbol names ("xmark", "checkmark",
/// "exclamationmark.triangle.fill", "chevron.down", "clock.arrow.circlepath", "arrow.up", "xmark.circle.fill",
/// "checkmark.circle.fill", "arrow.up.circle.fill", "ellipsis"), and the share sheet's ("eye", "pencil",
/// "person.badge.key", "person.2"), in a colour.
namespace SymbolIcons {
/// The symbol at the size (logical pixels) for the device pixel ratio; an empty pixmap for an unknown name.
QPixmap pixmap(const QString &name, int size, const QColor &colour, qreal devicePixelRatio = 1);
} // namespace SymbolIcons
