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

/// Whether a normalized address is a plain addr-spec: a dot-atom before the one "@" (letters, digits and
/// !#$%&'*+/=?^_`{|}~- in dot-separated runs) and a host name after it (labels of letters, digits and inner
/// hyphens), 254 characters at most. No quotes, brackets, commas, blanks or controls: such an address can go into
/// an SMTP command or a mail header as it stands.
inline bool isValidEmail(const QString &normalized)
{
    const qsizetype at = normalized.indexOf(u'@');
    if (normalized.size() > 254 || at <= 0 || at > 64 || at == normalized.size() - 1)
        return false;
    static const QString atomSpecials = QStringLiteral("!#$%&'*+/=?^_`{|}~-");
    const auto isAlnum = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c.isDigit(); };
    const auto dotted = [](QStringView text, auto isPartChar, auto isPartEdge) {
        for (const QStringView part : text.split(u'.')) {
            if (part.isEmpty() || !isPartEdge(part.front()) || !isPartEdge(part.back()))
                return false;
            if (!std::all_of(part.begin(), part.end(), isPartChar))
                return false;
        }
        return true;
    };
    const auto atomChar = [&](QChar c) { return c.unicode() < 128 && (isAlnum(c) || atomSpecials.contains(c)); };
    const auto labelChar = [&](QChar c) { return c.unicode() < 128 && (isAlnum(c) || c == u'-'); };
    const auto labelEdge = [&](QChar c) { return c.unicode() < 128 && isAlnum(c); };
    const QStringView view(normalized);
    return dotted(view.left(at), atomChar, atomChar) && dotted(view.mid(at + 1), labelChar, labelEdge);
}
