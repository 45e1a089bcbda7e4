/*
 * Decides whether a downloaded file is the one the feed describes, first by its SHA-256 and then
 * by a detached Ed25519 signature made over the file's bytes. A mismatch or an unusable signature
 * or key returns false, while a file or library failure throws UpdateError.
 */
#include "app/settings/update/ArchiveVerification.h"

#include "app/settings/update/UpdateError.h"

#include <QFile>

#include <sodium.h>

namespace ArchiveVerification {

QByteArray builtInPublicKey()
{
    const QByteArray hex = QByteArrayLiteral(FOLIVO_UPDATE_PUBLIC_KEY);
    const QByteArray key = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hexadecimal, so encoding the key again and comparing
    // rejects a text that held any.
    if (key.size() != publicKeyBytes || key.toHex() != hex.toLower())
        return {};
    return key;
}

std::optional<QByteArray> decodeSignature(const QString &base64)
{
    const QByteArray text = base64.toLatin1();
    // toLatin1 replaces characters it cannot hold, and the way back exposes that.
    if (QString::fromLatin1(text) != base64)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again must give the same text, which rules out missing padding and other spellings
    // of the same bytes.
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES || decoded.decoded.toBase64() != text)
        return std::nullopt;
    return decoded.decoded;
}

bool verify(const QString &path, const QString &sha256, const std::optional<QString> &signature,
            const QByteArray &publicKey)
{
    if (sodium_init() < 0)
        throw UpdateError(QStringLiteral("the cryptography library could not start"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateError(file.errorString());
    // A file of no bytes cannot be mapped, so it gets a non-null pointer with length 0.
    const qint64 size = file.size();
    // Mapped rather than read: the archive can be hundreds of megabytes and is hashed and then verified.
    const uchar *bytes = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    if (!bytes)
        throw UpdateError(file.errorString());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes, size);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
    if (QString::fromLatin1(hex) != sha256.toLower())
        return false;
    const auto decoded = signature ? decodeSignature(*signature) : std::nullopt;
    if (!decoded || publicKey.size() != publicKeyBytes)
        return false;
    // libsodium returns 0 for a valid signature.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(decoded->constData()), bytes,
                                       size, reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

} // namespace ArchiveVerification
