#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

/// The calls that wait for the server's thread, served by user in turn: each call taken is the oldest of the
/// waiting user served longest ago (of users not served yet, the one waiting longest). A user's calls run in the
/// order they came, and one user's burst makes another's waiting call wait for at most one call of his. Calls are
/// served in rounds that start no call after the round's budget of time or calls (the first always runs); between
/// rounds the event loop takes the messages that came meanwhile, which join the turns. A user may have only so many
/// calls waiting; past that, add() refuses.
class CallQueue : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<void()>;

    struct Limits
    {
        /// Calls one user may have waiting, in all his sessions together.
        qsizetype waitingPerUser = 1000;
        /// What one user's waiting calls may take, by the size of their messages.
        qint64 waitingBytesPerUser = qint64(64) * 1024 * 1024;
        /// A round of calls starts none after this long, or after so many calls. The mutations of one round share
        /// a commit (GroupCommit), which runs them after the round: the count bounds how many of them another
        /// user's mutation in the round waits for.
        std::chrono::milliseconds roundBudget{10};
        int callsPerRound = 32;
    };

    explicit CallQueue(QObject *parent = nullptr);

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }
    /// Queues the work after the user's waiting calls, to run on a later turn of the event loop; bytes: what its
    /// message takes meanwhile. When the user has as many waiting, or as large, as he may, nothing is queued and the
    /// refusal's fixed text is given.
    std::optional<QString> add(const QString &user, qint64 bytes, Work work);
    /// True while some call waits.
    bool hasWaiting() const { return m_waitingCount > 0; }

private:
    struct Waiting
    {
        quint64 arrival;
        qint64 bytes;
        Work work;
    };
    struct Line
    {
        std::deque<Waiting> waiting;
        qint64 waitingBytes = 0;
        /// By a count of the turns given; 0: not served yet.
        quint64 lastServed = 0;
    };

    void serveRound();
    /// Runs the next call in turn.
    void serveNext();
    /// The waiting user to serve now.
    QString nextUser() const;
    void scheduleServe();
    /// Forgets the places of users with nothing waiting where they no longer change whose turn comes.
    void forgetServedLines();

    Limits m_limits;
    QHash<QString, Line> m_lines;
    qsizetype m_waitingCount = 0;
    quint64 m_arrivals = 0;
    quint64 m_turnsGiven = 0;
    bool m_serveScheduled = false;
};
