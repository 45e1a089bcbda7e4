#include "server/UserQuotas.h"

#include "server/BackendError.h"

#include <QLocale>

namespace {
QString dataSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}
} // namespace

void checkStorageLimit(const QString &kind, StoredAmount before, StoredAmount after, StoredAmount limit)
{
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
