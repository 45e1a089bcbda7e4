/*
 * Derives a user's initials and shown name, trying the fuller source first and ending with a fixed
 * text when there is none. A full name is split at its first space only, so its two parts together
 * keep all of it.
 */
#include "app/settings/AccountTexts.h"

#include "platform/Graphemes.h"

namespace {
/// The first `count` user-perceived characters of the text.
QString leadingCharacters(QStringView text, qsizetype count)
{
    // advance() gives the position after `count` characters, so a letter with a combining accent
    // is not cut apart.
    return text.first(Graphemes::advance(text, 0, count)).toString();
}

/// Upper case by Unicode's default mapping, whatever the locale.
QString upper(const QString &text)
{
    return text.toUpper();
}
} // namespace

namespace AccountTexts {
QString ssoInitials(const std::optional<QString> &fullName, const std::optional<QString> &email)
{
    if (fullName && !fullName->isEmpty()) {
        // Skipping empty parts makes two words of "jane  doe" in spite of the double space, giving
        // "JD".
        const QStringList words = fullName->split(u' ', Qt::SkipEmptyParts);
        if (words.size() >= 2)
            return upper(leadingCharacters(words[0], 1) + leadingCharacters(words[1], 1));
        // Upper case comes after the cut and can lengthen the text: "ßa" gives "SSA".
        return upper(leadingCharacters(*fullName, 2));
    }
    if (email)
        return upper(leadingCharacters(*email, 2));
    return QStringLiteral("U");
}

QString userInitials(const std::optional<QString> &firstName, const std::optional<QString> &lastName,
                     const std::optional<QString> &primaryEmail)
{
    const QString first = firstName.value_or(QString());
    const QString last = lastName.value_or(QString());
    if (!first.isEmpty() && !last.isEmpty())
        return upper(leadingCharacters(first, 1) + leadingCharacters(last, 1));
    // A last name alone is not used; the address comes next.
    if (!first.isEmpty())
        return upper(leadingCharacters(first, 2));
    if (primaryEmail)
        return upper(leadingCharacters(*primaryEmail, 2));
    return QStringLiteral("U");
}

QString userDisplayName(const std::optional<QString> &firstName, const std::optional<QString> &lastName)
{
    QStringList parts;
    if (firstName)
        parts.append(*firstName);
    if (lastName)
        parts.append(*lastName);
    const QString name = parts.join(u' ');
    return name.isEmpty() ? QStringLiteral("User") : name;
}

QString firstNameOf(const QString &fullName)
{
    const qsizetype space = fullName.indexOf(u' ');
    return space == -1 ? fullName : fullName.first(space);
}

std::optional<QString> lastNameOf(const QString &fullName)
{
    const qsizetype space = fullName.indexOf(u' ');
    if (space == -1)
        return std::nullopt;
    // With the space at the very end, space + 1 equals the length, which sliced() allows: the last
    // name is then present but empty.
    return fullName.sliced(space + 1);
}
} // namespace AccountTexts
