/*
 * Serves time from one process-wide, replaceable clock, falling back to the system's UTC time.
 */
#include "platform/Clock.h"

#include <atomic>

namespace {
class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

const SystemClock systemClock;
std::atomic<const Clock *> installed{nullptr};
} // namespace

const Clock &Clock::current()
{
    const Clock *clock = installed.load();
    return clock ? *clock : systemClock;
}

// Only the pointer is stored, so the clock must outlive its installation.
const Clock *Clock::install(const Clock *clock)
{
    return installed.exchange(clock);
}
