/*
 * Makes an Ed25519 key pair with libsodium and signs bytes with its secret key. The library must
 * be started before the first key is made, and both key buffers need their full size before the
 * call fills them.
 */
#include "SigningKeys.h"

#include <gtest/gtest.h>
#include <sodium.h>

SigningKeys::SigningKeys() : publicKey(crypto_sign_PUBLICKEYBYTES, '\0'), secretKey(crypto_sign_SECRETKEYBYTES, '\0')
{
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
}

QString SigningKeys::sign(const QByteArray &bytes) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return QString::fromLatin1(signature.toBase64());
}
