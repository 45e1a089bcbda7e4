#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// A collaborator's rights on a shared document; the backend names them "read", "write", "manage".
enum class DocumentPermission { read, write, manage };

/// The state of an invitation; the backend names them "pending", "accepted", "declined".
enum class CollaboratorStatus { pending, accepted, declined };

/// The permission a backend text names exactly (case-sensitive); none for any other text.
std::optional<DocumentPermission> documentPermissionFromText(const QString &text);

/// The status a backend text names exactly (case-sensitive); any other text is pending.
CollaboratorStatus collaboratorStatusFromText(const QString &text);

/// One document in the lists of documents shared by or with the user.
struct SharedDocumentInfo
{
    QString documentId;
    QString title;
    std::optional<QString> ownerName;
    std::optional<DocumentPermission> permission;
    qint64 collaboratorCount = 0;
    QDateTime updatedAt;
};

/// One invitation the user has not answered yet.
struct ShareInvitation
{
    QString documentId;
    QString documentTitle;
    QString ownerName;
    DocumentPermission permission = DocumentPermission::read;
    QDateTime invitedAt;
};

/// One collaborator of a shared document.
struct Collaborator
{
    QString id;
    QString email;
    std::optional<QString> displayName;
    DocumentPermission permission = DocumentPermission::read;
    CollaboratorStatus status = CollaboratorStatus::pending;
    QDateTime invitedAt;
    std::optional<QDateTime> acceptedAt;
};

/// Where one collaborator is in a document: cursor, selection and whether they are typing.
struct CollaboratorPresence
{
    QString id;
    QString displayName;
    QString color;
    std::optional<qint64> cursorPosition;
    std::optional<qint64> selectionStart;
    std::optional<qint64> selectionEnd;
    std::optional<bool> isTyping;
};
