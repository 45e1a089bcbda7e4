/*
 * Builds the stack of a credentials form and keeps its primary button in step with two flags. The
 * typed text and the error live in the child widgets, so their getters and setters pass straight
 * through; only the busy flag and the may-submit flag are kept here. Both flags meet in
 * updateSubmitButton, while edits and clicks leave as signals.
 */
#include "Components/AuthCredentialsForm.h"

#include "Components/AuthFormParts.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"

#include <QVBoxLayout>

AuthCredentialsForm::AuthCredentialsForm(const QString &submitText, const QString &footerPrompt,
                                         const QString &footerLink, const QList<QWidget *> &fieldsBefore,
                                         const QList<QWidget *> &belowSubmit, QWidget *parent)
    : QWidget(parent)
    , m_email(new KorvexTextField(tr("Email"), false))
    , m_password(new KorvexTextField(tr("Password"), true))
    , m_errorLine(new AuthErrorLine)
    , m_submit(makePrimaryActionButton(submitText))
    , m_switch(makeAuthLink(footerLink))
{
    auto *fields = new QVBoxLayout;
    fields->setSpacing(spacing);
    for (QWidget *field : fieldsBefore)
        fields->addWidget(field);
    // The group has no parent widget yet; its fields become children of the form when the layout
    // joins the stack below.
    fields->addWidget(m_email);
    fields->addWidget(m_password);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    stack->addLayout(fields);
    // While hidden, the line takes neither height nor a gap in the stack.
    stack->addWidget(m_errorLine);
    stack->addWidget(m_submit);
    for (QWidget *widget : belowSubmit)
        stack->addWidget(widget);
    stack->addSpacing(footerSpace);
    stack->addWidget(makeAuthFooter(footerPrompt, m_switch));

    // m_canSubmit starts false, so a new form has its button disabled until setCanSubmit(true).
    updateSubmitButton();
    connect(m_email, &KorvexTextField::textEdited, this, &AuthCredentialsForm::emailEdited);
    connect(m_password, &KorvexTextField::textEdited, this, &AuthCredentialsForm::passwordEdited);
    connect(m_submit, &QAbstractButton::clicked, this, [this] {
        if (m_canSubmit)
            Q_EMIT submitRequested();
    });
    connect(m_switch, &QAbstractButton::clicked, this, &AuthCredentialsForm::switchRequested);
}

QString AuthCredentialsForm::email() const
{
    return m_email->text();
}

void AuthCredentialsForm::setEmail(const QString &email)
{
    m_email->setText(email);
}

QString AuthCredentialsForm::password() const
{
    return m_password->text();
}

void AuthCredentialsForm::setPassword(const QString &password)
{
    m_password->setText(password);
}

void AuthCredentialsForm::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    m_submit->setShowsProgress(loading);
    updateSubmitButton();
    // Called last, so that an override already sees the new flag and the updated primary button.
    loadingChanged();
}

std::optional<QString> AuthCredentialsForm::errorMessage() const
{
    return m_errorLine->message();
}

void AuthCredentialsForm::setErrorMessage(const std::optional<QString> &message)
{
    m_errorLine->setMessage(message);
}

void AuthCredentialsForm::setCanSubmit(bool canSubmit)
{
    if (canSubmit == m_canSubmit)
        return;
    m_canSubmit = canSubmit;
    updateSubmitButton();
}

void AuthCredentialsForm::updateSubmitButton()
{
    // With m_canSubmit true, a busy spell disables the button and its end enables it again,
    // without the caller setting the flag anew.
    m_submit->setEnabled(m_canSubmit && !m_isLoading);
}
