#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <variant>

/// Checks an OpenID Connect ID token (a JWT signed with RS256) against the
/// provider's keys (the "keys" of its JWKS document): signature, issuer,
/// audience, expiry and nonce. Identity is taken only from a token that passes.
class IdTokenVerifier
{
public:
    /// What a token must be: from this issuer, for this client, of this sign-in
    /// (nonce).
    struct Expected
    {
        QString issuer;
        QString clientId;
        QString nonce;
    };
    /// The claims of a token that passed, or the reason it failed (for the log;
    /// never shown with the token).
    using Result = std::variant<QJsonObject, QString>;

    static Result verify(const QString &token, const QJsonArray &keys, const Expected &expected, const QDateTime &now);
    /// The key id ("kid") of a token's header; empty when it has none or cannot
    /// be read.
    static QString keyId(const QString &token);
};
