#pragma once

#include "app/backend/JsonFields.h"
#include "platform/backend/KeyedList.h"
#include "platform/backend/ListUpdate.h"

#include <QList>

#include <optional>
#include <utility>
#include <vector>

/// A subscription's list of records kept decoded, built from the backend's messages as they arrive: the
/// records of each part are decoded at once and a patch decodes only the records it changes, so the list is
/// never held as JSON and a delivery does not decode the unchanged records again. Patches follow ValuePatch.
/// The parts are kept apart until the message that completes them, then moved into a list of the exact size.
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
            m_parts.push_back(decoded(update.records));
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
    struct Decoded
    {
        T record;
        std::optional<QString> id;
    };
    /// The records of one message, in order.
    using Records = std::vector<Decoded>;

    static Records decoded(const QJsonArray &records)
    {
        Records list;
        list.reserve(std::size_t(records.size()));
        for (const QJsonValue &json : records) {
            T record = T::fromJson(json);
            std::optional<QString> id = KeyedList<T>::idOf(json);
            if constexpr (requires { QString(record._id); }) {
                if (id && *id == record._id)
                    id = record._id; // one copy of the id for the record and its key
            }
            list.push_back({std::move(record), std::move(id)});
        }
        return list;
    }

    /// The records of the messages in order, each message's freed once moved.
    static KeyedList<T> joined(std::vector<Records> messages)
    {
        std::size_t size = 0;
        for (const Records &records : messages)
            size += records.size();
        KeyedList<T> list;
        list.reserve(qsizetype(size));
        for (Records &records : messages) {
            for (Decoded &decodedRecord : records)
                list.append(std::move(decodedRecord.record), std::move(decodedRecord.id));
            records = {};
        }
        return list;
    }

    [[noreturn]] static void doesNotFit()
    {
        throw BackendClientError(QStringLiteral("The backend sent an update that does not fit the last value"));
    }

    void takeValue(const QJsonValue &value)
    {
        std::vector<Records> messages = std::exchange(m_parts, {});
        if (!value.isArray()) {
            if (!messages.empty())
                doesNotFit();
            decodeList<T>(value); // fails as a value of another kind does
        }
        messages.push_back(decoded(value.toArray()));
        m_list = joined(std::move(messages));
    }

    void takePatch(const QJsonArray &changed, const std::optional<QJsonArray> &order)
    {
        std::vector<Records> messages = std::exchange(m_parts, {});
        messages.push_back(decoded(changed));
        const KeyedList<T> records = joined(std::move(messages));
        std::optional<KeyedList<T>> list = order ? m_list.reordered(records, *order) : m_list.replaced(records);
        if (!list)
            doesNotFit();
        m_list = std::move(*list);
    }

    KeyedList<T> m_list;
    std::vector<Records> m_parts;
};
