/*
 * Keeps the times of each key's attempts, oldest first, and decides by their number. The queries
 * all go through recent(), which first drops expired times, so even allows() changes the table.
 */
#include "server/RateLimiter.h"

#include "platform/Clock.h"

#include <QHostAddress>

#include <algorithm>

RateLimiter::RateLimiter(int limit, std::chrono::milliseconds window) : m_limit(limit), m_window(window)
{
}

bool RateLimiter::tryAcquire(const QString &key)
{
    QList<qint64> &times = recent(key);
    if (times.size() >= m_limit)
        return false;
    times.append(Clock::current().now().toMSecsSinceEpoch());
    return true;
}

bool RateLimiter::allows(const QString &key)
{
    return recent(key).size() < m_limit;
}

qint64 RateLimiter::nextAllowedAt(const QString &key)
{
    return nextAllowedAt(key, m_limit);
}

qint64 RateLimiter::nextAllowedAt(const QString &key, int share)
{
    const QList<qint64> &times = recent(key);
    // A share of at least 1 keeps the index below inside the list.
    const int limit = std::clamp(share, 1, m_limit);
    if (times.size() < limit)
        return Clock::current().now().toMSecsSinceEpoch();
    // With attempts at 10, 20 and 30 and a share of 2, the key must wait until the one at 20
    // leaves.
    return times.at(times.size() - limit) + m_window.count();
}

QList<qint64> &RateLimiter::recent(const QString &key)
{
    const qint64 oldest = Clock::current().now().toMSecsSinceEpoch() - m_window.count();
    // Keys whose attempts all left the window are dropped, so the table holds
    // only recent callers.
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        it->removeIf([&](qint64 at) { return at <= oldest; });
        it = it->isEmpty() && it.key() != key ? m_attempts.erase(it) : std::next(it);
    }
    return m_attempts[key];
}

QString RateLimiter::clientGroup(const QString &address, int prefixBits)
{
    const QHostAddress host(address);
    bool mappedV4 = false;
    host.toIPv4Address(&mappedV4);
    // IPv4-mapped addresses would otherwise all fall into one /64.
    if (host.protocol() != QAbstractSocket::IPv6Protocol || mappedV4)
        return address;
    const int bits = std::clamp(prefixBits, 0, 128);
    Q_IPV6ADDR bytes = host.toIPv6Address();
    for (int index = 0; index < 16; ++index) {
        // For a /60, byte 7 keeps 60 - 56 = 4 bits: 0xff00 >> 4 is 0x0ff0, whose low byte 0xf0 is
        // the mask.
        const int kept = std::clamp(bits - index * 8, 0, 8);
        bytes.c[index] &= quint8(0xff00 >> kept);
    }
    return QHostAddress(bytes).toString() + QLatin1Char('/') + QString::number(bits);
}
