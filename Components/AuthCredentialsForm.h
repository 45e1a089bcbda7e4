#pragma once

#include <QWidget>

#include <optional>

class AuthErrorLine;
class KorvexStyledButton;
class KorvexTextField;
class QAbstractButton;
class QVBoxLayout;

/// What the sign-in and the sign-up form share: a group of fields with e-mail
/// and password, the error line, the primary button and a footer link to the
/// other form. The form owns no data: the caller sets the fields, the busy
/// flag, the error and whether the form may be submitted, and hears of edits
/// and clicks by signals. The primary button is enabled only when the form may
/// be submitted and is not busy; Return in a field submits nothing.
class AuthCredentialsForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int spacing = 16;
    /// The room above the footer on top of the stack's spacing.
    static constexpr int footerSpace = 8;

    QString email() const;
    void setEmail(const QString &email);
    QString password() const;
    void setPassword(const QString &password);
    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);
    std::optional<QString> errorMessage() const;
    void setErrorMessage(const std::optional<QString> &message);
    bool canSubmit() const { return m_canSubmit; }
    void setCanSubmit(bool canSubmit);

    KorvexTextField *emailField() const { return m_email; }
    KorvexTextField *passwordField() const { return m_password; }
    AuthErrorLine *errorLine() const { return m_errorLine; }
    KorvexStyledButton *submitButton() const { return m_submit; }
    /// The footer's link to the other form; never disabled.
    QAbstractButton *switchButton() const { return m_switch; }

Q_SIGNALS:
    void emailEdited(const QString &email);
    void passwordEdited(const QString &password);
    /// The primary button was clicked while the form could be submitted.
    void submitRequested();
    /// The footer's link was clicked.
    void switchRequested();

protected:
    /// Builds the stack with the primary button's text and the footer's prompt
    /// and link; fieldsBefore come before the e-mail field in the field group,
    /// and belowSubmit under the primary button.
    AuthCredentialsForm(const QString &submitText, const QString &footerPrompt, const QString &footerLink,
                        const QList<QWidget *> &fieldsBefore, const QList<QWidget *> &belowSubmit, QWidget *parent);
    /// Called when the busy flag changes, for the buttons of the derived form.
    virtual void loadingChanged() {}

private:
    void updateSubmitButton();

    KorvexTextField *m_email;
    KorvexTextField *m_password;
    AuthErrorLine *m_errorLine;
    KorvexStyledButton *m_submit;
    QAbstractButton *m_switch;
    bool m_isLoading = false;
    bool m_canSubmit = false;
};
