#pragma once

#include <QJsonArray>
#include <QJsonValue>

#include <optional>

/// One message of a subscription as the backend sent it, for a follower that keeps its own copy of the value:
/// a large list comes as parts of records ahead of the value that completes it, and later values as patches
/// of the last one (see ValuePatch). Such a follower decodes the records as they arrive and never needs the
/// whole list as JSON.
struct ListUpdate
{
    enum class Kind {
        /// Records of a value or patch still on its way, in order, ahead of those it carries itself.
        part,
        /// A new value, whole but for the parts before it.
        value,
        /// The changed records (after the parts before them) and, when the ids changed their order, the new order.
        patch,
        /// The connection was lost while parts were on their way: they are void, the value comes again whole.
        partsVoided,
    };

    Kind kind = Kind::value;
    /// part: the records; patch: the changed records.
    QJsonArray records;
    /// value: the value.
    QJsonValue value;
    /// patch: the new order of the ids, when it changed.
    std::optional<QJsonArray> order;

    static ListUpdate part(QJsonArray records) { return {Kind::part, std::move(records), {}, {}}; }
    static ListUpdate wholeValue(QJsonValue value) { return {Kind::value, {}, std::move(value), {}}; }
    static ListUpdate patch(QJsonArray changed, std::optional<QJsonArray> order = std::nullopt)
    {
        return {Kind::patch, std::move(changed), {}, std::move(order)};
    }
    static ListUpdate partsVoid() { return {Kind::partsVoided, {}, {}, {}}; }
};
