#pragma once

#include "app/backend/CollaborationValues.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class ConvexService;

/// The application's single object for sharing documents with other users. It keeps the lists the views
/// show (documents the user shares, documents shared with the user, unanswered invitations, the
/// collaborators of one document), runs the sharing operations through the backend gateway and answers,
/// from those lists alone, whether the user owns a document, whether it is shared and at which level the
/// user may use it. Document ids are compared and sent as given: callers pass the upper-case canonical text
/// of the document's UUID. Main thread only; an operation gives the thread up while it waits, so two loads
/// of the same list may overlap and the one that ends last decides the list.
class CollaborationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<SharedDocumentInfo> sharedByMe READ sharedByMe NOTIFY sharedByMeChanged)
    Q_PROPERTY(QList<SharedDocumentInfo> sharedWithMe READ sharedWithMe NOTIFY sharedWithMeChanged)
    Q_PROPERTY(QList<Collaborator> currentCollaborators READ currentCollaborators NOTIFY currentCollaboratorsChanged)
    Q_PROPERTY(QList<ShareInvitation> pendingInvitations READ pendingInvitations NOTIFY pendingInvitationsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QString> currentUserId READ currentUserId NOTIFY currentUserIdChanged)

public:
    /// The time limit of each backend read of the loads.
    static constexpr std::chrono::milliseconds defaultFetchTimeout{10'000};

    /// Empty lists, not loading, no error, no backend and no user.
    explicit CollaborationService(QObject *parent = nullptr);

    /// Sets the backend gateway (never owned; forgotten when it is destroyed) and the signed-in user's id.
    void configure(ConvexService *service, std::optional<QString> currentUserId);
    /// Forgets the signed-out user: no user id, every list empty.
    void reset();
    /// The signed-in user's id; none while no user is signed in.
    std::optional<QString> currentUserId() const { return m_currentUserId; }
    /// Changes the time limit of the backend reads (tests use a short one).
    void setFetchTimeout(std::chrono::milliseconds limit) { m_fetchTimeout = limit; }

    /// Documents the user shares with others.
    QList<SharedDocumentInfo> sharedByMe() const { return m_sharedByMe; }
    /// Documents others share with the user.
    QList<SharedDocumentInfo> sharedWithMe() const { return m_sharedWithMe; }
    /// Collaborators of the document most recently loaded by loadCollaborators.
    QList<Collaborator> currentCollaborators() const { return m_currentCollaborators; }
    /// Invitations to the user that are not answered yet, in the backend's order.
    QList<ShareInvitation> pendingInvitations() const { return m_pendingInvitations; }
    /// True while an invitation is being sent.
    bool isLoading() const { return m_isLoading; }
    /// Description of the most recent failed load; none until a load fails, never cleared afterwards.
    std::optional<QString> error() const { return m_error; }

    /// True when the document is among those the user shares.
    bool isOwner(const QString &documentId) const;
    /// True when the document is among those the user shares or those shared with the user.
    bool isShared(const QString &documentId) const;
    /// manage for an owned document; otherwise the level of the first matching shared-with-me entry
    /// (which may itself be absent); none when no entry matches.
    std::optional<DocumentPermission> permission(const QString &documentId) const;
    /// True for an owned document or a write or manage level.
    bool canEdit(const QString &documentId) const;

    /// Reloads the invitations within the time limit; a failure goes to error. Never throws.
    QCoro::Task<void> loadPendingInvitations();
    /// Reloads both shared lists, read concurrently within the time limit; both are replaced only when both
    /// reads succeed, otherwise the failure goes to error. Never throws.
    QCoro::Task<void> loadSharedDocuments();
    /// Reloads currentCollaborators for the document within the time limit; a failure goes to error.
    /// Never throws.
    QCoro::Task<void> loadCollaborators(QString documentId);
    /// Reloads the shared lists, then the invitations.
    QCoro::Task<void> refresh();

    // The sharing operations. Each throws CollaborationError notConfigured without a backend gateway and
    // passes the backend's failure on unchanged (reloading nothing); on success it reloads the lists it
    // changed, in order.

    /// Invites the address to the document; reloads the shared lists, then the document's collaborators.
    /// isLoading is true from the start of the call to its end.
    QCoro::Task<void> inviteCollaborator(QString documentId, QString email, DocumentPermission permission);
    /// Changes a collaborator's level (collaboratorUserId is the Collaborator's id); reloads the collaborators.
    QCoro::Task<void> updatePermission(QString documentId, QString collaboratorUserId, DocumentPermission permission);
    /// Removes a collaborator; reloads the collaborators, then the shared lists.
    QCoro::Task<void> removeCollaborator(QString documentId, QString collaboratorUserId);
    /// Stops sharing the document; reloads the shared lists.
    QCoro::Task<void> stopSharing(QString documentId);
    /// Removes the user from a document shared with them; reloads the shared lists.
    QCoro::Task<void> leaveDocument(QString documentId);
    /// Accepts the invitation to the document (its ShareInvitation documentId); reloads the invitations,
    /// then the shared lists.
    QCoro::Task<void> acceptInvitation(QString documentId);
    /// Declines the invitation to the document; reloads the invitations.
    QCoro::Task<void> declineInvitation(QString documentId);

Q_SIGNALS:
    void sharedByMeChanged();
    void sharedWithMeChanged();
    void currentCollaboratorsChanged();
    void pendingInvitationsChanged();
    void isLoadingChanged();
    void errorChanged();
    void currentUserIdChanged();

private:
    ConvexService &configuredService() const;
    void setSharedByMe(const QList<SharedDocumentInfo> &value);
    void setSharedWithMe(const QList<SharedDocumentInfo> &value);
    void setCurrentCollaborators(const QList<Collaborator> &value);
    void setPendingInvitations(const QList<ShareInvitation> &value);
    void setIsLoading(bool value);
    void setError(const QString &description);
    void setCurrentUserId(const std::optional<QString> &value);

    QList<SharedDocumentInfo> m_sharedByMe;
    QList<SharedDocumentInfo> m_sharedWithMe;
    QList<Collaborator> m_currentCollaborators;
    QList<ShareInvitation> m_pendingInvitations;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    QPointer<ConvexService> m_convexService;
    std::optional<QString> m_currentUserId;
    std::chrono::milliseconds m_fetchTimeout = defaultFetchTimeout;
};
