#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AuthErrorLine;
class KorvexStyledButton;
class KorvexTextField;

/// The enterprise sign-in sheet: the user types a company e-mail address or
/// domain, and "Continue with SSO" (or Return) hands the domain to the caller's
/// sign-in, which answers with a text to show or with none on success. The
/// sheet owns its input, its busy flag and its message, and never closes
/// itself: closing it, on success or on "Cancel", is the caller's job.
class SSODomainEntryView : public QWidget
{
    Q_OBJECT

public:
    /// Runs the whole sign-in for a domain; none on success, otherwise the text
    /// to show under the field.
    using SubmitDomain = std::function<QCoro::Task<std::optional<QString>>(QString domain)>;

    static constexpr int sheetWidth = 400;

    SSODomainEntryView(SubmitDomain onSubmit, std::function<void()> onDismiss, QWidget *parent = nullptr);

    /// The domain that an input stands for: spaces and tabs trimmed from both
    /// ends, lower case, and of an input with "@" the last non-empty piece
    /// between or after the "@" signs (empty when there is none).
    static QString normalizedDomain(const QString &domain);

    QString domain() const;
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const;
    /// A domain other than blanks is typed and no submission runs.
    bool canSubmit() const;
    /// Submits the typed domain when the sheet can submit; an input without a
    /// domain shows "Please enter a valid domain" instead.
    void submit();

    KorvexTextField *domainField() const { return m_domain; }
    KorvexStyledButton *continueButton() const { return m_continue; }
    KorvexStyledButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void isLoadingChanged();

private:
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void updateButton();

    SubmitDomain m_onSubmit;
    std::function<void()> m_onDismiss;
    KorvexTextField *m_domain;
    AuthErrorLine *m_errorLine;
    KorvexStyledButton *m_continue;
    KorvexStyledButton *m_cancel;
    bool m_isLoading = false;
};
