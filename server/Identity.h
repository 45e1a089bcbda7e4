#pragma once

#include <QDateTime>
#include <QString>

#include <algorithm>

/// The verified caller of a backend function: the subject of a valid session token (the user id text that
/// the application knows as the sign-in service's user id).
struct Identity
{
    QString subject;
    /// The e-mail address the token vouches for, normalized (normalizedEmail); empty for a token minted before
    /// tokens carried one: such a caller has no verified address.
    QString email{};
    /// When the token stops being valid; invalid for an identity that does not expire (in-process calls).
    QDateTime expiresAt{};
    /// The account session the token was issued from ("sid"); empty for tokens minted without one, which
    /// only their expiry ends.
    QString sessionId{};

    bool hasExpired(const QDateTime &now) const { return expiresAt.isValid() && now >= expiresAt; }
};

/// An e-mail address as addresses are compared: without surrounding spaces and in lower case.
inline QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

/// Whether a normalized address can be one: some text before its first "@", some after it, and no spaces.
inline bool isValidEmail(const QString &normalized)
{
    const qsizetype at = normalized.indexOf(u'@');
    const bool hasSpace = std::any_of(normalized.cbegin(), normalized.cend(), [](QChar c) { return c.isSpace(); });
    return at > 0 && at < normalized.size() - 1 && !hasSpace;
}
