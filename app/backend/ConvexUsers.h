#pragma once

#include "app/backend/UserResponses.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ConvexService;

/// The backend's functions for the user's record, summary and memories, called through the gateway.
namespace ConvexUsers {
/// Registers the signed-in user.
QCoro::Task<void> ensureUser(ConvexService &convex, const QString &clerkId, const QString &email,
                             const std::optional<QString> &fullName);
/// The backend's summary of the user; none when there is none.
QCoro::Task<std::optional<UserSummaryResponse>> getUserSummary(ConvexService &convex);
/// Stores the memories one after the other on one login; stops at the first failure.
QCoro::Task<void> createMemory(ConvexService &convex, QList<MemoryInput> memories);
/// Up to limit memories, of one type when given.
QCoro::Task<QList<MemoryResponse>> getMemories(ConvexService &convex, qint64 limit, std::optional<QString> type);
} // namespace ConvexUsers
