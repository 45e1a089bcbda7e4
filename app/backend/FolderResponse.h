#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

/// One folder of the user's folder tree as the backend stores it. Times are milliseconds since 1970.
struct FolderResponse
{
    QString _id;
    /// The application's id of the folder, by which upsertFolder and deleteFolder name it.
    std::optional<QString> swiftDataId;
    QString userId;
    QString name;
    QString color;
    std::optional<QString> parentFolderId;
    qint64 sortOrder = 0;
    std::optional<double> deletedAt;
    double createdAt = 0;
    double updatedAt = 0;

    /// Strict decoding; throws BackendClientError.
    static FolderResponse fromJson(const QJsonValue &json);
};
