#pragma once

#include "server/Identity.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

/// Signs and verifies session tokens: "v1.<payload>.<signature>", the payload a base64url JSON object with
/// the subject ("sub") and the expiry ("exp", seconds since 1970), the signature an HMAC-SHA256 over
/// "v1.<payload>" with a key generated at first start and kept in the data folder (mode 0600).
class TokenIssuer
{
public:
    /// Loads the key from keyFile, creating it when missing. Throws BackendError when it cannot.
    explicit TokenIssuer(const QString &keyFile);

    QString issue(const QString &subject, std::chrono::seconds validity = std::chrono::hours(24 * 30)) const;
    /// The identity of a well-formed, correctly signed, unexpired token; none otherwise.
    std::optional<Identity> verify(const QString &token) const;

private:
    QByteArray sign(const QByteArray &data) const;

    QByteArray m_key;
};
