#include "KorvexCoreAuth/KeychainService.h"

#include "KorvexCoreKit/KeychainError.h"

#include <QEventLoop>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace {
/// Runs a keyring job to its end and gives its error code.
QKeychain::Error run(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error();
}
} // namespace

KeychainService &KeychainService::shared()
{
    static KeychainService instance;
    return instance;
}

void KeychainService::save(const QString &key, const QString &value)
{
    QKeychain::WritePasswordJob job(serviceName);
    job.setKey(key);
    job.setBinaryData(value.toUtf8());
    if (const QKeychain::Error error = run(job); error != QKeychain::NoError)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, error);
}

QString KeychainService::load(const QString &key)
{
    QKeychain::ReadPasswordJob job(serviceName);
    job.setKey(key);
    const QKeychain::Error error = run(job);
    if (error == QKeychain::EntryNotFound)
        throw KeychainError(KeychainError::Kind::itemNotFound);
    if (error != QKeychain::NoError)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, error);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(job.binaryData());
    if (decoder.hasError())
        throw KeychainError(KeychainError::Kind::invalidItemFormat);
    return text;
}

void KeychainService::remove(const QString &key)
{
    QKeychain::DeletePasswordJob job(serviceName);
    job.setKey(key);
    if (const QKeychain::Error error = run(job); error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, error);
}
