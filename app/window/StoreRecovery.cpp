/*
 * Opens the document store and, when that fails with a StoreError, clears the path and tries once
 * more. The second attempt goes through the same helper, so a replacement store gets the same
 * entity schemas. Failure of the move or of the second opening leaves as a StoreRecoveryError
 * carrying the store's message.
 */
#include "app/window/StoreRecovery.h"

#include "Models/Document.h"
#include "Models/Folder.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include <QFile>

namespace {
std::unique_ptr<ModelContainer> openContainer(const QString &storePath)
{
    return std::make_unique<ModelContainer>(storePath, QList<EntitySchema>{Document::schema(), Folder::schema()});
}
} // namespace

bool StoreRecovery::moveAside(const QString &storePath)
{
    // Built once before the loop, so the files of one store share a stamp, such as
    // ".unreadable-20250314-092653".
    const QString suffix =
        QStringLiteral(".unreadable-") + Clock::current().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    bool moved = true;
    for (const QString &file : {storePath, storePath + QStringLiteral("-shm"), storePath + QStringLiteral("-wal")}) {
        if (!QFile::exists(file))
            continue;
        // QFile::rename does not overwrite: an existing target counts as a failure, and the loop
        // still tries the remaining files.
        if (QFile::rename(file, file + suffix)) {
            Log::line(QStringLiteral("Moved the unreadable store file %1 aside to %2").arg(file, file + suffix));
        } else {
            Log::line(QStringLiteral("Failed to move the unreadable store file %1 aside").arg(file));
            moved = false;
        }
    }
    return moved;
}

std::unique_ptr<ModelContainer> StoreRecovery::open(const QString &storePath)
{
    try {
        return openContainer(storePath);
    } catch (const StoreError &error) {
        Log::line(QStringLiteral("Failed to load the document store: ") + error.message());
        Log::line(QStringLiteral("Attempting recovery by moving the unreadable store aside..."));
        // Stops before the second attempt, so no new store is opened while an old file still holds
        // its name.
        if (!moveAside(storePath))
            throw StoreRecoveryError(QStringLiteral("The document store could not be recovered: ") + error.message());
    }
    try {
        return openContainer(storePath);
    } catch (const StoreError &error) {
        throw StoreRecoveryError(QStringLiteral("The document store cannot be created after recovery: ")
                                 + error.message());
    }
}
