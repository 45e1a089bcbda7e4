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
/// take its whole transfer limit, so each user has only a few fetches in flight, the user's others wait their
/// turn in order behind them, and only so many wait; beyond that a fetch is refused at once.
class FetchPool
{
public:
    struct Limits
    {
        int threads = 8;
        int inFlightPerUser = 2;
        int waitingPerUser = 8;
        int waiting = 64;
    };

    explicit FetchPool(Limits limits);
    /// Waits for the fetches in flight; those still waiting fail with a BackendError.
    ~FetchPool();
    FetchPool(const FetchPool &) = delete;
    FetchPool &operator=(const FetchPool &) = delete;

    /// Runs the user's work on a thread of the pool, now or when the user's earlier ones and the pool let it;
    /// none when too many wait already. Awaiting the future resumes on the calling thread.
    template <typename Work>
    std::optional<QFuture<std::invoke_result_t<Work>>> tryRun(const QString &user, Work work)
    {
        using Result = std::invoke_result_t<Work>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        auto job = [promise, work = std::move(work)](bool run) {
            try {
                if (!run)
                    throw BackendError(QStringLiteral("The server stopped before the page was fetched."));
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
    /// Runs the work with true, or with false when the pool goes before its turn came.
    using Job = std::function<void(bool run)>;
    struct Waiting
    {
        QString user;
        Job job;
    };

    bool admit(const QString &user, Job job);
    bool mayStart(const QString &user) const;
    void start(const QString &user, Job job);
    void finished(const QString &user);

    const Limits m_limits;
    QMutex m_mutex;
    QHash<QString, int> m_inFlight;
    int m_inFlightTotal = 0;
    std::deque<Waiting> m_waiting;
    QHash<QString, int> m_waitingOf;
    bool m_stopping = false;
    QThreadPool m_threads;
};
