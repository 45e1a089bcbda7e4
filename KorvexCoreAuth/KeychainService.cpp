#include "KorvexCoreAuth/KeychainService.h"

#include "KorvexCoreKit/KeychainError.h"
#include "platform/LaterDeleted.h"

#include <QStringDecoder>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {
/// A job may be let go from inside its own finished signal: it is released on a later turn.
template <typename Job>
using JobPointer = LaterDeleted<Job>;

/// A job of the application's service for key, kept until its caller lets it go.
template <typename Job>
JobPointer<Job> jobFor(const QString &key)
{
    JobPointer<Job> job(new Job(KeychainService::serviceName));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

/// Runs a keyring job to its end and gives its error code. The job starts on a later turn, after the await
/// listens for its end, so an answer given at once is not missed.
QCoro::Task<QKeychain::Error> run(QKeychain::Job *job)
{
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}
} // namespace

KeychainService &KeychainService::shared()
{
    static KeychainService instance;
    return instance;
}

QCoro::Task<void> KeychainService::save(QString key, QString value)
{
    const auto job = jobFor<QKeychain::WritePasswordJob>(key);
    job->setBinaryData(value.toUtf8());
    if (const QKeychain::Error error = co_await run(job.get()); error != QKeychain::NoError)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, error);
}

QCoro::Task<QString> KeychainService::load(QString key)
{
    const auto job = jobFor<QKeychain::ReadPasswordJob>(key);
    const QKeychain::Error error = co_await run(job.get());
    if (error == QKeychain::EntryNotFound)
        throw KeychainError(KeychainError::Kind::itemNotFound);
    if (error != QKeychain::NoError)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, error);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(job->binaryData());
    if (decoder.hasError())
        throw KeychainError(KeychainError::Kind::invalidItemFormat);
    co_return text;
}

QCoro::Task<void> KeychainService::remove(QString key)
{
    const auto job = jobFor<QKeychain::DeletePasswordJob>(key);
    if (const QKeychain::Error error = co_await run(job.get()); error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, error);
}
