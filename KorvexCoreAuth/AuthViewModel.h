#pragma once

#include "KorvexCoreKit/AuthEventDelegate.h"
#include "KorvexCoreKit/AuthStateObservable.h"
#include "platform/signin/SignInClient.h"
#include "platform/signin/SignInRecords.h"

#include <QObject>
#include <QPointer>

#include <optional>

/// The model behind the sign-in screen and its forms: what the user types,
/// which form shows, whether a request runs and the last error text. It runs
/// the account flows (password sign-in with an optional e-mailed second factor,
/// sign-up verified by an e-mailed code, sending a code again, outside identity
/// providers) against the sign-in client; a flow that succeeds ends with its
/// session made the client's active session.
///
/// Lives on the main thread. Every property's change signal fires only when its
/// value really changes. Operations are not refused while another runs;
/// isLoading is cleared by whichever ends first. When the client's session
/// ends (a sign-out), every field but isLoading and the delegate goes back to
/// its first value: the screen shown next is a fresh sign-in form.
class AuthViewModel : public QObject, public AuthStateObservable
{
    Q_OBJECT
    Q_PROPERTY(AuthMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(AuthStep step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString fullName READ fullName WRITE setFullName NOTIFY fullNameChanged)
    Q_PROPERTY(QString verificationCode READ verificationCode WRITE setVerificationCode NOTIFY verificationCodeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool didCompleteSignUp READ didCompleteSignUp NOTIFY didCompleteSignUpChanged)
    Q_PROPERTY(bool didCompleteSignIn READ didCompleteSignIn NOTIFY didCompleteSignInChanged)

public:
    /// A model over the application's sign-in client.
    explicit AuthViewModel(QObject *parent = nullptr);
    /// A model over the given sign-in client (tests hand in a fake).
    explicit AuthViewModel(SignInClient &client, QObject *parent = nullptr);

    AuthMode mode() const override { return m_mode; }
    void setMode(AuthMode mode) override;
    AuthStep step() const override { return m_step; }
    void setStep(AuthStep step) override;
    /// The e-mail address typed by the user.
    QString email() const override { return m_email; }
    void setEmail(const QString &email) override;
    QString password() const override { return m_password; }
    void setPassword(const QString &password) override;
    /// The user's full name; used by sign-up only.
    QString fullName() const override { return m_fullName; }
    void setFullName(const QString &fullName) override;
    /// The code typed on the code-entry form.
    QString verificationCode() const override { return m_verificationCode; }
    void setVerificationCode(const QString &code) override;

    /// True while an operation waits for the sign-in client.
    bool isLoading() const override { return m_isLoading; }
    /// The error text the forms show; none when there is none. Changes are
    /// announced by errorMessageChanged().
    std::optional<QString> errorMessage() const override { return m_errorMessage; }
    /// In sign-in mode e-mail and password are filled; in sign-up mode the full
    /// name too. Nothing is trimmed, so blanks count as filled. Announced by
    /// canSubmitChanged() whenever one of those fields or the mode changes.
    bool canSubmit() const override;
    /// A code has been typed; no length or digit test. Announced by
    /// canVerifyChanged().
    bool canVerify() const override;
    /// Set when a sign-up ends with an active session; cleared when the session ends.
    bool didCompleteSignUp() const { return m_didCompleteSignUp; }
    /// Set when a sign-in ends with an active session; cleared when the session ends.
    bool didCompleteSignIn() const { return m_didCompleteSignIn; }

    /// Who is told of completed and failed flows; held weakly. Every set
    /// announces delegateChanged().
    AuthEventDelegate *delegate() const { return m_delegate; }
    void setDelegate(AuthEventDelegate *delegate);

    /// The sign-up awaiting its code.
    std::optional<SignUpRecord> activeSignUp() const { return m_activeSignUp; }
    /// The sign-in awaiting completion.
    std::optional<SignInRecord> activeSignIn() const { return m_activeSignIn; }
    /// What a typed code verifies; none on the credentials form.
    std::optional<VerificationContext> verificationContext() const { return m_verificationContext; }

    /// Switches to the mode's credentials form, clearing the error, the code and
    /// the verification context; typed credentials, records and completion flags
    /// stay. Nothing happens when already in that mode.
    void toggleMode(AuthMode mode) override;

    /// Signs in or signs up with the typed credentials, by mode. Clears the error
    /// text first.
    QCoro::Task<void> submit() override;
    /// Checks the typed code against the sign-up or the sign-in's second factor.
    /// Only on the code-entry form.
    QCoro::Task<void> verifyCode() override;
    /// E-mails the code of the running sign-up or second factor again. A showing
    /// error text stays on success.
    QCoro::Task<void> resendCode() override;
    /// Signs in through the provider in the system browser. The session it
    /// creates reaches the application through the sign-in client; no completion
    /// flag is set here.
    QCoro::Task<void> signInWithOAuth(KorvexOAuthProvider provider) override;
    /// signInWithOAuth with Google.
    QCoro::Task<void> signInWithGoogle();
    /// signInWithOAuth with Apple.
    QCoro::Task<void> signInWithApple();

Q_SIGNALS:
    void modeChanged();
    void stepChanged();
    void emailChanged();
    void passwordChanged();
    void fullNameChanged();
    void verificationCodeChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void canSubmitChanged();
    void canVerifyChanged();
    void didCompleteSignUpChanged();
    void didCompleteSignInChanged();
    void delegateChanged();
    void activeSignUpChanged();
    void activeSignInChanged();
    void verificationContextChanged();

private:
    QCoro::Task<void> submitSignIn();
    QCoro::Task<void> submitSignUp();
    QCoro::Task<void> verifySignUpCode();
    QCoro::Task<void> verifySecondFactorCode();
    QCoro::Task<bool> activateSession(std::optional<QString> sessionId, const QString &missingSessionText);
    void fail(std::exception_ptr error);
    void finish();
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setDidCompleteSignUp();
    void setDidCompleteSignIn();
    /// Every field but isLoading and the delegate back to its first value.
    void startOver();
    void setActiveSignUp(const std::optional<SignUpRecord> &record);
    void setActiveSignIn(const std::optional<SignInRecord> &record);
    void setVerificationContext(const std::optional<VerificationContext> &context);
    void setCredentialField(QString &field, const QString &value, void (AuthViewModel::*changed)());

    QPointer<SignInClient> m_client;
    AuthMode m_mode = AuthMode::signIn;
    AuthStep m_step = AuthStep::credentials;
    QString m_email;
    QString m_password;
    QString m_fullName;
    QString m_verificationCode;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_didCompleteSignUp = false;
    bool m_didCompleteSignIn = false;
    QPointer<AuthEventDelegate> m_delegate;
    std::optional<SignUpRecord> m_activeSignUp;
    std::optional<SignInRecord> m_activeSignIn;
    std::optional<VerificationContext> m_verificationContext;
};
