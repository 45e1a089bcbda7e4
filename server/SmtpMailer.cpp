/*
 * Sends plain text mail through an SMTP relay with libcurl. Each send queues a task on the
 * mailer's own pool; the task checks the addresses and subject, builds the whole message in memory
 * and lets libcurl pull it piece by piece through a read callback. Errors come back as text and
 * end in the log, so the caller of send learns nothing of the outcome.
 */
#include "server/SmtpMailer.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "server/Identity.h"

#include <curl/curl.h>

#include <cstring>

namespace {
// The message being uploaded and how much of it libcurl has taken; it must outlive the transfer.
struct Reader
{
    QByteArray data;
    qsizetype offset = 0;
};

size_t readPart(char *buffer, size_t size, size_t count, void *user)
{
    auto *reader = static_cast<Reader *>(user);
    // Gives no more than the buffer holds or the message has left: 100 bytes with room for 64 go
    // out as 64, then 36, then 0, which tells libcurl the upload is over.
    const size_t length = std::min<size_t>(size * count, size_t(reader->data.size() - reader->offset));
    std::memcpy(buffer, reader->data.constData() + reader->offset, length);
    reader->offset += qsizetype(length);
    return length;
}

QByteArray messageText(const QString &from, const MailMessage &message)
{
    // All five values are filled in by one call, so a "%1" inside a subject or body stays as
    // written.
    return QStringLiteral("Date: %1\r\nFrom: %2\r\nTo: %3\r\nSubject: %4\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"
                          "\r\n%5\r\n")
        .arg(Clock::current().now().toUTC().toString(Qt::RFC2822Date), from, message.to, message.subject, message.body)
        .toUtf8();
}

/// Sends one message; the relay's error text, or an empty text on success.
QString deliver(const QUrl &relay, const QString &from, const QString &password, const MailMessage &message)
{
    // Addresses go into RCPT TO, MAIL FROM and the headers as they stand: only plain ones are let through.
    if (!isValidEmail(message.to))
        return QStringLiteral("the recipient is not a plain e-mail address");
    if (!isValidEmail(from))
        return QStringLiteral("the sender is not a plain e-mail address");
    // A line break would end the Subject header and let the rest of the text become headers of its
    // own.
    if (message.subject.contains(QLatin1Char('\r')) || message.subject.contains(QLatin1Char('\n')))
        return QStringLiteral("the subject is not one line");
    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("libcurl could not start");
    Reader reader{messageText(from, message)};
    // The user name is taken out of the address and given to libcurl as an option below.
    const QByteArray url = relay.adjusted(QUrl::RemoveUserInfo).toEncoded();
    const QByteArray user = relay.userName().toUtf8();
    const QByteArray secret = password.toUtf8();
    const QByteArray sender = '<' + from.toUtf8() + '>';
    curl_slist *recipients = curl_slist_append(nullptr, ('<' + message.to.toUtf8() + '>').constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, secret.constData());
    }
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     long(relay.scheme() == QLatin1String("smtps") ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
    // libcurl does not copy this list, so it is freed only after the transfer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPart);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // In seconds, for the whole transfer: a relay that hangs holds one of the mailer's threads no
    // longer than this.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(result));
}
} // namespace

SmtpMailer::SmtpMailer(QUrl relay, QString from, QString password)
    : m_relay(std::move(relay))
    , m_from(std::move(from))
    , m_password(std::move(password))
{
    m_threads.setMaxThreadCount(threads);
}

bool SmtpMailer::idle() const
{
    return m_threads.activeThreadCount() == 0;
}

void SmtpMailer::send(const MailMessage &message)
{
    // The task holds copies of the settings and the message, so it uses neither the mailer's
    // members nor the caller's message.
    m_threads.start([relay = m_relay, from = m_from, password = m_password, message] {
        const QString error = deliver(relay, from, password, message);
        if (!error.isEmpty())
            Log::line(QStringLiteral("[Accounts] Mail to the relay %1 failed: %2")
                          .arg(relay.adjusted(QUrl::RemoveUserInfo).toString(), error));
    });
}
