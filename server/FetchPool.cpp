#include "server/FetchPool.h"

#include <QMutexLocker>

FetchPool::FetchPool(Limits limits) : m_limits(limits)
{
    m_threads.setMaxThreadCount(m_limits.threads);
}

FetchPool::~FetchPool()
{
    std::deque<Waiting> dropped;
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        dropped.swap(m_waiting);
    }
    for (Waiting &waiting : dropped)
        waiting.job(false);
    m_threads.waitForDone();
}

bool FetchPool::admit(const QString &user, Job job)
{
    QMutexLocker lock(&m_mutex);
    if (!m_stopping && mayStart(user)) {
        start(user, std::move(job));
        return true;
    }
    if (m_stopping || m_waitingOf.value(user) >= m_limits.waitingPerUser
        || qsizetype(m_waiting.size()) >= m_limits.waiting)
        return false;
    ++m_waitingOf[user];
    m_waiting.push_back({user, std::move(job)});
    return true;
}

bool FetchPool::mayStart(const QString &user) const
{
    return m_inFlightTotal < m_limits.threads && m_inFlight.value(user) < m_limits.inFlightPerUser;
}

void FetchPool::start(const QString &user, Job job)
{
    ++m_inFlight[user];
    ++m_inFlightTotal;
    // The pool never has more work than threads: the waiting is done here, in order, per user.
    m_threads.start([this, user, job = std::move(job)] {
        job(true);
        finished(user);
    });
}

void FetchPool::finished(const QString &user)
{
    QMutexLocker lock(&m_mutex);
    if (--m_inFlight[user] == 0)
        m_inFlight.remove(user);
    --m_inFlightTotal;
    // The first waiting fetch whose user has room goes next, so one user's queue never holds up another's.
    for (auto next = m_waiting.begin(); next != m_waiting.end() && m_inFlightTotal < m_limits.threads;) {
        if (!mayStart(next->user)) {
            ++next;
            continue;
        }
        Waiting waiting = std::move(*next);
        next = m_waiting.erase(next);
        if (--m_waitingOf[waiting.user] == 0)
            m_waitingOf.remove(waiting.user);
        start(waiting.user, std::move(waiting.job));
    }
}
