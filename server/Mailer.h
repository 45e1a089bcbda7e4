#pragma once

#include <QString>

/// One e-mail the accounts service sends (codes, notices), as plain text.
struct MailMessage
{
    QString to;
    QString subject;
    QString body;
};

/// Sends the accounts service's mail: OutboxMailer writes it to files,
/// SmtpMailer hands it to a relay.
class Mailer
{
public:
    virtual ~Mailer() = default;
    /// Sends or queues the message; failures are logged, never thrown, and no log
    /// line holds the body.
    virtual void send(const MailMessage &message) = 0;
};
