#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

/// Compact updates of a subscription's value on the wire. When the last value sent and the new one are
/// both lists of records with unique "_id" texts (the document list, for example), the backend sends only
/// the records that are new or changed, and the order of the ids when it changed; the client rebuilds the whole
/// list. A large list, or the changed records of a large patch, may come in parts ahead of the value or patch
/// that completes them.
namespace ValuePatch {
/// The patch from previous to next: {"order": [ids], "changed": [records]}, without the order when the ids
/// keep theirs; none when the values are not such lists.
std::optional<QJsonObject> make(const QJsonValue &previous, const QJsonValue &next);
/// The patch of these new or changed records, with the new order of the ids when there is one.
QJsonObject fromChanges(const std::optional<QJsonArray> &order, const QJsonArray &changed);
/// The value the patch makes of previous; none when the patch does not fit it.
std::optional<QJsonValue> apply(const QJsonValue &previous, const QJsonObject &patch);
/// The value with the records of the parts that came ahead of it first in its list; none when it is no list.
std::optional<QJsonValue> withParts(const QJsonArray &parts, const QJsonValue &value);
/// The patch with the records of the parts that came ahead of it first among its changed records; none when it
/// has no list of them.
std::optional<QJsonObject> patchWithParts(const QJsonArray &parts, const QJsonObject &patch);
} // namespace ValuePatch
