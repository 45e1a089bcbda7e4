/*
 * Runs database reads on pool threads and hands each outcome through a future to the coroutine
 * that asked. run() queues a job, dispatch() starts jobs while nextUser() names a user, and a
 * finished job calls dispatch() again through the event loop. The queues and counters have no
 * lock, so run() must be called on this object's thread.
 */
#include "server/ReadWorkers.h"

#include "platform/Log.h"
#include "server/BackendError.h"
#include "server/ServerDatabase.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

struct ReadWorkers::Job
{
    quint64 arrival;
    Read read;
    QPromise<Outcome> promise;
};

ReadWorkers::ReadWorkers(QString databasePath, Limits limits, QObject *parent)
    : QObject(parent)
    , m_databasePath(std::move(databasePath))
    , m_limits(limits)
{
    // With no threads nextUser() would never name a user, and every read would wait for ever.
    m_pool.setMaxThreadCount(std::max(1, limits.threads));
}

ReadWorkers::~ReadWorkers()
{
    for (const QList<std::shared_ptr<Job>> &jobs : std::as_const(m_waiting)) {
        for (const std::shared_ptr<Job> &job : jobs) {
            job->promise.addResult(Outcome{{}, QStringLiteral("The backend stopped before the read could run.")});
            job->promise.finish();
        }
    }
    m_waiting.clear();
    // The workers still use the path, the limits and this object, so they must end before the
    // members go.
    m_pool.waitForDone();
}

QCoro::Task<QJsonValue> ReadWorkers::run(QString user, Read read)
{
    auto job = std::make_shared<Job>();
    job->arrival = ++m_arrivals;
    job->read = std::move(read);
    job->promise.start();
    QFuture<Outcome> future = job->promise.future();
    m_waiting[user].append(std::move(job));
    dispatch();
    const Outcome outcome = co_await future;
    // A failure crosses the threads as text and becomes an exception again here.
    if (outcome.error)
        throw BackendError(*outcome.error);
    co_return outcome.value;
}

std::optional<QString> ReadWorkers::nextUser() const
{
    if (m_runningTotal >= m_pool.maxThreadCount())
        return std::nullopt;
    // Served longest ago, then waiting longest.
    std::optional<std::pair<quint64, quint64>> best;
    std::optional<QString> next;
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it) {
        // A user not served yet counts as 0, ahead of all others because turns start at 1; among
        // those the lower arrival wins. The list is never empty here, since dispatch() removes a
        // user with the last job.
        const std::pair<quint64, quint64> order{m_lastServed.value(it.key()), it->first()->arrival};
        if (m_running.value(it.key()) == 0 && (!best || order < *best)) {
            best = order;
            next = it.key();
        }
    }
    return next;
}

void ReadWorkers::dispatch()
{
    while (const std::optional<QString> user = nextUser()) {
        QList<std::shared_ptr<Job>> &jobs = m_waiting[*user];
        std::shared_ptr<Job> job = jobs.takeFirst();
        if (jobs.isEmpty())
            m_waiting.remove(*user);
        m_lastServed[*user] = ++m_turn;
        start(*user, std::move(job));
    }
}

void ReadWorkers::start(const QString &user, std::shared_ptr<Job> job)
{
    // Counted before the worker begins, so that the next nextUser() in the loop already sees the
    // thread and the user as busy.
    ++m_running[user];
    ++m_runningTotal;
    m_pool.start([this, user, job] {
        job->promise.addResult(runOnWorker(job->read));
        job->promise.finish();
        // Queued to this object's thread, because the worker must not touch the counters itself.
        QMetaObject::invokeMethod(
            this,
            [this, user] {
                if (--m_running[user] == 0)
                    m_running.remove(user);
                --m_runningTotal;
                dispatch();
            },
            Qt::QueuedConnection);
    });
}

ReadWorkers::Outcome ReadWorkers::runOnWorker(const Read &read) const
{
    try {
        const std::unique_ptr<ServerDatabase> db = ServerDatabase::readOnly(m_databasePath);
        const WorkLimitScope limit(*db, std::chrono::steady_clock::now() + m_limits.timeLimit,
                                   QStringLiteral("The search took too long and was stopped. Search for longer or "
                                                  "fewer words."));
        const QJsonValue value = read(*db);
        db->checkWorkLimit(); // rows cut short by the limit are no result
        return {value, std::nullopt};
    } catch (const FolivoError &error) {
        // These messages reach the caller as they are; other exceptions are logged and answered
        // with a fixed text.
        return {{}, error.message()};
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("[Backend] A read on a worker failed unexpectedly: %1")
                      .arg(QString::fromUtf8(error.what())));
        return {{}, QStringLiteral("The backend could not complete the request.")};
    }
}
