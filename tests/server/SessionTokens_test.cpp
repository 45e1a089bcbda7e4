#include "platform/Clock.h"
#include "server/BackendError.h"
#include "server/TokenIssuer.h"

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr auto urlOptions = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

class SessionTokensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        issuer = std::make_unique<TokenIssuer>(keyFile());
    }

    QString keyFile() const { return QDir(m_dir.path()).filePath(QStringLiteral("session-signing.key")); }

    /// A token of the payload text exactly as given, correctly signed: what only the holder of the key can make.
    QString signedToken(const QByteArray &payloadPart) const
    {
        QFile file(keyFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray signedPart = "v1." + payloadPart;
        const QByteArray signature =
            QMessageAuthenticationCode::hash(signedPart, file.readAll(), QCryptographicHash::Sha256);
        return QString::fromLatin1(signedPart + '.' + signature.toBase64(urlOptions));
    }

    /// Seconds since 1970 a day from now.
    qint64 tomorrow() const { return clock.now().toSecsSinceEpoch() + 24 * 3600; }

    QByteArray payload(const QByteArray &claims) const
    {
        return "{" + claims + R"(,"exp":)" + QByteArray::number(tomorrow()) + "}";
    }

    ManualClock clock;
    ScopedClock scopedClock{clock};
    QTemporaryDir m_dir;
    std::unique_ptr<TokenIssuer> issuer;
};

/// The same text with the base64 character at index replaced by the one whose value differs in its lowest bit,
/// which only the unused bits of a last character can absorb.
QString withLowBitFlipped(QString token, qsizetype index)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    token[index] = alphabet.at(alphabet.indexOf(token.at(index)) ^ 1);
    return token;
}

TEST_F(SessionTokensTest, IssuedTokenVouchesForTheSubjectItsAddressAndItsExpiry)
{
    const QString token = issuer->issue(QStringLiteral("user_a"), QStringLiteral(" Ada@Example.COM "));

    const std::optional<Identity> identity = issuer->verify(token);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->subject, QStringLiteral("user_a"));
    EXPECT_EQ(identity->email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(identity->expiresAt, clock.now().addSecs(TokenIssuer::defaultValidity.count()));

    for (const QString &address : {QString(), QStringLiteral("ada"), QStringLiteral("ada @example.com"),
                                   QStringLiteral("@example.com"), QStringLiteral("ada@")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_THROW(issuer->issue(QStringLiteral("user_a"), address), BackendError);
    }
}

TEST_F(SessionTokensTest, TokenIsValidUntilItsExpiry)
{
    const QString token = issuer->issue(QStringLiteral("user_a"), QStringLiteral("ada@example.com"));

    clock.advance(std::chrono::milliseconds(TokenIssuer::defaultValidity).count() - 1000);
    EXPECT_TRUE(issuer->verify(token));
    clock.advance(1000);
    EXPECT_FALSE(issuer->verify(token));
}

TEST_F(SessionTokensTest, OnlyTheExactTokenAsIssuedIsAccepted)
{
    const QString token = issuer->issue(QStringLiteral("user_a"), QStringLiteral("ada@example.com"));
    const qsizetype signatureStart = token.lastIndexOf(u'.') + 1;
    const QByteArray claims = R"("email":"ada@example.com","sub":"user_a")";
    const auto encoded = [this](const QByteArray &claimsText) { return payload(claimsText).toBase64(urlOptions); };
    // Six question marks in a row encode as "Pz8/" in the standard alphabet, wherever they fall.
    const QByteArray standardAlphabet =
        payload(claims + R"(,"note":"??????>>>>>>")").toBase64(QByteArray::OmitTrailingEquals);
    ASSERT_TRUE(standardAlphabet.contains('/') && standardAlphabet.contains('+'));
    QByteArray unpadded = payload(claims);
    while (unpadded.size() % 3 == 0)
        unpadded.append(' ');
    const QByteArray padded = unpadded.toBase64(QByteArray::Base64UrlEncoding);
    QString secondCharacterChanged = token;
    secondCharacterChanged[signatureStart + 1] = token.at(signatureStart + 1) == u'A' ? u'B' : u'A';

    const struct
    {
        const char *name;
        QString token;
        bool accepted;
    } cases[] = {
        {"as issued", token, true},
        {"same payload signed again", signedToken(token.mid(3, signatureStart - 4).toLatin1()), true},
        {"padding after the signature", token + "=", false},
        {"two paddings after the signature", token + "==", false},
        {"padding inside the signature", token.left(signatureStart + 4) + "=" + token.mid(signatureStart + 4), false},
        {"unused bits of the signature set", withLowBitFlipped(token, token.size() - 1), false},
        {"another signature", secondCharacterChanged, false},
        {"no signature", token.left(signatureStart), false},
        {"a part more", token + ".AAAA", false},
        {"another version", "v2" + token.mid(2), false},
        {"padded payload", signedToken(padded), false},
        {"payload without its padding", signedToken(unpadded.toBase64(urlOptions)), true},
        {"padding inside the payload", signedToken(padded.left(4) + "=" + padded.mid(4)), false},
        {"payload in the standard alphabet", signedToken(standardAlphabet), false},
        {"that payload in the url alphabet", signedToken(QByteArray::fromBase64(standardAlphabet).toBase64(urlOptions)),
         true},
        {"no expiry", signedToken(QByteArray("{" + claims + "}").toBase64(urlOptions)), false},
        {"no subject", signedToken(encoded(R"("email":"ada@example.com")")), false},
        {"empty subject", signedToken(encoded(R"("email":"ada@example.com","sub":"")")), false},
        {"address in capitals", signedToken(encoded(R"("email":"Ada@example.com","sub":"user_a")")), false},
        {"address not text", signedToken(encoded(R"("email":5,"sub":"user_a")")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(issuer->verify(c.token).has_value(), c.accepted) << c.token.toStdString();
    }
}

TEST_F(SessionTokensTest, TokenMadeBeforeAddressesVouchesForNone)
{
    const std::optional<Identity> identity =
        issuer->verify(signedToken(payload(R"("sub":"user_a")").toBase64(urlOptions)));

    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->subject, QStringLiteral("user_a"));
    EXPECT_TRUE(identity->email.isEmpty());
}

} // namespace
