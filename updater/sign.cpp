// folivo-sign-update: the release side of the self-update.
//   folivo-sign-update new-key                 writes a new key pair to $FOLIVO_UPDATE_SIGNING_KEY_FILE (mode 0600)
//                                              and prints the public key for FOLIVO_UPDATE_PUBLIC_KEY
//   folivo-sign-update public-key              prints the public key of the key file
//   folivo-sign-update manifest ARCHIVE VERSION BUILD URL
//                                              prints the feed document of the archive, signed with the key file
// The key file holds the 64-byte secret key in hexadecimal. It is kept outside the repository.

#include "app/settings/update/UpdateManifest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <sodium.h>

#include <cstdio>

namespace {

int fail(const char *message)
{
    std::fprintf(stderr, "folivo-sign-update: %s\n", message);
    return 1;
}

QString keyFilePath()
{
    return qEnvironmentVariable("FOLIVO_UPDATE_SIGNING_KEY_FILE");
}

// Returns the decoded key, or an empty array when the file cannot be read or does not decode to
// exactly 64 bytes (128 hexadecimal digits). Callers need only test for empty before passing the
// pointer to libsodium, which takes no length.
QByteArray readSecretKey()
{
    QFile file(keyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
    return key.size() == crypto_sign_SECRETKEYBYTES ? key : QByteArray();
}

// An Ed25519 secret key in libsodium's format carries its public key in the second 32 bytes, so no
// separate public key file is needed. The argument must be a full-length key, as readSecretKey()
// ensures.
QByteArray publicKeyOf(const QByteArray &secretKey)
{
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
                                 reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return publicKey;
}

int newKey()
{
    // Checked before a pair is made, because the commit below would replace an existing file and
    // lose its key.
    if (QFile::exists(keyFilePath()))
        return fail("the key file exists already; it is never overwritten");
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
    QSaveFile file(keyFilePath());
    // The permissions are narrowed while the file is still empty, so the key is not written under
    // wider ones.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return fail("the key file cannot be written");
    file.write(secretKey.toHex() + '\n');
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    // A failed write also makes commit() return false. The public key is printed only after this,
    // so it is not given out for a secret key that was not stored.
    if (!file.commit())
        return fail("the key file cannot be written");
    std::printf("%s\n", publicKey.toHex().constData());
    return 0;
}

// Expects exactly the four values ARCHIVE, VERSION, BUILD and URL, which main() has counted; they
// are indexed here without a check.
int manifest(const QStringList &arguments)
{
    QByteArray secretKey = readSecretKey();
    if (secretKey.isEmpty())
        return fail("FOLIVO_UPDATE_SIGNING_KEY_FILE names no readable key file");
    QFile archive(arguments[0]);
    if (!archive.open(QIODevice::ReadOnly))
        return fail("the archive cannot be read");
    // The whole archive is held in memory because the detached signature is made over one buffer.
    // The signature, the hash and the size all come from these same bytes, so they agree even if
    // the file changes meanwhile.
    const QByteArray bytes = archive.readAll();
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(bytes.constData()), quint64(bytes.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    UpdateManifest record;
    record.version = arguments[1];
    bool buildOk = false;
    record.build = arguments[2].toLongLong(&buildOk);
    // Text that is not a number has put 0 into the build by now, so it is cleared: "412" is
    // recorded as 412, while "dev" leaves the build unset instead of failing.
    if (!buildOk)
        record.build.reset();
    record.downloadURL = arguments[3];
    record.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // The 64 signature bytes become 88 base64 characters, whereas the hash above is written as 64
    // hexadecimal digits.
    record.ed25519Signature = QString::fromLatin1(signature.toBase64());
    record.fileSize = bytes.size();
    std::printf("%s\n", record.encode().constData());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (sodium_init() < 0)
        return fail("the cryptography library could not start");
    // Tested ahead of the command, so each command can rely on a path being set; a call without
    // the variable gets this message rather than the usage text.
    if (keyFilePath().isEmpty())
        return fail("set FOLIVO_UPDATE_SIGNING_KEY_FILE to the signing key file");
    if (arguments.value(0) == u"new-key" && arguments.size() == 1)
        return newKey();
    if (arguments.value(0) == u"public-key" && arguments.size() == 1) {
        const QByteArray secretKey = readSecretKey();
        if (secretKey.isEmpty())
            return fail("FOLIVO_UPDATE_SIGNING_KEY_FILE names no readable key file");
        std::printf("%s\n", publicKeyOf(secretKey).toHex().constData());
        return 0;
    }
    // The count of 5 is the command and its four values. value(0) gives an empty string when there
    // are no arguments, so such a call falls through to the usage text.
    if (arguments.value(0) == u"manifest" && arguments.size() == 5)
        return manifest(arguments.mid(1));
    return fail("usage: folivo-sign-update new-key | public-key | manifest ARCHIVE VERSION BUILD URL");
}
