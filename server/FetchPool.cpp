/*
 * Shares a fixed number of threads among users by counting fetches itself. A job enters through
 * admit(), which starts it, queues it or turns it away; when a job ends, its thread calls
 * finished(), which starts the waiting ones that now may run. The counters and the users' queues
 * are shared between threads and guarded by m_mutex, which the callers of displaceFor(),
 * mayStart(), start() and nextUser() already hold.
 */
#include "server/FetchPool.h"

#include <QMutexLocker>

#include <tuple>

FetchPool::FetchPool(Limits limits) : m_limits(limits)
{
    m_threads.setMaxThreadCount(m_limits.threads);
}

FetchPool::~FetchPool()
{
    std::deque<Job> dropped;
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        for (User &user : m_users) {
            for (Waiting &waiting : user.waiting)
                dropped.push_back(std::move(waiting.job));
            user.waiting.clear();
        }
    }
    // Called without the lock: ending a job's future can run a continuation at once, and one that
    // came back to admit() would deadlock on the mutex.
    for (Job &job : dropped)
        job(Turn::stopped);
    // Running jobs still call finished(), which needs the members, so they must end first.
    m_threads.waitForDone();
}

bool FetchPool::admit(const QString &user, Job job)
{
    std::optional<Job> displaced;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping)
            return false;
        // A lookup that inserts nothing, so a refused user leaves no entry behind.
        const auto found = m_users.constFind(user);
        const int inFlight = found == m_users.cend() ? 0 : found->inFlight;
        const qsizetype waiting = found == m_users.cend() ? 0 : qsizetype(found->waiting.size());
        // This overtakes none of the user's own waiting fetches: finished() leaves none waiting
        // that may start.
        if (mayStart(inFlight)) {
            start(user, std::move(job));
            return true;
        }
        if (waiting >= m_limits.waitingPerUser)
            return false;
        if (m_waitingTotal >= m_limits.waiting) {
            displaced = displaceFor(waiting);
            if (!displaced)
                return false;
        }
        m_users[user].waiting.push_back({std::move(job), ++m_arrivals});
        ++m_waitingTotal;
    }
    if (displaced)
        (*displaced)(Turn::displaced);
    return true;
}

std::optional<FetchPool::Job> FetchPool::displaceFor(qsizetype waiting)
{
    auto most = m_users.end();
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        if (most == m_users.end() || it->waiting.size() > most->waiting.size())
            most = it;
    }
    // The other user must still have at least as many waiting after the swap: against 0 waiting, 2
    // is enough (1 and 1 result), but 1 is not.
    if (most == m_users.end() || qsizetype(most->waiting.size()) <= waiting + 1)
        return std::nullopt;
    // The newest fetch goes, so the older ones keep their places.
    Job last = std::move(most->waiting.back().job);
    most->waiting.pop_back();
    --m_waitingTotal;
    return last;
}

bool FetchPool::mayStart(int inFlightOfUser) const
{
    const int free = m_limits.threads - m_inFlightTotal;
    // With 8 threads and 2 kept, a user's second fetch needs 3 free threads, so at most 5 in
    // flight, while a first one needs just 1.
    return free > 0 && inFlightOfUser < m_limits.inFlightPerUser
           && (inFlightOfUser == 0 || free > m_limits.keptForFirstFetches);
}

void FetchPool::start(const QString &user, Job job)
{
    User &state = m_users[user];
    // Counted under the lock before the thread runs, so the next admit() already sees the slot as
    // taken.
    ++state.inFlight;
    state.lastStart = ++m_starts;
    ++m_inFlightTotal;
    // The pool never has more work than threads: the waiting is done here, by turns.
    m_threads.start([this, user, job = std::move(job)] {
        job(Turn::run);
        finished(user);
    });
}

std::optional<QString> FetchPool::nextUser() const
{
    std::optional<QString> next;
    const User *best = nullptr;
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        if (it->waiting.empty() || !mayStart(it->inFlight))
            continue;
        const auto rank = [](const User &user) {
            // Compared from left to right: (0, 9, 7) goes before (1, 3, 5). A user never served
            // has lastStart 0 and wins among equals in flight.
            return std::tuple(user.inFlight, user.lastStart, user.waiting.front().arrival);
        };
        if (!best || rank(*it) < rank(*best)) {
            best = &*it;
            next = it.key();
        }
    }
    return next;
}

void FetchPool::finished(const QString &user)
{
    QMutexLocker lock(&m_mutex);
    --m_users[user].inFlight;
    --m_inFlightTotal;
    while (m_inFlightTotal < m_limits.threads && !m_stopping) {
        const std::optional<QString> next = nextUser();
        if (!next)
            break;
        User &state = m_users[*next];
        Job job = std::move(state.waiting.front().job);
        state.waiting.pop_front();
        --m_waitingTotal;
        start(*next, std::move(job));
    }
    // Idle users are dropped so the table does not grow with everyone ever seen; their lastStart
    // goes too, so they return as never served.
    m_users.removeIf([](const auto &entry) { return entry.value().inFlight == 0 && entry.value().waiting.empty(); });
}
