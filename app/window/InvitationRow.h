#pragma once

#include "app/backend/CollaborationValues.h"

#include <QWidget>

class QPushButton;

/// One invitation of the pending invitations sheet: the document's title, "From " and the inviting user
/// with the permission's badge, and the buttons "Decline" and "Accept". The invitation date is not shown.
class InvitationRow : public QWidget
{
    Q_OBJECT

public:
    explicit InvitationRow(const ShareInvitation &invitation, QWidget *parent = nullptr);

    const ShareInvitation &invitation() const { return m_invitation; }
    QPushButton *acceptButton() const { return m_acceptButton; }
    QPushButton *declineButton() const { return m_declineButton; }

Q_SIGNALS:
    void acceptRequested();
    void declineRequested();

private:
    ShareInvitation m_invitation;
    QPushButton *m_acceptButton;
    QPushButton *m_declineButton;
};
