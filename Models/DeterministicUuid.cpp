/*
 * Hashes a text and overwrites the version and variant bits of the shortened digest to form a
 * UUID.
 */
#include "Models/DeterministicUuid.h"

#include <QCryptographicHash>

QUuid deterministicUUID(const QString &from)
{
    QByteArray bytes = QCryptographicHash::hash(from.toUtf8(), QCryptographicHash::Sha256).left(16);
    // Keeps the low four bits and sets the high four to 5, so 0xAB becomes 0x5B.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x50);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}
