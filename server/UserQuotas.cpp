/*
 * Measures what a user has stored and refuses writes that grow it past a limit.
 * checkStorageLimit() does not touch the database; it compares the amounts it is given.
 */
#include "server/UserQuotas.h"

#include "server/BackendError.h"
#include "server/ServerDatabase.h"

#include <QLocale>

namespace {
QString dataSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}
} // namespace

StoredAmount storedAmount(ServerDatabase &db, const QString &table, const QString &userId)
{
    // TOTAL gives 0.0 when the user has no rows, where SUM would give NULL. The table name becomes
    // part of the SQL text, as a placeholder cannot stand for one.
    QSqlQuery query =
        db.exec(QStringLiteral("SELECT COUNT(*), TOTAL(byteSize) FROM %1 WHERE userId = ?").arg(table), {userId});
    query.next();
    return {query.value(0).toLongLong(), qint64(query.value(1).toDouble())};
}

void checkStorageLimit(const QString &kind, StoredAmount before, StoredAmount after, StoredAmount limit)
{
    // With a limit of 10, going from 9 to 10 passes, 10 to 11 throws, and 12 to 11 passes.
    if (after.count > before.count && after.count > limit.count) {
        throw BackendError(QStringLiteral("Storage limit reached: you have %1 of %2 %3, and this one needs %4 more.")
                               .arg(before.count)
                               .arg(limit.count)
                               .arg(kind)
                               .arg(after.count - before.count));
    }
    if (after.bytes > before.bytes && after.bytes > limit.bytes) {
        throw BackendError(
            QStringLiteral("Storage limit reached: your %1 take %2 of %3, and this one needs %4 more.")
                .arg(kind, dataSize(before.bytes), dataSize(limit.bytes), dataSize(after.bytes - before.bytes)));
    }
}
