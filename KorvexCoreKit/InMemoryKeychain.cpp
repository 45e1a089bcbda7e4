/*
 * Serves the asynchronous keychain calls from a hash of bytes through the immediate put, text and
 * erase.
 */
#include "KorvexCoreKit/InMemoryKeychain.h"

#include "KorvexCoreKit/KeychainError.h"

#include <QStringDecoder>

QCoro::Task<void> InMemoryKeychain::save(QString key, QString value)
{
    put(key, value);
    co_return;
}

QCoro::Task<QString> InMemoryKeychain::load(QString key)
{
    co_return text(key);
}

QCoro::Task<void> InMemoryKeychain::remove(QString key)
{
    erase(key);
    co_return;
}

QString InMemoryKeychain::text(const QString &key) const
{
    const auto item = m_items.constFind(key);
    if (item == m_items.cend())
        throw KeychainError(KeychainError::Kind::itemNotFound);
    // Stateless makes a sequence cut off at the end, such as a lone byte 0xC3, count as an error
    // instead of being held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*item);
    if (decoder.hasError())
        throw KeychainError(KeychainError::Kind::invalidItemFormat);
    return text;
}
