#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

/// Where a stored image can be fetched, with its intrinsic size.
struct ImageUrlResponse
{
    QString url;
    double originalWidth = 0;
    double originalHeight = 0;
    QString mimeType;

    /// Strict decoding; throws BackendClientError.
    static ImageUrlResponse fromJson(const QJsonValue &json);
};

/// The active version of a named system prompt. Times are milliseconds since 1970.
struct SystemPromptResponse
{
    QString _id;
    QString name;
    QString prompt;
    qint64 version = 0;
    bool isActive = false;
    std::optional<QString> description;
    double createdAt = 0;
    double updatedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static SystemPromptResponse fromJson(const QJsonValue &json);
};
