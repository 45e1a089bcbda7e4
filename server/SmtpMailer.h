#pragma once

#include "server/Mailer.h"

#include <QThreadPool>
#include <QUrl>

/// Hands each message to an SMTP relay with libcurl ("smtp://host:port" or
/// "smtps://..."; a user name in the address, its password from
/// FOLIVO_SMTP_PASSWORD). Sending runs on threads of the mailer's own, so a
/// slow relay holds up no answer, and a sign-up's code never waits behind
/// other work (frames, page fetches); a failure is logged with the relay's
/// error, never with the message.
class SmtpMailer : public Mailer
{
public:
    /// Messages handed to the relay at once; the others wait for a thread.
    static constexpr int threads = 2;

    /// The mailer's end waits for the messages handed over.
    SmtpMailer(QUrl relay, QString from, QString password);

    void send(const MailMessage &message) override;
    /// Whether every message handed over is delivered or given up.
    bool idle() const;

private:
    QUrl m_relay;
    QString m_from;
    QString m_password;
    QThreadPool m_threads;
};
