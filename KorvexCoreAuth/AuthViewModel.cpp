/*
 * Drives sign-in, sign-up, code verification and OAuth sign-in as coroutines over a SignInClient,
 * and signals state changes to observers. submit branches on the mode; sign-up leads to the
 * verification step, while sign-in either goes there or activates its session at once. verifyCode
 * then branches on the verification context and works from the record the earlier step stored.
 * Exceptions from the client end in fail, which stores the text, tells the delegate and ends
 * loading. The object may be destroyed while a call is suspended, so the coroutines hold a
 * QPointer to it and test that before touching members again.
 */
#include "KorvexCoreAuth/AuthViewModel.h"

#include "KorvexCoreKit/KorvexLog.h"

#include <utility>

namespace {
/// First and last name of a typed full name: split once at the first space; an
/// empty part is unset.
std::pair<std::optional<QString>, std::optional<QString>> splitFullName(const QString &trimmed)
{
    // "A B C" gives "A" and "B C"; "A" alone gives a first name and no last name.
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    const QString first = space < 0 ? trimmed : trimmed.left(space);
    const QString last = space < 0 ? QString() : trimmed.mid(space + 1);
    const auto unsetIfEmpty = [](const QString &part) {
        return part.isEmpty() ? std::nullopt : std::optional<QString>(part);
    };
    return {unsetIfEmpty(first), unsetIfEmpty(last)};
}
} // namespace

AuthViewModel::AuthViewModel(QObject *parent) : AuthViewModel(SignInClient::shared(), parent)
{
}

AuthViewModel::AuthViewModel(SignInClient &client, QObject *parent) : QObject(parent), m_client(&client)
{
    // The flow that made the session is spent: the next user must not find its form, code or records.
    connect(&client, &SignInClient::authEvent, this, [this](SignInEvent event) {
        if (event == SignInEvent::signedOut)
            startOver();
    });
}

void AuthViewModel::startOver()
{
    // Going through the setters means observers hear only about values that really change.
    setActiveSignUp(std::nullopt);
    setActiveSignIn(std::nullopt);
    setVerificationContext(std::nullopt);
    setMode(AuthMode::signIn);
    setStep(AuthStep::credentials);
    setEmail({});
    setPassword({});
    setFullName({});
    setVerificationCode({});
    setErrorMessage(std::nullopt);
    // The completion flags have setters that can only raise them, so they are lowered here, with a
    // signal only if they were up.
    if (std::exchange(m_didCompleteSignUp, false))
        Q_EMIT didCompleteSignUpChanged();
    if (std::exchange(m_didCompleteSignIn, false))
        Q_EMIT didCompleteSignInChanged();
}

void AuthViewModel::setMode(AuthMode mode)
{
    if (m_mode == mode)
        return;
    // Sign-up also needs a full name, so the mode alone can change the answer. With e-mail and
    // password filled and no name, switching to sign-up turns canSubmit from true to false.
    const bool couldSubmit = canSubmit();
    m_mode = mode;
    Q_EMIT modeChanged();
    if (canSubmit() != couldSubmit)
        Q_EMIT canSubmitChanged();
}

void AuthViewModel::setStep(AuthStep step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void AuthViewModel::setCredentialField(QString &field, const QString &value, void (AuthViewModel::*changed)())
{
    if (field == value)
        return;
    // Both answers are computed from the fields, and field refers to one of them, so they must be
    // read before the assignment for the comparison below to notice a change.
    const bool couldSubmit = canSubmit();
    const bool couldVerify = canVerify();
    field = value;
    Q_EMIT(this->*changed)();
    if (canSubmit() != couldSubmit)
        Q_EMIT canSubmitChanged();
    if (canVerify() != couldVerify)
        Q_EMIT canVerifyChanged();
}

void AuthViewModel::setEmail(const QString &email)
{
    setCredentialField(m_email, email, &AuthViewModel::emailChanged);
}

void AuthViewModel::setPassword(const QString &password)
{
    setCredentialField(m_password, password, &AuthViewModel::passwordChanged);
}

void AuthViewModel::setFullName(const QString &fullName)
{
    setCredentialField(m_fullName, fullName, &AuthViewModel::fullNameChanged);
}

void AuthViewModel::setVerificationCode(const QString &code)
{
    setCredentialField(m_verificationCode, code, &AuthViewModel::verificationCodeChanged);
}

bool AuthViewModel::canSubmit() const
{
    const bool credentials = !m_email.isEmpty() && !m_password.isEmpty();
    return m_mode == AuthMode::signIn ? credentials : credentials && !m_fullName.isEmpty();
}

bool AuthViewModel::canVerify() const
{
    return !m_verificationCode.isEmpty();
}

void AuthViewModel::setDelegate(AuthEventDelegate *delegate)
{
    m_delegate = delegate;
    Q_EMIT delegateChanged();
}

void AuthViewModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AuthViewModel::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void AuthViewModel::setDidCompleteSignUp()
{
    if (m_didCompleteSignUp)
        return;
    m_didCompleteSignUp = true;
    Q_EMIT didCompleteSignUpChanged();
}

void AuthViewModel::setDidCompleteSignIn()
{
    if (m_didCompleteSignIn)
        return;
    m_didCompleteSignIn = true;
    Q_EMIT didCompleteSignInChanged();
}

void AuthViewModel::setActiveSignUp(const std::optional<SignUpRecord> &record)
{
    if (m_activeSignUp == record)
        return;
    m_activeSignUp = record;
    Q_EMIT activeSignUpChanged();
}

void AuthViewModel::setActiveSignIn(const std::optional<SignInRecord> &record)
{
    if (m_activeSignIn == record)
        return;
    m_activeSignIn = record;
    Q_EMIT activeSignInChanged();
}

void AuthViewModel::setVerificationContext(const std::optional<VerificationContext> &context)
{
    if (m_verificationContext == context)
        return;
    m_verificationContext = context;
    Q_EMIT verificationContextChanged();
}

void AuthViewModel::toggleMode(AuthMode mode)
{
    if (m_mode == mode)
        return;
    // E-mail, password, name and the stored sign-up record survive the switch; only the
    // verification progress and the error are dropped.
    setMode(mode);
    setStep(AuthStep::credentials);
    setErrorMessage(std::nullopt);
    setVerificationCode(QString());
    setVerificationContext(std::nullopt);
}

void AuthViewModel::fail(std::exception_ptr error)
{
    // The message is stored before the delegate is told, so a delegate that reads it back finds
    // the current one.
    setErrorMessage(errorDescription(error));
    if (m_delegate)
        m_delegate->authDidFail(error);
    finish();
}

void AuthViewModel::finish()
{
    setLoading(false);
}

QCoro::Task<void> AuthViewModel::submit()
{
    setErrorMessage(std::nullopt);
    if (m_mode == AuthMode::signUp)
        co_await submitSignUp();
    else
        co_await submitSignIn();
}

// True means the session is active and this object still exists; the caller then reports
// completion and calls finish. False needs nothing more from the caller, because the error and the
// loading flag have been dealt with here or the object is gone. The text is read only before the
// first suspension, so a temporary may be passed.
QCoro::Task<bool> AuthViewModel::activateSession(std::optional<QString> sessionId, const QString &missingSessionText)
{
    QPointer<AuthViewModel> self(this);
    if (!sessionId) {
        setErrorMessage(missingSessionText);
        finish();
        co_return false;
    }
    try {
        co_await m_client->setActive(*sessionId);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return false;
    }
    co_return bool(self);
}

QCoro::Task<void> AuthViewModel::submitSignIn()
{
    // Returning before loading is switched on matters: no later step would switch it off.
    if (!canSubmit())
        co_return;
    QPointer<AuthViewModel> self(this);
    setLoading(true);
    // Copies: the fields may be edited while the client works.
    const QString email = m_email;
    const QString password = m_password;
    // Declared outside the try block because the switch below still needs it.
    SignInRecord answer;
    try {
        const SignInRecord created = co_await m_client->createSignIn(email);
        if (!self)
            co_return;
        setActiveSignIn(created);
        KorvexLog::debug(QStringLiteral("SignIn created with status: ") + signInStatusName(created.status));
        answer = co_await m_client->attemptPassword(created, password);
        if (!self)
            co_return;
        // The attempted record replaces the created one, and verifySecondFactorCode and resendCode
        // later work from it.
        setActiveSignIn(answer);
        KorvexLog::debug(QStringLiteral("Password factor attempted, status: ") + signInStatusName(answer.status));
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    switch (answer.status) {
    case SignInStatus::needsSecondFactor:
        // Context and step change before the code is requested, so the verification step is
        // already showing during the wait. If the request fails, the step stays and resendCode can
        // ask again with the stored record.
        setVerificationContext(VerificationContext::signInSecondFactor);
        setStep(AuthStep::verification);
        try {
            co_await m_client->prepareSecondFactor(answer);
        } catch (...) {
            if (self)
                fail(std::current_exception());
            co_return;
        }
        if (self)
            finish();
        co_return;
    case SignInStatus::complete:
        if (co_await activateSession(
                answer.createdSessionId,
                tr("Sign-in succeeded, but no active session was created.", "Missing session after sign-in"))) {
            setDidCompleteSignIn();
            if (m_delegate)
                m_delegate->authDidCompleteSignIn();
            finish();
        }
        co_return;
    // Other statuses set an error text and end loading, but the delegate is not called, since no
    // exception was thrown.
    default:
        KorvexLog::warning(QStringLiteral("Unhandled SignIn status: ") + signInStatusName(answer.status));
        setErrorMessage(tr("Unable to complete sign-in. Please try again.", "Unhandled sign-in status"));
        finish();
    }
}

QCoro::Task<void> AuthViewModel::submitSignUp()
{
    if (!canSubmit())
        co_return;
    QPointer<AuthViewModel> self(this);
    setLoading(true);
    const QString email = m_email;
    const QString password = m_password;
    const QString fullName = m_fullName.trimmed();
    try {
        // A sign-up created by an earlier attempt for the same address is reused,
        // so retrying after a failed name update or code e-mail does not start a
        // second one.
        SignUpRecord signUp;
        // A record for another address, or one that already has a session, is not reused and a new
        // sign-up is created.
        if (m_activeSignUp && m_activeSignUp->emailAddress == email && !m_activeSignUp->createdSessionId) {
            signUp = *m_activeSignUp;
        } else {
            signUp = co_await m_client->createSignUp(email, password);
            if (!self)
                co_return;
            // Stored before the name update and the code request, so that a failure in either
            // leaves it available to the next attempt.
            setActiveSignUp(signUp);
        }
        // A name of spaces only passes canSubmit but is empty once trimmed; the name update is
        // then skipped and sign-up goes on.
        if (!fullName.isEmpty()) {
            const auto [firstName, lastName] = splitFullName(fullName);
            co_await m_client->updateSignUp(signUp, firstName, lastName);
            if (!self)
                co_return;
        }
        co_await m_client->prepareEmailVerification(signUp);
        if (!self)
            co_return;
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    // Reached only after the code request succeeded; unlike the second factor of a sign-in, a
    // failed request leaves the form on the credentials step.
    setVerificationContext(VerificationContext::signUp);
    setStep(AuthStep::verification);
    finish();
}

QCoro::Task<void> AuthViewModel::verifyCode()
{
    // Outside the verification step the call does nothing and even leaves an existing error in
    // place.
    if (m_step != AuthStep::verification)
        co_return;
    setErrorMessage(std::nullopt);
    if (!m_verificationContext)
        co_return;
    if (*m_verificationContext == VerificationContext::signUp)
        co_await verifySignUpCode();
    else
        co_await verifySecondFactorCode();
}

QCoro::Task<void> AuthViewModel::verifySignUpCode()
{
    if (!m_activeSignUp || m_verificationCode.isEmpty())
        co_return;
    QPointer<AuthViewModel> self(this);
    setLoading(true);
    // Copies keep this attempt on one record and code, since startOver or typing may change the
    // members while the client works.
    const SignUpRecord signUp = *m_activeSignUp;
    const QString code = m_verificationCode;
    std::optional<QString> sessionId;
    try {
        sessionId = co_await m_client->attemptEmailVerification(signUp, code);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    // activateSession is a member call, so the object must be known to exist before it is made.
    if (!self)
        co_return;
    if (co_await activateSession(sessionId, tr("Verification succeeded, but no active session was created.",
                                               "Missing session after email verification"))) {
        // The flag is raised before the delegate is called, so the delegate already sees the
        // sign-up as completed.
        setDidCompleteSignUp();
        if (m_delegate)
            m_delegate->authDidCompleteSignUp();
        finish();
    }
}

QCoro::Task<void> AuthViewModel::verifySecondFactorCode()
{
    // Without a stored sign-in or a code there is nothing to send, and the loading flag has not
    // been touched yet.
    if (!m_activeSignIn || m_verificationCode.isEmpty())
        co_return;
    QPointer<AuthViewModel> self(this);
    setLoading(true);
    const SignInRecord signIn = *m_activeSignIn;
    const QString code = m_verificationCode;
    std::optional<QString> sessionId;
    try {
        sessionId = co_await m_client->attemptSecondFactor(signIn, code);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    // A missing session id is handled inside the call: it sets this text, ends loading and returns
    // false, so neither the flag nor the delegate reports a sign-in.
    if (co_await activateSession(sessionId, tr("Verification succeeded, but no active session was created.",
                                               "Missing session after second factor verification"))) {
        setDidCompleteSignIn();
        if (m_delegate)
            m_delegate->authDidCompleteSignIn();
        finish();
    }
}

QCoro::Task<void> AuthViewModel::resendCode()
{
    QPointer<AuthViewModel> self(this);
    setLoading(true);
    const std::optional<SignInRecord> signIn = m_activeSignIn;
    const std::optional<SignUpRecord> signUp = m_activeSignUp;
    try {
        // Context and record must agree. With no context, or with its record missing, neither
        // request is sent and loading is simply switched off again below.
        if (m_verificationContext == VerificationContext::signInSecondFactor && signIn)
            co_await m_client->prepareSecondFactor(*signIn);
        else if (m_verificationContext == VerificationContext::signUp && signUp)
            co_await m_client->prepareEmailVerification(*signUp);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (self)
        finish();
}

QCoro::Task<void> AuthViewModel::signInWithOAuth(KorvexOAuthProvider provider)
{
    QPointer<AuthViewModel> self(this);
    setErrorMessage(std::nullopt);
    setLoading(true);
    try {
        const QString providerName = oauthProviderName(provider);
        const SignInRecord signIn = co_await m_client->createOAuthSignIn(providerName);
        if (!self)
            co_return;
        // When this returns, only loading ends here: the completion flags, the stored records and
        // the delegate's completion calls are left alone.
        co_await m_client->authenticateWithRedirect(signIn);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (self)
        finish();
}

QCoro::Task<void> AuthViewModel::signInWithGoogle()
{
    // Not a coroutine itself: it passes on the task of signInWithOAuth, so awaiting it awaits the
    // whole flow.
    return signInWithOAuth(KorvexOAuthProvider::google);
}

QCoro::Task<void> AuthViewModel::signInWithApple()
{
    return signInWithOAuth(KorvexOAuthProvider::apple);
}
