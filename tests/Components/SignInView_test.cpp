/*
 * Drives SignInView by clicks and keystrokes on its sign-in, sign-up and code forms, and checks
 * what reaches the AuthViewModel and the client behind it. FakeSignInClient logs the operations as
 * text, so a test compares client.calls with an exact sequence, and sets passwordStatus or failing
 * beforehand to choose the outcome. The fake never suspends, so results are checked right after a
 * click, without waiting. Two parameterized suites reuse the fixture: one for the password's
 * clearing after each outcome, one for the form shown after a sign-out.
 */
#include "Components/AuthHeaderView.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTransition.h"
#include "Components/SignInFormView.h"
#include "Components/SignInView.h"
#include "Components/SignUpFormView.h"
#include "Components/VerificationCodeView.h"
#include "KorvexCoreAuth/AuthViewModel.h"
#include "tests/Components/support/FakeSignInClient.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
class SignInViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The tests read the current form straight after a click, so no transition may take time;
    // TearDown restores the scale, which other tests share.
    KorvexTransition::setDurationScale(0);
    view.resize(800, 700);
    view.show();
  }
  void TearDown() override { KorvexTransition::setDurationScale(1); }

  static void click(QAbstractButton *button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  static void type(KorvexTextField *field, const QString &text) {
    QTest::keyClicks(field->input(), text);
  }

  // Both fields are filled before the click because the submit button is disabled on an empty
  // form, and a disabled button takes no click.
  void signInWith(const QString &email, const QString &password) {
    type(view.signInForm()->emailField(), email);
    type(view.signInForm()->passwordField(), password);
    click(view.signInForm()->submitButton());
  }

  /// Signs up until the code form shows.
  void signUp() {
    click(view.signInForm()->switchButton());
    type(view.signUpForm()->fullNameField(), QStringLiteral("Ada"));
    type(view.signUpForm()->emailField(), QStringLiteral("ada@example.com"));
    type(view.signUpForm()->passwordField(), QStringLiteral("secret"));
    click(view.signUpForm()->submitButton());
  }

  AuthViewModel &model() { return *view.model(); }

  FakeSignInClient client;
  // Built from client, which must therefore be declared first and outlive the view.
  SignInView view{new AuthViewModel(client)};
};

TEST_F(SignInViewTest, TypingFillsTheModelAndEnablesSignIn) {
  EXPECT_EQ(view.currentForm(), view.signInForm());
  EXPECT_FALSE(view.signInForm()->submitButton()->isEnabled());

  type(view.signInForm()->emailField(), QStringLiteral("ada@example.com"));
  type(view.signInForm()->passwordField(), QStringLiteral("secret"));

  EXPECT_EQ(model().email(), QStringLiteral("ada@example.com"));
  EXPECT_EQ(model().password(), QStringLiteral("secret"));
  EXPECT_TRUE(view.signInForm()->submitButton()->isEnabled());
}

TEST_F(SignInViewTest, EachButtonAsksTheModelForItsOperation) {
  click(view.signInForm()->googleButton());
  EXPECT_EQ(client.calls,
            (QStringList{QStringLiteral("createOAuthSignIn google"),
                         QStringLiteral("authenticateWithRedirect")}));
  // Empties the log so that the next comparison sees the password sign-in alone.
  client.calls.clear();

  signInWith(QStringLiteral("ada@example.com"), QStringLiteral("secret"));
  // Each call builds on the one before: the sign-in is created, the password is tried on it, and
  // the session id that comes with the default complete status is made active.
  EXPECT_EQ(client.calls,
            (QStringList{QStringLiteral("createSignIn ada@example.com"),
                         QStringLiteral("attemptPassword secret"),
                         QStringLiteral("setActive session")}));
  EXPECT_TRUE(model().didCompleteSignIn());
}

TEST_F(SignInViewTest, TheCodeFormVerifiesAndResendsTheSignUpsCode) {
  // Listens from before the flow starts, so a signal sent too early or twice would also show in
  // the count.
  QSignalSpy completed(&view, &SignInView::signUpCompleted);
  signUp();
  ASSERT_EQ(view.currentForm(), view.codeForm());
  EXPECT_EQ(view.codeForm()->email(), QStringLiteral("ada@example.com"));
  // Drops the calls of the sign-up itself, among them its own prepareEmailVerification, so the one
  // expected below can only come from the resend button.
  client.calls.clear();

  click(view.codeForm()->resendButton());
  type(view.codeForm()->codeField(), QStringLiteral("123456"));
  click(view.codeForm()->verifyButton());

  EXPECT_EQ(client.calls,
            (QStringList{QStringLiteral("prepareEmailVerification"),
                         QStringLiteral("attemptEmailVerification 123456"),
                         QStringLiteral("setActive session")}));
  EXPECT_EQ(completed.size(), 1);
}

TEST_F(SignInViewTest, TheFooterLinksSwitchFormsAndTheTitleStays) {
  const auto titles = view.findChildren<AuthHeaderView *>();
  click(view.signInForm()->switchButton());
  EXPECT_EQ(model().mode(), AuthMode::signUp);
  EXPECT_EQ(view.currentForm(), view.signUpForm());

  click(view.signUpForm()->switchButton());
  EXPECT_EQ(view.currentForm(), view.signInForm());
  // A header inside a hidden form is not visible, so this holds only if a title the user can see
  // reads Welcome back.
  EXPECT_TRUE(
      std::any_of(titles.begin(), titles.end(), [](AuthHeaderView *header) {
        return header->isVisible() &&
               header->title() == QStringLiteral("Welcome back");
      }));
}

// One outcome of a password attempt: the status and the failing operation given to the fake, and
// the step the model must end in. The name becomes the last part of the test's name.
struct AttemptCase {
  const char *name;
  SignInStatus status;
  QString failing;
  AuthStep step;
};

class PasswordClearingTest : public SignInViewTest,
                             public ::testing::WithParamInterface<AttemptCase> {
};

TEST_P(PasswordClearingTest, ThePasswordIsClearedAfterEveryFinishedAttempt) {
  client.passwordStatus = GetParam().status;
  // An empty value lets every operation succeed, since none has an empty name. With
  // attemptPassword the fake throws before it can answer with passwordStatus.
  client.failing = GetParam().failing;

  signInWith(QStringLiteral("ada@example.com"), QStringLiteral("secret"));

  // Shows that the attempt was really made; otherwise the empty password below could just mean
  // that no key ever arrived.
  EXPECT_TRUE(
      client.calls.contains(QStringLiteral("createSignIn ada@example.com")));
  EXPECT_EQ(model().step(), GetParam().step);
  EXPECT_EQ(model().password(), QString());
  // The form's field is checked apart from the model, as clearing one need not clear the other.
  // The email stays, so only the password has to be typed again.
  EXPECT_EQ(view.signInForm()->password(), QString());
  EXPECT_EQ(view.signInForm()->email(), QStringLiteral("ada@example.com"));
}

// Only secondFactor moves on to the verification step; the other three end at credentials, the
// completed one included. A case runs under a name such as
// Outcomes/PasswordClearingTest.ThePasswordIsClearedAfterEveryFinishedAttempt/secondFactor.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PasswordClearingTest,
    ::testing::Values(
        AttemptCase{
            "complete", SignInStatus::complete, {}, AuthStep::credentials},
        AttemptCase{"secondFactor",
                    SignInStatus::needsSecondFactor,
                    {},
                    AuthStep::verification},
        AttemptCase{"unhandled",
                    SignInStatus::needsNewPassword,
                    {},
                    AuthStep::credentials},
        AttemptCase{"failed", SignInStatus::complete,
                    QStringLiteral("attemptPassword"), AuthStep::credentials}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SignInViewTest, ThePasswordIsClearedAfterASignUpAttemptToo) {
  signUp();
  EXPECT_EQ(model().password(), QString());
  EXPECT_EQ(view.signUpForm()->password(), QString());
  // Only the password goes; the rest of what was typed survives the attempt.
  EXPECT_EQ(model().fullName(), QStringLiteral("Ada"));
}

TEST_F(SignInViewTest, BackFromTheSignUpCodeFormReturnsToSignIn) {
  signUp();
  ASSERT_EQ(view.currentForm(), view.codeForm());

  click(view.codeForm()->backButton());

  EXPECT_EQ(model().mode(), AuthMode::signIn);
  EXPECT_EQ(view.currentForm(), view.signInForm());
}

TEST_F(SignInViewTest, BackFromTheSecondFactorCodeFormReturnsToSignIn) {
  client.passwordStatus = SignInStatus::needsSecondFactor;
  signInWith(QStringLiteral("ada@example.com"), QStringLiteral("secret"));
  ASSERT_EQ(view.currentForm(), view.codeForm());
  // Leaves part of a code behind, so the check for an empty code below has something to prove.
  type(view.codeForm()->codeField(), QStringLiteral("12"));

  click(view.codeForm()->backButton());

  EXPECT_EQ(model().step(), AuthStep::credentials);
  EXPECT_EQ(view.currentForm(), view.signInForm());
  EXPECT_EQ(model().verificationCode(), QString());
  client.calls.clear();
  // Once the user has gone back, the abandoned sign-in must not be taken up again: verifying now
  // may not reach the client.
  model().verifyCode();
  EXPECT_TRUE(client.calls.isEmpty());
}

struct FinishedFlowCase {
  const char *name;
  /// Runs a flow through the forms up to its code and verifies it.
  void (*finish)(SignInViewTest &test);
  // GoogleTest finds this by argument-dependent lookup. Without it a case is printed as its raw
  // bytes, which here are pointers and can differ between runs.
  friend void PrintTo(const FinishedFlowCase &c, std::ostream *out) {
    *out << c.name;
  }
};

// The two flows are public because the lambdas in the case table call them from outside the class.
class SignOutAfterAFlowTest
    : public SignInViewTest,
      public ::testing::WithParamInterface<FinishedFlowCase> {
public:
  void signUpVerified() {
    signUp();
    verify();
  }
  void secondFactorVerified() {
    client.passwordStatus = SignInStatus::needsSecondFactor;
    signInWith(QStringLiteral("ada@example.com"), QStringLiteral("secret"));
    verify();
  }

private:
  // Serves both flows, since sign-up and second factor end on the same code form.
  void verify() {
    type(view.codeForm()->codeField(), QStringLiteral("123456"));
    click(view.codeForm()->verifyButton());
  }
};

// The session a flow made ends (the user signs out): the screen shown again is
// a fresh sign-in form, not the spent code form with its code.
TEST_P(SignOutAfterAFlowTest, ShowsAFreshSignInForm) {
  GetParam().finish(*this);
  // The fake's setActive only logs its call, so the client has no session after the flow; this
  // gives it the one that signOut then ends.
  client.completeSignIn(SignInUser{QStringLiteral("ada"),
                                   QStringLiteral("ada@example.com"),
                                   std::nullopt},
                        SignInSession{QStringLiteral("session")});

  client.signOut();

  EXPECT_EQ(view.currentForm(), view.signInForm());
  EXPECT_EQ(model().mode(), AuthMode::signIn);
  EXPECT_EQ(model().step(), AuthStep::credentials);
  // The fields of both flows are checked in both cases, so nothing of the flow that ran can stay
  // behind unnoticed.
  EXPECT_EQ(model().email(), QString());
  EXPECT_EQ(model().fullName(), QString());
  EXPECT_EQ(model().verificationCode(), QString());
  EXPECT_FALSE(model().activeSignUp().has_value());
  EXPECT_FALSE(model().activeSignIn().has_value());
  EXPECT_FALSE(model().verificationContext().has_value());
  EXPECT_FALSE(model().didCompleteSignUp());
  EXPECT_FALSE(model().didCompleteSignIn());
  EXPECT_EQ(view.signInForm()->email(), QString());
  EXPECT_EQ(view.codeForm()->code(), QString());
  EXPECT_FALSE(view.signInForm()->errorMessage().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Flows, SignOutAfterAFlowTest,
    ::testing::Values(
        FinishedFlowCase{"signUp",
                         [](SignInViewTest &test) {
                           // The table's functions take the base fixture because the struct is
                           // declared before the derived one. The cast holds as the only caller is
                           // the TEST_P above, which passes itself.
                           static_cast<SignOutAfterAFlowTest &>(test)
                               .signUpVerified();
                         }},
        FinishedFlowCase{"secondFactor",
                         [](SignInViewTest &test) {
                           static_cast<SignOutAfterAFlowTest &>(test)
                               .secondFactorVerified();
                         }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SignInViewTest, AFailureShowsTheModelsTextOnTheForm) {
  // This is the first call of a password sign-in, so the attempt ends before the password is
  // tried.
  client.failing = QStringLiteral("createSignIn");
  signInWith(QStringLiteral("ada@example.com"), QStringLiteral("secret"));

  EXPECT_EQ(view.signInForm()->errorMessage(), model().errorMessage());
  // The comparison above would also hold if both texts were missing, so presence is checked
  // separately.
  EXPECT_TRUE(view.signInForm()->errorMessage().has_value());
  EXPECT_FALSE(view.signInForm()->isLoading());
}
} // namespace
