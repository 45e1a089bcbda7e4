/*
 * Makes, completes and applies patches of lists keyed by "_id". make() compares two lists and
 * leaves the wire form to fromChanges(); the receiving side first joins earlier parts with
 * withParts() or patchWithParts(), then rebuilds the list with apply(). Input that does not fit
 * gives no value instead of a partly patched list, so callers must test each optional result.
 */
#include "platform/backend/ValuePatch.h"

#include "platform/backend/KeyedList.h"

#include <QHash>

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
        // Indexing a value that is not an object gives undefined, so the id can be read before the
        // element's type is tested.
        const QJsonValue id = element[idKey];
        if (!element.isObject() || !id.isString() || records.contains(id.toString()))
            return std::nullopt;
        records.insert(id.toString(), element.toObject());
    }
    return records;
}

/// The records of a JSON list, as they are.
std::optional<KeyedList<QJsonValue>> keyed(const QJsonValue &value)
{
    // Unlike recordsById(), this accepts records with a missing or repeated id; whether they
    // matter is left to KeyedList::replaced() and reordered().
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    KeyedList<QJsonValue> records;
    records.reserve(list.size());
    for (const QJsonValue &record : list)
        records.append(record, KeyedList<QJsonValue>::idOf(record));
    return records;
}

QJsonArray toJson(const KeyedList<QJsonValue> &list)
{
    QJsonArray json;
    for (const QJsonValue &record : list.records())
        json.append(record);
    return json;
}

/// The parts' records followed by those of the list; none when it is no list.
std::optional<QJsonArray> joined(const QJsonArray &parts, const QJsonValue &list)
{
    if (!list.isArray())
        return std::nullopt;
    QJsonArray records = parts;
    for (const QJsonValue &record : list.toArray())
        records.append(record);
    return records;
}
} // namespace

// From [a, b] to [b, a2], where a2 is a new version of record a, the order is [b, a] and changed
// holds only a2. From [a, b] to [a], the order is [a] and changed is empty: a removal shows only
// as an id absent from the order.
std::optional<QJsonObject> ValuePatch::make(const QJsonValue &previous, const QJsonValue &next)
{
    const auto before = recordsById(previous);
    if (!before || !recordsById(next))
        return std::nullopt;
    const QJsonArray earlier = previous.toArray();
    const QJsonArray list = next.toArray();
    QJsonArray order;
    QJsonArray changed;
    // Lists of different length never count as the same order. This also keeps the index into the
    // earlier list in range below, as the && stops before reading it.
    bool sameOrder = earlier.size() == list.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject record = list.at(i).toObject();
        const QString id = record.value(idKey).toString();
        order.append(id);
        sameOrder = sameOrder && earlier.at(i)[idKey].toString() == id;
        const auto old = before->constFind(id);
        if (old == before->cend() || *old != record)
            changed.append(record);
    }
    return fromChanges(sameOrder ? std::nullopt : std::optional<QJsonArray>(order), changed);
}

QJsonObject ValuePatch::fromChanges(const std::optional<QJsonArray> &order, const QJsonArray &changed)
{
    QJsonObject patch{{changedKey, changed}};
    if (order)
        patch.insert(orderKey, *order);
    return patch;
}

std::optional<QJsonValue> ValuePatch::apply(const QJsonValue &previous, const QJsonObject &patch)
{
    const QJsonValue order = patch.value(orderKey);
    const std::optional<KeyedList<QJsonValue>> list = keyed(previous);
    const std::optional<KeyedList<QJsonValue>> changed = keyed(patch.value(changedKey));
    // Only an absent order means that the ids keep theirs; an order that is present but no array,
    // null included, makes the patch unusable.
    if (!list || !changed || !(order.isUndefined() || order.isArray()))
        return std::nullopt;
    // Without an order, changed records may only replace existing ones, so an unknown id fails;
    // new records need an order that names them.
    const std::optional<KeyedList<QJsonValue>> next =
        order.isUndefined() ? list->replaced(*changed) : list->reordered(*changed, order.toArray());
    if (!next)
        return std::nullopt;
    return toJson(*next);
}

std::optional<QJsonValue> ValuePatch::withParts(const QJsonArray &parts, const QJsonValue &value)
{
    // Without parts any value passes unchanged, even one that is no list. With parts [r1, r2] a
    // value [r3] becomes [r1, r2, r3], and a value that is no list is refused.
    if (parts.isEmpty())
        return value;
    const std::optional<QJsonArray> list = joined(parts, value);
    return list ? std::optional<QJsonValue>(*list) : std::nullopt;
}

std::optional<QJsonObject> ValuePatch::patchWithParts(const QJsonArray &parts, const QJsonObject &patch)
{
    if (parts.isEmpty())
        return patch;
    const std::optional<QJsonArray> changed = joined(parts, patch.value(changedKey));
    if (!changed)
        return std::nullopt;
    // Copying the patch keeps its order, if it has one; only the changed records are replaced by
    // the joined list.
    QJsonObject whole = patch;
    whole.insert(changedKey, *changed);
    return whole;
}
