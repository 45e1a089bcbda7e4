/*
 * Keeps one record per table and id, each store replacing the one before, and returns it only for
 * exactly the revision it was stored with.
 */
#include "server/RecordCache.h"

namespace {
QString keyOf(const QString &table, const QString &id)
{
    return table + QLatin1Char('\n') + id;
}
} // namespace

std::optional<QJsonObject> RecordCache::find(const QString &table, const QString &id, qint64 revision) const
{
    const auto it = m_entries.constFind(keyOf(table, id));
    if (it == m_entries.cend() || it->revision != revision)
        return std::nullopt;
    return it->record;
}

void RecordCache::store(const QString &table, const QString &id, qint64 revision, const QJsonObject &record)
{
    // A full cache is emptied even when the key is already in it.
    if (m_entries.size() >= capacity)
        m_entries.clear();
    m_entries.insert(keyOf(table, id), Entry{revision, record});
}
