/*
 * Decodes the backend's quota details from JSON and words the reset time relative to the current
 * clock. Decoding yields either a complete value or none, without throwing for a malformed object.
 */
#include "app/llm/RateLimitInfo.h"

#include "app/backend/JsonFields.h"
#include "platform/Clock.h"

#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
struct TimeUnit
{
    qint64 seconds;
    const char *name;
};

// Must run from largest to smallest, because the first unit that fits is taken, and must end with
// one second, which accepts whatever is left.
constexpr std::array<TimeUnit, 4> timeUnits{{{86'400, "day"}, {3'600, "hour"}, {60, "minute"}, {1, "second"}}};

/// "3 hours", "1 minute": the largest unit that fits, counted in whole units.
QString amountOfTime(qint64 seconds)
{
    for (const TimeUnit &unit : timeUnits) {
        // 7,199 seconds gives "1 hour", as the remainder is dropped; 0 fits no unit and falls to
        // the last, giving "0 seconds".
        if (seconds >= unit.seconds || unit.seconds == 1) {
            const qint64 count = seconds / unit.seconds;
            return QString::number(count) + u' ' + QLatin1String(unit.name) + (count == 1 ? "" : "s");
        }
    }
    return {};
}
} // namespace

std::optional<RateLimitInfo> RateLimitInfo::fromJson(const QByteArray &utf8)
{
    const QJsonDocument document = QJsonDocument::fromJson(utf8);
    if (!document.isObject())
        return std::nullopt;
    try {
        const JsonFields fields(document.object(), "RateLimitInfo");
        return RateLimitInfo{fields.required<QString>("code"), fields.required<QString>("message"),
                             fields.required<double>("resetsAt"), fields.required<qint64>("remaining"),
                             fields.optional<QString>("actionType")};
    } catch (const BackendClientError &) {
        return std::nullopt;
    }
}

QString RateLimitInfo::resetDescription() const
{
    const double now = double(Clock::current().now().toMSecsSinceEpoch());
    // Truncation goes towards zero: 90,500 ms ahead becomes 90 and reads "in 1 minute", while 500
    // ms ago reads "in 0 seconds".
    const double seconds = std::trunc((resetsAt - now) / 1000);
    // A double outside the range of qint64 must not be converted, so the value is clamped first,
    // and a non-finite one counts as 0.
    const qint64 whole = std::isfinite(seconds) ? qint64(std::clamp(std::abs(seconds), 0.0, 9.0e15)) : 0;
    const QString amount = amountOfTime(whole);
    return seconds < 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}
