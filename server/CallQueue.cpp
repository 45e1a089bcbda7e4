#include "server/CallQueue.h"

#include <QElapsedTimer>

#include <algorithm>
#include <tuple>

CallQueue::CallQueue(QObject *parent) : QObject(parent)
{
}

std::optional<QString> CallQueue::add(const QString &user, qint64 bytes, Work work)
{
    const auto found = m_lines.constFind(user);
    const qsizetype waiting = found == m_lines.cend() ? 0 : qsizetype(found->waiting.size());
    const qint64 waitingBytes = found == m_lines.cend() ? 0 : found->waitingBytes;
    if (waiting >= m_limits.waitingPerUser)
        return QStringLiteral("Too many calls are waiting: a user may have at most %1 calls waiting. Send the next "
                              "one once some are answered.")
            .arg(m_limits.waitingPerUser);
    if (waitingBytes + bytes > m_limits.waitingBytesPerUser)
        return QStringLiteral("Too many calls are waiting: a user's waiting calls may take at most %1 MiB. Send the "
                              "next one once some are answered.")
            .arg(m_limits.waitingBytesPerUser / (1024 * 1024));
    Line &line = m_lines[user];
    line.waiting.push_back({++m_arrivals, bytes, std::move(work)});
    line.waitingBytes += bytes;
    ++m_waitingCount;
    scheduleServe();
    return std::nullopt;
}

void CallQueue::scheduleServe()
{
    if (m_serveScheduled)
        return;
    m_serveScheduled = true;
    // Posted behind the messages that arrived meanwhile, so that those of other users join the turns first.
    QMetaObject::invokeMethod(this, &CallQueue::serveRound, Qt::QueuedConnection);
}

void CallQueue::serveRound()
{
    QElapsedTimer round;
    round.start();
    for (int served = 0; m_waitingCount > 0; ++served) {
        if (served > 0 && (served >= m_limits.callsPerRound || round.elapsed() >= m_limits.roundBudget.count()))
            break;
        serveNext(); // calls it adds join the round
    }
    m_serveScheduled = false;
    if (m_waitingCount > 0)
        scheduleServe();
}

void CallQueue::serveNext()
{
    const QString user = nextUser();
    Line &line = m_lines[user];
    const Work work = std::move(line.waiting.front().work);
    line.waitingBytes -= line.waiting.front().bytes;
    line.waiting.pop_front();
    --m_waitingCount;
    line.lastServed = ++m_turnsGiven;
    forgetServedLines();
    work(); // may add calls, or end their owner
}

QString CallQueue::nextUser() const
{
    std::optional<std::tuple<quint64, quint64, QString>> next;
    for (auto it = m_lines.cbegin(); it != m_lines.cend(); ++it) {
        if (it->waiting.empty())
            continue;
        const std::tuple place(it->lastServed, it->waiting.front().arrival, it.key());
        if (!next || place < *next)
            next = place;
    }
    return std::get<2>(*next);
}

void CallQueue::forgetServedLines()
{
    // A user with nothing waiting keeps his place only while it is later than a waiting user's: one who comes
    // again at once goes behind those served before him. Forgotten places are all earlier than every waiting one.
    std::optional<quint64> earliestWaiting;
    for (const Line &line : std::as_const(m_lines)) {
        if (!line.waiting.empty())
            earliestWaiting = std::min(earliestWaiting.value_or(line.lastServed), line.lastServed);
    }
    m_lines.removeIf([&](const auto &line) {
        return line.value().waiting.empty() && (!earliestWaiting || line.value().lastServed < *earliestWaiting);
    });
}
