#pragma once

#include "app/window/PersonRow.h"

#include "app/backend/CollaborationValues.h"

#include <QList>

/// A collaborator of the shared document in the share sheet: the avatar in the palette's colour for the
/// address, the name (or the address) over "Pending" or the address, and the permission's short label, which is
/// a menu of the three permissions and "Remove" when the user may manage the document.
class CollaboratorRow : public PersonRow
{
    Q_OBJECT

public:
    CollaboratorRow(const Collaborator &collaborator, bool canManage, const QList<QColor> &colors,
                    QWidget *parent = nullptr);

Q_SIGNALS:
    /// Another permission was chosen in the menu.
    void permissionChangeRequested(DocumentPermission permission);
    /// "Remove" was chosen in the menu.
    void removeRequested();

private:
    QWidget *permissionMenu(DocumentPermission current);
};
