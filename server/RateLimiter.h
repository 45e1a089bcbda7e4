#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>

/// Counts attempts per key (an address, a client address) in a sliding window
/// and says when a key has had its share. Reads the time from Clock::current(),
/// so tests move a ManualClock instead of waiting.
class RateLimiter
{
public:
    RateLimiter(int limit, std::chrono::milliseconds window);

    /// Records an attempt of the key; false, and nothing recorded, when the key
    /// already had its limit within the window.
    bool tryAcquire(const QString &key);
    /// Whether the key may make another attempt now.
    bool allows(const QString &key);
    /// When the key may make another attempt (ms since 1970): now, or when its oldest attempt leaves the window.
    qint64 nextAllowedAt(const QString &key);
    /// The same for a smaller share of the limit: when the key has fewer than `share` attempts in the window.
    qint64 nextAllowedAt(const QString &key, int share);

    /// The key of a client address: an IPv4 address as it stands, an IPv6 address by its network of prefixBits
    /// leading bits (one host commonly holds a whole /64, one site a /56 or a /48), any other text as it stands.
    static QString clientGroup(const QString &address, int prefixBits = 64);

private:
    QList<qint64> &recent(const QString &key);

    int m_limit;
    std::chrono::milliseconds m_window;
    QHash<QString, QList<qint64>> m_attempts;
};
