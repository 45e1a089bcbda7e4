/*
 * Connects the sign-in forms to one view model and runs the enterprise sign-in beside it. An edit
 * goes from a form to the model; the model's change signals run showModel, which writes the state
 * back to the forms and picks the one on screen. A change of mode or step also restarts the fade.
 * An enterprise attempt goes from the sheet through submitSSODomain to signInWithSSO, which
 * suspends while the service works. Anything may have changed by the time it resumes, so the view
 * and the service are held through guarded pointers there.
 */
#include "Components/SignInView.h"

#include "Components/AuthFormParts.h"
#include "Components/AuthHeaderView.h"
#include "Components/KorvexGlassPanel.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTransition.h"
#include "Components/SSODomainEntryView.h"
#include "Components/SignInFormView.h"
#include "Components/SignUpFormView.h"
#include "Components/VerificationCodeView.h"
#include "KorvexCoreAuth/AuthViewModel.h"
#include "KorvexCoreAuth/SSOAuthService.h"
#include "platform/NotificationCenter.h"
#include "platform/signin/SignInClient.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int headerSpace = 48;
constexpr int cardPadding = 24;
constexpr int cardSpacing = 16;
constexpr int columnSideMargin = 24;
constexpr int columnEndMargin = 16;
/// The fade of a newly shown form.
const KorvexAnimation formSwitch = KorvexAnimation::easeInOut(0.3);

/// A service for the accounts server of the application's sign-in client.
SSOAuthService *makeDefaultSSOService()
{
    return new SSOAuthService(SignInClient::shared().serverUrl().toString(QUrl::StripTrailingSlash));
}
} // namespace

SignInView::SignInView(QWidget *parent) : SignInView(new AuthViewModel, parent)
{
}

SignInView::SignInView(AuthViewModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_signIn(new SignInFormView)
    , m_signUp(new SignUpFormView)
    , m_code(new VerificationCodeView)
    , m_credentials(new QStackedWidget)
    , m_pages(new QStackedWidget)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new KorvexTransition(formSwitch, 1, this))
    , m_makeSSOService(makeDefaultSSOService)
{
    // The view becomes the model's owner, also for a model handed in by the caller.
    m_model->setParent(this);
    m_credentials->addWidget(m_signIn);
    m_credentials->addWidget(m_signUp);
    // The order fixes the page indexes that showModel uses: 0 for the credentials, 1 for the code
    // form.
    m_pages->addWidget(makeCredentialsPage());
    m_pages->addWidget(m_code);
    m_pages->setMinimumWidth(minimumColumnWidth);
    m_pages->setMaximumWidth(maximumColumnWidth);
    m_pages->setMinimumHeight(minimumColumnHeight);
    // The effect is needed only during a fade; at rest it is off, and the pages are drawn directly
    // instead of through an offscreen picture.
    m_opacity->setEnabled(false);
    m_pages->setGraphicsEffect(m_opacity);

    auto *column = new QHBoxLayout(this);
    column->setContentsMargins(columnSideMargin, columnEndMargin, columnSideMargin, columnEndMargin);
    column->addStretch();
    // The pages take the width first, up to their maximum; the stretches on both sides share what
    // is left and keep them centred.
    column->addWidget(m_pages, 1);
    column->addStretch();

    bindForms();
    // Fills the forms from the model once, since its signals report only later changes. The fade
    // starts out at 1, so the first form appears without one.
    showModel();
    connect(m_fade, &KorvexTransition::valueChanged, this, [this] {
        m_opacity->setOpacity(m_fade->value());
        // At 0.4 the effect is on and draws at that opacity; at 1 it is switched off again.
        m_opacity->setEnabled(m_fade->value() < 1);
    });
}

QWidget *SignInView::currentForm() const
{
    // The pages are asked first: while the code form shows, the inner stack still has a current
    // form of its own, which is not on screen.
    if (m_pages->currentWidget() == m_code)
        return m_code;
    return m_credentials->currentWidget();
}

QWidget *SignInView::makeCredentialsPage()
{
    auto *card = new KorvexGlassPanel(cardRadius, false);
    auto *cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    cardStack->setSpacing(cardSpacing);
    cardStack->addWidget(m_credentials);
    // With the switch off, m_ssoEntry stays null, which is why showModel tests it.
    if (enterpriseSignInEnabled) {
        m_ssoEntry = makeSecondaryTextButton(tr("Sign in with SSO"), authActionHeight);
        connect(m_ssoEntry, &QAbstractButton::clicked, this, [this] { setShowSSOSheet(true); });
        cardStack->addWidget(m_ssoEntry);
    }

    auto *page = new QWidget;
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addSpacing(headerSpace);
    stack->addWidget(new AuthHeaderView(tr("Welcome back")));
    stack->addStretch();
    stack->addWidget(card);
    stack->addStretch();
    return page;
}

void SignInView::bindForms()
{
    for (AuthCredentialsForm *form :
         {static_cast<AuthCredentialsForm *>(m_signIn), static_cast<AuthCredentialsForm *>(m_signUp)}) {
        // Both forms write to the same model fields, so an e-mail typed in one is there in the
        // other after a switch.
        connect(form, &AuthCredentialsForm::emailEdited, m_model, &AuthViewModel::setEmail);
        connect(form, &AuthCredentialsForm::passwordEdited, m_model, &AuthViewModel::setPassword);
        connect(form, &AuthCredentialsForm::submitRequested, this, &SignInView::submit);
    }
    connect(m_signUp, &SignUpFormView::fullNameEdited, m_model, &AuthViewModel::setFullName);
    connect(m_signIn, &AuthCredentialsForm::switchRequested, this, [this] { m_model->toggleMode(AuthMode::signUp); });
    connect(m_signUp, &AuthCredentialsForm::switchRequested, this, [this] { m_model->toggleMode(AuthMode::signIn); });
    // The model's operations never fail towards the caller, so their tasks are
    // started and let go.
    connect(m_signIn, &SignInFormView::continueWithGoogleRequested, this,
            [this] { m_model->signInWithOAuth(KorvexOAuthProvider::google); });
    connect(m_code, &VerificationCodeView::codeEdited, m_model, &AuthViewModel::setVerificationCode);
    connect(m_code, &VerificationCodeView::verifyRequested, this, [this] { m_model->verifyCode(); });
    connect(m_code, &VerificationCodeView::resendRequested, this, [this] { m_model->resendCode(); });
    connect(m_code, &VerificationCodeView::backRequested, this, &SignInView::backToCredentials);

    // These changes only refresh the forms. Mode and step are connected apart, because they also
    // bring in another form and need the fade.
    for (auto changed : {&AuthViewModel::emailChanged, &AuthViewModel::passwordChanged, &AuthViewModel::fullNameChanged,
                         &AuthViewModel::verificationCodeChanged, &AuthViewModel::isLoadingChanged,
                         &AuthViewModel::errorMessageChanged, &AuthViewModel::canSubmitChanged})
        connect(m_model, changed, this, &SignInView::showModel);
    for (auto changed : {&AuthViewModel::modeChanged, &AuthViewModel::stepChanged}) {
        // Slots run in the order of their connection: showModel puts the new form in place before
        // fadeIn makes the pages transparent.
        connect(m_model, changed, this, &SignInView::showModel);
        connect(m_model, changed, this, &SignInView::fadeIn);
    }
    connect(m_model, &AuthViewModel::didCompleteSignUpChanged, this, [this] {
        // The change back to false is not passed on.
        if (m_model->didCompleteSignUp())
            Q_EMIT signUpCompleted();
    });
}

// Writes the whole state on each call rather than the one field that changed, so it can serve any
// of the model's signals. Both credentials forms are kept up to date, including the hidden one.
void SignInView::showModel()
{
    for (AuthCredentialsForm *form :
         {static_cast<AuthCredentialsForm *>(m_signIn), static_cast<AuthCredentialsForm *>(m_signUp)}) {
        form->setEmail(m_model->email());
        form->setPassword(m_model->password());
        form->setLoading(m_model->isLoading());
        form->setErrorMessage(m_model->errorMessage());
        form->setCanSubmit(m_model->canSubmit());
    }
    m_signUp->setFullName(m_model->fullName());
    m_code->setEmail(m_model->email());
    m_code->setCode(m_model->verificationCode());
    m_code->setLoading(m_model->isLoading());
    m_code->setErrorMessage(m_model->errorMessage());

    m_credentials->setCurrentWidget(m_model->mode() == AuthMode::signUp ? static_cast<QWidget *>(m_signUp) : m_signIn);
    if (m_ssoEntry)
        m_ssoEntry->setVisible(m_model->mode() == AuthMode::signIn);
    // This choice outranks the mode: at the verification step the code form shows whether the user
    // was signing in or signing up.
    m_pages->setCurrentIndex(m_model->step() == AuthStep::verification ? 1 : 0);
}

void SignInView::fadeIn()
{
    // jumpTo resets the target as well as the value. Without it the target would still be 1 from
    // the last fade, and setTarget(1) would return at once.
    m_fade->jumpTo(0);
    m_fade->setTarget(1);
}

void SignInView::submit()
{
    // A password is typed again for every attempt, whatever its outcome.
    QCoro::connect(m_model->submit(), this, [this] { m_model->setPassword({}); });
}

// Leaving a sign-up's code form takes the mode switch; leaving a second factor's takes the lines
// below it. The step is tested after the switch, so they run only if the code form is still due.
void SignInView::backToCredentials()
{
    m_model->toggleMode(AuthMode::signIn);
    // After a second factor was asked for, the model is already in sign-in mode
    // and the switch above changes nothing; the code form is left by hand then,
    // dropping the code typed for it.
    if (m_model->step() == AuthStep::verification) {
        m_model->setVerificationCode({});
        m_model->setStep(AuthStep::credentials);
    }
}

void SignInView::setShowSSOSheet(bool show)
{
    // The sheet's pointer is the shown state itself, so a repeated request ends here and there is
    // no second flag to keep in step.
    if (show == showSSOSheet())
        return;
    if (!show) {
        m_ssoSheet->hide();
        // Deleted later because this can run inside a call from the sheet itself: its cancel
        // button leads here through dismissSSOSheet, and a finished sign-in still has to answer
        // the form. The pointers are cleared at once, so the sheet already counts as closed.
        m_ssoSheet->deleteLater();
        m_ssoSheet = nullptr;
        m_ssoForm = nullptr;
        return;
    }
    m_ssoSheet = new QDialog(this);
    m_ssoSheet->setWindowTitle(tr("Enterprise Sign In"));
    // The lambda only forwards and is not a coroutine, so the running sign-in does not depend on
    // its captures, which can go with the form.
    m_ssoForm = new SSODomainEntryView([this](QString domain) { return submitSSODomain(std::move(domain)); },
                                       [this] { dismissSSOSheet(); });
    auto *layout = new QVBoxLayout(m_ssoSheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_ssoForm);
    // Escape or the window's close button leave the sheet as its "Cancel" does.
    connect(m_ssoSheet, &QDialog::rejected, this, &SignInView::dismissSSOSheet);
    // open returns at once and makes the sheet modal to its window; the outcome arrives through
    // the callbacks.
    m_ssoSheet->open();
}

// Turns the outcome of signInWithSSO into the answer the form expects: the failure text, or none
// after a success or a cancelled attempt. The domain is taken by value because the coroutine
// outlives the caller's argument.
QCoro::Task<std::optional<QString>> SignInView::submitSSODomain(QString domain)
{
    // The view may be destroyed during the wait; its error message is read only if it still
    // exists.
    const QPointer<SignInView> self(this);
    co_await signInWithSSO(std::move(domain));
    co_return self ? m_ssoErrorMessage : std::nullopt;
}

// Reached from the form's cancel button and from the dialog's rejected signal. The attempt is
// cancelled before the sheet closes; m_ssoService is null when there has been none or its service
// is gone.
void SignInView::dismissSSOSheet()
{
    // The browser cannot be closed from here: an attempt still waiting for it ends as cancelled.
    if (m_ssoService)
        m_ssoService->cancel();
    setShowSSOSheet(false);
}

QCoro::Task<void> SignInView::signInWithSSO(QString domain)
{
    // Cleared first, so that an attempt that ends without a failure does not report the text of
    // the one before.
    m_ssoErrorMessage.reset();
    // Only a service that is still the view's child is cancelled and deleted. One that was given
    // another parent, for example by a receiver of the notification below, belongs to that owner
    // and is left alone.
    if (m_ssoService && m_ssoService->parent() == this) {
        m_ssoService->cancel();
        m_ssoService->deleteLater();
    }
    const QPointer<SSOAuthService> attempt = m_makeSSOService();
    attempt->setParent(this);
    // The member names the latest attempt, while the local pointer keeps naming this one;
    // comparing the two after the wait shows whether another has started.
    m_ssoService = attempt;
    // Tested first after the wait, because m_ssoService is a member and may not be read once the
    // view is gone.
    const QPointer<SignInView> self(this);
    const std::optional<QString> failure = co_await attempt->signIn(std::move(domain));
    // A later attempt has taken over from this one.
    if (!self || !attempt || m_ssoService != attempt)
        co_return;
    if (failure) {
        // The sheet stays open on a failure, and submitSSODomain hands this text to its form.
        m_ssoErrorMessage = failure;
        co_return;
    }
    if (!attempt->isAuthenticated())
        co_return; // cancelled: the sheet stays open
    // The sheet is closed before the notification goes out, so its receivers find showSSOSheet
    // already false.
    setShowSSOSheet(false);
    NotificationCenter::defaultCenter().post(
        SSOAuthService::didAuthenticateNotification, nullptr,
        {{SSOAuthService::serviceKey, QVariant::fromValue<QObject *>(attempt.data())}});
}
