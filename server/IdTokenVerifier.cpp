/*
 * Decides whether an ID token proves a sign-in, using Qt for the JSON and base64url parts and
 * OpenSSL for the signature. The token is split into header, claims and signature; the header
 * selects candidate keys, each candidate JWK is turned into an OpenSSL key, and the signature is
 * checked over the first two parts. The claims are decoded only after a key has verified them,
 * then compared with the expected values. Nothing is kept between calls, so the caller supplies
 * the keys and the current time.
 */
#include "server/IdTokenVerifier.h"

#include <QByteArray>
#include <QJsonDocument>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace {
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Strict decoding: one character outside the base64url alphabet makes the whole text fail instead
// of being skipped. Empty text decodes successfully to empty bytes, so callers that need content
// must check for that themselves.
std::optional<QByteArray> decode(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, base64Url | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional<QByteArray>(decoded.decoded) : std::nullopt;
}

// Bad base64, bad JSON and JSON that is not an object all end as an empty object. Lookups in it
// give undefined values, which read as empty text, so callers need no separate error path.
QJsonObject decodeObject(const QByteArray &text)
{
    const std::optional<QByteArray> bytes = decode(text);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

/// The RSA public key of a JWK ("n" and "e", base64url big-endian numbers).
PKey rsaKey(const QJsonObject &jwk)
{
    PKey none(nullptr, EVP_PKEY_free);
    const std::optional<QByteArray> n = decode(jwk.value(QLatin1String("n")).toString().toLatin1());
    const std::optional<QByteArray> e = decode(jwk.value(QLatin1String("e")).toString().toLatin1());
    // A JWK without "n" or "e" arrives here as empty bytes rather than as a decoding failure,
    // hence both kinds of test.
    if (!n || !e || n->isEmpty() || e->isEmpty())
        return none;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> modulus(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(n->constData()), int(n->size()), nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(e->constData()), int(e->size()), nullptr), BN_free);
    // The builder refers to the pushed numbers until OSSL_PARAM_BLD_to_param has run, so modulus
    // and exponent must outlive that call.
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!modulus || !exponent || !builder
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()))
        return none;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                   OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return none;
    // Ownership of the raw key passes to the caller here; the failure paths above return a null
    // PKey instead.
    return PKey(key, EVP_PKEY_free);
}

bool verifiesRs256(const QJsonObject &jwk, const QByteArray &signedPart, const QByteArray &signature)
{
    const PKey key = rsaKey(jwk);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // SHA-256 with an RSA key and OpenSSL's default PKCS#1 v1.5 padding is what RS256 means.
    // EVP_DigestVerify returns 0 for a mismatch and may return a negative number for an error, so
    // only a comparison with 1 counts as success. The null tests come first because the calls
    // after them use both pointers.
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
           && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                               size_t(signature.size()),
                               reinterpret_cast<const unsigned char *>(signedPart.constData()),
                               size_t(signedPart.size()))
                  == 1;
}

// The "aud" claim may be one string or an array of strings. An array passes when the client id is
// among its entries; a missing claim or another type fails.
bool hasAudience(const QJsonValue &audience, const QString &clientId)
{
    if (audience.isString())
        return audience.toString() == clientId;
    return audience.isArray() && audience.toArray().contains(clientId);
}
} // namespace

QString IdTokenVerifier::keyId(const QString &token)
{
    // Read without checking the signature, so the result is only a hint for choosing keys and says
    // nothing about who made the token.
    return decodeObject(token.toLatin1().split('.').value(0)).value(QLatin1String("kid")).toString();
}

IdTokenVerifier::Result IdTokenVerifier::verify(const QString &token, const QJsonArray &keys, const Expected &expected,
                                                const QDateTime &now)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return QStringLiteral("the ID token is not a JWT");
    const QJsonObject header = decodeObject(parts[0]);
    if (header.value(QLatin1String("alg")).toString() != QLatin1String("RS256"))
        return QStringLiteral("the ID token is not signed with RS256");
    const QString kid = header.value(QLatin1String("kid")).toString();
    const std::optional<QByteArray> signature = decode(parts[2]);
    // The signature covers the encoded text exactly as received, so the parts are joined again and
    // not re-encoded from parsed JSON.
    const QByteArray signedPart = parts[0] + '.' + parts[1];
    // A token that names a key id is tried only against RSA keys with that id; one without is
    // tried against each RSA key until one verifies.
    const bool signedByProvider = signature && std::any_of(keys.cbegin(), keys.cend(), [&](const QJsonValue &value) {
                                      const QJsonObject jwk = value.toObject();
                                      const bool candidate =
                                          jwk.value(QLatin1String("kty")).toString() == QLatin1String("RSA")
                                          && (kid.isEmpty() || jwk.value(QLatin1String("kid")).toString() == kid);
                                      return candidate && verifiesRs256(jwk, signedPart, *signature);
                                  });
    if (!signedByProvider)
        return QStringLiteral("the ID token's signature does not verify with the provider's keys");
    const QJsonObject claims = decodeObject(parts[1]);
    if (claims.value(QLatin1String("iss")).toString() != expected.issuer)
        return QStringLiteral("the ID token is from another issuer");
    if (!hasAudience(claims.value(QLatin1String("aud")), expected.clientId))
        return QStringLiteral("the ID token is for another client");
    const QJsonValue expiry = claims.value(QLatin1String("exp"));
    // The token is already expired in the second "exp" names: with exp 1000 it passes at 999 and
    // fails at 1000. A missing or non-numeric expiry fails too.
    if (!expiry.isDouble() || now.toSecsSinceEpoch() >= qint64(expiry.toDouble()))
        return QStringLiteral("the ID token has expired");
    if (claims.value(QLatin1String("nonce")).toString() != expected.nonce)
        return QStringLiteral("the ID token belongs to another sign-in (nonce)");
    if (claims.value(QLatin1String("sub")).toString().isEmpty())
        return QStringLiteral("the ID token names no subject");
    return claims;
}
