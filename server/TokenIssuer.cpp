/*
 * Issues and checks signed session tokens. The constructor loads the key, or creates it when the
 * file is missing, and every later call uses that same key. issue() encodes the claims as a JSON
 * payload and appends the encoded HMAC of the version and payload text; verify() recomputes that
 * HMAC over the received text and reads the payload only once it matches. Both rely on sign() and
 * the same base64 options, so changing either makes tokens already issued stop verifying.
 */
#include "server/TokenIssuer.h"

#include "platform/Clock.h"
#include "server/BackendError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace {
// A multiple of four, because generateKey() fills the key in 32-bit words. A key file of any other
// length is refused, so a new size also rejects existing keys.
constexpr qsizetype keySize = 32;
const QByteArray tokenVersion = QByteArrayLiteral("v1");
constexpr auto base64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

/// The decoded bytes of base64url text without padding, only when the text is the one encoding of them: padding,
/// characters outside the alphabet and unused bits that are not zero all make another text than the bytes'
/// encoding, so a signed token has exactly one spelling.
std::optional<QByteArray> decodeStrictly(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, base64Options | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again exposes leftover bits: "QQ" and "QR" can both decode to the single
    // byte "A", but that byte encodes to "QQ", so "QR" is refused.
    if (!decoded || decoded.decoded.toBase64(base64Options) != text)
        return std::nullopt;
    return decoded.decoded;
}

/// The identity of a verified token's payload; none when a claim is missing or malformed.
std::optional<Identity> identityOf(const QByteArray &payloadBytes)
{
    // Bytes that are not a JSON object give an empty object here, which the missing subject then
    // refuses.
    const QJsonObject payload = QJsonDocument::fromJson(payloadBytes).object();
    const QJsonValue subject = payload.value(QLatin1String("sub"));
    const QJsonValue expiry = payload.value(QLatin1String("exp"));
    const QJsonValue email = payload.value(QLatin1String("email"));
    if (!subject.isString() || subject.toString().isEmpty() || !expiry.isDouble())
        return std::nullopt;
    // Tokens minted before they carried an address have no "email"; any present must be one we would issue.
    const QString address = email.toString();
    if (!email.isUndefined() && (!email.isString() || !isValidEmail(address) || normalizedEmail(address) != address))
        return std::nullopt;
    // Without a "sid" claim the last field is an empty string; it is not a reason to refuse the
    // token.
    return Identity{subject.toString(), address, QDateTime::fromSecsSinceEpoch(qint64(expiry.toDouble()), Qt::UTC),
                    payload.value(QLatin1String("sid")).toString()};
}

QByteArray generateKey()
{
    QByteArray key(keySize, Qt::Uninitialized);
    // Takes the operating system's random source, not a seeded generator, and writes eight 32-bit
    // words over the uninitialized 32 bytes.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    return key;
}

QByteArray loadOrCreateKey(const QString &keyFile)
{
    QFile file(keyFile);
    if (file.exists()) {
        // Whoever can read the key can mint tokens for every user: a key others may read is not used.
        if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            throw BackendError(QStringLiteral("The signing key %1 is readable by other users; make it private "
                                              "with chmod 600.")
                                   .arg(keyFile));
        if (!file.open(QIODevice::ReadOnly))
            throw BackendError(QStringLiteral("The session key %1 could not be read").arg(keyFile));
        const QByteArray key = file.readAll();
        if (key.size() != keySize)
            throw BackendError(QStringLiteral("The session key %1 is damaged").arg(keyFile));
        return key;
    }
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    const QByteArray key = generateKey();
    // The order matters: NewOnly fails if the file has appeared since the check above, so another
    // process's key is not overwritten, and the permissions are narrowed before the first key byte
    // is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(key) != key.size())
        throw BackendError(QStringLiteral("The session key %1 could not be written").arg(keyFile));
    return key;
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all bytes instead of returning at the first mismatch, so the
    // time taken does not tell how many leading bytes were right.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
} // namespace

TokenIssuer::TokenIssuer(const QString &keyFile) : m_key(loadOrCreateKey(keyFile))
{
}

QByteArray TokenIssuer::sign(const QByteArray &data) const
{
    return QMessageAuthenticationCode::hash(data, m_key, QCryptographicHash::Sha256);
}

QString TokenIssuer::issue(const QString &subject, const QString &email, std::chrono::seconds validity,
                           const QJsonObject &extraClaims) const
{
    const QString address = normalizedEmail(email);
    if (!isValidEmail(address))
        throw BackendError(QStringLiteral("The e-mail address \"%1\" is not valid.").arg(email));
    const qint64 expiry = Clock::current().now().toSecsSinceEpoch() + validity.count();
    // The extra claims go in first, so the inserts below overwrite any "sub", "email" or "exp"
    // among them.
    QJsonObject payload = extraClaims;
    payload.insert(QStringLiteral("sub"), subject);
    payload.insert(QStringLiteral("email"), address);
    payload.insert(QStringLiteral("exp"), double(expiry));
    const QByteArray signedPart =
        tokenVersion + '.' + QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(base64Options);
    return QString::fromLatin1(signedPart + '.' + sign(signedPart).toBase64(base64Options));
}

std::optional<Identity> TokenIssuer::verify(const QString &token) const
{
    if (token.size() > maxTokenSize)
        return std::nullopt;
    const QByteArray bytes = token.toLatin1();
    // The base64url alphabet has no dot, so a genuine token splits into exactly three parts.
    const QList<QByteArray> parts = bytes.split('.');
    if (parts.size() != 3 || parts[0] != tokenVersion)
        return std::nullopt;
    const auto signature = decodeStrictly(parts[2]);
    // The HMAC covers the text as received, version included, so nothing has to be decoded or
    // parsed before the signature is known to match.
    if (!signature || !equalInConstantTime(*signature, sign(parts[0] + '.' + parts[1])))
        return std::nullopt;
    const auto payload = decodeStrictly(parts[1]);
    const std::optional<Identity> identity = payload ? identityOf(*payload) : std::nullopt;
    if (!identity || identity->hasExpired(Clock::current().now()))
        return std::nullopt;
    return identity;
}
