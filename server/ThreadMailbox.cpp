#include "server/ThreadMailbox.h"

#include <QObject>

std::shared_ptr<ThreadMailbox> ThreadMailbox::of(QObject *target)
{
    std::shared_ptr<ThreadMailbox> mailbox(new ThreadMailbox(target));
    // Direct: runs as the target is destroyed, before its destructor drops the calls queued for it.
    QObject::connect(target, &QObject::destroyed, [mailbox] { mailbox->close(); });
    return mailbox;
}

bool ThreadMailbox::post(std::function<void()> call)
{
    QMutexLocker lock(&m_mutex);
    if (!m_target)
        return false;
    QMetaObject::invokeMethod(m_target, std::move(call), Qt::QueuedConnection);
    return true;
}

void ThreadMailbox::close()
{
    QMutexLocker lock(&m_mutex);
    m_target = nullptr;
}
