#pragma once

#include "app/backend/CollaborationValues.h"

#include <QAbstractButton>

/// One permission of the share sheet's invite form: its symbol and short label on a capsule, filled and bold
/// while it is the permission the next invitation carries, faint with a thin border otherwise.
class PermissionChip : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PermissionChip(DocumentPermission permission, QWidget *parent = nullptr);

    DocumentPermission permission() const { return m_permission; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    QFont symbolFont() const;

    DocumentPermission m_permission;
    bool m_selected = false;
};
