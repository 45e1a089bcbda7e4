#pragma once

#include "app/backend/JsonFields.h"
#include "platform/backend/KeyedList.h"
#include "platform/backend/ListUpdate.h"

#include <QList>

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
            m_parts.append(decoded(update.records));
            return std::nullopt;
        case ListUpdate::Kind::partsVoided:
            m_parts = {};
            return std::nullopt;
        case ListUpdate::Kind::value:
            takeValue(update.value);
            return m_list.records();
        case ListUpdate::Kind::patch:
            takePatch(update.records, update.order);
            return m_list.records();
        }
        return std::nullopt;
    }

private:
    static KeyedList<T> decoded(const QJsonArray &records)
    {
        KeyedList<T> list;
        list.reserve(records.size());
        for (const QJsonValue &record : records)
            list.append(T::fromJson(record), KeyedList<T>::idOf(record));
        return list;
    }

    [[noreturn]] static void doesNotFit()
    {
        throw BackendClientError(QStringLiteral("The backend sent an update that does not fit the last value"));
    }

    void takeValue(const QJsonValue &value)
    {
        KeyedList<T> list = std::exchange(m_parts, {});
        if (!value.isArray()) {
            if (!list.isEmpty())
                doesNotFit();
            decodeList<T>(value); // fails as a value of another kind does
        }
        list.append(decoded(value.toArray()));
        m_list = std::move(list);
    }

    void takePatch(const QJsonArray &changed, const std::optional<QJsonArray> &order)
    {
        KeyedList<T> records = std::exchange(m_parts, {});
        records.append(decoded(changed));
        std::optional<KeyedList<T>> list = order ? m_list.reordered(records, *order) : m_list.replaced(records);
        if (!list)
            doesNotFit();
        m_list = std::move(*list);
    }

    KeyedList<T> m_list;
    KeyedList<T> m_parts;
};
