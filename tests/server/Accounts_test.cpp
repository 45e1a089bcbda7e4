// The accounts service over a real database: codes, passwords, sessions,
// limits. Mail is recorded, not sent.

#include "platform/Clock.h"
#include "server/AccountService.h"
#include "server/BackendServer.h"
#include "server/Mailer.h"
#include "server/OutboxMailer.h"
#include "server/PasswordHasher.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
/// Keeps every message; the tests read codes from them as a user reads their
/// mail.
class RecordingMailer : public Mailer {
public:
  // The mailer writes into a list it doesn't own. The service owns the mailer, so the list has to
  // outlive the service; the fixture's member order sees to that.
  explicit RecordingMailer(QList<MailMessage> &sent) : m_sent(sent) {}
  void send(const MailMessage &message) override { m_sent.append(message); }

private:
  QList<MailMessage> &m_sent;
};

// Picks the six digits out of a mail body by the sentence around them. A body without that
// sentence gives an empty string, which is how the tests tell a notice from a mail with a code. A
// change of wording in the mails has to be matched in the pattern.
QString codeIn(const QString &body) {
  static const QRegularExpression pattern(QStringLiteral("code is ([0-9]{6})"));
  return pattern.match(body).captured(1);
}

const QString client = QStringLiteral("192.0.2.7");

class AccountsTest : public ::testing::Test {
protected:
  // An ASSERT in SetUp skips the test body when it fails. The database and the signing key live
  // under this directory, so nothing useful could run without it.
  void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

  /// The service over the backend's database, with these limits.
  AccountService &service(const AccountLimits &limits = {}) {
    // The new service is built before the assignment destroys the one before it, so a second call
    // in the same test leaves earlier references dangling. Database, key path and recorded mail
    // stay the same over such a call; only the service and its limits are new.
    m_accounts = std::make_unique<AccountService>(
        m_backend.core().database(),
        QDir(m_root.path()).filePath(QStringLiteral("session-signing.key")),
        std::make_unique<RecordingMailer>(sent), limits);
    return *m_accounts;
  }

  // Looks at the newest mail alone. If that mail is a notice, the result is empty even when an
  // earlier mail had a code, so tests that need an older code copy it before the next mail goes
  // out.
  QString lastCode() const {
    return sent.isEmpty() ? QString() : codeIn(sent.last().body);
  }

  // The address goes in exactly as given, so a test can pass odd spacing or capitals and see what
  // the service makes of them. The default password is the one the sign-in tests later use as the
  // right one.
  QJsonObject
  signUpRequest(const QString &email,
                const QString &password = QStringLiteral("correct horse")) {
    return {{QStringLiteral("email"), email},
            {QStringLiteral("password"), password},
            {QStringLiteral("firstName"), QStringLiteral("Ada")},
            {QStringLiteral("lastName"), QStringLiteral("Lovelace")}};
  }

  /// Signs an address up and verifies it; the reply with the session.
  AccountReply createAccount(AccountService &accounts, const QString &email) {
    // Takes the whole route a user takes: sign-up, code from the mail, verification. It therefore
    // adds one mail to the recorded list and counts against the limits of the default client, so
    // tests that count mail clear the list or note its size afterwards.
    const AccountReply started = runTask(accounts.signUp(signUpRequest(email), client));
    return verifySignUpWithLastCode(accounts, started, client);
  }

  /// Verifies the sign-up or sign-in that started with the code mailed last.
  AccountReply verifySignUpWithLastCode(AccountService &accounts, const AccountReply &started, const QString &from) {
    // The id comes from the reply that started the verification. If that reply was a refusal
    // without an id, the request lacks it and the verification fails, so callers first assert that
    // the start succeeded.
    return accounts.verifySignUp({{QStringLiteral("signUpId"), started.body.value(QStringLiteral("signUpId"))},
                                  {QStringLiteral("code"), lastCode()}},
                                 from);
  }
  AccountReply verifySignInWithLastCode(AccountService &accounts, const AccountReply &started, const QString &from) {
    return accounts.verifySignIn({{QStringLiteral("signInId"), started.body.value(QStringLiteral("signInId"))},
                                  {QStringLiteral("code"), lastCode()}},
                                 from);
  }

  // Time moves only when a test advances or sets this clock, which makes lifetimes, windows and
  // delays exact to the millisecond. It is declared ahead of the scope that refers to it, so it is
  // still there when that scope ends.
  ManualClock clock;
  ScopedClock scopedClock{clock};
  // Declared before the service, so it is destroyed after it: members go in reverse order, and the
  // mailer inside the service holds a reference to this list.
  QList<MailMessage> sent;

private:
  // The order of these three matters. The backend is given the directory's path, and the service
  // uses the backend's database, so each is built after what it needs. Destruction runs the other
  // way: service, backend, then the directory with its files.
  QTemporaryDir m_root;
  BackendServer m_backend{m_root.path()};
  std::unique_ptr<AccountService> m_accounts;
};

TEST(PasswordHasherTest, HashesWithArgon2idAndVerifies) {
  const QString hash = PasswordHasher::hash(QStringLiteral("correct horse"));
  // The stored form names its algorithm, version and cost parameters ahead of salt and digest.
  // That lets a check be run from the stored string alone, with no settings kept elsewhere.
  EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$v=19$m=")))
      << hash.toStdString();
  EXPECT_NE(hash,
            PasswordHasher::hash(QStringLiteral("correct horse"))); // salted
  EXPECT_TRUE(PasswordHasher::verify(hash, QStringLiteral("correct horse")));
  // Differs from the right password in the case of its last letter alone, so a check that ignored
  // case or looked at only part of the password would be caught.
  EXPECT_FALSE(PasswordHasher::verify(hash, QStringLiteral("correct horsE")));
  // An account record without a hash must match no password, and has to say so by returning false
  // rather than by failing.
  EXPECT_FALSE(
      PasswordHasher::verify(QString(), QStringLiteral("correct horse")));
}

TEST_F(AccountsTest,
       SignUpVerifiesByCodeAndOpensASessionWhoseTokenCarriesTheUser) {
  AccountService &accounts = service();
  // The spaces and capitals are deliberate. The mail and the user record below both have to show
  // the trimmed, lower-case form, since the address is what later sign-ins are matched by.
  const AccountReply started = runTask(accounts.signUp(
      signUpRequest(QStringLiteral(" Ada@Example.com ")), client));
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(started.body.value(QStringLiteral("status")).toString(),
            QStringLiteral("needs_email_code"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.last().to, QStringLiteral("ada@example.com"));
  // Stops here if the mail had no code, because the verification below would otherwise fail for a
  // reason that has nothing to do with what it tests.
  ASSERT_EQ(lastCode().size(), 6);

  const AccountReply done =
      verifySignUpWithLastCode(accounts, started, client);
  ASSERT_EQ(done.status, 200)
      << done.body.value(QStringLiteral("error")).toString().toStdString();
  const QJsonObject user = done.body.value(QStringLiteral("user")).toObject();
  EXPECT_EQ(user.value(QStringLiteral("email")).toString(),
            QStringLiteral("ada@example.com"));
  EXPECT_EQ(user.value(QStringLiteral("firstName")).toString(),
            QStringLiteral("Ada"));
  // Looks the user up by the token alone and compares the whole object with the one in the
  // verification reply, so the two ways of reading a user can't drift apart.
  EXPECT_EQ(
      accounts.user(done.body.value(QStringLiteral("token")).toString()).body,
      user);

  // The code is single use.
  const AccountReply again =
      verifySignUpWithLastCode(accounts, started, client);
  // No mail has gone out since, so the helper sends the very same id and code. The answer is 404
  // and not 400: a completed sign-up is gone, not merely closed to this code.
  EXPECT_EQ(again.status, 404);
}

TEST_F(AccountsTest, SignUpOfAnAddressWithAnAccountAnswersAlikeAndSendsNoCode) {
  AccountService &accounts = service();
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  // Drops the mail from creating the account, so that the count below covers just the two sign-ups
  // being compared.
  sent.clear();
  const AccountReply fresh =
      runTask(accounts.signUp(signUpRequest(QStringLiteral("new@example.com")), client));
  const AccountReply taken =
      runTask(accounts.signUp(signUpRequest(QStringLiteral("ada@example.com")), client));
  EXPECT_EQ(taken.status, fresh.status);
  // Keys and status are compared rather than whole bodies, as each sign-up has an id of its own.
  // An extra or missing key would be enough to tell a caller that the address has an account.
  EXPECT_EQ(taken.body.keys(), fresh.body.keys());
  EXPECT_EQ(taken.body.value(QStringLiteral("status")),
            fresh.body.value(QStringLiteral("status")));
  // Both sign-ups send one mail. The last is the one to the taken address, and it has no code in
  // it: its owner is told, while the caller's reply shows no difference.
  ASSERT_EQ(sent.size(), 2);
  EXPECT_TRUE(codeIn(sent.last().body).isEmpty());
  // No code opens the pending sign-up of a taken address, and the answer is the
  // one of a wrong code.
  const AccountReply guess = accounts.verifySignUp(
      {{QStringLiteral("signUpId"),
        taken.body.value(QStringLiteral("signUpId"))},
       {QStringLiteral("code"), QStringLiteral("123456")}},
      client);
  EXPECT_EQ(guess.status, 400);
  EXPECT_EQ(guess.body.value(QStringLiteral("error")).toString(),
            QStringLiteral("Incorrect code."));
}

// One sign-in that has to fail. Plain C strings keep the table constant and simple to print; the
// test turns them into QString when it builds the request.
struct CredentialsCase {
  const char *name;
  const char *email;
  const char *password;
};

class WrongCredentialsTest
    : public AccountsTest,
      public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(WrongCredentialsTest, AnswerTheSameWhetherOrNotTheAddressHasAnAccount) {
  AccountService &accounts = service();
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  // This address has a sign-up with the right password but no verified code. One of the cases
  // signs in with exactly that password and must still be turned away like an unknown address.
  runTask(accounts.signUp(signUpRequest(QStringLiteral("pending@example.com")),
                  client)); // never verified
  const AccountReply reply = runTask(accounts.signIn(
      {{QStringLiteral("email"), QString::fromUtf8(GetParam().email)},
       {QStringLiteral("password"), QString::fromUtf8(GetParam().password)}},
      client));
  EXPECT_EQ(reply.status, 401);
  // Compares the whole body, not just the message, so a field added for one of the cases alone
  // would make the test fail.
  EXPECT_EQ(
      reply.body,
      QJsonObject({{QStringLiteral("error"),
                    QStringLiteral("Incorrect e-mail address or password.")}}));
}

// The lambda makes each case's name part of the test name. GoogleTest wants such names to be
// unique and made of letters and digits, so new cases can't use spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongCredentialsTest,
    ::testing::Values(
        CredentialsCase{"wrongPassword", "ada@example.com", "wrong horse"},
        CredentialsCase{"unknownAddress", "bob@example.com", "correct horse"},
        CredentialsCase{"unverifiedSignUp", "pending@example.com",
                        "correct horse"}),
    [](const auto &info) { return info.param.name; });

TEST_F(AccountsTest, SecondFactorSendsACodeBeforeTheSession) {
  AccountService &accounts = service();
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  // Switched on after the account exists, so the sign-up above is not affected and the next
  // sign-in is the first to need a code. The address is in capitals there to show that sign-in
  // normalises it too.
  accounts.setEmailSecondFactor(true);
  const AccountReply started = runTask(accounts.signIn(
      {{QStringLiteral("email"), QStringLiteral("ADA@example.com")},
       {QStringLiteral("password"), QStringLiteral("correct horse")}},
      client));
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(started.body.value(QStringLiteral("status")).toString(),
            QStringLiteral("needs_second_factor"));
  // The password alone must not yield a token. If it did, the second step would protect nothing,
  // whatever the status says.
  EXPECT_FALSE(started.body.contains(QStringLiteral("token")));
  const AccountReply done =
      verifySignInWithLastCode(accounts, started, client);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body.value(QStringLiteral("status")).toString(),
            QStringLiteral("complete"));
}

TEST_F(AccountsTest, FiveWrongCodesVoidTheCodeUntilANewOneIsSent) {
  AccountService &accounts = service();
  const AccountReply started =
      runTask(accounts.signUp(signUpRequest(QStringLiteral("ada@example.com")), client));
  const QJsonValue id = started.body.value(QStringLiteral("signUpId"));
  const QString code = lastCode();
  // A fixed wrong code would be right once in a million runs. If the mailed code happens to be
  // 000000, the guess becomes 000001, so the test doesn't fail by chance.
  const QString wrong = code == QLatin1String("000000")
                            ? QStringLiteral("000001")
                            : QStringLiteral("000000");
  QStringList answers;
  for (int attempt = 0; attempt < 5; ++attempt)
    answers.append(accounts
                       .verifySignUp({{QStringLiteral("signUpId"), id},
                                      {QStringLiteral("code"), wrong}},
                                     client)
                       .body.value(QStringLiteral("error"))
                       .toString());
  EXPECT_EQ(answers.first(), QStringLiteral("Incorrect code."));
  // The fifth wrong code is itself answered with the new message; it doesn't take a sixth to learn
  // that the code is void.
  EXPECT_EQ(answers.last(),
            QStringLiteral("Too many incorrect codes. Request a new code."));
  // The right code no longer helps.
  EXPECT_EQ(accounts
                .verifySignUp({{QStringLiteral("signUpId"), id},
                               {QStringLiteral("code"), code}},
                              client)
                .status,
            400);

  // The resend keeps the sign-up and its id and replaces only the code, so the user needn't fill
  // in the form again. The newest mail now has the code that works.
  ASSERT_EQ(
      accounts.resendCode({{QStringLiteral("signUpId"), id}}, client).status,
      200);
  EXPECT_EQ(accounts
                .verifySignUp({{QStringLiteral("signUpId"), id},
                               {QStringLiteral("code"), lastCode()}},
                              client)
                .status,
            200);
}

TEST_F(AccountsTest, AfterAResendATakenAddressAnswersAsANewOne) {
  AccountLimits roomy;
  // One run below makes about a dozen requests from a single client, and there are two runs. With
  // ordinary limits the answers might come from the rate limiting, and the comparison would then
  // say nothing about codes.
  roomy.attemptsPerPair = 100;
  roomy.attemptsPerClient = 100;
  AccountService &accounts = service(roomy);
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  // The answers a guesser sees for a sign-up: five wrong codes, a resend, one
  // more wrong code, and the same after the code's lifetime.
  const auto answers = [&](const QString &email) {
    const QJsonValue id =
        runTask(accounts.signUp(signUpRequest(email), client))
            .body.value(QStringLiteral("signUpId"));
    // Mailed codes are digits, so these letters are wrong for the new address as well. A numeric
    // guess could by chance be right there and make the two lists differ.
    const auto guess = [&] {
      return accounts
          .verifySignUp({{QStringLiteral("signUpId"), id},
                         {QStringLiteral("code"), QStringLiteral("abcdef")}},
                        client)
          .body.value(QStringLiteral("error"))
          .toString();
    };
    QStringList seen;
    for (int attempt = 0; attempt < 5; ++attempt)
      seen.append(guess());
    seen.append(QString::number(
        accounts.resendCode({{QStringLiteral("signUpId"), id}}, client).status));
    seen.append(guess());
    // The resend happened at the same instant as the guesses, so this makes the second code
    // exactly ten minutes old. It also outlasts the delay that a wrong code after a resend brings.
    clock.advance(10 * 60 * 1000);
    seen.append(guess());
    seen.append(QString::number(
        accounts.resendCode({{QStringLiteral("signUpId"), id}}, client).status));
    seen.append(guess());
    return seen;
  };
  const QStringList taken = answers(QStringLiteral("ada@example.com"));
  const QStringList fresh = answers(QStringLiteral("new@example.com"));
  EXPECT_EQ(taken, fresh);
  // The list has ten entries: 0 to 4 are the first guesses, 5 the resend's status, 6 the guess
  // after it, 7 the guess after expiry, 8 the second resend and 9 the last guess. Equal lists
  // alone could both be wrong in the same way, so the telling entries are checked by value too.
  EXPECT_EQ(taken.value(6), QStringLiteral("Incorrect code."));
  EXPECT_EQ(taken.value(7),
            QStringLiteral("The code has expired. Request a new code."));
  EXPECT_EQ(taken.value(9), QStringLiteral("Incorrect code."));
}

TEST_F(AccountsTest, CodesExpireAfterTenMinutes) {
  AccountService &accounts = service();
  const AccountReply started =
      runTask(accounts.signUp(signUpRequest(QStringLiteral("ada@example.com")), client));
  const QJsonObject request{{QStringLiteral("signUpId"),
                             started.body.value(QStringLiteral("signUpId"))},
                            {QStringLiteral("code"), lastCode()}};
  // Exactly the lifetime, not a moment more: a code is already void at the age of ten minutes. The
  // right code is used, so expiry is the only reason for the refusal.
  clock.advance(10 * 60 * 1000);
  const AccountReply late = accounts.verifySignUp(request, client);
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.body.value(QStringLiteral("error")).toString(),
            QStringLiteral("The code has expired. Request a new code."));
}

TEST_F(AccountsTest, RefreshGivesTokensUntilSignOutEndsEverySession) {
  AccountService &accounts = service();
  const AccountReply first =
      createAccount(accounts, QStringLiteral("ada@example.com"));
  // Opens a second session for the same user next to the one from the sign-up. Both secrets are
  // kept, because the end of the test ends both sessions by signing out with one of them.
  const AccountReply second = runTask(accounts.signIn(
      {{QStringLiteral("email"), QStringLiteral("ada@example.com")},
       {QStringLiteral("password"), QStringLiteral("correct horse")}},
      client));
  const QJsonObject firstSecret{
      {QStringLiteral("sessionSecret"),
       first.body.value(QStringLiteral("sessionSecret"))}};
  const QJsonObject secondSecret{
      {QStringLiteral("sessionSecret"),
       second.body.value(QStringLiteral("sessionSecret"))}};

  clock.advance(11 * 60 * 1000); // the first token has expired
  EXPECT_EQ(accounts.user(first.body.value(QStringLiteral("token")).toString())
                .status,
            401);
  // The token is past its lifetime but the session is not. The secret alone is enough to get a new
  // token, without the password.
  const AccountReply refreshed = accounts.refresh(firstSecret);
  ASSERT_EQ(refreshed.status, 200);
  // The answer's own clock: a client whose clock is off counts the lifetime
  // from the issue time, not from its own now.
  EXPECT_EQ(refreshed.body.value(QStringLiteral("issuedAt")).toDouble(),
            double(clock.now().toSecsSinceEpoch()));
  // Both times are in seconds, so a token lasts 600 of them. That is why the eleven minutes above
  // were enough to outlive the first one.
  EXPECT_EQ(refreshed.body.value(QStringLiteral("expiresAt")).toDouble() -
                refreshed.body.value(QStringLiteral("issuedAt")).toDouble(),
            10 * 60);
  EXPECT_EQ(
      accounts.user(refreshed.body.value(QStringLiteral("token")).toString())
          .status,
      200);

  // Signs out with the second secret, and then neither secret can be refreshed. A made-up secret
  // gets the same 401, so an ended session looks like one that never was.
  EXPECT_EQ(accounts.signOut(secondSecret, client).status, 200);
  EXPECT_EQ(accounts.refresh(firstSecret).status, 401);
  EXPECT_EQ(accounts.refresh(secondSecret).status, 401);
  EXPECT_EQ(accounts
                .refresh({{QStringLiteral("sessionSecret"),
                           QStringLiteral("made-up")}})
                .status,
            401);
}

/// What the sixth of six wrong passwords gets: checked as any (401), refused
/// past its pair's share (429), or past its client's share answered as a right
/// one would be, with a verification no code opens.
enum class SixthAttempt { checked, refused, codeOnly };

// One pattern of six sign-ins, described by what changes between them. The function is a plain
// pointer, so the lambdas in the table can't capture anything; they work from the attempt's number
// alone.
struct LimitCase {
  const char *name;
  bool
      sameAddress; // every attempt names one address (else a new one each time)
  /// The client address of the n-th attempt.
  QString (*from)(int n);
  SixthAttempt sixth;
};

class RateLimitTest : public AccountsTest,
                      public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RateLimitTest, SignInAttemptsAreLimitedPerPairAndPerClient) {
  AccountLimits limits;
  // The pair's share is smaller than the client's, so the results tell the two apart. Repeating
  // one address from one client is stopped at the fourth attempt, while changing addresses from
  // one client runs on until five are spent and shows at the sixth.
  limits.attemptsPerPair = 3;
  limits.attemptsPerClient = 5;
  AccountService &accounts = service(limits);
  const LimitCase &c = GetParam();
  // No account is created in this test, so every password here is wrong and a plain check ends in
  // 401. Anything else comes from the limits.
  const auto reply = [&](int n) {
    const QString email = c.sameAddress
                              ? QStringLiteral("ada@example.com")
                              : QStringLiteral("u%1@example.com").arg(n);
    return runTask(
        accounts.signIn({{QStringLiteral("email"), email},
                         {QStringLiteral("password"), QStringLiteral("guess")}},
                        c.from(n)));
  };
  const auto attempt = [&](int n) { return reply(n).status; };
  for (int n = 0; n < 3; ++n)
    ASSERT_EQ(attempt(n), 401);
  const int fourth = attempt(3);
  // Its status isn't looked at. It is there to spend the client's fifth attempt, so that the next
  // one is the first past that share.
  attempt(4);
  const AccountReply sixth = reply(5);
  switch (c.sixth) {
  case SixthAttempt::checked:
    EXPECT_EQ(fourth, 401);
    EXPECT_EQ(sixth.status, 401);
    // No limit was reached in these cases, so there is no window to wait out.
    return;
  case SixthAttempt::refused:
    EXPECT_EQ(fourth, 429);
    EXPECT_EQ(sixth.status, 429);
    break;
  case SixthAttempt::codeOnly:
    EXPECT_EQ(fourth, 401);
    EXPECT_EQ(sixth.status, 200);
    EXPECT_EQ(sixth.body.value(QStringLiteral("status")),
              QStringLiteral("needs_second_factor"));
    // The reply speaks of a second factor, but no mail went out: the password was wrong. The
    // caller can't learn that from the reply.
    EXPECT_TRUE(sent.isEmpty());
    break;
  }
  // One millisecond past fifteen minutes, so that the first attempts are outside the window
  // whichever way its edge is counted. All of them were made at one instant, so they leave it
  // together.
  clock.advance(15 * 60 * 1000 + 1); // the window has passed
  EXPECT_EQ(attempt(6), 401);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateLimitTest,
    ::testing::Values(
        LimitCase{"oneAddressOneClient", true, [](int) { return client; },
                  SixthAttempt::refused},
        LimitCase{
            "oneAddressManyClients", true,
            [](int n) { return QStringLiteral("192.0.2.%1").arg(n + 10); },
            SixthAttempt::checked},
        LimitCase{"manyAddressesOneClient", false, [](int) { return client; },
                  SixthAttempt::codeOnly},
        LimitCase{
            "manyAddressesOneIpv6Network", false,
            [](int n) { return QStringLiteral("2001:db8:1:2::%1").arg(n + 1); },
            SixthAttempt::codeOnly},
        LimitCase{"oneAddressOneIpv6Network", true,
                  [](int n) {
                    // Only the fifth group changes, which lies below the /64. These are six
                    // addresses of one network and share one pair's allowance.
                    return QStringLiteral("2001:db8:1:2:%1::9").arg(n + 1);
                  },
                  SixthAttempt::refused},
        LimitCase{
            "manyAddressesManyIpv6Networks", false,
            [](int n) { return QStringLiteral("2001:db8:%1::1").arg(n + 1); },
            SixthAttempt::checked},
        LimitCase{
            "manyAddressesManyClients", false,
            [](int n) { return QStringLiteral("192.0.2.%1").arg(n + 10); },
            SixthAttempt::checked},
        // A site is commonly given a /56: its /64 networks count as one client.
        LimitCase{"manyAddressesManyIpv6NetworksOfOneSite", false,
                  [](int n) {
                    // Gives 2001:db8:1:210::1 up to 2001:db8:1:215::1 for the six attempts. These
                    // are different /64 networks, but a /56 ends after the first two digits of the
                    // fourth group, which are 02 in each, so they count as one client.
                    return QStringLiteral("2001:db8:1:2%1::1").arg(n + 10);
                  },
                  SixthAttempt::codeOnly},
        LimitCase{"oneAddressManyIpv6NetworksOfOneSite", true,
                  [](int n) {
                    return QStringLiteral("2001:db8:1:2%1::1").arg(n + 10);
                  },
                  SixthAttempt::refused},
        LimitCase{"manyAddressesNeighbouringIpv6Sites", false,
                  [](int n) {
                    // The counterpart of the cases above. Multiples of 0x100 written in hex make
                    // the fourth group 100, 200 and so on to 600, so each attempt falls into a /56
                    // of its own and none uses up another's share.
                    return QStringLiteral("2001:db8:1:%1::1")
                        .arg((n + 1) * 0x100, 0, 16);
                  },
                  SixthAttempt::checked},
        LimitCase{"manyAddressesMappedIpv4Clients", false,
                  [](int n) {
                    // Mapped IPv4 addresses have the same leading 64 bits, all zero. Grouped like
                    // other IPv6 addresses, the whole IPv4 internet would be one client; they have
                    // to be counted by the IPv4 address inside.
                    return QStringLiteral("::ffff:192.0.2.%1").arg(n + 10);
                  },
                  SixthAttempt::checked}),
    [](const auto &info) { return info.param.name; });

TEST_F(AccountsTest, GuessesFromOtherClientsDoNotLockTheOwnerOut) {
  AccountLimits limits;
  limits.attemptsPerPair = 3;
  AccountService &accounts = service(limits);
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  const auto signIn = [&](const QString &password, const QString &from) {
    return runTask(accounts.signIn(
                       {{QStringLiteral("email"), QStringLiteral("ada@example.com")},
                        {QStringLiteral("password"), password}},
                       from))
        .status;
  };
  // An attacker spends the address's share from a handful of addresses.
  for (int n = 0; n < 6; ++n)
    signIn(QStringLiteral("guess %1").arg(n),
           QStringLiteral("198.51.100.%1").arg(n / 3 + 1));
  EXPECT_EQ(signIn(QStringLiteral("guess"), QStringLiteral("198.51.100.1")),
            429);
  EXPECT_EQ(signIn(QStringLiteral("correct horse"), QStringLiteral("203.0.113.9")),
            200);
}

TEST_F(AccountsTest, GuessesAtOneAccountFromManyClientsAreSlowedWhileTheOwnerSignsIn) {
  AccountLimits limits;
  // Small numbers, so the whole progression fits into 30 guesses: free ones first, then a delay
  // that doubles up to its maximum, then a mailed code on top of the password.
  limits.freeGuessesPerAccount = 2;
  limits.guessDelay = std::chrono::seconds(1);
  limits.maxGuessDelay = std::chrono::seconds(2);
  limits.guessesBeforeMailedCode = 5;
  AccountService &accounts = service(limits);
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  const qsizetype mailsBefore = sent.size();
  const auto signIn = [&](const QString &password, const QString &from) {
    return runTask(accounts.signIn(
        {{QStringLiteral("email"), QStringLiteral("ADA@example.com")},
         {QStringLiteral("password"), password}},
        from));
  };
  // Wrong passwords from 12 addresses, 150 ms apart, each address within its
  // own share: three checked at once, two more as the delay allows (1 s, then
  // 2 s), and from then on every answer asks for a code.
  QList<int> checkedAt;
  // Counts the 429 answers, for guesses that came before the delay was over. Their passwords
  // weren't checked, so they don't add to the wrong guesses or push the delay further.
  int held = 0;
  int askedForACode = 0;
  QJsonValue guessedSignIn;
  for (int n = 0; n < 30; ++n) {
    clock.advance(150);
    const AccountReply reply =
        signIn(QStringLiteral("guess %1").arg(n),
               QStringLiteral("198.51.100.%1").arg(n % 12 + 1));
    if (reply.status == 401)
      checkedAt.append(n);
    else if (reply.status == 429)
      ++held;
    else if (reply.body.value(QStringLiteral("status")) ==
             QStringLiteral("needs_second_factor"))
      ++askedForACode;
    // Overwritten by each reply, so after the loop it has the id from the last one, which asked
    // for a code. The resend below uses it.
    guessedSignIn = reply.body.value(QStringLiteral("signInId"));
  }
  // Guess n comes at (n + 1) * 150 ms. Guesses 0, 1 and 2 are checked, the last at 450 ms; 1 s
  // later is 1450 ms, so 8 (1350 ms) is held and 9 (1500 ms) is checked. Then 2 s from 1500 ms is
  // 3500 ms, so 22 (3450 ms) is held and 23 (3600 ms) is checked.
  EXPECT_EQ(checkedAt, (QList<int>{0, 1, 2, 9, 23}));
  // Guesses 3 to 8 wait out the first delay and 10 to 22 the second. With the five that were
  // checked this makes 24, which leaves the last six to be asked for a code.
  EXPECT_EQ(held, 6 + 13);
  EXPECT_EQ(askedForACode, 30 - 24);
  // A resend for a guessed sign-in is answered 200 like a real one, though the mail count right
  // after shows that nothing was sent. A refusal here would give away that the password had been
  // wrong.
  EXPECT_EQ(accounts
                .resendCode({{QStringLiteral("signInId"), guessedSignIn}},
                            QStringLiteral("198.51.100.1"))
                .status,
            200);
  EXPECT_EQ(sent.size(), mailsBefore) << "a wrong password mails nothing";

  // The owner, elsewhere, is held by no delay and signs in with the code.
  const AccountReply started =
      signIn(QStringLiteral("correct horse"), QStringLiteral("203.0.113.9"));
  ASSERT_EQ(started.status, 200);
  ASSERT_EQ(sent.size(), mailsBefore + 1);
  const AccountReply done =
      verifySignInWithLastCode(accounts, started, QStringLiteral("203.0.113.9"));
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(done.body.contains(QStringLiteral("sessionSecret")));

  // A day after the last wrong password, a password opens a session again.
  clock.advance(24 * 60 * 60 * 1000);
  EXPECT_TRUE(signIn(QStringLiteral("correct horse"), QStringLiteral("203.0.113.9"))
                  .body.contains(QStringLiteral("sessionSecret")));
}

TEST_F(AccountsTest, WrongCodesOfOneVerificationWaitLongerAndItsResendsAreCapped) {
  AccountLimits limits;
  limits.attemptsPerPair = 100;
  limits.resendsPerChallenge = 2;
  AccountService &accounts = service(limits);
  const QJsonValue id =
      runTask(accounts.signUp(signUpRequest(QStringLiteral("ada@example.com")), client))
          .body.value(QStringLiteral("signUpId"));
  const auto verify = [&](const QString &code) {
    return accounts.verifySignUp(
        {{QStringLiteral("signUpId"), id}, {QStringLiteral("code"), code}},
        client);
  };
  const auto resend = [&] {
    return accounts.resendCode({{QStringLiteral("signUpId"), id}}, client).status;
  };
  // Reads the newest code at every call, because the resends in this test change it and a guess
  // fixed at the start could match a later one.
  const auto wrong = [&] {
    return lastCode() == QLatin1String("000000") ? QStringLiteral("000001")
                                                 : QStringLiteral("000000");
  };
  for (int attempt = 0; attempt < 5; ++attempt)
    ASSERT_EQ(verify(wrong()).status, 400);
  ASSERT_EQ(resend(), 200);
  // The first code's tries went at once; from here each wrong code waits
  // twice as long as the one before, and a code too soon is not checked.
  EXPECT_EQ(verify(wrong()).status, 400);
  // Even the right code gets 429 here: it is refused for its timing before it is compared.
  // Otherwise guesses could go on during the wait and show when one was right.
  EXPECT_EQ(verify(lastCode()).status, 429);
  clock.advance(1000);
  // One second was enough after the first wrong code of the new round. This second one doubles the
  // wait to two, so the right code a second later is still too soon.
  EXPECT_EQ(verify(wrong()).status, 400);
  clock.advance(1000);
  EXPECT_EQ(verify(lastCode()).status, 429);

  EXPECT_EQ(resend(), 200);
  EXPECT_EQ(resend(), 429) << "past the verification's resends";
  const qsizetype mails = sent.size();
  // One code from the sign-up and two from the resends; the refused third resend sent nothing.
  EXPECT_EQ(mails, 3);
  // Now two seconds have passed since the last wrong code. The early try and the resend in between
  // neither lengthened the wait nor cut it short, and the newest code is accepted.
  clock.advance(1000);
  EXPECT_EQ(verify(lastCode()).status, 200);
}

// Two more clients, unrelated to the default one, for tests in which several parties ask for mail
// to the same address.
const QString otherClient = QStringLiteral("198.51.100.20");
const QString thirdClient = QStringLiteral("203.0.113.30");

TEST_F(AccountsTest,
       MailToOneAddressIsCappedPerClientAndInAllAndSaysUntilWhen) {
  AccountLimits limits;
  limits.attemptsPerPair = 100;
  // Four codes a day for the address in all, and two for any one client, so it takes two clients
  // to fill the address and a third to run into the total.
  limits.codesPerAddress = 4;
  limits.codesPerAddressFromClient = 2;
  AccountService &accounts = service(limits);
  const auto signUp = [&](const QString &from) {
    return runTask(accounts.signUp(
        signUpRequest(QStringLiteral("ada@example.com")), from));
  };
  // Kept so that the clock can later be set relative to the first code, however far it has moved
  // by then.
  const QDateTime first = clock.now(); // 2023-11-14 22:13:20 UTC
  for (const QString &from : {client, client}) {
    ASSERT_EQ(signUp(from).status, 200);
    clock.advance(60 * 1000);
  }
  const AccountReply heldBack = signUp(client);
  EXPECT_EQ(heldBack.status, 429);
  // The client's share comes back a day after its first code, said to the
  // minute.
  EXPECT_EQ(heldBack.body.value(QStringLiteral("error")).toString(),
            QStringLiteral("Too many codes have been sent to this address. New "
                           "ones can be sent after 2023-11-15 "
                           "22:14 UTC."));
  // The first code went out at 1,700,000,000 s. A day later is 1,700,086,400 s, which is 22:13:20,
  // and rounding up to the full minute adds 40 s. Rounding down would name a time at which a new
  // try is still refused.
  EXPECT_EQ(heldBack.body.value(QStringLiteral("retryAt")).toDouble(),
            1'700'086'440.0);
  EXPECT_EQ(sent.size(), 2);

  // Another client has a share of its own, until the address has had its codes
  // in all.
  for (int n = 0; n < 2; ++n)
    ASSERT_EQ(signUp(otherClient).status, 200);
  // This client has asked for nothing yet, so the refusal comes from the address's total: two
  // codes from each of the other two.
  EXPECT_EQ(signUp(thirdClient).status, 429);
  EXPECT_EQ(sent.size(), 4);

  // A day and a minute after the first code, which is thus out of the count. That frees room in
  // the address's total, and the third client can have its code.
  clock.set(first.addDays(1).addSecs(60));
  const AccountReply later = signUp(thirdClient);
  ASSERT_EQ(later.status, 200);
  ASSERT_EQ(sent.size(), 5);
  EXPECT_EQ(accounts
                .verifySignUp({{QStringLiteral("signUpId"),
                                later.body.value(QStringLiteral("signUpId"))},
                               {QStringLiteral("code"), lastCode()}},
                              thirdClient)
                .status,
            200);
}

TEST_F(AccountsTest,
       TheOwnersSignUpIsMailedAfterOthersUsedUpWhatTheyMayAskFor) {
  AccountLimits roomy;
  roomy.attemptsPerPair = 100;
  roomy.attemptsPerClient = 100;
  AccountService &accounts = service(roomy);
  for (int n = 0; n < 20; ++n)
    runTask(accounts.signUp(signUpRequest(QStringLiteral("ada@example.com"),
                                          QStringLiteral("their password")),
                            otherClient));
  const qsizetype theirs = sent.size();
  // Twenty requests, but no more mail than one client may cause. The figure is read from the
  // default limits, which this test leaves as they are for mail, so it follows when the default
  // changes.
  EXPECT_EQ(theirs, AccountLimits{}.codesPerAddressFromClient);

  // Same address, another client and another password. The earlier pending sign-ups neither block
  // this one nor take its code: it is mailed, and that code completes it.
  const AccountReply started = runTask(accounts.signUp(
      signUpRequest(QStringLiteral("ada@example.com")), client));
  ASSERT_EQ(started.status, 200);
  ASSERT_EQ(sent.size(), theirs + 1);
  const AccountReply done =
      verifySignUpWithLastCode(accounts, started, client);
  EXPECT_EQ(done.status, 200);
}

TEST_F(AccountsTest,
       NoticesToAnAddressWithAnAccountAreCappedAndAnsweredAsCodesAre) {
  AccountLimits roomy;
  roomy.attemptsPerPair = 100;
  roomy.attemptsPerClient = 100;
  AccountService &accounts = service(roomy);
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  const auto answers = [&](const QString &email) {
    QList<int> statuses;
    for (int n = 0; n < 8; ++n)
      statuses.append(
          runTask(accounts.signUp(signUpRequest(email), otherClient)).status);
    return statuses;
  };
  // Taken after the account was created, so its code isn't counted among the notices.
  const qsizetype before = sent.size();
  const QList<int> taken = answers(QStringLiteral("ada@example.com"));
  EXPECT_EQ(sent.size() - before, AccountLimits{}.codesPerAddressFromClient)
      << "notices are mail like codes";
  // Compares the statuses one by one, so the refusals must start at the same request for both
  // addresses. A limit that came earlier or later for notices would show which address has an
  // account.
  EXPECT_EQ(taken, answers(QStringLiteral("new@example.com")));
  // Makes sure the eight requests did run into the limit; two lists of nothing but 200 would be
  // equal as well.
  EXPECT_EQ(taken.last(), 429);
}

TEST_F(AccountsTest, SomeoneBehindAGuessersAddressSignsInWithAMailedCode) {
  AccountLimits limits;
  limits.attemptsPerClient = 3;
  limits.codesPerAddressFromClient = 2;
  AccountService &accounts = service(limits);
  ASSERT_EQ(createAccount(accounts, QStringLiteral("ada@example.com")).status,
            200);
  const auto signIn = [&](const QString &email, const QString &password) {
    return runTask(accounts.signIn({{QStringLiteral("email"), email},
                                    {QStringLiteral("password"), password}},
                                   otherClient));
  };
  // A guesser behind the same address (one NAT) uses up its share.
  for (int n = 0; n < 3; ++n)
    ASSERT_EQ(signIn(QStringLiteral("u%1@example.com").arg(n),
                     QStringLiteral("guess"))
                  .status,
              401);
  // The account was created from the default client, so its code is in this count but not in the
  // other client's share of mail.
  const qsizetype mails = sent.size();

  // The owner's right password mails a code; a wrong one answers the same and
  // mails nothing. They are checked one at a time: one that comes while another
  // is checked is refused.
  QCoro::Task<AccountReply> checking = accounts.signIn(
      {{QStringLiteral("email"), QStringLiteral("ada@example.com")},
       {QStringLiteral("password"), QStringLiteral("not it at all")}},
      otherClient);
  EXPECT_EQ(
      signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"))
          .status,
      429);
  const AccountReply wrong = runTask(std::move(checking));
  EXPECT_EQ(wrong.body.value(QStringLiteral("status")),
            QStringLiteral("needs_second_factor"));
  EXPECT_EQ(sent.size(), mails);
  const AccountReply started = signIn(QStringLiteral("ada@example.com"),
                                      QStringLiteral("correct horse"));
  ASSERT_EQ(started.body.value(QStringLiteral("status")),
            QStringLiteral("needs_second_factor"));
  ASSERT_EQ(sent.size(), mails + 1);
  const AccountReply done =
      verifySignInWithLastCode(accounts, started, otherClient);
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(done.body.contains(QStringLiteral("sessionSecret")));

  // Past the address's mail from there, a right and a wrong password are held
  // back alike.
  EXPECT_EQ(
      signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"))
          .status,
      429);
  EXPECT_EQ(
      signIn(QStringLiteral("ada@example.com"), QStringLiteral("not it at all"))
          .status,
      429);
}

TEST_F(AccountsTest,
       ANewCodeAfterWrongOnesAndAResendIsTakenWhateverOthersAtTheAddressDid) {
  AccountLimits limits;
  // The sign-up and the two sign-ins that follow spend these three attempts. The codes are then
  // verified from a client that has nothing left of its share.
  limits.attemptsPerClient = 3;
  AccountService &accounts = service(limits);
  const QJsonValue id =
      runTask(accounts.signUp(signUpRequest(QStringLiteral("ada@example.com")),
                              client))
          .body.value(QStringLiteral("signUpId"));
  // Others behind the same address use up its share.
  for (int n = 0; n < 2; ++n)
    runTask(accounts.signIn(
        {{QStringLiteral("email"), QStringLiteral("u%1@example.com").arg(n)},
         {QStringLiteral("password"), QStringLiteral("guess")}},
        client));
  const auto verify = [&](const QString &code) {
    return accounts
        .verifySignUp(
            {{QStringLiteral("signUpId"), id}, {QStringLiteral("code"), code}},
            client)
        .status;
  };
  // Worked out once, against the first code. That is enough, as it is used only before the resend.
  const QString wrong = lastCode() == QLatin1String("000000")
                            ? QStringLiteral("000001")
                            : QStringLiteral("000000");
  for (int n = 0; n < 5; ++n)
    ASSERT_EQ(verify(wrong), 400);
  ASSERT_EQ(
      accounts.resendCode({{QStringLiteral("signUpId"), id}}, client).status,
      200);
  // The first try after the resend faces no delay, and neither the five wrong codes nor the spent
  // share keeps it from being accepted.
  EXPECT_EQ(verify(lastCode()), 200);
}

/// What others who know only the owner's address do to it from four client
/// addresses, 30 s apart (past any delay after wrong passwords). Each
/// password is hashed or checked as the server does (Argon2), so a case takes
/// a few seconds.
struct AddressAttack {
  const char *name;
  int signUps;
  int wrongPasswords;
  // Switches on the mailed code for the whole server in this case. Sign-ups are no wrong
  // passwords, so without it the owner's sign-in would open a session and no mail would be tested.
  bool secondFactor;
};

class OwnersCodeTest : public AccountsTest,
                       public ::testing::WithParamInterface<AddressAttack> {
protected:
  // Plays the case against the owner's address, sign-ups first and then wrong passwords. Client n
  // % 4 + 1 takes turn n, so 20 sign-ups are five from each, and 35 passwords are nine from three
  // of them and eight from the fourth.
  void attack(AccountService &accounts) {
    const auto from = [](int n) {
      return QStringLiteral("198.51.100.%1").arg(n % 4 + 1);
    };
    for (int n = 0; n < GetParam().signUps; ++n) {
      clock.advance(30'000);
      runTask(accounts.signUp(signUpRequest(owner, QStringLiteral("their password")), from(n)));
    }
    for (int n = 0; n < GetParam().wrongPasswords; ++n) {
      clock.advance(30'000);
      runTask(accounts.signIn({{QStringLiteral("email"), owner},
                               {QStringLiteral("password"), QStringLiteral("guess %1").arg(n)}},
                              from(n)));
    }
  }

  const QString owner = QStringLiteral("ada@example.com");
};

TEST_P(OwnersCodeTest, TheOwnersRightPasswordAndResendStillMailHimACode) {
  AccountService &accounts = service();
  accounts.setEmailSecondFactor(GetParam().secondFactor);
  ASSERT_EQ(createAccount(accounts, owner).status, 200);
  const qsizetype before = sent.size();
  attack(accounts);
  // An upper bound, since the cases differ: sign-ups of a taken address send notices and wrong
  // passwords send nothing. What strangers can cause stays within a limit of its own, which leaves
  // mail for the owner.
  EXPECT_LE(sent.size() - before, AccountLimits{}.codesPerAddressForAnyone);

  const QString ownClient = QStringLiteral("203.0.113.9");
  const AccountReply started = runTask(accounts.signIn(
      {{QStringLiteral("email"), owner}, {QStringLiteral("password"), QStringLiteral("correct horse")}}, ownClient));
  ASSERT_EQ(started.status, 200) << started.body.value(QStringLiteral("error")).toString().toStdString();
  // Reached in two ways: in one case by the server's setting, in the other by the 35 wrong
  // passwords before it.
  ASSERT_EQ(started.body.value(QStringLiteral("status")), QStringLiteral("needs_second_factor"));
  const qsizetype mailed = sent.size();
  EXPECT_EQ(sent.last().to, owner);
  EXPECT_EQ(lastCode().size(), 6);

  const AccountReply resent = accounts.resendCode(
      {{QStringLiteral("signInId"), started.body.value(QStringLiteral("signInId"))}}, ownClient);
  ASSERT_EQ(resent.status, 200) << resent.body.value(QStringLiteral("error")).toString().toStdString();
  // The resend must really go out. A 200 alone would prove little, as the service also answers 200
  // where it mails nothing.
  ASSERT_EQ(sent.size(), mailed + 1);
  const AccountReply done = verifySignInWithLastCode(accounts, started, ownClient);
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(done.body.contains(QStringLiteral("sessionSecret")));
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, OwnersCodeTest,
    ::testing::Values(AddressAttack{"thirtyFiveWrongPasswords", 0, 35, false},
                      AddressAttack{"everyClientsSignUps", 20, 0, true}),
    [](const auto &info) { return info.param.name; });

TEST_F(AccountsTest, CodesGoToTheOutboxAndNeverIntoTheLog) {
  QTemporaryDir outbox;
  AccountService &accounts = service();
  // Takes the place of the recording mailer, so the fixture's list stays empty and the code has to
  // be read from the file.
  accounts.setMailer(std::make_unique<OutboxMailer>(outbox.path()));
  // Starts after the service is set up, so the single line counted below comes from the sign-up
  // and not from the start.
  LogCapture log;
  ASSERT_EQ(
      runTask(accounts.signUp(signUpRequest(QStringLiteral("ada@example.com")), client))
          .status,
      200);
  const QStringList files = QDir(outbox.path()).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile file(QDir(outbox.path()).filePath(files.first()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString code = codeIn(QString::fromUtf8(file.readAll()));
  // Without a code of six digits the search through the log would prove nothing, so the test ends
  // here if the file has none.
  ASSERT_EQ(code.size(), 6);
  ASSERT_EQ(log.lines().size(), 1);
  // The log names the file, so whoever runs the server can find the mail, while the code itself
  // stays in the file.
  EXPECT_TRUE(log.lines().first().contains(files.first()));
  for (const QString &line : log.lines())
    EXPECT_FALSE(line.contains(code)) << line.toStdString();
}
} // namespace
