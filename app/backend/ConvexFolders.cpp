/*
 * Lists, stores and deletes the user's folders by passing named calls to the gateway the caller
 * hands in, which sees to the login before each one; nothing is kept here between calls.
 */
#include "app/backend/ConvexFolders.h"

#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"

QCoro::Task<QList<FolderResponse>> ConvexFolders::getFolders(ConvexService &convex)
{
    co_return decodeList<FolderResponse>(co_await convex.readOnce(QStringLiteral("documentFolders:getFolders")));
}

QCoro::Task<void> ConvexFolders::upsertFolder(ConvexService &convex, const QString &swiftDataId, const QString &name,
                                              const QString &color, const std::optional<QString> &parentFolderId,
                                              qint64 sortOrder)
{
    // Filled before the task is returned, so the reference parameters are not needed afterwards.
    // sortOrder goes out as a double, which holds whole numbers up to 2^53 exactly.
    ConvexArguments args{
        {QStringLiteral("swiftDataId"), swiftDataId},
        {QStringLiteral("name"), name},
        {QStringLiteral("color"), color},
        {QStringLiteral("sortOrder"), double(sortOrder)},
    };
    insertIfPresent(args, QStringLiteral("parentFolderId"), parentFolderId);
    return convex.mutate(QStringLiteral("documentFolders:upsertFolder"), std::move(args));
}

QCoro::Task<void> ConvexFolders::deleteFolder(ConvexService &convex, const QString &swiftDataId)
{
    return convex.mutate(QStringLiteral("documentFolders:deleteFolder"),
                         ConvexArguments{{QStringLiteral("swiftDataId"), swiftDataId}});
}
