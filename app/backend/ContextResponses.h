#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

/// The metadata of a context node.
struct ContextNodeMetadataResponse
{
    std::optional<QString> sourceType;
    std::optional<QString> sourceId;
    std::optional<double> confidence;
    std::optional<QStringList> tags;

    /// Strict decoding; throws BackendClientError.
    static ContextNodeMetadataResponse fromJson(const QJsonValue &json);
};

/// One node of the user's personal context tree. Times are milliseconds since 1970.
struct ContextNodeResponse
{
    QString _id;
    QString userId;
    QString path;
    QString nodeType;
    QString title;
    std::optional<QString> content;
    std::optional<ContextNodeMetadataResponse> metadata;
    std::optional<QString> parentPath;
    double createdAt = 0;
    double updatedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static ContextNodeResponse fromJson(const QJsonValue &json);
};

/// One hit of the context search, made from a context node; score rates its relevance.
struct ContextSearchResultResponse
{
    QString path;
    QString title;
    std::optional<QString> content;
    QString nodeType;
    std::optional<ContextNodeMetadataResponse> metadata;
    double score = 0;
};

/// The user's profile context.
struct ProfileContextResponse
{
    std::optional<QString> summary;
    std::optional<QStringList> writingTopics;
    std::optional<QStringList> browsingInterests;
    std::optional<QStringList> activeProjects;
    std::optional<QString> profileNode;

    /// Strict decoding; throws BackendClientError.
    static ProfileContextResponse fromJson(const QJsonValue &json);
};
