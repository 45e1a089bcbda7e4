#pragma once

#include "server/Mailer.h"

/// Writes each message as a file in a folder ("outbox" in the data folder)
/// instead of sending it, for a server without a mail relay: one log line names
/// the file, never what it holds.
class OutboxMailer : public Mailer
{
public:
    explicit OutboxMailer(QString folder);

    void send(const MailMessage &message) override;

private:
    QString m_folder;
};
