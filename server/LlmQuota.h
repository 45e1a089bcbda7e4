#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

/// Counts each user's language-model requests per kind and UTC day against
/// daily limits. Counts are kept in memory: a restarted backend starts the day
/// afresh.
class LlmQuota
{
public:
    explicit LlmQuota(QHash<QString, int> dailyLimits) : m_limits(std::move(dailyLimits)) {}

    /// Counts one request of the user, or refuses it when the day's limit is used
    /// up. The refusal is the object clients read: {"code": "RATE_LIMITED",
    /// "message", "resetsAt" (ms since 1970, the next UTC midnight), "remaining":
    /// 0, "actionType"}.
    std::optional<QJsonObject> take(const QString &user, const QString &actionType);

private:
    QHash<QString, int> m_limits;
    /// Requests counted today, by user and kind; m_day is the UTC day they belong
    /// to.
    QHash<QString, int> m_used;
    qint64 m_day = -1;
};
