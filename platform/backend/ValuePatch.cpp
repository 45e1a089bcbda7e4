#include "platform/backend/ValuePatch.h"

#include <QHash>
#include <QJsonArray>

namespace {
const QString idKey = QStringLiteral("_id");
const QString orderKey = QStringLiteral("order");
const QString changedKey = QStringLiteral("changed");

/// The records of a list by their "_id"; none unless every element is a record with a unique "_id" text.
std::optional<QHash<QString, QJsonObject>> recordsById(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    QHash<QString, QJsonObject> records;
    records.reserve(list.size());
    for (const QJsonValue &element : list) {
        const QJsonValue id = element[idKey];
        if (!element.isObject() || !id.isString() || records.contains(id.toString()))
            return std::nullopt;
        records.insert(id.toString(), element.toObject());
    }
    return records;
}
} // namespace

std::optional<QJsonObject> ValuePatch::make(const QJsonValue &previous, const QJsonValue &next)
{
    const auto before = recordsById(previous);
    if (!before || !recordsById(next))
        return std::nullopt;
    QJsonArray order;
    QJsonArray changed;
    for (const QJsonValue &element : next.toArray()) {
        const QJsonObject record = element.toObject();
        const QString id = record.value(idKey).toString();
        order.append(id);
        const auto old = before->constFind(id);
        if (old == before->cend() || *old != record)
            changed.append(record);
    }
    return QJsonObject{{orderKey, order}, {changedKey, changed}};
}

std::optional<QJsonValue> ValuePatch::apply(const QJsonValue &previous, const QJsonObject &patch)
{
    auto records = recordsById(previous);
    const QJsonValue order = patch.value(orderKey);
    const QJsonValue changed = patch.value(changedKey);
    if (!records || !order.isArray() || !changed.isArray())
        return std::nullopt;
    for (const QJsonValue &element : changed.toArray()) {
        const QJsonValue id = element[idKey];
        if (!element.isObject() || !id.isString())
            return std::nullopt;
        records->insert(id.toString(), element.toObject());
    }
    QJsonArray list;
    for (const QJsonValue &id : order.toArray()) {
        const auto record = records->constFind(id.toString());
        if (!id.isString() || record == records->cend())
            return std::nullopt;
        list.append(*record);
    }
    return list;
}
