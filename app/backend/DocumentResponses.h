#pragma once

#include "app/backend/Utf8Text.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

/// One document as the backend stores it. Times are milliseconds since 1970-01-01 00:00 UTC.
struct DocumentResponse
{
    QString _id;
    std::optional<QString> swiftDataId;
    QString userId;
    QString title;
    Utf8Text content;
    QString folderPath;
    std::optional<QString> folderId;
    qint64 version = 0;
    std::optional<QString> context;
    std::optional<double> deletedAt;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<bool> suggestionsDisabled;

    /// Strict decoding; throws BackendClientError.
    static DocumentResponse fromJson(const QJsonValue &json);
};

/// One value of the live stream of a shared document's text.
struct DocumentContentUpdate
{
    QString content;
    qint64 version = 0;
    double updatedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static DocumentContentUpdate fromJson(const QJsonValue &json);
};

/// A shared document as "documents:getSharedDocument" gives it.
struct SharedDocumentContentResponse
{
    std::optional<QString> id;
    QString title;
    QString content;
    std::optional<QString> folderPath;
    std::optional<QString> context;
    qint64 version = 0;
    double createdAt = 0;
    double updatedAt = 0;
    QString ownerId;

    /// Strict decoding; throws BackendClientError.
    static SharedDocumentContentResponse fromJson(const QJsonValue &json);
};

/// The application's form of a shared document, with real dates.
struct SharedDocumentContent
{
    QString id;
    QString title;
    QString content;
    QString folderPath;
    std::optional<QString> context;
    qint64 version = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString ownerId;

    /// The response's id or else the id that was asked for, its folder path or else "/", dates from milliseconds.
    static SharedDocumentContent from(const SharedDocumentContentResponse &response, const QString &requestedId);
};
