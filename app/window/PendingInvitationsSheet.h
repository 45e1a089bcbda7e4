#pragma once

#include "app/backend/CollaborationValues.h"

#include <QDialog>

class CollaborationService;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

/// The sheet listing the share invitations the user has not answered, each with "Accept" and "Decline".
/// The list is the collaboration service's, loaded afresh each time the sheet is shown. While an answer is
/// being sent, the whole sheet is disabled; a failed answer is dropped without a message and the
/// invitation stays. The sheet closes only through "Done" (or the window's own closing).
class PendingInvitationsSheet : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    /// Uses the service, which must outlive the sheet's tasks.
    explicit PendingInvitationsSheet(CollaborationService &collaboration, QWidget *parent = nullptr);

    /// True while an accept or decline runs.
    bool isLoading() const { return m_isLoading; }
    /// Sends the acceptance in a task of its own; returns at once.
    void acceptInvitation(const ShareInvitation &invitation);
    /// Sends the refusal in a task of its own; returns at once.
    void declineInvitation(const ShareInvitation &invitation);
    /// Whether the empty state ("No Pending Invitations") is showing.
    bool showsEmptyState() const;
    QPushButton *doneButton() const { return m_doneButton; }

Q_SIGNALS:
    void isLoadingChanged(bool isLoading);

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Answer { accept, decline };

    void answer(const ShareInvitation &invitation, Answer answer);
    void setLoading(bool loading);
    void showInvitations();

    CollaborationService &m_collaboration;
    bool m_isLoading = false;
    QStackedWidget *m_pages;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QPushButton *m_doneButton;
};
