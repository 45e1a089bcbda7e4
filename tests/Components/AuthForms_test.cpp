/*
 * Drives the sign-in, sign-up, verification code and domain entry views with simulated clicks and
 * keys, and checks what they let through. The form tests set the state first and attach signal
 * spies afterwards, so the counts come from the user's actions alone. Clicks also go to disabled
 * buttons, where the absence of a signal is the result. The domain sheet takes its submission as a
 * coroutine, which the fixture holds at a gate so that a test can look at the sheet while the
 * submission is still running.
 */
#include "Components/AuthFormParts.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/SSODomainEntryView.h"
#include "Components/SignInFormView.h"
#include "Components/SignUpFormView.h"
#include "Components/VerificationCodeView.h"

#include <QAction>
#include <QCoro/QCoroSignal>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// The event goes straight to the button, in its own coordinates. Qt drops mouse input for a
// disabled widget, so the same helper serves both outcomes.
void click(QAbstractButton *button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The last field is the expected result: submitting needs canSubmit and no loading, so {true,
// true} gives false.
struct CredentialsCase {
  bool canSubmit;
  bool isLoading;
  bool submitEnabled;
};

class CredentialsFormRulesTest
    : public ::testing::TestWithParam<CredentialsCase> {};

TEST_P(CredentialsFormRulesTest,
       TheSubmitButtonsNeedASubmittableIdleFormAndTheLinksStayActive) {
  const CredentialsCase c = GetParam();
  SignInFormView signIn;
  SignUpFormView signUp;
  // The casts give the list a single element type; without them the two pointer types differ and
  // the loop does not compile.
  for (AuthCredentialsForm *form :
       {static_cast<AuthCredentialsForm *>(&signIn),
        static_cast<AuthCredentialsForm *>(&signUp)}) {
    form->resize(420, 500);
    form->show();
    form->setCanSubmit(c.canSubmit);
    form->setLoading(c.isLoading);
    // Attached after the setters, so signals they might send are not counted.
    QSignalSpy submits(form, &AuthCredentialsForm::submitRequested);
    QSignalSpy switches(form, &AuthCredentialsForm::switchRequested);

    EXPECT_EQ(form->submitButton()->isEnabled(), c.submitEnabled);
    EXPECT_EQ(form->submitButton()->showsProgress(), c.isLoading);
    EXPECT_EQ(form->submitButton()->height(), authActionHeight);
    click(form->submitButton());
    EXPECT_EQ(submits.size(), c.submitEnabled ? 1 : 0);
    // The link to the other form stays active during loading, so this click counts in all four
    // cases.
    click(form->switchButton());
    EXPECT_EQ(switches.size(), 1);
  }
  // This button depends on loading alone: with {false, false} it is active although the form
  // cannot be submitted.
  EXPECT_EQ(signIn.googleButton()->isEnabled(), !c.isLoading);
  QSignalSpy google(&signIn, &SignInFormView::continueWithGoogleRequested);
  click(signIn.googleButton());
  EXPECT_EQ(google.size(), c.isLoading ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsFormRulesTest,
                         ::testing::Values(CredentialsCase{true, false, true},
                                           CredentialsCase{false, false, false},
                                           CredentialsCase{true, true, false},
                                           CredentialsCase{false, true,
                                                           false}));

TEST(CredentialsFormTest, ReturnInAnyFieldSubmitsNothing) {
  SignUpFormView signUp;
  // The form is made ready to submit; otherwise Return would do nothing for the wrong reason and
  // the test would prove nothing.
  signUp.setCanSubmit(true);
  signUp.show();
  QSignalSpy submits(&signUp, &AuthCredentialsForm::submitRequested);

  for (KorvexTextField *field :
       {signUp.fullNameField(), signUp.emailField(), signUp.passwordField()})
    QTest::keyClick(field->input(), Qt::Key_Return);

  EXPECT_TRUE(submits.isEmpty());
}

TEST(CredentialsFormTest, TypingReportsEachFieldAndOnlyThePasswordIsMasked) {
  SignUpFormView signUp;
  QSignalSpy names(&signUp, &SignUpFormView::fullNameEdited);
  QSignalSpy emails(&signUp, &AuthCredentialsForm::emailEdited);
  QSignalSpy passwords(&signUp, &AuthCredentialsForm::passwordEdited);

  QTest::keyClicks(signUp.fullNameField()->input(), QStringLiteral("Ada"));
  QTest::keyClicks(signUp.emailField()->input(), QStringLiteral("a@b"));
  QTest::keyClicks(signUp.passwordField()->input(), QStringLiteral("pw"));

  // The last signal is the one to check, because it carries the whole text typed so far, not just
  // the last key.
  EXPECT_EQ(names.last().at(0).toString(), QStringLiteral("Ada"));
  EXPECT_EQ(emails.last().at(0).toString(), QStringLiteral("a@b"));
  EXPECT_EQ(passwords.last().at(0).toString(), QStringLiteral("pw"));
  EXPECT_TRUE(signUp.passwordField()->isSecure());
  EXPECT_FALSE(signUp.emailField()->isSecure());
  EXPECT_FALSE(signUp.fullNameField()->isSecure());
}

TEST(CredentialsFormTest, TheErrorLineIsThereOnlyWithAMessageEvenAnEmptyOne) {
  SignInFormView signIn;
  signIn.resize(420, 500);
  signIn.show();
  // Taken before there is a message, as the position the button has to return to at the end.
  const int buttonAtRest = signIn.submitButton()->y();

  signIn.setErrorMessage(QStringLiteral("Wrong password"));
  // A layout change is carried out through posted events, so the button's position is out of date
  // until they have run.
  QApplication::processEvents();
  EXPECT_TRUE(signIn.errorLine()->isVisible());
  EXPECT_EQ(signIn.errorLine()->text(), QStringLiteral("Wrong password"));
  // The line's own height comes on top of the spacing, hence at least and not equal.
  EXPECT_GE(signIn.submitButton()->y(),
            buttonAtRest + AuthCredentialsForm::spacing);

  // A null QString inside the optional is still a message, so the line stays visible; only nullopt
  // removes it.
  signIn.setErrorMessage(QString());
  EXPECT_TRUE(signIn.errorLine()->isVisible());

  signIn.setErrorMessage(std::nullopt);
  QApplication::processEvents();
  EXPECT_FALSE(signIn.errorLine()->isVisible());
  EXPECT_EQ(signIn.submitButton()->y(), buttonAtRest);
}

// The last two fields are expected results. Verify needs a code that is not empty and a view that
// is not loading; resend needs only the latter. The length is not checked: "1" is enough.
struct CodeCase {
  QString code;
  bool isLoading;
  bool verifyEnabled;
  bool resendEnabled;
};

class VerificationCodeRulesTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(VerificationCodeRulesTest,
       VerifyNeedsACodeAndAnIdleFormAndBackIsAlwaysActive) {
  const CodeCase c = GetParam();
  VerificationCodeView view;
  view.resize(460, 640);
  view.show();
  view.setCode(c.code);
  view.setLoading(c.isLoading);
  QSignalSpy verifies(&view, &VerificationCodeView::verifyRequested);
  QSignalSpy resends(&view, &VerificationCodeView::resendRequested);
  QSignalSpy backs(&view, &VerificationCodeView::backRequested);

  EXPECT_EQ(view.verifyButton()->isEnabled(), c.verifyEnabled);
  EXPECT_EQ(view.resendButton()->isEnabled(), c.resendEnabled);
  EXPECT_TRUE(view.backButton()->isEnabled());
  EXPECT_EQ(view.verifyButton()->showsProgress(), c.isLoading);
  click(view.verifyButton());
  click(view.resendButton());
  click(view.backButton());
  EXPECT_EQ(verifies.size(), c.verifyEnabled ? 1 : 0);
  EXPECT_EQ(resends.size(), c.resendEnabled ? 1 : 0);
  EXPECT_EQ(backs.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerificationCodeRulesTest,
    ::testing::Values(CodeCase{QString(), false, false, true},
                      CodeCase{QStringLiteral("1"), false, true, true},
                      CodeCase{QStringLiteral("123456"), true, false, false},
                      CodeCase{QString(), true, false, false}));

TEST(VerificationCodeViewTest, TypingACodeEnablesVerifyAndReturnStartsNothing) {
  VerificationCodeView view;
  view.setEmail(QStringLiteral("ada@example.com"));
  QSignalSpy verifies(&view, &VerificationCodeView::verifyRequested);
  QSignalSpy edits(&view, &VerificationCodeView::codeEdited);

  QTest::keyClicks(view.codeField()->input(), QStringLiteral("4"));
  // Return comes after the digit, when verify is already enabled, so the silence is due to the key
  // and not to a disabled button.
  QTest::keyClick(view.codeField()->input(), Qt::Key_Return);

  EXPECT_TRUE(view.verifyButton()->isEnabled());
  EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("4"));
  EXPECT_TRUE(verifies.isEmpty());
  EXPECT_EQ(view.email(), QStringLiteral("ada@example.com"));
}

TEST(SSODomainTest, TheDomainIsTakenFromAnAddressOrABareDomain) {
  const struct {
    QString input;
    QString domain;
  } cases[] = {
      {QStringLiteral("  Acme.COM\t"), QStringLiteral("acme.com")},
      {QStringLiteral("ada@Acme.com"), QStringLiteral("acme.com")},
      {QStringLiteral("a@b@c.io"), QStringLiteral("c.io")},
      {QStringLiteral("ada@acme.com@"), QStringLiteral("acme.com")},
      {QStringLiteral("acme.com@"), QStringLiteral("acme.com")},
      {QStringLiteral("@@"), QString()},
      {QStringLiteral("acme.com\n"), QStringLiteral("acme.com\n")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SSODomainEntryView::normalizedDomain(c.input), c.domain)
        << c.input.toStdString();
}

class SSODomainEntryViewTest : public ::testing::Test {
protected:
  /// A sheet whose sign-in waits until the test triggers the gate, then
  /// answers with the answer. (The gate is an action because its signal is
  /// public: awaiting a private signal binds a null reference.)
  SSODomainEntryView sheet{
      [this](QString domain) -> QCoro::Task<std::optional<QString>> {
        // Noted before the wait, so a test can see the submission while it is still running.
        submitted.append(domain);
        co_await qCoro(&gate, &QAction::triggered);
        // Read after the gate opens, so it is the answer set last, not the one present when the
        // submission began.
        co_return answer;
      },
      [this] { ++dismissals; }};

  void type(const QString &text) {
    QTest::keyClicks(sheet.domainField()->input(), text);
  }
  void pressReturn() {
    QTest::keyClick(sheet.domainField()->input(), Qt::Key_Return);
  }
  // The answer has to be set before the gate is triggered, because the waiting coroutine reads it
  // on resuming. Handling events afterwards lets the sheet finish its update before the test looks
  // at it.
  void answerWith(const std::optional<QString> &text) {
    answer = text;
    gate.trigger();
    QApplication::processEvents();
  }

  // Built after the sheet, as are the members below, so the sheet's closures must not run during
  // its construction.
  QAction gate;
  std::optional<QString> answer;
  QStringList submitted;
  int dismissals = 0;
};

TEST_F(SSODomainEntryViewTest,
       BlanksKeepTheButtonDisabledAndReturnDoesNothing) {
  type(QStringLiteral("   "));
  pressReturn();

  EXPECT_FALSE(sheet.continueButton()->isEnabled());
  EXPECT_TRUE(submitted.isEmpty());
  EXPECT_FALSE(sheet.errorMessage());
}

TEST_F(SSODomainEntryViewTest, AnInputWithoutADomainAsksForAValidOneAtOnce) {
  // These signs are not blank, yet they hold no domain, so the sheet reports an error itself and
  // never starts the submission.
  type(QStringLiteral("@@"));
  pressReturn();

  EXPECT_EQ(sheet.errorMessage(),
            QStringLiteral("Please enter a valid domain"));
  EXPECT_FALSE(sheet.isLoading());
  EXPECT_TRUE(submitted.isEmpty());
}

TEST_F(SSODomainEntryViewTest, WhileASubmissionRunsOnlyCancelWorks) {
  sheet.show();
  type(QStringLiteral("Ada@Acme.com"));
  click(sheet.continueButton());

  EXPECT_EQ(submitted, QStringList{QStringLiteral("acme.com")});
  EXPECT_TRUE(sheet.isLoading());
  EXPECT_TRUE(sheet.continueButton()->showsProgress());
  EXPECT_FALSE(sheet.continueButton()->isEnabled());
  // A second Return during loading must not start another submission; the count stays at 1.
  pressReturn();
  EXPECT_EQ(submitted.size(), 1);
  // Cancelling calls the dismissal closure, which here only counts, so the sheet lives on and
  // still receives the answer below.
  click(sheet.cancelButton());
  EXPECT_EQ(dismissals, 1);

  answerWith(QStringLiteral("No identity provider for acme.com"));
  EXPECT_FALSE(sheet.isLoading());
  EXPECT_EQ(sheet.errorMessage(),
            QStringLiteral("No identity provider for acme.com"));
  // The submitted domain was normalized to "acme.com", but the field keeps the text as typed.
  EXPECT_EQ(sheet.domain(), QStringLiteral("Ada@Acme.com"));
}

TEST_F(SSODomainEntryViewTest,
       ANewSubmissionClearsTheMessageAndSuccessLeavesItCleared) {
  type(QStringLiteral("acme.com"));
  pressReturn();
  answerWith(QStringLiteral("Failed"));
  ASSERT_EQ(sheet.errorMessage(), QStringLiteral("Failed"));

  pressReturn();
  // Checked while the second submission is still held at the gate: the old message goes at the
  // start, not when the answer comes.
  EXPECT_FALSE(sheet.errorMessage());
  answerWith(std::nullopt);

  EXPECT_FALSE(sheet.errorMessage());
  EXPECT_FALSE(sheet.isLoading());
  // Success is a nullopt answer. The sheet does not dismiss itself on it; that is left to the
  // owner.
  EXPECT_EQ(dismissals, 0);
  EXPECT_EQ(submitted.size(), 2);
}
} // namespace
