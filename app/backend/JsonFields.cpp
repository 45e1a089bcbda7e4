/*
 * Reads JSON values as C++ types without coercion: each jsonAs specialization checks the JSON type
 * first and gives none on a mismatch. JsonFields turns that none into a message naming record and
 * key, and failToDecode throws it.
 */
#include "app/backend/JsonFields.h"

#include <cmath>

// The record's name is kept as a pointer, so it must outlive the reader, as a string literal does.
JsonFields::JsonFields(const QJsonValue &value, const char *record) : m_object(value.toObject()), m_record(record)
{
    if (!value.isObject())
        failToDecode(QStringLiteral("%1 is not an object").arg(QLatin1String(record)));
}

void JsonFields::fail(const char *key, const char *problem) const
{
    failToDecode(QStringLiteral("%1.%2 %3").arg(QLatin1String(m_record), QLatin1String(key), QLatin1String(problem)));
}

void failToDecode(const QString &problem)
{
    throw BackendClientError(QStringLiteral("Could not read the server's response: ") + problem);
}

template <>
std::optional<QString> jsonAs<QString>(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

template <>
std::optional<double> jsonAs<double>(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

template <>
std::optional<qint64> jsonAs<qint64>(const QJsonValue &value)
{
    // The backend keeps integers as doubles: a whole value that fits is taken, anything else is refused.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // toInteger gives 0 for a number that is not whole, so 2.5 becomes 0, differs from 2.5 and is
    // refused; 3.0 gives 3.
    const qint64 whole = value.toInteger();
    if (!std::isfinite(number) || double(whole) != number)
        return std::nullopt;
    return whole;
}

template <>
std::optional<bool> jsonAs<bool>(const QJsonValue &value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// QStringList is QList<QString> in Qt 6, so without this the general template would look for
// QString::fromJson. One element that is not text refuses the whole list.
template <>
std::optional<QStringList> jsonAs<QStringList>(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

QDateTime backendDate(double milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(qRound64(milliseconds), Qt::UTC);
}
