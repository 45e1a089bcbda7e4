#pragma once

#include <QMutex>

#include <deque>
#include <functional>
#include <memory>

class MailboxCourier;
class QObject;

/// Calls queued from any thread to an object's own thread: while the object lives each one runs there on a later
/// turn of its event loop, in the order they were posted; once it is gone they are dropped.
class ThreadMailbox
{
public:
    /// The mailbox of target, made on target's thread; it closes as target is destroyed.
    static std::shared_ptr<ThreadMailbox> of(QObject *target);

    /// Queues call for the target's thread; false, and nothing queued, once the mailbox is closed.
    bool post(std::function<void()> call);
    /// Takes no more calls; those queued already still run while the target lives.
    void close();

private:
    friend class MailboxCourier;

    ThreadMailbox() = default;
    /// On the target's thread: runs the oldest call waiting.
    void deliverOne();
    /// On the target's thread, as it goes: drops the calls still waiting.
    void dropWaiting();

    QMutex m_mutex;
    /// The target's child that each post wakes; none once closed. Posting holds the mutex, so the courier cannot
    /// be destroyed meanwhile.
    MailboxCourier *m_courier = nullptr;
    /// The calls travel here, under the mutex, rather than inside Qt's events: the hand-over is the mutex's, which
    /// the thread sanitizer sees (Qt's own queue, in a library not built for it, it cannot).
    std::deque<std::function<void()>> m_waiting;
};
