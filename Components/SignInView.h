#pragma once

#include "KorvexCoreAuth/SSOAuthService.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AuthViewModel;
class KorvexTransition;
class QAbstractButton;
class QDialog;
class QGraphicsOpacityEffect;
class QStackedWidget;
class SSODomainEntryView;
class SignInFormView;
class SignUpFormView;
class VerificationCodeView;

/// The screen shown while nobody is signed in. It owns the sign-in model and
/// shows, by the model's mode and step, the sign-in form or the sign-up form on
/// a glass card under "Welcome back", or the e-mail code form; each switch
/// fades the new form in. The forms' fields are bound both ways to the model's,
/// and their buttons start the model's operations; the screen makes no sign-in
/// decisions of its own. After every finished attempt the password is cleared,
/// and "Back" on the code form always returns to the credentials. The model
/// starts over when the session ends, so the screen shown after a sign-out is
/// a fresh sign-in form.
///
/// It also holds the enterprise sign-in: a sheet with the domain form, one
/// SSOAuthService per attempt, and the announcement
/// SSOAuthService::didAuthenticateNotification that hands a signed-in service
/// to the application. The entry to it sits behind a fixed switch that is off.
class SignInView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 420;
    static constexpr int maximumColumnWidth = 500;
    static constexpr int minimumColumnHeight = 600;
    static constexpr qreal cardRadius = 16;
    /// Whether the sign-in form offers enterprise sign-in. Off: nothing on the
    /// screen opens the SSO sheet.
    static constexpr bool enterpriseSignInEnabled = false;

    /// Makes the service of one enterprise sign-in attempt.
    using SSOServiceFactory = std::function<SSOAuthService *()>;

    /// A screen with a new model over the application's sign-in client.
    explicit SignInView(QWidget *parent = nullptr);
    /// A screen over the given model, which it takes over (tests hand in a model
    /// over a fake client).
    explicit SignInView(AuthViewModel *model, QWidget *parent = nullptr);

    AuthViewModel *model() const { return m_model; }
    SignInFormView *signInForm() const { return m_signIn; }
    SignUpFormView *signUpForm() const { return m_signUp; }
    VerificationCodeView *codeForm() const { return m_code; }
    /// The form on screen: one of the three above.
    QWidget *currentForm() const;

    /// Where each enterprise sign-in attempt's service comes from; by default a
    /// service for the accounts server the sign-in client is configured with.
    void setSSOServiceFactory(SSOServiceFactory factory) { m_makeSSOService = std::move(factory); }
    /// The service of the latest attempt, held until the next one replaces it;
    /// none before the first.
    SSOAuthService *ssoService() const { return m_ssoService; }
    /// The failure text of the latest attempt.
    std::optional<QString> ssoErrorMessage() const { return m_ssoErrorMessage; }
    /// Whether the SSO sheet is presented.
    bool showSSOSheet() const { return m_ssoSheet != nullptr; }
    void setShowSSOSheet(bool show);
    /// The sheet's form while the sheet is presented.
    SSODomainEntryView *ssoSheet() const { return m_ssoForm; }
    /// Runs one enterprise sign-in for the domain with a new service. A failure
    /// lands in ssoErrorMessage(); a success closes the sheet and posts
    /// SSOAuthService::didAuthenticateNotification with the service; a cancelled
    /// attempt changes nothing.
    QCoro::Task<void> signInWithSSO(QString domain);

Q_SIGNALS:
    /// A sign-up has ended with an active session; the embedding shows the
    /// onboarding. Sent once per session of the model.
    void signUpCompleted();

private:
    QWidget *makeCredentialsPage();
    void bindForms();
    void showModel();
    void fadeIn();
    void submit();
    void backToCredentials();
    QCoro::Task<std::optional<QString>> submitSSODomain(QString domain);
    void dismissSSOSheet();

    AuthViewModel *m_model;
    SignInFormView *m_signIn;
    SignUpFormView *m_signUp;
    VerificationCodeView *m_code;
    QStackedWidget *m_credentials;
    QStackedWidget *m_pages;
    QGraphicsOpacityEffect *m_opacity;
    KorvexTransition *m_fade;
    QAbstractButton *m_ssoEntry = nullptr;
    SSOServiceFactory m_makeSSOService;
    QPointer<SSOAuthService> m_ssoService;
    std::optional<QString> m_ssoErrorMessage;
    QDialog *m_ssoSheet = nullptr;
    SSODomainEntryView *m_ssoForm = nullptr;
};
