#pragma once

#include "app/backend/JsonFields.h"
#include "platform/backend/ListUpdate.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

/// A subscription's list of records kept decoded, built from the backend's messages as they arrive: the
/// records of each part are decoded at once and a patch decodes only the records it changes, so the list is
/// never held as JSON and a delivery does not decode the unchanged records again. Patches follow ValuePatch.
/// T is a record with `static T fromJson(const QJsonValue &)`.
template <typename T>
class DecodedList
{
public:
    /// Takes the next message; gives the whole list when the message completes one. Throws BackendClientError
    /// when a record does not decode or the message does not fit the list so far.
    std::optional<QList<T>> take(const ListUpdate &update)
    {
        switch (update.kind) {
        case ListUpdate::Kind::part:
            append(m_parts, update.records);
            return std::nullopt;
        case ListUpdate::Kind::partsVoided:
            m_parts = {};
            return std::nullopt;
        case ListUpdate::Kind::value:
            takeValue(update.value);
            return m_list.records;
        case ListUpdate::Kind::patch:
            takePatch(update.records, update.order);
            return m_list.records;
        }
        return std::nullopt;
    }

private:
    /// Records with the "_id" text each came with (empty when it had none).
    struct Records
    {
        QList<T> records;
        QList<QString> ids;
    };

    static void append(Records &into, const QJsonArray &records)
    {
        into.records.reserve(into.records.size() + records.size());
        into.ids.reserve(into.ids.size() + records.size());
        for (const QJsonValue &record : records) {
            into.records.append(T::fromJson(record));
            into.ids.append(record[QLatin1String("_id")].toString());
        }
    }

    [[noreturn]] static void doesNotFit()
    {
        throw BackendClientError(QStringLiteral("The backend sent an update that does not fit the last value"));
    }

    void takeValue(const QJsonValue &value)
    {
        Records list = std::exchange(m_parts, {});
        if (!value.isArray()) {
            if (!list.records.isEmpty())
                doesNotFit();
            decodeList<T>(value); // fails as a value of another kind does
        }
        append(list, value.toArray());
        m_list = std::move(list);
    }

    void takePatch(const QJsonArray &changed, const std::optional<QJsonArray> &order)
    {
        Records records = std::exchange(m_parts, {});
        append(records, changed);
        if (order)
            reorder(records, *order);
        else
            replace(records);
    }

    /// Each changed record takes the place of the first record of its id.
    void replace(const Records &changed)
    {
        QHash<QString, qsizetype> changedAt;
        for (qsizetype i = 0; i < changed.ids.size(); ++i) {
            if (changed.ids[i].isEmpty() || changedAt.contains(changed.ids[i]))
                doesNotFit();
            changedAt.insert(changed.ids[i], i);
        }
        Records list = m_list;
        for (qsizetype i = 0; i < list.ids.size() && !changedAt.isEmpty(); ++i) {
            const auto found = changedAt.find(list.ids[i]);
            if (found == changedAt.end())
                continue;
            list.records[i] = changed.records[*found];
            changedAt.erase(found);
        }
        if (!changedAt.isEmpty())
            doesNotFit();
        m_list = std::move(list);
    }

    /// The list in the given order of ids, from the changed records and those of the list before.
    void reorder(const Records &changed, const QJsonArray &order)
    {
        QHash<QString, const T *> byId;
        for (qsizetype i = 0; i < m_list.ids.size(); ++i) {
            const QString &id = m_list.ids.at(i);
            if (id.isEmpty() || byId.contains(id))
                doesNotFit();
            byId.insert(id, &m_list.records.at(i));
        }
        for (qsizetype i = 0; i < changed.ids.size(); ++i) {
            if (changed.ids.at(i).isEmpty())
                doesNotFit();
            byId.insert(changed.ids.at(i), &changed.records.at(i));
        }
        Records list;
        list.records.reserve(order.size());
        list.ids.reserve(order.size());
        for (const QJsonValue &id : order) {
            const auto found = byId.constFind(id.toString());
            if (!id.isString() || found == byId.cend())
                doesNotFit();
            list.records.append(**found);
            list.ids.append(id.toString());
        }
        m_list = std::move(list);
    }

    Records m_list;
    Records m_parts;
};
