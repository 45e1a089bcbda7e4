/*
 * Turns calls about the user into named backend functions with an argument map, and turns the
 * answers into typed records. Writes go through mutate or mutateEach, whose task is handed
 * straight to the caller; reads await readOnce and decode its result. Nothing is kept between
 * calls.
 */
#include "app/backend/ConvexUsers.h"

#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"

namespace {
ConvexArguments memoryArguments(const MemoryInput &memory)
{
    ConvexArguments args{{QStringLiteral("content"), memory.content}, {QStringLiteral("type"), memory.type}};
    insertIfPresent(args, QStringLiteral("confidence"), memory.confidence);
    insertIfPresent(args, QStringLiteral("sourceDocumentId"), memory.sourceDocumentId);
    return args;
}
} // namespace

QCoro::Task<void> ConvexUsers::ensureUser(ConvexService &convex, const QString &clerkId, const QString &email,
                                          const std::optional<QString> &fullName)
{
    ConvexArguments args{{QStringLiteral("clerkId"), clerkId}, {QStringLiteral("email"), email}};
    insertIfPresent(args, QStringLiteral("fullName"), fullName);
    // Returned and not awaited: this is a plain function, so the references it was given are read
    // before it returns.
    return convex.mutate(QStringLiteral("users:ensureUser"), std::move(args));
}

QCoro::Task<std::optional<UserSummaryResponse>> ConvexUsers::getUserSummary(ConvexService &convex)
{
    co_return decodeOptional<UserSummaryResponse>(co_await convex.readOnce(QStringLiteral("users:getUserSummary")));
}

QCoro::Task<void> ConvexUsers::createMemory(ConvexService &convex, QList<MemoryInput> memories)
{
    QList<ConvexArguments> argumentSets;
    argumentSets.reserve(memories.size());
    for (const MemoryInput &memory : memories)
        argumentSets.append(memoryArguments(memory));
    // One argument set per memory, in the order of the list; an empty list still makes the call,
    // with no sets.
    return convex.mutateEach(QStringLiteral("userMemories:createMemory"), std::move(argumentSets));
}

QCoro::Task<QList<MemoryResponse>> ConvexUsers::getMemories(ConvexService &convex, qint64 limit,
                                                            std::optional<QString> type)
{
    // The limit is sent as a double, which holds whole numbers exactly up to 2^53.
    ConvexArguments args{{QStringLiteral("limit"), double(limit)}};
    insertIfPresent(args, QStringLiteral("type"), type);
    co_return decodeList<MemoryResponse>(co_await convex.readOnce(QStringLiteral("userMemories:getMemories"), args));
}
