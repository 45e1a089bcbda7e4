#pragma once

#include "server/Mailer.h"

#include <QUrl>

/// Hands each message to an SMTP relay with libcurl ("smtp://host:port" or
/// "smtps://..."; a user name in the address, its password from
/// FOLIVO_SMTP_PASSWORD). Sending runs on the thread pool, so a slow relay
/// holds up no answer; a failure is logged with the relay's error, never with
/// the message.
class SmtpMailer : public Mailer
{
public:
    SmtpMailer(QUrl relay, QString from, QString password);

    void send(const MailMessage &message) override;

private:
    QUrl m_relay;
    QString m_from;
    QString m_password;
};
