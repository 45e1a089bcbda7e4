/*
 * Checks how reads of several users share the worker threads of one database: whose read comes
 * next, how many run at once for one user, and how a read fails. A read that waits at a gate
 * occupies its thread while the test queues others; once the gate opens, the names noted by the
 * reads show the order in which they ran. The fixture's BackendCore makes the database file, which
 * the workers then open by its path.
 */
#include "server/ReadWorkers.h"

#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/ServerDatabase.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <mutex>
#include <semaphore>
#include <vector>

/// Reads of several users on the workers of one database.
class ReadWorkersTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        core = std::make_unique<BackendCore>(dataDir()); // makes the database
    }

    QString databasePath() const { return QDir(dataDir()).filePath(QStringLiteral("backend.sqlite")); }

    /// A read that notes its name when it runs; the first one waits for the gate.
    ReadWorkers::Read noting(const QString &name)
    {
        // Runs on a worker thread, so it shares the gate, the mutex and the list with the test.
        return [this, name](ServerDatabase &) {
            // The wait comes before the lock. Waiting with the mutex held would block b1 on the
            // other thread, and the test with two threads would never get its answer.
            if (name == u"first")
                gate.acquire();
            const std::lock_guard lock(mutex);
            order.append(name);
            return QJsonValue(name);
        };
    }

    std::unique_ptr<BackendCore> core;
    // Starts closed, so the first read stays on its thread until the test releases it.
    std::binary_semaphore gate{0};
    // Guards order, to which reads on different threads append.
    std::mutex mutex;
    QStringList order;
};

// While "first" runs, a has a2, a3 and a4 waiting, b has b1 and b2, and c has c1. The turn passes
// from a to b, c, a and b, giving b1, c1, a2, b2; only a is left then, so a3 and a4 follow.
// Serving by arrival would put a2, a3 and a4 ahead of b1.
TEST_F(ReadWorkersTest, WaitingReadsAreServedByUserInTurn)
{
    ReadWorkers workers(databasePath(), {.threads = 1});
    std::vector<QCoro::Task<QJsonValue>> reads;
    reads.push_back(workers.run(QStringLiteral("a"), noting(QStringLiteral("first"))));
    for (const QString name : {QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("a4")})
        reads.push_back(workers.run(QStringLiteral("a"), noting(name)));
    reads.push_back(workers.run(QStringLiteral("b"), noting(QStringLiteral("b1"))));
    reads.push_back(workers.run(QStringLiteral("c"), noting(QStringLiteral("c1"))));
    reads.push_back(workers.run(QStringLiteral("b"), noting(QStringLiteral("b2"))));
    // Opened only after the last read is queued, or the order would depend on how fast the worker
    // is.
    gate.release();
    for (QCoro::Task<QJsonValue> &read : reads)
        runTask(std::move(read));
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("first"), QStringLiteral("b1"), QStringLiteral("c1"), QStringLiteral("a2"),
                           QStringLiteral("b2"), QStringLiteral("a3"), QStringLiteral("a4")}));
}

TEST_F(ReadWorkersTest, AUserHasOneReadRunningWhileOthersUseTheFreeThreads)
{
    ReadWorkers workers(databasePath(), {.threads = 2});
    QCoro::Task<QJsonValue> first = workers.run(QStringLiteral("a"), noting(QStringLiteral("first")));
    QCoro::Task<QJsonValue> second = workers.run(QStringLiteral("a"), noting(QStringLiteral("a2")));
    // The other thread is free, but not for a second read of the same user; another user's read takes it.
    EXPECT_EQ(runTask(workers.run(QStringLiteral("b"), noting(QStringLiteral("b1")))),
              QJsonValue(QStringLiteral("b1")));
    // "first" is still at the gate and a2 has not started, although b1 has come and gone on the
    // free thread.
    EXPECT_EQ(order, QStringList{QStringLiteral("b1")});
    gate.release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(order, (QStringList{QStringLiteral("b1"), QStringLiteral("first"), QStringLiteral("a2")}));
}

TEST_F(ReadWorkersTest, AReadFailsWithItsOwnMessageOrItsLimits)
{
    // With a limit of zero, a statement has used up its time as soon as it runs, so the limit can
    // be tested without a slow query.
    ReadWorkers workers(databasePath(), {.threads = 1, .timeLimit = std::chrono::milliseconds(0)});
    const auto errorOf = [&](ReadWorkers::Read read) {
        try {
            runTask(workers.run(QStringLiteral("a"), std::move(read)));
        } catch (const BackendError &error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    };
    // This read throws without using the database, and its message must arrive unchanged rather
    // than as that of the time limit.
    EXPECT_EQ(errorOf([](ServerDatabase &) -> QJsonValue { throw BackendError(QStringLiteral("Its own")); }),
              QStringLiteral("Its own"));
    EXPECT_EQ(errorOf([](ServerDatabase &db) { return QJsonValue(db.scalar(QStringLiteral("SELECT 1")).toInt()); }),
              QStringLiteral("The search took too long and was stopped. Search for longer or fewer words."));
    // The connection reads only.
    ReadWorkers unlimited(databasePath(), {.threads = 1});
    try {
        runTask(unlimited.run(QStringLiteral("a"), [](ServerDatabase &db) {
            db.exec(QStringLiteral("CREATE TABLE written (x)"));
            return QJsonValue();
        }));
        ADD_FAILURE() << "a read-only connection wrote";
    } catch (const BackendError &) {
    }
}
