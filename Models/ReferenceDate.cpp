#include "Models/ReferenceDate.h"

#include <cmath>

namespace {
/// 1 January 2001, 00:00 UTC, in seconds since 1970.
constexpr double referenceDateOffset = 978'307'200.0;
/// Milliseconds beyond which a date is refused (about 30 million years from 1970).
constexpr double largestDateMSecs = 1e18;
} // namespace

double ReferenceDate::secondsOf(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

std::optional<QDateTime> ReferenceDate::fromSeconds(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double msecs = std::round((value.toDouble() + referenceDateOffset) * 1000.0);
    if (!(std::abs(msecs) <= largestDateMSecs))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}
