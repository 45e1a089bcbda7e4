#pragma once

#include "app/backend/ContextResponses.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ConvexService;

/// The backend's functions for the user's personal context, called through the gateway.
namespace ConvexContext {
/// Up to limit children of the path.
QCoro::Task<QList<ContextNodeResponse>> listChildren(ConvexService &convex, QString parentPath, qint64 limit);
/// The node at the path, within the gateway's fetchTimeout; none when there is none.
QCoro::Task<std::optional<ContextNodeResponse>> getByPath(ConvexService &convex, QString path);
/// Up to limit nodes under the prefix whose title or content contains the search text (ignoring case), scored
/// 1.0, 0.9, 0.8, ... in the backend's order.
QCoro::Task<QList<ContextSearchResultResponse>> listByPrefix(ConvexService &convex, QString searchText,
                                                             QString pathPrefix, qint64 limit);
/// Writes the node at the path (its missing ancestors become directories); the caller's own nodes only.
QCoro::Task<void> upsertNode(ConvexService &convex, QString path, QString parentPath, QString nodeType, QString title,
                             QString content);
/// Up to limit nodes related to the path.
QCoro::Task<QList<ContextNodeResponse>> findRelated(ConvexService &convex, QString path, qint64 limit);
/// The user's profile context, within the gateway's fetchTimeout; none when there is none.
QCoro::Task<std::optional<ProfileContextResponse>> getProfileContext(ConvexService &convex);
} // namespace ConvexContext
