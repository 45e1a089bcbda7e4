/*
 * Adds a full-name field to the shared credentials form and passes its text and edits through.
 */
#include "Components/SignUpFormView.h"

#include "Components/KorvexTextField.h"

SignUpFormView::SignUpFormView(QWidget *parent) : SignUpFormView(new KorvexTextField(tr("Full name"), false), parent)
{
}

// The field exists before the base class is built, because the base constructor takes it in its
// list.
SignUpFormView::SignUpFormView(KorvexTextField *fullName, QWidget *parent)
    : AuthCredentialsForm(tr("Create account"), tr("Already have an account?"), tr("Sign in"), {fullName}, {}, parent)
    , m_fullName(fullName)
{
    connect(m_fullName, &KorvexTextField::textEdited, this, &SignUpFormView::fullNameEdited);
}

QString SignUpFormView::fullName() const
{
    return m_fullName->text();
}

void SignUpFormView::setFullName(const QString &fullName)
{
    m_fullName->setText(fullName);
}
