#include "server/CallQueue.h"

#include <algorithm>
#include <optional>
#include <tuple>

CallQueue::CallQueue(QObject *parent) : QObject(parent)
{
}

bool CallQueue::add(const QString &user, quint64 owner, Work work)
{
    const auto found = m_lines.constFind(user);
    if (found != m_lines.cend() && qsizetype(found->waiting.size()) >= m_limits.waitingPerUser)
        return false;
    m_lines[user].waiting.push_back({++m_arrivals, owner, std::move(work)});
    ++m_waitingCount;
    scheduleServe();
    return true;
}

void CallQueue::dropAll(quint64 owner)
{
    for (Line &line : m_lines)
        m_waitingCount -=
            qsizetype(std::erase_if(line.waiting, [owner](const Waiting &waiting) { return waiting.owner == owner; }));
    forgetServedLines();
}

QString CallQueue::refusal() const
{
    return QStringLiteral("Too many calls are waiting: a user may have at most %1 calls waiting. Send the next one "
                          "once some are answered.")
        .arg(m_limits.waitingPerUser);
}

void CallQueue::scheduleServe()
{
    if (m_serveScheduled)
        return;
    m_serveScheduled = true;
    // Posted behind the messages that arrived meanwhile, so that those of other users join the turns first.
    QMetaObject::invokeMethod(this, &CallQueue::serveNext, Qt::QueuedConnection);
}

void CallQueue::serveNext()
{
    m_serveScheduled = false;
    if (m_waitingCount == 0)
        return;
    const QString user = nextUser();
    Line &line = m_lines[user];
    const Work work = std::move(line.waiting.front().work);
    line.waiting.pop_front();
    --m_waitingCount;
    line.lastServed = ++m_turnsGiven;
    forgetServedLines();
    if (m_waitingCount > 0)
        scheduleServe();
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
