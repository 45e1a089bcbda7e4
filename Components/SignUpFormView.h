#pragma once

#include "Components/AuthCredentialsForm.h"

/// The form that creates an account: full name, e-mail and password, "Create
/// account", and a link back to signing in.
class SignUpFormView : public AuthCredentialsForm
{
    Q_OBJECT

public:
    explicit SignUpFormView(QWidget *parent = nullptr);

    QString fullName() const;
    void setFullName(const QString &fullName);
    KorvexTextField *fullNameField() const { return m_fullName; }

Q_SIGNALS:
    void fullNameEdited(const QString &fullName);

private:
    SignUpFormView(KorvexTextField *fullName, QWidget *parent);

    KorvexTextField *m_fullName;
};
