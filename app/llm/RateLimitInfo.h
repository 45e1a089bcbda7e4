#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// The backend's description of a used-up quota, as it embeds it in a refusal.
struct RateLimitInfo
{
    QString code;
    QString message;
    /// When the quota resets, in milliseconds since 1970-01-01 00:00 UTC.
    double resetsAt = 0;
    qint64 remaining = 0;
    std::optional<QString> actionType;

    /// Reads a JSON object with the keys code, message, resetsAt, remaining
    /// (whole) and an optional actionType; none for any other text.
    static std::optional<RateLimitInfo> fromJson(const QByteArray &utf8);

    /// When the quota resets, relative to now in full English words: "in 3
    /// hours", "in 1 minute", "2 days ago".
    QString resetDescription() const;
};
