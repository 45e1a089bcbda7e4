// Folders, memories and the user summary.

#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"

namespace {
// The two optional fields are left out when absent, so a memory with neither goes out with content
// and type alone.
ConvexArguments memoryArguments(const MemoryInput &memory)
{
    ConvexArguments args{{QStringLiteral("content"), memory.content}, {QStringLiteral("type"), memory.type}};
    insertIfPresent(args, QStringLiteral("confidence"), memory.confidence);
    insertIfPresent(args, QStringLiteral("sourceDocumentId"), memory.sourceDocumentId);
    return args;
}
} // namespace

QCoro::Task<QList<FolderResponse>> ConvexService::getFolders()
{
    co_return decodeList<FolderResponse>(co_await readOnce(QStringLiteral("documentFolders:getFolders")));
}

QCoro::Task<void> ConvexService::upsertFolder(const QString &swiftDataId, const QString &name, const QString &color,
                                              const std::optional<QString> &parentFolderId, qint64 sortOrder)
{
    ConvexArguments args{
        {QStringLiteral("swiftDataId"), swiftDataId},
        {QStringLiteral("name"), name},
        {QStringLiteral("color"), color},
        {QStringLiteral("sortOrder"), double(sortOrder)},
    };
    // A folder without a parent is sent without this argument, not with an empty id.
    insertIfPresent(args, QStringLiteral("parentFolderId"), parentFolderId);
    return mutate(QStringLiteral("documentFolders:upsertFolder"), std::move(args));
}

QCoro::Task<void> ConvexService::deleteFolder(const QString &swiftDataId)
{
    return mutate(QStringLiteral("documentFolders:deleteFolder"),
                  ConvexArguments{{QStringLiteral("swiftDataId"), swiftDataId}});
}

// The list is taken by value because the loop reads it across several waits.
QCoro::Task<void> ConvexService::createMemory(QList<MemoryInput> memories)
{
    // One login for the whole list, also an empty one; the memories go out one after the other on the
    // client that logged in.
    const std::shared_ptr<BackendClient> client = co_await authenticatedClient();
    // The first failure ends the loop: if the second of three memories fails, the first has
    // already been sent and the third is not sent.
    for (const MemoryInput &memory : memories)
        co_await client->mutation(QStringLiteral("userMemories:createMemory"),
                                  convexEncodableArgs(memoryArguments(memory)));
}

QCoro::Task<std::optional<UserSummaryResponse>> ConvexService::getUserSummary()
{
    co_return decodeOptional<UserSummaryResponse>(co_await readOnce(QStringLiteral("users:getUserSummary")));
}

QCoro::Task<QList<MemoryResponse>> ConvexService::getMemories(qint64 limit, std::optional<QString> type)
{
    // A named variable, because GCC 12 cannot build an initializer list inside a co_await operand.
    // The type is added only when given; without it the call goes out with the limit alone.
    ConvexArguments args{{QStringLiteral("limit"), double(limit)}};
    insertIfPresent(args, QStringLiteral("type"), type);
    co_return decodeList<MemoryResponse>(co_await readOnce(QStringLiteral("userMemories:getMemories"), args));
}
