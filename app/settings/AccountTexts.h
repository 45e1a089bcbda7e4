#pragma once

#include <QString>

#include <optional>

/// The texts the "Account" card shows of a signed-in user: initials for the avatar and the name to show.
/// Characters are user-perceived characters; upper case is Unicode's default mapping, the same in every locale.
namespace AccountTexts {
/// An enterprise sign-in's initials: the first characters of the first two words of the full name, else the
/// first two characters of the name, else of the address, in upper case; "U" without either.
QString ssoInitials(const std::optional<QString> &fullName, const std::optional<QString> &email);
/// An account's initials: the first characters of first and last name, else the first two of the first name,
/// else the first two of the primary address, in upper case; "U" without any of them.
QString userInitials(const std::optional<QString> &firstName, const std::optional<QString> &lastName,
                     const std::optional<QString> &primaryEmail);
/// First and last name, each when present (an empty one counts), joined by one space; "User" when that is empty.
QString userDisplayName(const std::optional<QString> &firstName, const std::optional<QString> &lastName);
/// The first name of a full name: the text before its first space, all of it without one.
QString firstNameOf(const QString &fullName);
/// The last name of a full name: the text after its first space; none without one.
std::optional<QString> lastNameOf(const QString &fullName);
} // namespace AccountTexts
