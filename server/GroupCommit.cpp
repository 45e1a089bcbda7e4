#include "server/GroupCommit.h"

#include "server/BackendError.h"
#include "server/ServerDatabase.h"

#include <QPointer>

/// Suspends a mutation's caller until its batch has been run; the batch resumes it.
struct GroupCommit::Wait
{
    Pending &pending;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { pending.waiter = waiter; }
    void await_resume() const noexcept {}
};

GroupCommit::GroupCommit(ServerDatabase &db, QObject *parent) : QObject(parent), m_db(db)
{
    // A zero interval runs the batch once the messages that are already readable have been read: everything that
    // arrived while the batch before was being committed joins this one.
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(0);
    connect(&m_batchTimer, &QTimer::timeout, this, &GroupCommit::runBatch);
}

GroupCommit::~GroupCommit()
{
    const Batch abandoned = std::exchange(m_queue, {});
    const auto error =
        std::make_exception_ptr(BackendError(QStringLiteral("The backend closed before the change was stored.")));
    for (const std::shared_ptr<Pending> &pending : abandoned) {
        pending->error = error;
        pending->waiter.resume();
    }
}

QCoro::Task<QJsonValue> GroupCommit::run(Body body, Committed committed)
{
    const auto pending = std::make_shared<Pending>(Pending{std::move(body), std::move(committed), {}, {}, {}});
    m_queue.append(pending);
    if (!m_batchTimer.isActive())
        m_batchTimer.start();
    co_await Wait{*pending};
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return pending->result;
}

void GroupCommit::runBatch()
{
    const Batch batch = std::exchange(m_queue, {});
    runInTransaction(batch);
    // The answers go first; a caller may queue its next mutation (a new batch) or even end the backend.
    const QPointer<GroupCommit> self(this);
    for (const std::shared_ptr<Pending> &pending : batch)
        pending->waiter.resume();
    for (const std::shared_ptr<Pending> &pending : batch) {
        if (!self)
            return;
        if (!pending->error && pending->committed)
            pending->committed();
    }
}

void GroupCommit::runInTransaction(const Batch &batch)
{
    try {
        m_db.begin();
        for (const std::shared_ptr<Pending> &pending : batch)
            runInSavepoint(*pending);
        m_db.commit();
    } catch (...) {
        m_db.rollback();
        const std::exception_ptr error = std::current_exception();
        for (const std::shared_ptr<Pending> &pending : batch) {
            if (!pending->error)
                pending->error = error;
        }
    }
}

void GroupCommit::runInSavepoint(Pending &pending)
{
    m_db.exec(QStringLiteral("SAVEPOINT mutation"));
    try {
        pending.result = pending.body();
    } catch (...) {
        pending.error = std::current_exception();
        m_db.exec(QStringLiteral("ROLLBACK TO mutation"));
    }
    m_db.exec(QStringLiteral("RELEASE mutation"));
}
