/*
 * Lays out the e-mail code step and turns its controls into signals. The constructor creates the
 * controls, makeCard places them on the card, and updateButtons derives the enabled states from
 * two inputs, the code's text and the loading flag. A change to either input runs updateButtons
 * again. Edits and clicks go out as signals, and the caller answers through setLoading and
 * setErrorMessage.
 */
#include "Components/VerificationCodeView.h"

#include "Components/AuthFormParts.h"
#include "Components/AuthHeaderView.h"
#include "Components/KorvexGlassPanel.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int cardSpacing = 24;
constexpr int cardPadding = 24;
constexpr int textSpacing = 8;
constexpr int buttonRowSpacing = 16;
constexpr int headerSpace = 48;

QLabel *centredText(const QString &text, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setFont(font);
    // Plain text keeps an address that contains markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

VerificationCodeView::VerificationCodeView(QWidget *parent)
    : QWidget(parent)
    , m_email(centredText({}, korvexFont(KorvexTextStyle::subheadline, QFont::DemiBold)))
    , m_code(new KorvexTextField(tr("Verification code"), false))
    , m_errorLine(new AuthErrorLine)
    , m_verify(makePrimaryActionButton(tr("Verify email")))
    , m_back(makeSecondaryTextButton(tr("Back"), secondaryButtonHeight))
    , m_resend(makeSecondaryTextButton(tr("Resend code"), secondaryButtonHeight))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addSpacing(headerSpace);
    stack->addWidget(new AuthHeaderView(tr("Verify your email")));
    // The equal stretches above and below centre the card in the space under the header.
    stack->addStretch();
    // makeCard places the controls made in the initialiser list, so they must exist before it is
    // called.
    stack->addWidget(makeCard());
    stack->addStretch();

    // The first states are set by hand: with an empty code, the verify button starts disabled.
    updateButtons();
    connect(m_code, &KorvexTextField::textEdited, this, &VerificationCodeView::codeEdited);
    connect(m_code, &KorvexTextField::textChanged, this, &VerificationCodeView::updateButtons);
    connect(m_verify, &QAbstractButton::clicked, this, [this] {
        // The code is checked again here because verifyButton() hands out the button and a caller
        // could enable it.
        if (!code().isEmpty())
            Q_EMIT verifyRequested();
    });
    connect(m_resend, &QAbstractButton::clicked, this, &VerificationCodeView::resendRequested);
    connect(m_back, &QAbstractButton::clicked, this, &VerificationCodeView::backRequested);
}

QWidget *VerificationCodeView::makeCard()
{
    auto *texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    texts->addWidget(centredText(tr("Check your email"), korvexFont(KorvexTextStyle::title3, QFont::DemiBold)));
    QLabel *sent = centredText(tr("We sent a 6-digit verification code to:"), korvexSubheadline());
    sent->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sent);
    texts->addWidget(m_email);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(buttonRowSpacing);
    buttons->addWidget(m_back, 1);
    buttons->addWidget(m_resend, 1);

    auto *card = new KorvexGlassPanel(cardRadius, false);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    stack->setSpacing(cardSpacing);
    // The nested layouts have no parent widget until they are added here; the card then becomes
    // the parent of the widgets in them.
    stack->addLayout(texts);
    stack->addWidget(m_code);
    stack->addWidget(m_errorLine);
    stack->addWidget(m_verify);
    stack->addLayout(buttons);
    return card;
}

QString VerificationCodeView::email() const
{
    return m_email->text();
}

void VerificationCodeView::setEmail(const QString &email)
{
    m_email->setText(email);
}

QString VerificationCodeView::code() const
{
    return m_code->text();
}

void VerificationCodeView::setCode(const QString &code)
{
    m_code->setText(code);
}

void VerificationCodeView::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    m_verify->setShowsProgress(loading);
    updateButtons();
}

std::optional<QString> VerificationCodeView::errorMessage() const
{
    return m_errorLine->message();
}

void VerificationCodeView::setErrorMessage(const std::optional<QString> &message)
{
    m_errorLine->setMessage(message);
}

void VerificationCodeView::updateButtons()
{
    // With the code 123456 typed, loading disables both buttons; idle with no code leaves only the
    // resend button enabled.
    m_verify->setEnabled(!code().isEmpty() && !m_isLoading);
    m_resend->setEnabled(!m_isLoading);
}
