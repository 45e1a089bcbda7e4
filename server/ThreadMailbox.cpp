#include "server/ThreadMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {
/// The event that wakes a courier: one for each call posted.
const QEvent::Type deliveryEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

/// Lives on the target's thread as its child: each delivery event runs one waiting call there.
class ThreadMailbox::Courier : public QObject
{
public:
    Courier(std::shared_ptr<ThreadMailbox> mailbox, QObject *target) : QObject(target), m_mailbox(std::move(mailbox)) {}
    ~Courier() override { m_mailbox->dropWaiting(); }

    bool event(QEvent *event) override
    {
        if (event->type() != deliveryEvent)
            return QObject::event(event);
        m_mailbox->deliverOne();
        return true;
    }

private:
    std::shared_ptr<ThreadMailbox> m_mailbox;
};

std::shared_ptr<ThreadMailbox> ThreadMailbox::of(QObject *target)
{
    std::shared_ptr<ThreadMailbox> mailbox(new ThreadMailbox);
    mailbox->m_courier = new Courier(mailbox, target);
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
    QCoreApplication::postEvent(m_courier, new QEvent(deliveryEvent));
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
