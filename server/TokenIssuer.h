#pragma once

#include "server/Identity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

/// Signs and verifies session tokens: "v1.<payload>.<signature>", the payload a base64url JSON object with
/// the subject ("sub"), the verified e-mail address ("email") and the expiry ("exp", seconds since 1970), the
/// signature an HMAC-SHA256 over "v1.<payload>" with a key generated at first start and kept in the data folder
/// (mode 0600). Both parts are base64url without padding, and only their one exact encoding is accepted.
class TokenIssuer
{
public:
    /// How long a new token is valid.
    static constexpr std::chrono::seconds defaultValidity = std::chrono::hours(24 * 30);
    /// The longest token looked at; a longer text is refused unread.
    static constexpr qsizetype maxTokenSize = 4096;

    /// Loads the key from keyFile, creating it when missing. Throws BackendError when it cannot.
    explicit TokenIssuer(const QString &keyFile);

    /// A token of the subject vouching for the address (normalized), carrying further claims when given (they
    /// never replace "sub", "email" or "exp"). Throws BackendError for an address that cannot be one.
    QString issue(const QString &subject, const QString &email, std::chrono::seconds validity = defaultValidity,
                  const QJsonObject &extraClaims = {}) const;
    /// The identity of a well-formed, correctly signed, unexpired token; none otherwise. A token without an
    /// "email" claim (minted before tokens carried one) gives an identity without an address.
    std::optional<Identity> verify(const QString &token) const;

private:
    QByteArray sign(const QByteArray &data) const;

    QByteArray m_key;
};
