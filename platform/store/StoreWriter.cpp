/*
 * Runs one thread that owns an SQLite connection and commits the batches handed to it. commit
 * queues a batch under the mutex and wakes run, which takes all waiting batches at once, writes
 * them in one transaction with the lock released, and stores an Outcome before calling m_ended. A
 * failure rolls back the whole transaction, so its batches share one fate and one message. finish
 * waits until nothing is queued or being written, and the destructor lets the queue drain before
 * it joins the thread.
 */
#include "platform/store/StoreWriter.h"

#include "platform/store/StoreError.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {
// Qt registers connections by name across the process, so each writer needs a name of its own.
QString nextConnectionName()
{
    static std::atomic_int counter{0};
    return QStringLiteral("folivo-store-writer-%1").arg(counter++);
}

/// The connection's statements, prepared once each.
using Statements = QHash<QString, QSqlQuery>;

/// Runs the batches' statements in one transaction; the store's message when it was rolled back.
std::optional<QString> writeAll(QSqlDatabase &db, Statements &statements,
                                const std::vector<StoreWriter::Batch> &batches)
{
    if (!db.transaction())
        return QStringLiteral("The store could not start a transaction: ") + db.lastError().text();
    for (const StoreWriter::Batch &batch : batches) {
        for (const StoreWriter::Statement &statement : batch.statements) {
            // Keyed by SQL text, so a statement repeated in this or a later transaction is only
            // bound and run again.
            auto query = statements.find(statement.sql);
            if (query == statements.end()) {
                query = statements.insert(statement.sql, QSqlQuery(db));
                query->prepare(statement.sql);
            }
            for (qsizetype i = 0; i < statement.values.size(); ++i)
                query->bindValue(int(i), statement.values[i]);
            if (!query->exec()) {
                // The text is taken before the clear below, which destroys the query it comes
                // from.
                const QString message =
                    QStringLiteral("The store could not save its changes: ") + query->lastError().text();
                // A statement prepared over a table that changed under it is prepared again next time.
                statements.clear();
                db.rollback();
                return message;
            }
        }
    }
    if (!db.commit()) {
        const QString message = QStringLiteral("The store could not save its changes: ") + db.lastError().text();
        db.rollback();
        return message;
    }
    return std::nullopt;
}

QList<quint64> serialsOf(const std::vector<StoreWriter::Batch> &batches)
{
    QList<quint64> serials;
    for (const StoreWriter::Batch &batch : batches)
        serials.append(batch.serial);
    return serials;
}
} // namespace

StoreWriter::StoreWriter(const QString &databaseName, std::function<void()> ended)
    : m_connectionName(nextConnectionName())
    , m_ended(std::move(ended))
{
    std::promise<std::optional<QString>> opened;
    std::future<std::optional<QString>> failure = opened.get_future();
    m_thread = std::thread([this, databaseName, promise = std::move(opened)]() mutable { run(databaseName, promise); });
    if (const std::optional<QString> message = failure.get()) {
        // A constructor that throws does not run its destructor, and destroying a joinable
        // std::thread terminates the program, so the thread is joined first.
        m_thread.join();
        throw StoreError(*message);
    }
}

StoreWriter::~StoreWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StoreWriter::commit(Batch batch)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(batch));
    }
    m_wake.notify_all();
}

void StoreWriter::finish()
{
    std::unique_lock lock(m_mutex);
    // m_writing covers the time when batches have left m_waiting but their transaction has not
    // ended.
    m_idle.wait(lock, [this] { return m_waiting.empty() && !m_writing; });
}

QList<StoreWriter::Outcome> StoreWriter::takeOutcomes()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_outcomes, {});
}

void StoreWriter::run(const QString &databaseName, std::promise<std::optional<QString>> &opened)
{
    {
        // Created on this thread because a QSqlDatabase connection may be used only from the
        // thread that created it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(databaseName);
        if (!db.open()) {
            const QString message =
                QStringLiteral("The store could not be opened for writing: ") + db.lastError().text();
            // removeDatabase expects no handle to the connection to be left, so this one is
            // released first.
            db = {};
            QSqlDatabase::removeDatabase(m_connectionName);
            opened.set_value(message);
            return;
        }
        // A commit is durable when it ends: the write-ahead log is synced, here rather than on the saving thread.
        QSqlQuery(QStringLiteral("PRAGMA synchronous=FULL"), db);
        opened.set_value(std::nullopt);
        Statements statements;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            // Empty here means stopping. While batches are queued the loop goes on, so a stop
            // request does not drop them.
            if (m_waiting.empty())
                break;
            const std::vector<Batch> batches = std::exchange(m_waiting, {});
            m_writing = true;
            // Unlocked during the disk work, so that a thread calling commit does not wait for it.
            lock.unlock();
            Outcome outcome{serialsOf(batches), writeAll(db, statements, batches)};
            lock.lock();
            m_outcomes.append(std::move(outcome));
            m_writing = false;
            m_idle.notify_all();
            lock.unlock();
            // Called unlocked, so the callback can call takeOutcomes without a deadlock and finds
            // this outcome stored. A thread in finish may wake before this call is made.
            m_ended();
            lock.lock();
        }
        lock.unlock();
        // The queries go before the connection closes, and the block ends before removeDatabase,
        // so nothing still refers to the connection.
        statements.clear();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}
