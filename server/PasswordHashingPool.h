#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>

/// The threads that hash and check passwords, apart from the thread pool that decodes and encodes frames: a hash
/// takes 64 MiB and about a tenth of a second, so a few threads do them one at a time each, and only so many
/// wait; beyond that a new one is refused (the accounts routes answer 503) rather than queued for ever longer.
class PasswordHashingPool
{
public:
    /// Hashes run at once.
    static constexpr int defaultThreads = 2;
    /// Hashes waiting for a thread; one more is refused.
    static constexpr int defaultMaxWaiting = 16;

    PasswordHashingPool();

    /// Runs the hashes on another pool from now on, with this many waiting at most; the pool must outlive them.
    void setThreadPool(QThreadPool *pool, int maxWaiting = defaultMaxWaiting);

    /// Starts the work on a thread of the pool; none when maxWaiting hashes wait for one already. Awaiting the
    /// future resumes on the calling thread.
    template <typename Work>
    std::optional<QFuture<std::invoke_result_t<Work>>> tryRun(Work work)
    {
        using Result = std::invoke_result_t<Work>;
        if (m_waiting->fetch_add(1) >= m_maxWaiting) {
            m_waiting->fetch_sub(1);
            return std::nullopt;
        }
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_pool->start([promise, work = std::move(work), waiting = m_waiting] {
            waiting->fetch_sub(1);
            promise->addResult(work());
            promise->finish();
        });
        return future;
    }

private:
    QThreadPool m_own;
    QThreadPool *m_pool = &m_own;
    int m_maxWaiting = defaultMaxWaiting;
    /// Shared with the queued work, which may start after a pool set by a test has outlived this one.
    std::shared_ptr<std::atomic<int>> m_waiting = std::make_shared<std::atomic<int>>(0);
};
