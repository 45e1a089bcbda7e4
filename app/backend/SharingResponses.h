#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

/// One document the user shares with others. updatedAt is in milliseconds since 1970.
struct SharedByMeResponse
{
    QString documentId;
    QString title;
    qint64 collaboratorCount = 0;
    double updatedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static SharedByMeResponse fromJson(const QJsonValue &json);
};

/// One document others share with the user; permission is the backend's text.
struct SharedWithMeResponse
{
    QString documentId;
    QString title;
    QString ownerName;
    QString permission;
    double updatedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static SharedWithMeResponse fromJson(const QJsonValue &json);
};

/// One invitation the user has not answered yet.
struct PendingInvitationResponse
{
    QString documentId;
    QString documentTitle;
    QString ownerName;
    QString permission;
    double invitedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static PendingInvitationResponse fromJson(const QJsonValue &json);
};

/// The owner and collaborators of one shared document.
struct CollaboratorListResponse
{
    struct OwnerInfo
    {
        QString userId;
        QString email;
        std::optional<QString> displayName;
        bool isOwner = false;

        /// Strict decoding; throws BackendClientError.
        static OwnerInfo fromJson(const QJsonValue &json);
        /// The object fromJson reads, absent optional fields left out.
        QJsonObject toJson() const;
    };

    struct CollaboratorInfo
    {
        QString id;
        std::optional<QString> userId;
        QString email;
        std::optional<QString> displayName;
        QString permission;
        QString status;
        double invitedAt = 0;
        std::optional<double> acceptedAt;

        /// Strict decoding; throws BackendClientError.
        static CollaboratorInfo fromJson(const QJsonValue &json);
        /// The object fromJson reads, absent optional fields left out.
        QJsonObject toJson() const;
    };

    OwnerInfo owner;
    QList<CollaboratorInfo> collaborators;

    /// Strict decoding; throws BackendClientError.
    static CollaboratorListResponse fromJson(const QJsonValue &json);
    /// The object fromJson reads.
    QJsonObject toJson() const;
};

/// One collaborator's presence in a document.
struct PresenceResponse
{
    QString userId;
    QString displayName;
    QString color;
    std::optional<qint64> cursorPosition;
    std::optional<qint64> selectionStart;
    std::optional<qint64> selectionEnd;
    std::optional<bool> isTyping;

    /// Strict decoding; throws BackendClientError.
    static PresenceResponse fromJson(const QJsonValue &json);
    /// The object fromJson reads, absent optional fields left out.
    QJsonObject toJson() const;
};
