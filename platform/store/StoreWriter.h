#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/// Commits the store's changes on a thread of its own, over a connection of its own, so that the thread that saves
/// never waits for the disk. Each commit is durable when it ends (the write-ahead log synced). Batches are committed
/// in the order they come; the batches waiting when a commit starts share its transaction. How each transaction
/// ended is kept until taken.
class StoreWriter
{
public:
    /// One statement of a batch: its SQL and the column values bound to it in order.
    struct Statement
    {
        QString sql;
        QVariantList values;
    };
    /// The changes of one save, under its serial number.
    struct Batch
    {
        quint64 serial = 0;
        QList<Statement> statements;
    };
    /// How one transaction ended: the serials of its batches, and the store's message when it was rolled back.
    struct Outcome
    {
        QList<quint64> serials;
        std::optional<QString> failure;
    };

    /// Opens a connection to the store at the database name (StoreVfs::databaseName) on the writer's thread; throws
    /// StoreError when it cannot. `ended` is called on the writer's thread after each transaction.
    StoreWriter(const QString &databaseName, std::function<void()> ended);
    /// Commits what waits, then closes the connection.
    ~StoreWriter();
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    /// Hands a batch to the writer; any thread.
    void commit(Batch batch);
    /// Blocks until every batch handed in has been committed or rolled back.
    void finish();
    /// The outcomes of the transactions that ended since the last call, in their order.
    QList<Outcome> takeOutcomes();

private:
    void run(const QString &databaseName, std::promise<std::optional<QString>> &opened);

    QString m_connectionName;
    std::function<void()> m_ended;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Batch> m_waiting;
    bool m_writing = false;
    bool m_stopping = false;
    QList<Outcome> m_outcomes;
    std::thread m_thread;
};
