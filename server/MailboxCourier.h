#pragma once

#include <QObject>

#include <memory>

class ThreadMailbox;

/// A mailbox's messenger on its target's thread, as the target's child: each delivery asked of it, from any thread,
/// runs one of the mailbox's waiting calls there on a later turn; the calls still waiting go with it.
class MailboxCourier : public QObject
{
    Q_OBJECT
public:
    MailboxCourier(std::shared_ptr<ThreadMailbox> mailbox, QObject *target);
    ~MailboxCourier() override;

    /// Asks for one delivery; from any thread while the courier lives.
    void ask();

private:
    Q_INVOKABLE void deliver();

    std::shared_ptr<ThreadMailbox> m_mailbox;
};
