#include "KorvexCoreKit/InMemoryKeychain.h"

#include "KorvexCoreKit/KeychainError.h"

#include <QStringDecoder>

void InMemoryKeychain::save(const QString &key, const QString &value)
{
    m_items.insert(key, value.toUtf8());
}

QString InMemoryKeychain::load(const QString &key)
{
    const auto item = m_items.constFind(key);
    if (item == m_items.cend())
        throw KeychainError(KeychainError::Kind::itemNotFound);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*item);
    if (decoder.hasError())
        throw KeychainError(KeychainError::Kind::invalidItemFormat);
    return text;
}

void InMemoryKeychain::remove(const QString &key)
{
    m_items.remove(key);
}
