#include "server/LlmQuota.h"

#include "platform/Clock.h"

std::optional<QJsonObject> LlmQuota::take(const QString &user, const QString &actionType)
{
    const QDateTime now = Clock::current().now().toUTC();
    const qint64 day = now.date().toJulianDay();
    if (day != m_day) {
        m_used.clear();
        m_day = day;
    }
    const auto limit = m_limits.constFind(actionType);
    if (limit == m_limits.cend())
        return std::nullopt;
    int &used = m_used[user + QLatin1Char('\n') + actionType];
    if (used < *limit) {
        ++used;
        return std::nullopt;
    }
    const QDateTime resetsAt(now.date().addDays(1), QTime(0, 0), Qt::UTC);
    return QJsonObject{{QStringLiteral("code"), QStringLiteral("RATE_LIMITED")},
                       {QStringLiteral("message"), QStringLiteral("Daily limit reached")},
                       {QStringLiteral("resetsAt"), double(resetsAt.toMSecsSinceEpoch())},
                       {QStringLiteral("remaining"), 0},
                       {QStringLiteral("actionType"), actionType}};
}
