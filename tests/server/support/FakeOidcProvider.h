#pragma once

// An OpenID Connect provider on 127.0.0.1 for tests of outside sign-in: its
// discovery document, its key set and its token endpoint, with ID tokens signed
// RS256 under a key made for the test.

#include "platform/Clock.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

/// An RSA key made for the test, and its public half as a JWK.
class TestKey
{
public:
    TestKey() : m_key(EVP_RSA_gen(2048), EVP_PKEY_free) {}

    QJsonObject jwk(const QString &kid) const
    {
        return {{QStringLiteral("kty"), QStringLiteral("RSA")},
                {QStringLiteral("kid"), kid},
                {QStringLiteral("alg"), QStringLiteral("RS256")},
                {QStringLiteral("n"), number(OSSL_PKEY_PARAM_RSA_N)},
                {QStringLiteral("e"), number(OSSL_PKEY_PARAM_RSA_E)}};
    }

    /// A JWT of the claims, signed RS256 under this key.
    QString sign(const QJsonObject &claims, const QString &kid) const
    {
        const QByteArray header =
            QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("RS256")}, {QStringLiteral("kid"), kid}})
                .toJson(QJsonDocument::Compact)
                .toBase64(base64Url);
        const QByteArray signedPart =
            header + '.' + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(base64Url);
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        size_t length = 0;
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key.get());
        EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char *>(signedPart.constData()),
                       size_t(signedPart.size()));
        QByteArray signature(qsizetype(length), '\0');
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(signedPart.constData()), size_t(signedPart.size()));
        EVP_MD_CTX_free(context);
        return QString::fromLatin1(signedPart + '.' + signature.left(qsizetype(length)).toBase64(base64Url));
    }

private:
    static constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

    QString number(const char *name) const
    {
        BIGNUM *value = nullptr;
        EVP_PKEY_get_bn_param(m_key.get(), name, &value);
        QByteArray bytes(BN_num_bytes(value), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char *>(bytes.data()));
        BN_free(value);
        return QString::fromLatin1(bytes.toBase64(base64Url));
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

/// The provider: "/.well-known/openid-configuration", "/jwks" with the key
/// "k1", "/authorize" (never served: the test plays the user there) and
/// "/token", which answers with idToken and keeps the request's form.
class FakeOidcProvider
{
public:
    inline static const QString clientId = QStringLiteral("folivo-test-client");

    FakeOidcProvider()
    {
        m_server.route(QStringLiteral("/.well-known/openid-configuration"), [this] {
            ++discoveryRequests;
            if (discoveryFails)
                return QHttpServerResponse(QHttpServerResponder::StatusCode::InternalServerError);
            return QHttpServerResponse(
                QJsonObject{{QStringLiteral("issuer"), issuer()},
                            {QStringLiteral("authorization_endpoint"), issuer() + QStringLiteral("/authorize")},
                            {QStringLiteral("token_endpoint"), issuer() + QStringLiteral("/token")},
                            {QStringLiteral("jwks_uri"), issuer() + QStringLiteral("/jwks")}});
        });
        m_server.route(QStringLiteral("/jwks"), [this] {
            return QJsonObject{{QStringLiteral("keys"), QJsonArray{key.jwk(QStringLiteral("k1"))}}};
        });
        m_server.route(QStringLiteral("/token"), [this](const QHttpServerRequest &request) {
            tokenRequest = QUrlQuery(QString::fromUtf8(request.body()));
            return QJsonObject{{QStringLiteral("id_token"), idToken},
                               {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    /// 0 when the provider could not listen.
    quint16 port() const { return m_port; }
    QString issuer() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    /// The claims of a valid ID token of Grace Hopper for the sign-in the
    /// backend sent the browser to (its nonce).
    QJsonObject claims(const QUrl &authorize) const
    {
        return {
            {QStringLiteral("iss"), issuer()},
            {QStringLiteral("aud"), clientId},
            {QStringLiteral("sub"), QStringLiteral("provider-user-1")},
            {QStringLiteral("email"), QStringLiteral("grace@example.com")},
            {QStringLiteral("email_verified"), true},
            {QStringLiteral("given_name"), QStringLiteral("Grace")},
            {QStringLiteral("family_name"), QStringLiteral("Hopper")},
            {QStringLiteral("nonce"), QUrlQuery(authorize).queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded)},
            {QStringLiteral("exp"), double(Clock::current().now().toSecsSinceEpoch() + 300)}};
    }

    TestKey key;
    /// What the token endpoint answers with next.
    QString idToken;
    /// The form of the last token request.
    QUrlQuery tokenRequest;
    /// How often the discovery document was asked for.
    int discoveryRequests = 0;
    /// The discovery document is answered with 500 while set.
    bool discoveryFails = false;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
};
