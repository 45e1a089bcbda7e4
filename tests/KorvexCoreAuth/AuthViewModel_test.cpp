/*
 * Drives AuthViewModel through password sign-in, second factor, sign-up, OAuth, resending and mode
 * switching, with a fake in place of the sign-in server. A test fills the form, sets how the fake
 * answers, runs submit or verifyCode to the end with runTask, then compares the logged calls, the
 * model's state and the delegate's events. The order matters, since verifyCode does its work just
 * after submit has moved the model to the verification step. The fake logs an operation before it
 * may throw, so a failing call shows up in the log too. The fixture is built anew for each test,
 * so logs start empty.
 */
#include "KorvexCoreAuth/AuthViewModel.h"

#include "tests/support/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
/// A sign-in client that answers at once from what the test set, and records
/// what it was asked.
class FakeSignInClient : public SignInClient
{
public:
    // What attemptPassword reports; this is the switch that sends a sign-in to completion, to the
    // second factor or to the retry text.
    SignInStatus passwordStatus = SignInStatus::complete;
    // Handed out by the password, second-factor and email steps alike. Reset it to imitate a
    // server that reports success without a session.
    std::optional<QString> sessionId = QStringLiteral("sess_1");
    /// Name of the operation that throws, if any.
    QString failing;
    // One entry per operation, in order, as the name and, where the fake logs one, its argument
    // after a space. Tests clear it between phases so that later checks see just the new calls.
    QStringList calls;
    std::optional<QString> sentFirstName;
    std::optional<QString> sentLastName;

    QCoro::Task<SignInRecord> createSignIn(const QString &identifier) override
    {
        record(QStringLiteral("createSignIn ") + identifier);
        // Not complete yet, so the model has to go on to attemptPassword before it can get a
        // session.
        co_return SignInRecord{QStringLiteral("sia_1"), SignInStatus::needsFirstFactor, std::nullopt};
    }
    QCoro::Task<SignInRecord> createOAuthSignIn(const QString &provider) override
    {
        record(QStringLiteral("createOAuthSignIn ") + provider);
        co_return SignInRecord{QStringLiteral("sia_o"), SignInStatus::needsIdentifier, std::nullopt};
    }
    QCoro::Task<SignInRecord> attemptPassword(const SignInRecord &signIn, const QString &password) override
    {
        record(QStringLiteral("attemptPassword ") + password);
        // The session id travels with the complete status alone; for other statuses it is left out
        // even though sessionId is set.
        co_return SignInRecord{signIn.id, passwordStatus,
                               passwordStatus == SignInStatus::complete ? sessionId : std::nullopt};
    }
    QCoro::Task<void> prepareSecondFactor(const SignInRecord &) override
    {
        record(QStringLiteral("prepareSecondFactor"));
        // The co_return makes this function a coroutine, so an error thrown by record is stored in
        // the task and surfaces when the task is awaited, not at the call.
        co_return;
    }
    QCoro::Task<std::optional<QString>> attemptSecondFactor(const SignInRecord &, const QString &code) override
    {
        record(QStringLiteral("attemptSecondFactor ") + code);
        co_return sessionId;
    }
    QCoro::Task<void> authenticateWithRedirect(const SignInRecord &) override
    {
        record(QStringLiteral("authenticateWithRedirect"));
        co_return;
    }
    QCoro::Task<SignUpRecord> createSignUp(const QString &email, const QString &password) override
    {
        record(QStringLiteral("createSignUp ") + email + QLatin1Char(' ') + password);
        // The id is built from the length of the log, which already includes this call: a first
        // sign-up gets "sua_1". A second createSignUp in the same test would get another id, which
        // lets a test notice an unwanted new record.
        co_return SignUpRecord{QStringLiteral("sua_%1").arg(calls.size()), email, std::nullopt};
    }
    QCoro::Task<void> updateSignUp(const SignUpRecord &, const std::optional<QString> &firstName,
                                   const std::optional<QString> &lastName) override
    {
        // Logged before the names are stored, so a failure set for this operation leaves
        // sentFirstName and sentLastName untouched.
        record(QStringLiteral("updateSignUp"));
        sentFirstName = firstName;
        sentLastName = lastName;
        co_return;
    }
    QCoro::Task<void> prepareEmailVerification(const SignUpRecord &signUp) override
    {
        record(QStringLiteral("prepareEmailVerification ") + signUp.id);
        co_return;
    }
    QCoro::Task<std::optional<QString>> attemptEmailVerification(const SignUpRecord &, const QString &code) override
    {
        record(QStringLiteral("attemptEmailVerification ") + code);
        co_return sessionId;
    }
    QCoro::Task<void> setActive(const QString &id) override
    {
        record(QStringLiteral("setActive ") + id);
        co_return;
    }

private:
    void record(const QString &call)
    {
        // Appended before the check below, so the log also proves that a failing operation was
        // attempted.
        calls.append(call);
        if (call.section(QLatin1Char(' '), 0, 0) == failing)
            throw SignInError(QStringLiteral("Server says no"));
    }
};

class RecordingDelegate : public AuthEventDelegate
{
public:
    QStringList events;
    void authDidCompleteSignUp() override { events.append(QStringLiteral("signUp")); }
    void authDidCompleteSignIn() override { events.append(QStringLiteral("signIn")); }
    void authDidFail(std::exception_ptr error) override
    {
        // Keeps the readable text next to the kind of event, so one comparison covers both that a
        // failure was reported and which one.
        events.append(QStringLiteral("fail ") + errorDescription(error));
    }
};

class AuthViewModelTest : public ::testing::Test
{
protected:
    AuthViewModelTest() { model.setDelegate(&delegate); }

    void fillSignIn()
    {
        model.setEmail(QStringLiteral("ada@example.com"));
        model.setPassword(QStringLiteral("secret"));
    }
    void fillSignUp(const QString &fullName)
    {
        // A new model starts in sign-in mode, so the mode has to be switched for submit to take
        // the sign-up path.
        model.toggleMode(AuthMode::signUp);
        fillSignIn();
        model.setFullName(fullName);
    }

    FakeSignInClient client;
    RecordingDelegate delegate;
    // Declared last on purpose of lifetime: it refers to the client and the delegate, so it must
    // be built after them and destroyed before them.
    AuthViewModel model{client};
};

TEST_F(AuthViewModelTest, PasswordSignInCompletesWithTheCreatedSession)
{
    fillSignIn();
    runTask(model.submit());
    // The list is compared whole, so an extra, missing or reordered call fails the test; the
    // session is activated after the password was accepted.
    EXPECT_EQ(client.calls,
              (QStringList{"createSignIn ada@example.com", "attemptPassword secret", "setActive sess_1"}));
    EXPECT_TRUE(model.didCompleteSignIn());
    EXPECT_EQ(delegate.events, QStringList{"signIn"});
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(AuthViewModelTest, SecondFactorShowsTheCodeFormAndItsCodeCompletesTheSignIn)
{
    client.passwordStatus = SignInStatus::needsSecondFactor;
    fillSignIn();
    runTask(model.submit());
    EXPECT_EQ(model.step(), AuthStep::verification);
    EXPECT_EQ(model.verificationContext(), VerificationContext::signInSecondFactor);
    EXPECT_FALSE(model.didCompleteSignIn());

    model.setVerificationCode(QStringLiteral("123456"));
    runTask(model.verifyCode());
    // Skips createSignIn and attemptPassword, the two calls of the password stage. The preparation
    // belongs to submit, the remaining two to verifyCode.
    EXPECT_EQ(client.calls.mid(2),
              (QStringList{"prepareSecondFactor", "attemptSecondFactor 123456", "setActive sess_1"}));
    EXPECT_TRUE(model.didCompleteSignIn());
}

TEST_F(AuthViewModelTest, FailedSecondFactorPreparationKeepsTheCodeForm)
{
    client.passwordStatus = SignInStatus::needsSecondFactor;
    client.failing = QStringLiteral("prepareSecondFactor");
    fillSignIn();
    runTask(model.submit());
    // The code form stays up although sending the code failed; the error is shown on it and the
    // delegate hears of it as well.
    EXPECT_EQ(model.step(), AuthStep::verification);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Server says no"));
    EXPECT_EQ(delegate.events, QStringList{"fail Server says no"});
    EXPECT_FALSE(model.isLoading());
}

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base next to the one from AuthViewModelTest.
class UnhandledStatusTest : public AuthViewModelTest, public ::testing::WithParamInterface<SignInStatus>
{
};

TEST_P(UnhandledStatusTest, EndsWithTheRetryText)
{
    client.passwordStatus = GetParam();
    fillSignIn();
    runTask(model.submit());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Unable to complete sign-in. Please try again."));
    EXPECT_FALSE(model.isLoading());
    // Nothing was thrown here, so the delegate gets no failure event; the text in errorMessage is
    // the sole report.
    EXPECT_TRUE(delegate.events.isEmpty());
}

// Statuses that lead neither to a session nor to the code form; complete and needsSecondFactor
// have tests of their own.
INSTANTIATE_TEST_SUITE_P(Statuses, UnhandledStatusTest,
                         ::testing::Values(SignInStatus::needsFirstFactor, SignInStatus::needsNewPassword,
                                           SignInStatus::needsClientTrust, SignInStatus::unknown));

TEST_F(AuthViewModelTest, CompleteWithoutSessionShowsTheMissingSessionText)
{
    // With no id set, attemptPassword answers complete with std::nullopt, so the status alone must
    // not count as a sign-in.
    client.sessionId.reset();
    fillSignIn();
    runTask(model.submit());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Sign-in succeeded, but no active session was created."));
    EXPECT_FALSE(model.didCompleteSignIn());
}

TEST_F(AuthViewModelTest, SubmitWithAnEmptyPasswordOnlyClearsTheError)
{
    model.setEmail(QStringLiteral("ada@example.com"));
    client.failing = QStringLiteral("createSignIn");
    model.setPassword(QStringLiteral("x"));
    runTask(model.submit()); // leaves an error text showing
    ASSERT_TRUE(model.errorMessage());
    client.calls.clear();
    // With the password gone, submit clears the old error and stops before it reaches the client.
    model.setPassword(QString());
    runTask(model.submit());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_FALSE(model.isLoading());
}

struct NameCase
{
    const char *typed;
    std::optional<QString> first;
    std::optional<QString> last;
    // Whether updateSignUp is expected; a blank name skips it.
    bool updated;
};

class FullNameTest : public AuthViewModelTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(FullNameTest, IsSplitOnceAtTheFirstSpaceAfterTrimming)
{
    fillSignUp(QString::fromUtf8(GetParam().typed));
    // Holds for the blank name as well, so a name is not required to sign up.
    ASSERT_TRUE(model.canSubmit());
    runTask(model.submit());
    // Matches a whole entry, which works because updateSignUp is logged without an argument.
    EXPECT_EQ(client.calls.contains(QStringLiteral("updateSignUp")), GetParam().updated);
    EXPECT_EQ(client.sentFirstName, GetParam().first);
    EXPECT_EQ(client.sentLastName, GetParam().last);
    EXPECT_EQ(model.step(), AuthStep::verification);
    EXPECT_EQ(model.verificationContext(), VerificationContext::signUp);
}

// Trimming " Ada  Lovelace " leaves two inner spaces; the split uses up the first, so the last
// name keeps the second as " Lovelace". Later spaces stay too, giving "King Lovelace". One word
// has no last name, and three blanks trim to nothing, so no name is sent.
INSTANTIATE_TEST_SUITE_P(
    Names, FullNameTest,
    ::testing::Values(NameCase{" Ada  Lovelace ", QStringLiteral("Ada"), QStringLiteral(" Lovelace"), true},
                      NameCase{"Ada", QStringLiteral("Ada"), std::nullopt, true},
                      NameCase{"Ada King Lovelace", QStringLiteral("Ada"), QStringLiteral("King Lovelace"), true},
                      NameCase{"   ", std::nullopt, std::nullopt, false}));

TEST_F(AuthViewModelTest, SignUpCodeCompletesTheSignUp)
{
    fillSignUp(QStringLiteral("Ada Lovelace"));
    runTask(model.submit());
    model.setVerificationCode(QStringLiteral("424242"));
    runTask(model.verifyCode());
    EXPECT_TRUE(model.didCompleteSignUp());
    EXPECT_FALSE(model.didCompleteSignIn());
    EXPECT_EQ(delegate.events, QStringList{"signUp"});
}

TEST_F(AuthViewModelTest, RetryAfterAFailedNameUpdateKeepsTheCreatedSignUp)
{
    client.failing = QStringLiteral("updateSignUp");
    fillSignUp(QStringLiteral("Ada Lovelace"));
    runTask(model.submit());
    ASSERT_EQ(model.errorMessage(), QStringLiteral("Server says no"));
    // Copied before the retry so it can be compared afterwards; the record survives a failure in
    // the later name step.
    const std::optional<SignUpRecord> created = model.activeSignUp();
    ASSERT_TRUE(created);

    client.failing.clear();
    runTask(model.submit());
    // Counts over both submits, since the log was not cleared: the retry goes on with the existing
    // record instead of registering the address twice.
    EXPECT_EQ(client.calls.filter(QStringLiteral("createSignUp")).size(), 1);
    EXPECT_EQ(model.activeSignUp(), created);
    EXPECT_EQ(model.step(), AuthStep::verification);
}

TEST_F(AuthViewModelTest, VerifyOnTheCredentialsFormChangesNothing)
{
    client.failing = QStringLiteral("createSignIn");
    fillSignIn();
    runTask(model.submit());
    const auto error = model.errorMessage();
    client.calls.clear();
    model.setVerificationCode(QStringLiteral("1"));
    runTask(model.verifyCode());
    // On the credentials form verifyCode leaves even the error alone, unlike on the code form,
    // where an empty code clears it.
    EXPECT_EQ(model.errorMessage(), error);
    EXPECT_TRUE(client.calls.isEmpty());
}

TEST_F(AuthViewModelTest, VerifyWithAnEmptyCodeClearsTheErrorAndSendsNothing)
{
    client.passwordStatus = SignInStatus::needsSecondFactor;
    fillSignIn();
    runTask(model.submit());
    // Set after submit has reached the code form, so the failure comes from checking the code and
    // leaves an error to be cleared.
    client.failing = QStringLiteral("attemptSecondFactor");
    model.setVerificationCode(QStringLiteral("1"));
    runTask(model.verifyCode());
    ASSERT_TRUE(model.errorMessage());
    client.calls.clear();
    model.setVerificationCode(QString());
    runTask(model.verifyCode());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(client.calls.isEmpty());
}

TEST_F(AuthViewModelTest, ResendWithoutContextRaisesAndLowersLoadingAndKeepsTheError)
{
    client.failing = QStringLiteral("createSignIn");
    fillSignIn();
    runTask(model.submit());
    client.calls.clear();
    // Created after submit, so its own loading changes are not counted.
    QSignalSpy loading(&model, &AuthViewModel::isLoadingChanged);
    runTask(model.resendCode());
    // Two changes, up and back down, although there is no context and nothing is sent.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Server says no"));
}

TEST_F(AuthViewModelTest, ToggleModeResetsTheFormButNotTheCredentials)
{
    fillSignUp(QStringLiteral("Ada"));
    // The first submit stops at sending the email and leaves a created sign-up behind; the second,
    // with the failure lifted, reaches the code form.
    client.failing = QStringLiteral("prepareEmailVerification");
    runTask(model.submit());
    client.failing.clear();
    runTask(model.submit());
    ASSERT_EQ(model.step(), AuthStep::verification);

    model.toggleMode(AuthMode::signIn);
    EXPECT_EQ(model.step(), AuthStep::credentials);
    EXPECT_EQ(model.verificationContext(), std::nullopt);
    EXPECT_EQ(model.email(), QStringLiteral("ada@example.com"));
    // The created sign-up outlives the switch of mode, while step and verification context are
    // reset. verifyCode below therefore sends nothing even though a record is still held.
    EXPECT_TRUE(model.activeSignUp());
    client.calls.clear();
    runTask(model.verifyCode());
    EXPECT_TRUE(client.calls.isEmpty());
}

TEST_F(AuthViewModelTest, ToggleToTheSameModeKeepsTheError)
{
    fillSignUp(QStringLiteral("Ada"));
    client.failing = QStringLiteral("createSignUp");
    runTask(model.submit());
    // Already the current mode, so the call must not reset the form or drop the error.
    model.toggleMode(AuthMode::signUp);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Server says no"));
}

TEST_F(AuthViewModelTest, OAuthSetsNoCompletionFlag)
{
    runTask(model.signInWithGoogle());
    EXPECT_EQ(client.calls, (QStringList{"createOAuthSignIn google", "authenticateWithRedirect"}));
    // A redirect that returns without error is not reported as a sign-in, neither by this flag nor
    // through the delegate.
    EXPECT_FALSE(model.didCompleteSignIn());
    EXPECT_TRUE(delegate.events.isEmpty());
    EXPECT_FALSE(model.isLoading());
}

TEST_F(AuthViewModelTest, EqualWritesDoNotNotify)
{
    // Written before the spies exist, so the repeated write below is the first one they could see.
    model.setEmail(QStringLiteral("a"));
    QSignalSpy email(&model, &AuthViewModel::emailChanged);
    QSignalSpy canSubmit(&model, &AuthViewModel::canSubmitChanged);
    model.setEmail(QStringLiteral("a"));
    EXPECT_EQ(email.count(), 0);
    model.setPassword(QStringLiteral("p"));
    // The password completes the form, so canSubmit changes once; the repeated email added nothing
    // to the count.
    EXPECT_EQ(canSubmit.count(), 1);
}
} // namespace
