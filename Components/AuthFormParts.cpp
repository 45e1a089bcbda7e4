/*
 * Makes the small pieces of the credentials forms: an error label that picks its own colour, and
 * factory functions for buttons, link and footer row. The label chooses its red from its palette
 * when built and again at each palette change. The factories return new widgets; a link from
 * makeAuthLink goes into makeAuthFooter, whose row becomes its parent.
 */
#include "Components/AuthFormParts.h"

#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace {
constexpr int footerSpacing = 4;
/// The standard red of error texts in the light and the dark appearance.
const QColor lightRed(0xff, 0x3b, 0x30);
const QColor darkRed(0xff, 0x45, 0x3a);
} // namespace

AuthErrorLine::AuthErrorLine(QWidget *parent) : QLabel(parent)
{
    setFont(korvexFont(KorvexTextStyle::footnote));
    // Markup in a message is shown as typed instead of being rendered.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    updateColor();
    // Hidden explicitly, so that showing the form does not bring up the line before it has a
    // message.
    hide();
}

void AuthErrorLine::setMessage(const std::optional<QString> &message)
{
    // No message and an empty message compare as different, so a change between them still updates
    // the visibility.
    if (message == m_message)
        return;
    m_message = message;
    setText(message.value_or(QString()));
    setVisible(message.has_value());
}

void AuthErrorLine::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateColor();
}

void AuthErrorLine::updateColor()
{
    const QColor red = korvexIsDark(palette()) ? darkRed : lightRed;
    // setPalette below sends another PaletteChange, which leads back here; this check ends the
    // loop once the red is in place.
    if (palette().color(QPalette::WindowText) == red)
        return;
    QPalette colored = palette();
    colored.setColor(QPalette::WindowText, red);
    setPalette(colored);
}

KorvexStyledButton *makePrimaryActionButton(const QString &text, QWidget *parent)
{
    auto *button = new KorvexStyledButton(text, KorvexButtonVariant::primary, authActionHeight, parent);
    button->setFont(korvexFont(KorvexTextStyle::headline, QFont::DemiBold));
    return button;
}

KorvexStyledButton *makeSecondaryTextButton(const QString &text, int height, QWidget *parent)
{
    auto *button = new KorvexStyledButton(text, KorvexButtonVariant::secondary, height, parent);
    button->setFont(korvexBodyMedium());
    return button;
}

QAbstractButton *makeAuthLink(const QString &text)
{
    auto *link = new QPushButton(text);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(korvexFootnoteMedium());
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
    return link;
}

QWidget *makeAuthFooter(const QString &prompt, QAbstractButton *link)
{
    auto *footer = new QWidget;
    auto *promptLabel = new QLabel(prompt);
    promptLabel->setFont(korvexFootnote());
    promptLabel->setForegroundRole(QPalette::PlaceholderText);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(footerSpacing);
    // Equal stretches at both ends keep the prompt and the link together in the middle.
    row->addStretch();
    row->addWidget(promptLabel);
    row->addWidget(link);
    row->addStretch();
    return footer;
}
