#pragma once

#include "app/backend/CollaborationValues.h"
#include "app/backend/DocumentResponses.h"
#include "platform/AsyncStream.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ConvexService;

/// The backend's functions for sharing, invitations, collaborators, the shared documents' text and presence,
/// called through the gateway; a permission is the backend's text.
namespace ConvexSharing {
/// Invites the address to the document.
QCoro::Task<void> inviteCollaborator(ConvexService &convex, const QString &documentId, const QString &email,
                                     const QString &permission);
/// Accepts the invitation to the document.
QCoro::Task<void> acceptInvitation(ConvexService &convex, const QString &documentId);
/// Declines the invitation to the document.
QCoro::Task<void> declineInvitation(ConvexService &convex, const QString &documentId);
/// Changes a collaborator's permission.
QCoro::Task<void> updateCollaboratorPermission(ConvexService &convex, const QString &documentId,
                                               const QString &collaboratorUserId, const QString &permission);
/// Removes a collaborator from the document.
QCoro::Task<void> removeCollaborator(ConvexService &convex, const QString &documentId,
                                     const QString &collaboratorUserId);
/// Leaves a document shared with the user.
QCoro::Task<void> leaveDocument(ConvexService &convex, const QString &documentId);
/// Stops sharing the document.
QCoro::Task<void> stopSharing(ConvexService &convex, const QString &documentId);
/// The documents the user shares with others.
QCoro::Task<QList<SharedDocumentInfo>> getSharedByMe(ConvexService &convex);
/// The documents others share with the user.
QCoro::Task<QList<SharedDocumentInfo>> getSharedWithMe(ConvexService &convex);
/// The invitations the user has not answered.
QCoro::Task<QList<ShareInvitation>> getPendingInvitations(ConvexService &convex);
/// The collaborators of the document, its owner excepted.
QCoro::Task<QList<Collaborator>> getCollaborators(ConvexService &convex, QString documentId);
/// A document shared with the user, within the gateway's fetchTimeout; none when there is no such document.
QCoro::Task<std::optional<SharedDocumentContent>> getSharedDocument(ConvexService &convex, QString documentId);
/// The shared document's text, live; null values of the backend are skipped.
AsyncStream<DocumentContentUpdate> subscribeToDocumentContent(ConvexService &convex, const QString &documentId);
/// Writes the shared document's text (and its title, when given) made on the version baseVersion; gives the version
/// stored. A text changed elsewhere meanwhile is refused with "Document changed elsewhere", unless the send with this
/// sendId was stored before (its answer was lost): then the version it was stored at is given.
QCoro::Task<qint64> updateSharedContent(ConvexService &convex, QString documentId, QString content,
                                        qint64 baseVersion, std::optional<QString> title = std::nullopt,
                                        std::optional<QString> sendId = std::nullopt);

/// Announces the user's cursor, selection and typing in the document; absent values are not sent.
QCoro::Task<void> updatePresence(ConvexService &convex, const QString &documentId, std::optional<qint64> cursorPosition,
                                 std::optional<qint64> selectionStart, std::optional<qint64> selectionEnd,
                                 std::optional<bool> isTyping);
/// Renews the user's presence in the document.
QCoro::Task<void> heartbeat(ConvexService &convex, const QString &documentId);
/// Withdraws the user's presence from the document.
QCoro::Task<void> leavePresence(ConvexService &convex, const QString &documentId);
/// Who is in the document, live.
AsyncStream<QList<CollaboratorPresence>> subscribeToPresence(ConvexService &convex, const QString &documentId);
} // namespace ConvexSharing
