#pragma once

#include "app/backend/CollaborationValues.h"
#include "app/settings/CapsuleButton.h"

/// One permission of the share sheet's invite form: a capsule chip with the permission's symbol and short label,
/// filled and bold while it is the permission the next invitation carries, faint with a thin border otherwise.
class PermissionChip : public CapsuleButton
{
    Q_OBJECT

public:
    explicit PermissionChip(DocumentPermission permission, QWidget *parent = nullptr);

    DocumentPermission permission() const { return m_permission; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DocumentPermission m_permission;
};
