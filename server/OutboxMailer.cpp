/*
 * Each message becomes one .eml file in the outbox folder. When the folder or the file cannot be
 * made, send() logs it and returns normally, so its caller is not told.
 */
#include "server/OutboxMailer.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"
#include "platform/Log.h"
#include "server/SecureRandom.h"

#include <QDir>

OutboxMailer::OutboxMailer(QString folder) : m_folder(std::move(folder))
{
}

void OutboxMailer::send(const MailMessage &message)
{
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(m_folder)) {
        Log::line(QStringLiteral("[Accounts] The outbox %1 could not be created").arg(m_folder));
        return;
    }
    // The time first, so that a listing in name order is the order of sending.
    const QString name = Clock::current().now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmsszzz-"))
                         + SecureRandom::id(QString()).left(8) + QStringLiteral(".eml");
    const QString path = QDir(m_folder).filePath(name);
    // The three-argument arg() fills all places in one pass, so a "%1" in a subject or body stays
    // as written.
    const QByteArray text =
        QStringLiteral("To: %1\r\nSubject: %2\r\n\r\n%3").arg(message.to, message.subject, message.body).toUtf8();
    try {
        DurableFile::write(path, text);
    } catch (const DurableWriteError &error) {
        Log::line(QStringLiteral("[Accounts] A message could not be written to the outbox: ") + error.message());
        return;
    }
    Log::line(QStringLiteral("[Accounts] Mail written to %1").arg(QDir::toNativeSeparators(path)));
}
