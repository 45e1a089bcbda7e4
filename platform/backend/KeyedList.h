#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

/// A list of records, each with the "_id" text it came with (none when it had none), and the two ways a patch of
/// the backend rebuilds such a list (see ValuePatch). Record is the record as it is kept: its JSON, or what it
/// was decoded into.
template <typename Record>
class KeyedList
{
public:
    /// The "_id" text of a record as JSON; none unless it is an object with one.
    static std::optional<QString> idOf(const QJsonValue &record)
    {
        const QJsonValue id = record[QLatin1String("_id")];
        if (!record.isObject() || !id.isString())
            return std::nullopt;
        return id.toString();
    }

    void reserve(qsizetype size)
    {
        m_records.reserve(size);
        m_ids.reserve(size);
    }
    void append(Record record, std::optional<QString> id)
    {
        m_records.append(std::move(record));
        m_ids.append(std::move(id));
    }
    void append(const KeyedList &other)
    {
        m_records.append(other.m_records);
        m_ids.append(other.m_ids);
    }
    const QList<Record> &records() const { return m_records; }
    bool isEmpty() const { return m_records.isEmpty(); }

    /// The list with each changed record in the place of the first record of its id; none unless every changed
    /// record has an id of its own that the list has. The ids keep their order, so only the changed ones are
    /// looked up.
    std::optional<KeyedList> replaced(const KeyedList &changed) const
    {
        QHash<QString, qsizetype> changedAt;
        for (qsizetype i = 0; i < changed.m_ids.size(); ++i) {
            const std::optional<QString> &id = changed.m_ids.at(i);
            if (!id || changedAt.contains(*id))
                return std::nullopt;
            changedAt.insert(*id, i);
        }
        KeyedList list = *this;
        for (qsizetype i = 0; i < m_ids.size() && !changedAt.isEmpty(); ++i) {
            const auto found = m_ids.at(i) ? changedAt.find(*m_ids.at(i)) : changedAt.end();
            if (found == changedAt.end())
                continue;
            list.m_records[i] = changed.m_records.at(*found);
            changedAt.erase(found);
        }
        if (!changedAt.isEmpty())
            return std::nullopt;
        return list;
    }

    /// The list of the ids in order, from the changed records and those of this list; none unless the ids of this
    /// list are there and unique, every changed record has one, and every id of the order is found.
    std::optional<KeyedList> reordered(const KeyedList &changed, const QJsonArray &order) const
    {
        QHash<QString, const Record *> byId;
        byId.reserve(m_ids.size() + changed.m_ids.size());
        for (qsizetype i = 0; i < m_ids.size(); ++i) {
            const std::optional<QString> &id = m_ids.at(i);
            if (!id || byId.contains(*id))
                return std::nullopt;
            byId.insert(*id, &m_records.at(i));
        }
        for (qsizetype i = 0; i < changed.m_ids.size(); ++i) {
            const std::optional<QString> &id = changed.m_ids.at(i);
            if (!id)
                return std::nullopt;
            byId.insert(*id, &changed.m_records.at(i));
        }
        KeyedList list;
        list.reserve(order.size());
        for (const QJsonValue &id : order) {
            const auto found = byId.constFind(id.toString());
            if (!id.isString() || found == byId.cend())
                return std::nullopt;
            list.append(**found, id.toString());
        }
        return list;
    }

private:
    QList<Record> m_records;
    QList<std::optional<QString>> m_ids;
};
