#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>

class ServerDatabase;

/// Runs the mutations that arrive together (in one turn of the event loop, or while the batch before them is
/// being run) in one transaction, so that a burst of writers shares one durable commit. Each mutation runs inside
/// its own savepoint: one that fails is undone alone and gets its own error while the others commit. The callers
/// are answered after the commit.
class GroupCommit : public QObject
{
    Q_OBJECT
public:
    /// A mutation's body, run inside the batch's transaction.
    using Body = std::function<QJsonValue()>;
    /// Runs once the callers of the batch have their answers, for each mutation that committed.
    using Committed = std::function<void()>;

    explicit GroupCommit(ServerDatabase &db, QObject *parent = nullptr);
    /// Fails the mutations still waiting for a batch; nothing of theirs is stored.
    ~GroupCommit() override;

    /// Runs the body in the next batch and answers its result once that batch has committed. Throws the body's
    /// own error (its changes undone), or BackendError when the batch could not be committed.
    QCoro::Task<QJsonValue> run(Body body, Committed committed);

private:
    struct Pending
    {
        Body body;
        Committed committed;
        QJsonValue result;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    using Batch = QList<std::shared_ptr<Pending>>;
    struct Wait;

    void runBatch();
    void runInTransaction(const Batch &batch);
    void runInSavepoint(Pending &pending);

    ServerDatabase &m_db;
    Batch m_queue;
    QTimer m_batchTimer;
};
