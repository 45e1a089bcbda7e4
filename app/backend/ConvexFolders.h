#pragma once

#include "app/backend/FolderResponse.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ConvexService;

/// The backend's functions for the user's folders, called through the gateway.
namespace ConvexFolders {
/// The user's folders.
QCoro::Task<QList<FolderResponse>> getFolders(ConvexService &convex);
/// Creates or updates the folder with this application id.
QCoro::Task<void> upsertFolder(ConvexService &convex, const QString &swiftDataId, const QString &name,
                               const QString &color, const std::optional<QString> &parentFolderId, qint64 sortOrder);
/// Deletes the folder with this application id.
QCoro::Task<void> deleteFolder(ConvexService &convex, const QString &swiftDataId);
} // namespace ConvexFolders
