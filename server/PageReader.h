#pragma once

#include "server/PageOutline.h"
#include "server/ReadablePage.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <list>
#include <mutex>

/// Reads pages with the page reader (folivo-page-reader, server/pagereader), one process per page, so that a parse
/// can be stopped whatever gumbo is doing: the process is killed at the end of ReadLimits::parseTime, its CPU
/// time is limited behind that, and its address space is ReadLimits::parseMemory. At most
/// ReadLimits::parsesAtOnce run at a time, so all parses together take at most parsesAtOnce × parseMemory; a
/// free turn goes to the waiting user who holds the fewest, of those the one whose last turn came longest ago, so
/// that one user's pages do not hold up another's. Thread-safe: the fetch threads call it.
class PageReader
{
public:
    /// Runs `program` (by default the one installed beside the application, else the build tree's).
    explicit PageReader(const ReadLimits &limits, QString program = defaultProgram());
    PageReader(const PageReader &) = delete;
    PageReader &operator=(const PageReader &) = delete;

    /// The outline of the UTF-8 page, read for the user; waits for a turn, then for the reader. Throws
    /// UnreadablePage for a page past the limits, BackendError when the reader cannot be run or fails.
    PageOutline read(const QString &user, const QByteArray &utf8Html);

    static QString defaultProgram();

private:
    struct Waiting
    {
        QString user;
        bool granted = false;
    };
    struct Turns
    {
        int held = 0;
        /// When the user's last turn was given, counted in turns; 0: never.
        quint64 last = 0;
    };

    void takeTurn(const QString &user);
    void endTurn(const QString &user);
    /// Hands the free turns to the waiting readers that come first.
    void grantTurns();
    PageOutline run(const QByteArray &utf8Html) const;

    const ReadLimits m_limits;
    const QString m_program;
    std::mutex m_mutex;
    std::condition_variable m_granted;
    int m_running = 0;
    quint64 m_turnsGiven = 0;
    /// Of the users holding turns or waiting for one.
    QHash<QString, Turns> m_turnsOf;
    /// In the order they came.
    std::list<Waiting> m_waiting;
};
