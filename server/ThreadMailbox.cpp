#include "server/ThreadMailbox.h"

#include "server/MailboxCourier.h"

#include <QThread>

std::shared_ptr<ThreadMailbox> ThreadMailbox::of(QObject *target)
{
    Q_ASSERT(target->thread() == QThread::currentThread());
    std::shared_ptr<ThreadMailbox> mailbox(new ThreadMailbox);
    mailbox->m_courier = new MailboxCourier(mailbox, target);
    // Direct: runs as the target is destroyed, before its children (the courier and its events) go.
    QObject::connect(target, &QObject::destroyed, [mailbox] { mailbox->close(); });
    return mailbox;
}

bool ThreadMailbox::post(std::function<void()> call)
{
    QMutexLocker lock(&m_mutex);
    if (!m_courier)
        return false;
    m_waiting.push_back(std::move(call));
    m_courier->ask();
    return true;
}

void ThreadMailbox::close()
{
    QMutexLocker lock(&m_mutex);
    m_courier = nullptr;
}

void ThreadMailbox::deliverOne()
{
    std::function<void()> call;
    {
        QMutexLocker lock(&m_mutex);
        if (m_waiting.empty())
            return;
        call = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
    call(); // outside the lock: a call may post again
}

void ThreadMailbox::dropWaiting()
{
    std::deque<std::function<void()>> dropped;
    QMutexLocker lock(&m_mutex);
    m_waiting.swap(dropped);
    lock.unlock(); // the calls are destroyed outside the lock
}
