/*
 * Checks archive verification on a real file in a temporary folder: the SHA-256 digest and the
 * Ed25519 signature must both fit the bytes. The fixture writes the archive before each test, and
 * its helper fixes the path and public key, so a test varies just the digest and the signature.
 * The later tests need no fixture and cover the signature text and an archive that cannot be read.
 */
#include "app/settings/update/ArchiveVerification.h"
#include "app/settings/update/UpdateError.h"
#include "support/SigningKeys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Verification : public testing::Test
{
protected:
    QTemporaryDir folder;
    SigningKeys keys;
    SigningKeys otherKeys;
    QByteArray bytes = QByteArray("PK\3\4 archive bytes ").repeated(100);
    // Members are initialised in declaration order, so this needs the folder above it, just as the
    // digest below needs the bytes.
    QString path = folder.filePath("archive.zip");
    QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    void SetUp() override
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    bool verify(const QString &digest, const std::optional<QString> &signature)
    {
        return ArchiveVerification::verify(path, digest, signature, keys.publicKey);
    }
};

TEST_F(Verification, AcceptsTheSignedArchiveWhateverTheDigestCase)
{
    EXPECT_TRUE(verify(sha, keys.sign(bytes)));
    EXPECT_TRUE(verify(sha.toUpper(), keys.sign(bytes)));
}

TEST_F(Verification, RefusesDigestsWithBlanks)
{
    EXPECT_FALSE(verify(sha + " ", keys.sign(bytes)));
    EXPECT_FALSE(verify(sha + "\n", keys.sign(bytes)));
}

TEST_F(Verification, RefusesMissingForeignAndMisplacedSignatures)
{
    EXPECT_FALSE(verify(sha, std::nullopt));
    EXPECT_FALSE(verify(sha, otherKeys.sign(bytes)));
    EXPECT_FALSE(verify(sha, keys.sign(bytes + "x")));
    EXPECT_FALSE(verify(sha, QString()));
}

TEST(SignatureText, DecodesOnlyStrictBase64Of64Bytes)
{
    // 64 bytes encode to 88 characters that end in "==", so chopping two characters removes
    // exactly the padding.
    const QString good = QString::fromLatin1(QByteArray(64, '\x5a').toBase64());
    EXPECT_TRUE(ArchiveVerification::decodeSignature(good));
    EXPECT_FALSE(ArchiveVerification::decodeSignature(good.chopped(2)));
    EXPECT_FALSE(ArchiveVerification::decodeSignature(good + "\n"));
    EXPECT_FALSE(ArchiveVerification::decodeSignature(" " + good));
    EXPECT_FALSE(ArchiveVerification::decodeSignature(QString::fromLatin1(QByteArray(63, 'a').toBase64())));
    // Bytes of 0xff encode to "/" in the standard alphabet and to "_" in the URL one, so this text
    // has the right length but a foreign alphabet.
    EXPECT_FALSE(ArchiveVerification::decodeSignature(QString::fromLatin1(QByteArray(64, '\xff').toBase64(
        QByteArray::Base64UrlEncoding))));
}

TEST(VerificationRead, AMissingFileIsAnErrorNotAMismatch)
{
    EXPECT_THROW(ArchiveVerification::verify("/nonexistent/archive.zip", QString(64, 'a'), QString(), QByteArray(32, 'k')),
                 UpdateError);
}

} // namespace
