/*
 * Measures and paints a permission's capsule without a widget, for callers that bring their own
 * painter. Size and paint build the same text from mark and label, and paint takes its rectangle
 * from size, so the room a caller reserves matches what is drawn as long as both get the same
 * font.
 */
#include "app/window/PermissionBadge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 2;
constexpr qreal backgroundOpacity = 0.2;

QString content(DocumentPermission permission)
{
    return PermissionBadge::mark(permission) + u' ' + PermissionBadge::label(permission);
}
} // namespace

QString PermissionBadge::label(DocumentPermission permission)
{
    switch (permission) {
    case DocumentPermission::read:
        return QStringLiteral("Can view");
    case DocumentPermission::write:
        return QStringLiteral("Can edit");
    case DocumentPermission::manage:
        return QStringLiteral("Can manage");
    }
    // Reached only by a value outside the enumerators; the text is then empty.
    return {};
}

QString PermissionBadge::mark(DocumentPermission permission)
{
    switch (permission) {
    case DocumentPermission::read:
        return QStringLiteral("\u25C9");
    case DocumentPermission::write:
        return QStringLiteral("\u270E");
    case DocumentPermission::manage:
        return QStringLiteral("\u2699");
    }
    return {};
}

QColor PermissionBadge::color(DocumentPermission permission)
{
    switch (permission) {
    case DocumentPermission::read:
        return QColor(142, 142, 147);
    case DocumentPermission::write:
        return QColor(52, 199, 89);
    case DocumentPermission::manage:
        return QColor(255, 149, 0);
    }
    return {};
}

QSize PermissionBadge::size(DocumentPermission permission, const QFont &font)
{
    const QFontMetrics metrics(font);
    // A text 80 wide in a font 16 high gives 80 + 2 * 6 = 92 by 16 + 2 * 2 = 20.
    return {metrics.horizontalAdvance(content(permission)) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

void PermissionBadge::paint(QPainter &painter, const QPoint &topLeft, DocumentPermission permission, const QFont &font)
{
    const QRect capsule(topLeft, size(permission, font));
    QColor background = color(permission);
    // Replaces the alpha of this copy only; the text below asks for the full colour again.
    background.setAlphaF(backgroundOpacity);
    QPainterPath path;
    // A radius of half the height makes the ends half circles: a capsule 20 high gets a radius of
    // 10.
    path.addRoundedRect(capsule, capsule.height() / 2.0, capsule.height() / 2.0);
    // The caller's hints, font and pen come back with the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, background);
    painter.setFont(font);
    painter.setPen(color(permission));
    painter.drawText(capsule.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter,
                     content(permission));
    painter.restore();
}
