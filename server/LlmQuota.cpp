/*
 * Keeps each user's daily counters as rows of llm_usage, one per user, UTC day and kind, each
 * holding requests and tokens. A request passes take() first, which writes only when both the
 * token budget and the kind's limit allow it; afterwards spendTokens() adds its cost to the same
 * row, or giveBack() takes the count off again. The day comes from today(), which also prunes old
 * rows, so the limits start afresh at UTC midnight without a timer.
 */
#include "server/LlmQuota.h"

#include "platform/Clock.h"
#include "server/ServerDatabase.h"

namespace {
constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;

qint64 nowMs()
{
    return Clock::current().now().toMSecsSinceEpoch();
}
} // namespace

LlmQuota::LlmQuota(ServerDatabase &db, QHash<QString, int> dailyLimits, qint64 dailyTokenBudget)
    : m_db(db)
    , m_limits(std::move(dailyLimits))
    , m_tokenBudget(dailyTokenBudget)
{
}

qint64 LlmQuota::today()
{
    const qint64 day = nowMs() / msPerDay;
    // m_day starts at -1, so the first call after a start prunes too; later calls on the same day
    // skip the DELETE.
    if (day != m_day) {
        // Yesterday's rows stay: on day 20000 those of day 19998 and earlier go.
        m_db.exec(QStringLiteral("DELETE FROM llm_usage WHERE day < ?"), {day - 1});
        m_day = day;
    }
    return day;
}

std::optional<QJsonObject> LlmQuota::take(const QString &user, const QString &actionType)
{
    return take(user, actionType, 1);
}

std::optional<QJsonObject> LlmQuota::take(const QString &user, const QString &actionType, qint64 amount)
{
    const qint64 day = today();
    const qint64 tokens =
        m_db.scalar(QStringLiteral("SELECT COALESCE(SUM(tokens), 0) FROM llm_usage WHERE userId = ? AND day = ?"),
                    {user, day})
            .toLongLong();
    // Compares what is already spent, since a request's own tokens are known only after its
    // answer: with a budget of 2,000,000, a user at 1,999,999 still passes.
    if (tokens >= m_tokenBudget)
        return refusal(QStringLiteral("tokens"));
    const auto limit = m_limits.constFind(actionType);
    const qint64 used = m_db.scalar(QStringLiteral("SELECT requests FROM llm_usage WHERE userId = ? AND day = ? AND "
                                                "kind = ?"),
                                 {user, day, actionType})
                         .toLongLong();
    // The amount must fit whole: with a limit of 300, 299 used plus 1 passes and 300 plus 1 is
    // refused, counting nothing. A kind without a limit passes but is still counted below.
    if (limit != m_limits.cend() && used + amount > *limit)
        return refusal(actionType);
    m_db.exec(QStringLiteral("INSERT INTO llm_usage (userId, day, kind, requests, tokens) VALUES (?, ?, ?, ?, 0) "
                             "ON CONFLICT (userId, day, kind) DO UPDATE SET requests = requests + excluded.requests"),
              {user, day, actionType, amount});
    return std::nullopt;
}

void LlmQuota::giveBack(const QString &user, const QString &actionType, qint64 amount)
{
    // A user without a row for the day is left without one, and MAX keeps the count from going
    // negative.
    m_db.exec(QStringLiteral("UPDATE llm_usage SET requests = MAX(requests - ?, 0) WHERE userId = ? AND day = ? AND "
                             "kind = ?"),
              {amount, user, today(), actionType});
}

void LlmQuota::spendTokens(const QString &user, const QString &actionType, qint64 tokens)
{
    // A new row starts with 0 requests because counting them is left to take().
    m_db.exec(QStringLiteral("INSERT INTO llm_usage (userId, day, kind, requests, tokens) VALUES (?, ?, ?, 0, ?) "
                             "ON CONFLICT (userId, day, kind) DO UPDATE SET tokens = tokens + excluded.tokens"),
              {user, today(), actionType, tokens});
}

QJsonObject LlmQuota::refusal(const QString &actionType) const
{
    // Whole days round down, so one more is the next midnight: any time on day 1 gives 2 *
    // 86,400,000 = 172,800,000.
    const qint64 resetsAt = (nowMs() / msPerDay + 1) * msPerDay;
    return QJsonObject{{QStringLiteral("code"), QStringLiteral("RATE_LIMITED")},
                       {QStringLiteral("message"), actionType == QLatin1String("tokens")
                                                       ? QStringLiteral("Daily token budget reached")
                                                       : QStringLiteral("Daily limit reached")},
                       {QStringLiteral("resetsAt"), double(resetsAt)},
                       {QStringLiteral("remaining"), 0},
                       {QStringLiteral("actionType"), actionType}};
}
