#include "server/TokenIssuer.h"

#include "platform/Clock.h"
#include "server/BackendError.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace {
constexpr qsizetype keySize = 32;
const QByteArray tokenPrefix = QByteArrayLiteral("v1.");
constexpr auto base64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray generateKey()
{
    QByteArray key(keySize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    return key;
}

QByteArray loadOrCreateKey(const QString &keyFile)
{
    QFile file(keyFile);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw BackendError(QStringLiteral("The session key %1 could not be read").arg(keyFile));
        const QByteArray key = file.readAll();
        if (key.size() != keySize)
            throw BackendError(QStringLiteral("The session key %1 is damaged").arg(keyFile));
        return key;
    }
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    const QByteArray key = generateKey();
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(key) != key.size())
        throw BackendError(QStringLiteral("The session key %1 could not be written").arg(keyFile));
    return key;
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
} // namespace

TokenIssuer::TokenIssuer(const QString &keyFile) : m_key(loadOrCreateKey(keyFile)) {}

QByteArray TokenIssuer::sign(const QByteArray &data) const
{
    return QMessageAuthenticationCode::hash(data, m_key, QCryptographicHash::Sha256);
}

QString TokenIssuer::issue(const QString &subject, std::chrono::seconds validity) const
{
    const qint64 expiry = Clock::current().now().toSecsSinceEpoch() + validity.count();
    const QJsonObject payload{{QStringLiteral("sub"), subject}, {QStringLiteral("exp"), double(expiry)}};
    const QByteArray signedPart = tokenPrefix + QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(base64Options);
    return QString::fromLatin1(signedPart + '.' + sign(signedPart).toBase64(base64Options));
}

std::optional<Identity> TokenIssuer::verify(const QString &token) const
{
    const QByteArray bytes = token.toLatin1();
    if (!bytes.startsWith(tokenPrefix) || bytes.size() > 4096)
        return std::nullopt;
    const qsizetype dot = bytes.lastIndexOf('.');
    if (dot <= tokenPrefix.size())
        return std::nullopt;
    const QByteArray signedPart = bytes.left(dot);
    const auto signature = QByteArray::fromBase64Encoding(bytes.mid(dot + 1), base64Options | QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || !equalInConstantTime(*signature, sign(signedPart)))
        return std::nullopt;
    const auto payloadBytes = QByteArray::fromBase64Encoding(signedPart.mid(tokenPrefix.size()),
                                                             base64Options | QByteArray::AbortOnBase64DecodingErrors);
    if (!payloadBytes)
        return std::nullopt;
    const QJsonObject payload = QJsonDocument::fromJson(*payloadBytes).object();
    const QString subject = payload.value(QStringLiteral("sub")).toString();
    const double expiry = payload.value(QStringLiteral("exp")).toDouble(0);
    if (subject.isEmpty() || expiry <= double(Clock::current().now().toSecsSinceEpoch()))
        return std::nullopt;
    return Identity{subject};
}
