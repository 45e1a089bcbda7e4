#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

/// Compact updates of a subscription's value on the wire. When the last value sent and the new one are
/// both lists of records with unique "_id" texts (the document list, for example), the backend sends only
/// the order of the ids and the records that are new or changed; the client rebuilds the whole list.
namespace ValuePatch {
/// The patch from previous to next: {"order": [ids], "changed": [records]}; none when the values are not
/// such lists.
std::optional<QJsonObject> make(const QJsonValue &previous, const QJsonValue &next);
/// The value the patch makes of previous; none when the patch does not fit it.
std::optional<QJsonValue> apply(const QJsonValue &previous, const QJsonObject &patch);
} // namespace ValuePatch
