#pragma once

#include "server/BackendError.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

/// The threads that fetch and read linked pages, apart from the global pool (frames) and the mail's: a page may
/// take its whole transfer limit, so each user has only a few fetches in flight, the later ones only while threads
/// are left for users who have none, and the user's others wait their turn behind them. The waiting line is served by
/// user in turn: a free thread goes to the waiting user with the fewest fetches in flight, of those the one served
/// longest ago (then the one waiting longest), so that a few users' many fetches never hold up another's. Only so many
/// wait; when the line is full, a user with fewer waiting takes the place of the last waiting fetch of the user with
/// the most, which is refused (Refused), and beyond that a fetch is refused at once.
class FetchPool
{
public:
    struct Limits
    {
        int threads = 8;
        int inFlightPerUser = 2;
        int waitingPerUser = 8;
        int waiting = 64;
        /// Threads that only a user with no fetch in flight may take: a user's second fetch starts only while more
        /// than these are free, so a few users' fetches never hold every thread.
        int keptForFirstFetches = 2;
    };

    /// What a waiting fetch that lost its place ends with.
    class Refused : public BackendError
    {
    public:
        Refused() : BackendError(QStringLiteral("Too many pages are being read at once. Try again in a moment.")) {}
    };

    explicit FetchPool(Limits limits);
    /// Waits for the fetches in flight; those still waiting fail with a BackendError.
    ~FetchPool();
    FetchPool(const FetchPool &) = delete;
    FetchPool &operator=(const FetchPool &) = delete;

    /// Runs the user's work on a thread of the pool, now or when its turn comes; none when the user's line, or the
    /// pool's, is full. Awaiting the future resumes on the calling thread; it throws Refused when the work lost
    /// its place to another user's.
    template <typename Work>
    std::optional<QFuture<std::invoke_result_t<Work>>> tryRun(const QString &user, Work work)
    {
        using Result = std::invoke_result_t<Work>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        auto job = [promise, work = std::move(work)](Turn turn) {
            try {
                if (turn == Turn::stopped)
                    throw BackendError(QStringLiteral("The server stopped before the page was fetched."));
                if (turn == Turn::displaced)
                    throw Refused();
                promise->addResult(work());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        };
        if (!admit(user, std::move(job)))
            return std::nullopt;
        return future;
    }

private:
    enum class Turn { run, stopped, displaced };
    using Job = std::function<void(Turn)>;
    struct Waiting
    {
        Job job;
        /// When it came, counted in arrivals.
        quint64 arrival = 0;
    };
    struct User
    {
        int inFlight = 0;
        std::deque<Waiting> waiting;
        /// When the user's last fetch started, counted in starts; 0: never.
        quint64 lastStart = 0;
    };

    bool admit(const QString &user, Job job);
    /// Makes room in the full line for a user with `waiting` fetches waiting; the fetch that lost its place, or
    /// none when no user has more than one more waiting.
    std::optional<Job> displaceFor(qsizetype waiting);
    bool mayStart(int inFlightOfUser) const;
    void start(const QString &user, Job job);
    void finished(const QString &user);
    /// The waiting user whose turn it is: the fewest in flight, then served longest ago, then waiting longest;
    /// none when no one waits with room.
    std::optional<QString> nextUser() const;

    const Limits m_limits;
    QMutex m_mutex;
    QHash<QString, User> m_users;
    int m_inFlightTotal = 0;
    int m_waitingTotal = 0;
    quint64 m_starts = 0;
    quint64 m_arrivals = 0;
    bool m_stopping = false;
    QThreadPool m_threads;
};
