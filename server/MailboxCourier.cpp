#include "server/MailboxCourier.h"

#include "server/ThreadMailbox.h"

#include <QMetaMethod>

MailboxCourier::MailboxCourier(std::shared_ptr<ThreadMailbox> mailbox, QObject *target)
    : QObject(target)
    , m_mailbox(std::move(mailbox))
{
}

MailboxCourier::~MailboxCourier()
{
    m_mailbox->dropWaiting();
}

void MailboxCourier::ask()
{
    // Invoked by name: Qt makes and reads the event itself, so nothing of it is shared with our own code.
    static const QMetaMethod deliverMethod = staticMetaObject.method(staticMetaObject.indexOfMethod("deliver()"));
    deliverMethod.invoke(this, Qt::QueuedConnection);
}

void MailboxCourier::deliver()
{
    m_mailbox->deliverOne();
}
