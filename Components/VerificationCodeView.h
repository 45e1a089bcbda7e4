#pragma once

#include <QWidget>

#include <optional>

class AuthErrorLine;
class KorvexStyledButton;
class KorvexTextField;
class QLabel;

/// The e-mail code step: the address a code went to, the code field, "Verify
/// email", and "Back" beside "Resend code", on a glass card under the header.
/// It owns no data: the caller sets the code, the busy flag and the error, and
/// hears of edits and clicks by signals. "Verify email" needs a code and an
/// idle form, "Resend code" an idle form; "Back" is never disabled. Return in
/// the code field starts nothing.
class VerificationCodeView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int secondaryButtonHeight = 40;
    static constexpr qreal cardRadius = 24;

    explicit VerificationCodeView(QWidget *parent = nullptr);

    QString email() const;
    /// The address the code was sent to, shown as given.
    void setEmail(const QString &email);
    QString code() const;
    void setCode(const QString &code);
    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);
    std::optional<QString> errorMessage() const;
    void setErrorMessage(const std::optional<QString> &message);

    KorvexTextField *codeField() const { return m_code; }
    AuthErrorLine *errorLine() const { return m_errorLine; }
    KorvexStyledButton *verifyButton() const { return m_verify; }
    KorvexStyledButton *backButton() const { return m_back; }
    KorvexStyledButton *resendButton() const { return m_resend; }

Q_SIGNALS:
    void codeEdited(const QString &code);
    /// "Verify email" was clicked with a code typed.
    void verifyRequested();
    void resendRequested();
    void backRequested();

private:
    QWidget *makeCard();
    void updateButtons();

    QLabel *m_email;
    KorvexTextField *m_code;
    AuthErrorLine *m_errorLine;
    KorvexStyledButton *m_verify;
    KorvexStyledButton *m_back;
    KorvexStyledButton *m_resend;
    bool m_isLoading = false;
};
