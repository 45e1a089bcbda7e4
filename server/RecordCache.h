#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

/// Records already read from the database as JSON, by table and id, with the revision of the row they were
/// read from; a query that lists many large records reads again only the rows whose revision changed.
class RecordCache
{
public:
    /// The most records kept; past it the cache starts over.
    static constexpr qsizetype capacity = 50'000;

    /// The record read at this revision; none when it was not read or has changed since.
    std::optional<QJsonObject> find(const QString &table, const QString &id, qint64 revision) const;
    void store(const QString &table, const QString &id, qint64 revision, const QJsonObject &record);

private:
    struct Entry
    {
        qint64 revision;
        QJsonObject record;
    };
    QHash<QString, Entry> m_entries;
};
