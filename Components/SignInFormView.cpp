/*
 * Adds a Google button to the shared credentials form, forwards its click as a signal and disables
 * it while the form is loading.
 */
#include "Components/SignInFormView.h"

#include "Components/AuthFormParts.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTokens.h"

#include <QIcon>

namespace {
KorvexStyledButton *makeGoogleButton()
{
    auto *button = makeSecondaryTextButton(SignInFormView::tr("Continue with Google"), authActionHeight);
    button->setIcon(QIcon(QStringLiteral(":/components/g.svg")));
    button->setIconSize({SignInFormView::googleMarkSize, SignInFormView::googleMarkSize});
    return button;
}
} // namespace

// The base class takes the button in its constructor, before m_google exists, so the button is
// made first and handed through the private constructor.
SignInFormView::SignInFormView(QWidget *parent) : SignInFormView(makeGoogleButton(), parent)
{
}

SignInFormView::SignInFormView(KorvexStyledButton *google, QWidget *parent)
    : AuthCredentialsForm(tr("Sign in"), tr("No account yet?"), tr("Create one"), {}, {google}, parent)
    , m_google(google)
{
    connect(m_google, &QAbstractButton::clicked, this, &SignInFormView::continueWithGoogleRequested);
}

void SignInFormView::loadingChanged()
{
    // Runs in both directions, so the button comes back when loading ends.
    m_google->setEnabled(!isLoading());
}
