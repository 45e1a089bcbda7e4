// The sign-in form against a backend that listens on 127.0.0.1: a sign-in that the backend's limits on attempts
// refuse says so on the form, for a right password as for a wrong one, and never that the password was wrong. Each
// attempt is checked with Argon2 as the backend does, so the case takes a few seconds.

#include "KorvexCoreAuth/AuthViewModel.h"
#include "platform/signin/SignInClient.h"
#include "server/AccountService.h"
#include "server/BackendServer.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse");
const QString client = QStringLiteral("127.0.0.1");

class SignInThrottleTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        server = std::make_unique<BackendServer>(backendDir());
        const quint16 port = server->listen(QHostAddress::LocalHost, 0);
        SignInClient::shared().configure(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    }

    void TearDown() override
    {
        SignInClient::shared().configure(QUrl());
        server.reset();
        TempFoldersTest::TearDown();
    }

    QString backendDir() const { return QDir(dataDir()).filePath(QStringLiteral("backend")); }

    /// Makes the account with the code its sign-up mailed to the backend's outbox (an attempt from this computer).
    void createAccount()
    {
        const AccountReply started = runTask(server->accounts().signUp(
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}, client));
        const QDir outbox(QDir(backendDir()).filePath(QStringLiteral("outbox")));
        QFile mail(outbox.filePath(outbox.entryList(QDir::Files).value(0)));
        ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
        static const QRegularExpression code(QStringLiteral("code is ([0-9]{6})"));
        ASSERT_EQ(
            server->accounts()
                .verifySignUp({{QStringLiteral("signUpId"), started.body.value(QStringLiteral("signUpId"))},
                               {QStringLiteral("code"), code.match(QString::fromUtf8(mail.readAll())).captured(1)}},
                              client)
                .status,
            200);
    }

    /// Submits the sign-in form; what it shows.
    std::optional<QString> submitSignIn(const QString &typed)
    {
        AuthViewModel form;
        form.setEmail(email);
        form.setPassword(typed);
        runTask(form.submit());
        EXPECT_EQ(form.didCompleteSignIn(), !form.errorMessage().has_value());
        return form.errorMessage();
    }

    std::unique_ptr<BackendServer> server;
};

TEST_F(SignInThrottleTest, ARefusedSignInSaysThatTheLimitRefusedItNotThatThePasswordWasWrong)
{
    createAccount();
    // The sign-up was the address's first attempt from this computer.
    for (int attempt = 1; attempt < AccountLimits{}.attemptsPerPair; ++attempt)
        ASSERT_EQ(submitSignIn(password), std::nullopt) << attempt;
    const QString refused =
        QStringLiteral("Too many sign-in attempts. The password was not checked; try again in a few minutes.");
    EXPECT_EQ(submitSignIn(password), refused);
    EXPECT_EQ(submitSignIn(QStringLiteral("wrong horse")), refused);
}

} // namespace
