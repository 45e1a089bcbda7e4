#pragma once

#include <QWidget>

class AuthViewModel;
class KorvexTransition;
class QGraphicsOpacityEffect;
class QStackedWidget;
class SignInFormView;
class SignUpFormView;
class VerificationCodeView;

/// The screen shown while nobody is signed in. It owns the sign-in model and
/// shows, by the model's mode and step, the sign-in form or the sign-up form on
/// a glass card under "Welcome back", or the e-mail code form; each switch
/// fades the new form in. The forms' fields are bound both ways to the model's,
/// and their buttons start the model's operations; the screen makes no sign-in
/// decisions of its own. After every finished attempt the password is cleared,
/// and "Back" on the code form always returns to the credentials.
class SignInView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 420;
    static constexpr int maximumColumnWidth = 500;
    static constexpr int minimumColumnHeight = 600;
    static constexpr qreal cardRadius = 16;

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

Q_SIGNALS:
    /// A sign-up has ended with an active session; the embedding shows the
    /// onboarding. Sent once per model.
    void signUpCompleted();

private:
    QWidget *makeCredentialsPage();
    void bindForms();
    void showModel();
    void fadeIn();
    void submit();
    void backToCredentials();

    AuthViewModel *m_model;
    SignInFormView *m_signIn;
    SignUpFormView *m_signUp;
    VerificationCodeView *m_code;
    QStackedWidget *m_credentials;
    QStackedWidget *m_pages;
    QGraphicsOpacityEffect *m_opacity;
    KorvexTransition *m_fade;
};
