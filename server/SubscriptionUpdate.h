#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>

#include <optional>

/// What a subscription hands its subscriber: the query's result, a patch of the result handed over before, or a
/// part of a list that the next value or patch completes (docs/BACKEND.md, wire protocol).
struct SubscriptionUpdate
{
    enum class Kind {
        /// The result; after parts, the rest of its list.
        value,
        /// A patch (ValuePatch) of the last result.
        patch,
        /// Records that come first in the list of the next value, or among the changed records of the next patch.
        part,
    };

    Kind kind = Kind::value;
    /// Of a query that is no record list: the result, or the patch.
    QJsonValue content = {};
    /// Of a record list query (RecordListQuery): the JSON texts of the records joined by commas (the list of a
    /// value or part, the changed records of a patch), and a patch's new order of ids when the order changed.
    std::optional<QByteArray> records = {};
    std::optional<QJsonArray> order = {};
};
