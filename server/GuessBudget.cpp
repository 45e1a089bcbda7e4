#include "server/GuessBudget.h"

#include "platform/Clock.h"

#include <algorithm>

namespace {
qint64 nowMs()
{
    return Clock::current().now().toMSecsSinceEpoch();
}
} // namespace

GuessBudget::GuessBudget(const Rules &rules) : m_rules(rules)
{
}

int GuessBudget::failures(const QString &key)
{
    return run(key).failures;
}

std::chrono::milliseconds GuessBudget::wait(const QString &key)
{
    const Run current = run(key);
    const int beyond = current.failures - m_rules.freeGuesses;
    if (beyond <= 0)
        return std::chrono::milliseconds(0);
    // Doubled at most 30 times: the longest delay caps it long before that.
    const qint64 delay =
        std::min<qint64>(m_rules.delay.count() << std::min(beyond - 1, 30), m_rules.maxDelay.count());
    return std::chrono::milliseconds(std::max<qint64>(current.lastAt + delay - nowMs(), 0));
}

void GuessBudget::fail(const QString &key)
{
    const Run current = run(key);
    m_runs.insert(key, Run{current.failures + 1, nowMs()});
}

GuessBudget::Run GuessBudget::run(const QString &key)
{
    const qint64 now = nowMs();
    const qint64 oldest = now - m_rules.window.count();
    // Ended runs are dropped now and then, so the table holds only keys guessed at lately without each guess
    // walking all of it.
    if (now - m_prunedAt >= pruneIntervalMs) {
        m_runs.removeIf([&](const auto &entry) { return entry.value().lastAt <= oldest; });
        m_prunedAt = now;
    }
    const Run found = m_runs.value(key);
    return found.lastAt > oldest ? found : Run{};
}
