#pragma once

#include <QHash>
#include <QString>

#include <chrono>

/// Counts wrong guesses per key (an e-mail address, a verification) and says how long the next guess must wait:
/// not at all for the first few, then a delay that doubles with each further wrong one up to a longest. A run of
/// wrong guesses ends a window after its last one. Reads the time from Clock::current(), so tests move a
/// ManualClock instead of waiting.
class GuessBudget
{
public:
    struct Rules
    {
        /// Wrong guesses of a run after which the next guess still need not wait.
        int freeGuesses = 0;
        /// The wait after the first wrong guess beyond them, from that guess; each further one doubles it.
        std::chrono::milliseconds delay{0};
        std::chrono::milliseconds maxDelay{0};
        /// A run ends this long after its last wrong guess.
        std::chrono::milliseconds window{0};
    };

    explicit GuessBudget(const Rules &rules);

    /// The wrong guesses of the key's run.
    int failures(const QString &key);
    /// How long the key's next guess must still wait; zero when it may be checked now.
    std::chrono::milliseconds wait(const QString &key);
    /// Records a wrong guess of the key.
    void fail(const QString &key);

private:
    struct Run
    {
        int failures = 0;
        qint64 lastAt = 0;
    };

    /// The key's run, after the runs that have ended are dropped.
    Run run(const QString &key);

    static constexpr qint64 pruneIntervalMs = 60'000;

    Rules m_rules;
    QHash<QString, Run> m_runs;
    qint64 m_prunedAt = 0;
};
