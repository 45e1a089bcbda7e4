#pragma once

#include "app/backend/CollaborationValues.h"
#include "platform/signin/SignInClient.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>



class CollaborationService;
class KorvexStyledButton;
class KorvexTextField;
class PermissionChip;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

/// The window-modal sheet in which the user shares one document: invite an address with a permission, see
/// who has access, change or remove a collaborator, stop sharing. It lists only the collaborators of its own
/// loads of its document (a progress line until the first answers, the load's failure if it fails); every action
/// is one call of the collaboration service, after which the sheet loads its document's people again. Names and
/// addresses of others are shown as plain text.
class ShareDocumentSheet : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    static constexpr QSize sheetSize{440, 580};

    ShareDocumentSheet(CollaborationService &collaboration, QString documentId, std::optional<SignInUser> user,
                       QWidget *parent = nullptr);

    /// Whether an address may be invited as typed: nothing is trimmed or lower-cased.
    static bool isValidAddress(const QString &address);

    bool isLoading() const { return m_isLoading; }
    DocumentPermission selectedPermission() const { return m_selectedPermission; }
    void selectPermission(DocumentPermission permission);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    /// Whether the collaborators of this document are shown (false while they load, or when loading failed).
    bool showsCollaborators() const;

    void invite();
    void changePermission(const Collaborator &collaborator, DocumentPermission permission);
    void remove(const Collaborator &collaborator);
    void stopSharing();

    KorvexTextField *emailField() const { return m_email; }
    KorvexStyledButton *inviteButton() const { return m_invite; }
    QPushButton *stopSharingButton() const { return m_stopSharing; }

Q_SIGNALS:
    void isLoadingChanged(bool isLoading);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *header();
    QWidget *card();
    QWidget *inviteForm(QWidget *card);
    QWidget *peopleWithAccess(QWidget *card);
    QLayout *bottom(QWidget *card);
    QWidget *ownerRow() const;
    QWidget *collaboratorRow(const Collaborator &collaborator, bool canManage);
    QCoro::Task<void> loadCollaborators();
    void runAction(std::function<QCoro::Task<void>()> action, std::function<void()> succeeded);
    void showCollaborators();
    void updateInviteButton();
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    CollaborationService &m_collaboration;
    QString m_documentId;
    std::optional<SignInUser> m_user;
    DocumentPermission m_selectedPermission = DocumentPermission::write;
    bool m_isLoading = false;
    bool m_loaded = false;
    /// Counts this sheet's loads; only the latest one's answer is shown.
    quint64 m_lastLoad = 0;
    /// The people of this sheet's document, as its latest load read them.
    QList<Collaborator> m_collaborators;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_loadError;
    KorvexTextField *m_email = nullptr;
    KorvexStyledButton *m_invite = nullptr;
    QList<PermissionChip *> m_chips;
    QLabel *m_error = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_stopSharing = nullptr;
};
