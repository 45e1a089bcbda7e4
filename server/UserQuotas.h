#pragma once

#include <QString>
#include <QtGlobal>

class ServerDatabase;

/// How much each user may keep of the records that grow with use, by number and by bytes of their texts (UTF-8):
/// context nodes (titles and contents), memories (contents) and documents (titles and texts). The defaults leave
/// honest use far below them.
struct UserQuotas
{
    qint64 documents = 10'000;
    qint64 documentBytes = qint64(512) << 20; // 512 MiB
    qint64 contextNodes = 2000;
    qint64 contextBytes = qint64(32) << 20; // 32 MiB
    qint64 memories = 50'000;
    qint64 memoryBytes = qint64(32) << 20; // 32 MiB
};

/// How many records of one kind a user keeps, and their bytes.
struct StoredAmount
{
    qint64 count = 0;
    qint64 bytes = 0;
};

/// How many rows of a table (with the columns userId and byteSize) belong to the user, and their bytes.
StoredAmount storedAmount(ServerDatabase &db, const QString &table, const QString &userId);

/// Throws BackendError "Storage limit reached: ..." when a write takes the user's records of a kind ("context nodes",
/// "memories", "documents") from before to after past a limit. A write that does not grow an amount is never refused
/// for it, so that a note over a lowered limit can still be replaced by a shorter one.
void checkStorageLimit(const QString &kind, StoredAmount before, StoredAmount after, StoredAmount limit);
