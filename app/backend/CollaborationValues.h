#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;
class QJsonValue;

/// A collaborator's rights on a shared document; the backend names them "read", "write", "manage".
enum class DocumentPermission { read, write, manage };

/// The state of an invitation; the backend names them "pending", "accepted", "declined".
enum class CollaboratorStatus { pending, accepted, declined };

/// Every permission, in the order read, write, manage.
QList<DocumentPermission> allDocumentPermissions();

/// The permission's backend text: "read", "write" or "manage".
QString rawText(DocumentPermission permission);

/// The status's backend text: "pending", "accepted" or "declined".
QString rawText(CollaboratorStatus status);

/// The permission a backend text names exactly (case-sensitive); none for any other text.
std::optional<DocumentPermission> documentPermissionFromText(const QString &text);

/// The status a backend text names exactly (case-sensitive); none for any other text.
std::optional<CollaboratorStatus> collaboratorStatusFromText(const QString &text);

// The four records below read from and write to JSON objects keyed by their field names: texts as strings,
// integers and dates (milliseconds since 1970) as numbers, flags as booleans, the enumerations as their backend
// texts. Writing leaves absent optional fields out; reading takes a missing or null optional field as absent,
// ignores unknown keys and throws BackendClientError for a required field that is missing or of another type and
// for an enumeration text it does not know.

/// One document in the lists of documents shared by or with the user. Equal when every field is equal,
/// dates as points in time.
struct SharedDocumentInfo
{
    QString documentId;
    QString title;
    std::optional<QString> ownerName;
    std::optional<DocumentPermission> permission;
    qint64 collaboratorCount = 0;
    QDateTime updatedAt;

    /// The record's JSON object.
    QJsonObject toJson() const;
    /// Reads the record's JSON object.
    static SharedDocumentInfo fromJson(const QJsonValue &json);

    bool operator==(const SharedDocumentInfo &) const = default;
};

/// One invitation the user has not answered yet. Equal when every field is equal, dates as points in time.
struct ShareInvitation
{
    QString documentId;
    QString documentTitle;
    QString ownerName;
    DocumentPermission permission = DocumentPermission::read;
    QDateTime invitedAt;

    /// The record's JSON object.
    QJsonObject toJson() const;
    /// Reads the record's JSON object.
    static ShareInvitation fromJson(const QJsonValue &json);

    bool operator==(const ShareInvitation &) const = default;
};

/// One collaborator of a shared document. Equal when every field is equal, dates as points in time.
struct Collaborator
{
    QString id;
    QString email;
    std::optional<QString> displayName;
    DocumentPermission permission = DocumentPermission::read;
    CollaboratorStatus status = CollaboratorStatus::pending;
    QDateTime invitedAt;
    std::optional<QDateTime> acceptedAt;

    /// The short text shown in place of the person's picture: the initials of the display name, or the
    /// first two characters of the email, upper-cased, when the display name is absent or empty.
    QString initials() const;

    /// The record's JSON object.
    QJsonObject toJson() const;
    /// Reads the record's JSON object.
    static Collaborator fromJson(const QJsonValue &json);

    bool operator==(const Collaborator &) const = default;
};

/// Where one collaborator is in a document: cursor, selection and whether they are typing. Equal when
/// every field is equal.
struct CollaboratorPresence
{
    QString id;
    QString displayName;
    QString color;
    std::optional<qint64> cursorPosition;
    std::optional<qint64> selectionStart;
    std::optional<qint64> selectionEnd;
    std::optional<bool> isTyping;

    /// The initials of the display name; empty for an empty name.
    QString initials() const;

    /// The record's JSON object.
    QJsonObject toJson() const;
    /// Reads the record's JSON object.
    static CollaboratorPresence fromJson(const QJsonValue &json);

    bool operator==(const CollaboratorPresence &) const = default;
};
