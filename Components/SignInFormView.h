#pragma once

#include "Components/AuthCredentialsForm.h"

/// The form that signs a user in: e-mail and password, "Sign in", a second way
/// in through Google, and a link to account creation. The Google button is
/// disabled while the form is busy.
class SignInFormView : public AuthCredentialsForm
{
    Q_OBJECT

public:
    static constexpr int googleMarkSize = 20;

    explicit SignInFormView(QWidget *parent = nullptr);

    KorvexStyledButton *googleButton() const { return m_google; }

Q_SIGNALS:
    void continueWithGoogleRequested();

protected:
    void loadingChanged() override;

private:
    SignInFormView(KorvexStyledButton *google, QWidget *parent);

    KorvexStyledButton *m_google;
};
