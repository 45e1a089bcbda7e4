#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

class ServerDatabase;

/// Counts each user's language-model requests per kind and UTC day against daily limits, and the tokens they
/// take against a daily budget of all kinds together. The counts are kept in the database ("llm_usage"), so a
/// restarted backend goes on with the day's counts.
class LlmQuota
{
public:
    LlmQuota(ServerDatabase &db, QHash<QString, int> dailyLimits, qint64 dailyTokenBudget);

    /// Counts one request of the user, or refuses it when the day's limit of its kind or the day's token budget
    /// is used up. The refusal is the object clients read: {"code": "RATE_LIMITED", "message", "resetsAt" (ms
    /// since 1970, the next UTC midnight), "remaining": 0, "actionType"} ("tokens" for the budget).
    std::optional<QJsonObject> take(const QString &user, const QString &actionType);
    /// As take(), counting an amount (seconds of audio, say) against the kind's daily limit of that unit.
    std::optional<QJsonObject> take(const QString &user, const QString &actionType, qint64 amount);
    /// Gives back a request counted by take() that the endpoint failed.
    void giveBack(const QString &user, const QString &actionType, qint64 amount = 1);
    /// Adds the tokens a request took to the user's day.
    void spendTokens(const QString &user, const QString &actionType, qint64 tokens);

private:
    /// The current UTC day (days since 1970), dropping the counts of days before the last when it changed.
    qint64 today();
    QJsonObject refusal(const QString &actionType) const;

    ServerDatabase &m_db;
    QHash<QString, int> m_limits;
    qint64 m_tokenBudget;
    qint64 m_day = -1;
};
