#pragma once

#include <QString>

/// Random values for secrets (codes, session secrets, ids, OAuth states), from
/// libsodium's CSPRNG.
namespace SecureRandom {
/// Makes libsodium ready; safe to call again. Throws BackendError when it
/// cannot start.
void initialize();
/// Six decimal digits, each value from "000000" to "999999" equally likely.
QString sixDigitCode();
/// 32 random bytes as base64url without padding (43 characters).
QString token();
/// An id with a prefix: the prefix followed by 16 random bytes in hexadecimal.
QString id(const QString &prefix);
/// The SHA-256 of a text in hexadecimal: how secrets and codes are stored,
/// never in the clear.
QString sha256Hex(const QString &text);
} // namespace SecureRandom
