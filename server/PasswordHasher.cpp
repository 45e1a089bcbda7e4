#include "server/PasswordHasher.h"

#include "server/BackendError.h"
#include "server/SecureRandom.h"

#include <sodium.h>

namespace {
/// The cost of a hash: libsodium's interactive limits (64 MiB, two passes),
/// which keep an answer near a tenth of a second on the server's thread.
constexpr unsigned long long opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

/// A hash of a random password, verified against when there is no stored hash.
const QByteArray &decoyHash()
{
    static const QByteArray decoy = PasswordHasher::hash(SecureRandom::token()).toLatin1();
    return decoy;
}
} // namespace

QString PasswordHasher::hash(const QString &password)
{
    SecureRandom::initialize();
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), bytes.size(), opsLimit, memLimit) != 0)
        throw BackendError(QStringLiteral("The password could not be hashed (out of memory)."));
    return QString::fromLatin1(out);
}

bool PasswordHasher::verify(const QString &storedHash, const QString &password)
{
    SecureRandom::initialize();
    const QByteArray bytes = password.toUtf8();
    if (storedHash.isEmpty() || bytes.size() > maximumBytes) {
        crypto_pwhash_str_verify(decoyHash().constData(), bytes.constData(),
                                 std::min<qsizetype>(bytes.size(), maximumBytes));
        return false;
    }
    const QByteArray stored = storedHash.toLatin1();
    return crypto_pwhash_str_verify(stored.constData(), bytes.constData(), bytes.size()) == 0;
}
