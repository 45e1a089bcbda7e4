#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

/// The user's AI model settings.
struct ModelSettingsResponse
{
    std::optional<QString> inlineEditModel;
    std::optional<QString> agentModel;
    std::optional<bool> suggestionsEnabled;

    /// Strict decoding; throws BackendClientError.
    static ModelSettingsResponse fromJson(const QJsonValue &json);
};

/// One stored memory about the user. Times are milliseconds since 1970.
struct MemoryResponse
{
    QString _id;
    QString userId;
    QString content;
    QString type;
    std::optional<double> confidence;
    std::optional<QString> sourceDocumentId;
    std::optional<double> deletedAt;
    double createdAt = 0;
    double updatedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static MemoryResponse fromJson(const QJsonValue &json);
};

/// The backend's summary of the user.
struct UserSummaryResponse
{
    std::optional<QString> summary;
    std::optional<double> summaryUpdatedAt;
    std::optional<QString> memoryHash;

    /// Strict decoding; throws BackendClientError.
    static UserSummaryResponse fromJson(const QJsonValue &json);
};

/// One memory the application wants stored.
struct MemoryInput
{
    QString content;
    QString type;
    std::optional<double> confidence;
    std::optional<QString> sourceDocumentId;
};
