#pragma once

#include <QDateTime>

/// The wall clock that records and services read. Tests replace it with a ManualClock so that
/// time-dependent rules (ages, cooldowns) are checked without sleeping.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    /// The clock in force: the system clock unless a test installed another one.
    static const Clock &current();
    /// Installs a clock (nullptr restores the system clock); returns the previous one.
    static const Clock *install(const Clock *clock);
};

/// A clock that stands still until a test moves it.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    void set(QDateTime time) { m_now = std::move(time); }
    void advance(qint64 msecs) { m_now = m_now.addMSecs(msecs); }

private:
    QDateTime m_now;
};

/// Installs a clock for the scope of the object.
class ScopedClock
{
public:
    explicit ScopedClock(const Clock &clock) : m_previous(Clock::install(&clock)) {}
    ~ScopedClock() { Clock::install(m_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    const Clock *m_previous;
};
