#pragma once

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ServerDatabase;

/// Threads that run long reads (searches) off the server's thread, each on a read-only connection of its own to
/// the backend's database, for at most a time limit (past it the read fails with its fixed message). The waiting
/// reads are served by user in turn: a free thread takes the oldest read of the waiting user served longest ago (of
/// users not served yet, the one waiting longest),
/// and a user has at most one read running, so that one user's many reads make another's wait for at most one
/// read of each other user.
class ReadWorkers : public QObject
{
    Q_OBJECT
public:
    using Read = std::function<QJsonValue(ServerDatabase &)>;

    /// How many reads run at once and how long each may take.
    struct Limits
    {
        int threads = 2;
        std::chrono::milliseconds timeLimit{5000};
    };

    ReadWorkers(QString databasePath, Limits limits, QObject *parent = nullptr);
    /// Waits for the reads that run (each ends at its limit); the waiting ones fail.
    ~ReadWorkers() override;

    /// Runs the read for the user on a worker's connection. Throws BackendError (the read's own, or its limit's).
    QCoro::Task<QJsonValue> run(QString user, Read read);

private:
    struct Outcome
    {
        QJsonValue value;
        std::optional<QString> error;
    };
    struct Job;

    void dispatch();
    /// The waiting user to serve next, if a thread is free for one.
    std::optional<QString> nextUser() const;
    void start(const QString &user, std::shared_ptr<Job> job);
    Outcome runOnWorker(const Read &read) const;

    QString m_databasePath;
    Limits m_limits;
    QThreadPool m_pool;
    QHash<QString, QList<std::shared_ptr<Job>>> m_waiting;
    QHash<QString, quint64> m_lastServed; // by a counter of turns given
    QHash<QString, int> m_running;
    int m_runningTotal = 0;
    quint64 m_turn = 0;
    quint64 m_arrivals = 0;
};
