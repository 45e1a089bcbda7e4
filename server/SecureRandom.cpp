/*
 * Draws random bytes or numbers from libsodium and writes them as text; each drawing function
 * initializes the library first, while the hash uses Qt alone.
 */
#include "server/SecureRandom.h"

#include "server/BackendError.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <sodium.h>

void SecureRandom::initialize()
{
    // A repeated call returns 1, which is no failure; only a negative result is.
    if (sodium_init() < 0)
        throw BackendError(QStringLiteral("The cryptography library could not start."));
}

QString SecureRandom::sixDigitCode()
{
    initialize();
    // Padding with zeros keeps six digits: 42 becomes "000042". The bound itself is never drawn.
    return QStringLiteral("%1").arg(randombytes_uniform(1'000'000), 6, 10, QLatin1Char('0'));
}

QString SecureRandom::token()
{
    initialize();
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString SecureRandom::id(const QString &prefix)
{
    initialize();
    QByteArray bytes(16, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return prefix + QString::fromLatin1(bytes.toHex());
}

QString SecureRandom::sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}
