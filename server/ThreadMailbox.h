#pragma once

#include <QMutex>

#include <functional>
#include <memory>

class QObject;

/// Calls queued from any thread to an object's own thread: while the object lives each one runs there on a later
/// turn of its event loop, in the order they were posted; once it is gone they are dropped.
class ThreadMailbox
{
public:
    /// The mailbox of target; it closes as target is destroyed, on target's thread.
    static std::shared_ptr<ThreadMailbox> of(QObject *target);

    /// Queues call for the target's thread; false, and nothing queued, once the mailbox is closed.
    bool post(std::function<void()> call);
    /// Takes no more calls; those queued already still run while the target lives.
    void close();

private:
    explicit ThreadMailbox(QObject *target) : m_target(target) {}

    QMutex m_mutex;
    /// None once closed. Posting holds the mutex, so the target cannot finish being destroyed meanwhile.
    QObject *m_target;
};
