#pragma once

#include "app/backend/CollaborationValues.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

class QPainter;
class QPoint;

/// The small capsule naming a collaborator's permission ("Can view", "Can edit", "Can manage"): the
/// permission's colour at low opacity behind its mark and label in the full colour.
namespace PermissionBadge {
/// "Can view", "Can edit" or "Can manage".
QString label(DocumentPermission permission);
/// The mark drawn before the label: an eye, a pencil or a key.
QString mark(DocumentPermission permission);
/// Gray for read, green for write, orange for manage.
QColor color(DocumentPermission permission);
/// The capsule's size in the font.
QSize size(DocumentPermission permission, const QFont &font);
/// Draws the capsule with its top left corner at the point.
void paint(QPainter &painter, const QPoint &topLeft, DocumentPermission permission, const QFont &font);
} // namespace PermissionBadge
