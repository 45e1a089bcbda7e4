#pragma once

#include <QDateTime>
#include <QJsonValue>

#include <optional>

/// Dates in the JSON forms of block records: seconds since 1 January 2001, 00:00 UTC.
namespace ReferenceDate {
double secondsOf(const QDateTime &date);
/// The date of a number of reference seconds; none for a value that is not a number or lies beyond the
/// dates a QDateTime can hold.
std::optional<QDateTime> fromSeconds(const QJsonValue &value);
} // namespace ReferenceDate
