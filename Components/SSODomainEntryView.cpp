/*
 * Builds the enterprise sign-in sheet and runs its submissions. Return and the primary button both
 * lead to submit, which reduces the input to a domain, awaits the caller's task and shows the text
 * it answers with. The busy flag and the typed text together decide canSubmit, and updateButton
 * copies that to the button whenever either changes. The cancel button only calls the caller's
 * dismiss function.
 */
#include "Components/SSODomainEntryView.h"

#include "Components/AuthFormParts.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTokens.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Taken off both sides of the sheet's width: the field, the error line and the buttons are 400 - 2
// * 24 = 352 wide.
constexpr int padding = 24;
constexpr int spacing = 24;
constexpr int headerSpacing = 8;
constexpr int fieldSpacing = 8;
constexpr int symbolSize = 36;

bool isBlank(QChar character)
{
    return character == u' ' || character == u'\t';
}

/// The text without the spaces and tabs at its ends; line breaks stay.
QString trimmedOfBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // The bound on start also covers an input of blanks alone: start reaches end, the second loop
    // does nothing and the result is empty.
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The parent only lends its style for the icon; the header gets its owner when the caller adds it
// to a layout.
QWidget *makeHeader(QWidget *parent)
{
    auto *header = new QWidget;
    auto *symbol = new QLabel;
    symbol->setPixmap(parent->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(symbolSize, symbolSize));
    auto *title = new QLabel(SSODomainEntryView::tr("Enterprise Sign In"));
    QFont titleFont = korvexFont(KorvexTextStyle::title2, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    auto *explanation = new QLabel(SSODomainEntryView::tr("Enter your company email or domain to continue "
                                                          "with your organization's identity provider."));
    explanation->setFont(korvexSubheadline());
    explanation->setForegroundRole(QPalette::PlaceholderText);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);

    auto *stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(headerSpacing);
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addWidget(explanation);
    return header;
}
} // namespace

// onSubmit must be callable, since submit calls it unchecked; onDismiss may be empty.
SSODomainEntryView::SSODomainEntryView(SubmitDomain onSubmit, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onSubmit(std::move(onSubmit))
    , m_onDismiss(std::move(onDismiss))
    , m_domain(new KorvexTextField(tr("acme.com or you@acme.com"), false))
    , m_errorLine(new AuthErrorLine)
    , m_continue(makePrimaryActionButton(tr("Continue with SSO")))
    , m_cancel(makeSecondaryTextButton(tr("Cancel"), authActionHeight))
{
    auto *field = new QVBoxLayout;
    field->setSpacing(fieldSpacing);
    field->addWidget(m_domain);
    field->addWidget(m_errorLine);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);
    // The layout holds the sheet at its size hint, so the sheet grows and shrinks as the error
    // line changes.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    stack->addWidget(makeHeader(this));
    stack->addLayout(field);
    stack->addWidget(m_continue);
    stack->addWidget(m_cancel);
    // The sheet is exactly its width; its height follows the content, so a long
    // message never squeezes it.
    for (QWidget *widget : QList<QWidget *>{m_domain, m_errorLine, m_continue, m_cancel})
        widget->setFixedWidth(sheetWidth - 2 * padding);

    // No text change has been signalled yet, so the button's first state is set by hand.
    updateButton();
    connect(m_domain, &KorvexTextField::textChanged, this, &SSODomainEntryView::updateButton);
    connect(m_domain, &KorvexTextField::returnPressed, this, &SSODomainEntryView::submit);
    connect(m_continue, &QAbstractButton::clicked, this, &SSODomainEntryView::submit);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
}

QString SSODomainEntryView::normalizedDomain(const QString &domain)
{
    const QString lowered = trimmedOfBlanks(domain).toLower();
    if (!lowered.contains(u'@'))
        return lowered;
    const QStringList pieces = lowered.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QString SSODomainEntryView::domain() const
{
    return m_domain->text();
}

std::optional<QString> SSODomainEntryView::errorMessage() const
{
    return m_errorLine->message();
}

bool SSODomainEntryView::canSubmit() const
{
    return !trimmedOfBlanks(domain()).isEmpty() && !m_isLoading;
}

void SSODomainEntryView::submit()
{
    // Return in the field does not pass through the button, so its disabled state alone would not
    // stop a second submission during a running one.
    if (!canSubmit())
        return;
    // The message of the previous attempt goes before the new one starts.
    setErrorMessage(std::nullopt);
    setLoading(true);
    const QString normalized = normalizedDomain(domain());
    // An input of "@" signs alone gets this far: it is not blank, so canSubmit accepts it, but no
    // piece is left.
    if (normalized.isEmpty()) {
        setErrorMessage(tr("Please enter a valid domain"));
        setLoading(false);
        return;
    }
    // The sheet is the context of the connection, so the callback is dropped if the sheet is
    // destroyed before the task ends.
    QCoro::connect(m_onSubmit(normalized), this, [this](const std::optional<QString> &message) {
        setErrorMessage(message);
        setLoading(false);
    });
}

void SSODomainEntryView::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    // Set before updateButton, which reads it through canSubmit.
    m_isLoading = loading;
    m_continue->setShowsProgress(loading);
    updateButton();
    Q_EMIT isLoadingChanged();
}

void SSODomainEntryView::setErrorMessage(const std::optional<QString> &message)
{
    m_errorLine->setMessage(message);
}

void SSODomainEntryView::updateButton()
{
    m_continue->setEnabled(canSubmit());
}
