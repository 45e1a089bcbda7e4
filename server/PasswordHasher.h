#pragma once

#include <QByteArray>
#include <QString>

/// Hashes passwords with Argon2id (libsodium's crypto_pwhash_str): the stored
/// text ("$argon2id$v=19$m=...,t=..., p=...$salt$hash") carries its own salt
/// and cost, so hashes made with older costs still verify.
class PasswordHasher
{
public:
    /// The shortest password an account may have, in characters.
    static constexpr qsizetype minimumLength = 8;
    /// The longest password looked at, in bytes of UTF-8; a longer one is refused
    /// unread.
    static constexpr qsizetype maximumBytes = 1024;

    /// The Argon2id hash of the password. Throws BackendError when the memory for
    /// it cannot be had.
    static QString hash(const QString &password);
    /// Whether the password is the one hashed. Always spends the time of one
    /// verification, also for an empty hash (an address without an account), so
    /// that the time of an answer does not tell whether one exists.
    static bool verify(const QString &storedHash, const QString &password);
};
