#pragma once

#include "platform/backend/BackendClientError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>
#include <type_traits>

/// A JSON value read as a field type: QString, double, qint64 (a whole-valued number), bool, QStringList,
/// a record with `static T fromJson(const QJsonValue &)` or a list of records; none when the value is of
/// another type.
template <typename T>
std::optional<T> jsonAs(const QJsonValue &value);

template <typename T>
QList<T> decodeList(const std::optional<QJsonValue> &value);

/// Strict reading of one backend record: a required field must be present with a value of its type; an
/// optional field is absent when its key is missing or null, else it must have its type. Keys the record
/// does not read are ignored. Every failure throws BackendClientError.
class JsonFields
{
public:
    /// Fails unless the value is a JSON object; record names the record in failure messages.
    JsonFields(const QJsonValue &value, const char *record);

    /// The value of a required field; fails when it is missing, null or of another type.
    template <typename T>
    T required(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            fail(key, "is missing");
        return converted<T>(value, key);
    }

    /// The value of an optional field; none when it is missing or null, fails when of another type.
    template <typename T>
    std::optional<T> optional(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return converted<T>(value, key);
    }

private:
    template <typename T>
    T converted(const QJsonValue &value, const char *key) const
    {
        std::optional<T> result = jsonAs<T>(value);
        if (!result)
            fail(key, "has the wrong type");
        return std::move(*result);
    }

    [[noreturn]] void fail(const char *key, const char *problem) const;

    QJsonObject m_object;
    const char *m_record;
};

/// A failure to read a backend result as the shape asked for.
[[noreturn]] void failToDecode(const QString &problem);

namespace json_detail {
template <typename T>
struct IsQList : std::false_type
{};
template <typename E>
struct IsQList<QList<E>> : std::true_type
{
    using Element = E;
};
} // namespace json_detail

template <typename T>
std::optional<T> jsonAs(const QJsonValue &value)
{
    if constexpr (json_detail::IsQList<T>::value) {
        if (!value.isArray())
            return std::nullopt;
        return decodeList<typename json_detail::IsQList<T>::Element>(value);
    } else {
        if (!value.isObject())
            return std::nullopt;
        return T::fromJson(value);
    }
}
template <>
std::optional<QString> jsonAs<QString>(const QJsonValue &value);
template <>
std::optional<double> jsonAs<double>(const QJsonValue &value);
template <>
std::optional<qint64> jsonAs<qint64>(const QJsonValue &value);
template <>
std::optional<bool> jsonAs<bool>(const QJsonValue &value);
template <>
std::optional<QStringList> jsonAs<QStringList>(const QJsonValue &value);

/// A list result, each element one record; none (a read that ended without a value) gives an empty list.
template <typename T>
QList<T> decodeList(const std::optional<QJsonValue> &value)
{
    if (!value)
        return {};
    if (!value->isArray())
        failToDecode(QStringLiteral("expected a list"));
    QList<T> records;
    for (const QJsonValue &element : value->toArray())
        records.append(T::fromJson(element));
    return records;
}

/// An optional result: none for JSON null and for a read that ended without a value, else one record.
template <typename T>
std::optional<T> decodeOptional(const std::optional<QJsonValue> &value)
{
    if (!value || value->isNull() || value->isUndefined())
        return std::nullopt;
    return T::fromJson(*value);
}

/// A plain result (text, number, ...) that must be there.
template <typename T>
T decodeValue(const QJsonValue &value)
{
    std::optional<T> result = jsonAs<T>(value);
    if (!result)
        failToDecode(QStringLiteral("the result has the wrong type"));
    return std::move(*result);
}

/// A backend time (milliseconds since 1970-01-01 00:00 UTC) as a date.
QDateTime backendDate(double milliseconds);
