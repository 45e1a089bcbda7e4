/*
 * Wraps a frameless line edit in a widget that paints the fill and an animated border around it.
 * The text lives only in the line edit, whose signals are passed on as the field's own. An event
 * filter on the line edit notices focus changes and sets the target of a transition; its value,
 * running between 0 and 1, sets the border's width and colour at each repaint.
 */
#include "Components/KorvexTextField.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {
// Blends each channel, alpha included, in a straight line: white at 0.2 and white at 0.4 with a
// share of 0.5 give white at 0.3.
QColor mixed(const QColor &from, const QColor &to, qreal share)
{
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * share, from.greenF() + (to.greenF() - from.greenF()) * share,
        from.blueF() + (to.blueF() - from.blueF()) * share, from.alphaF() + (to.alphaF() - from.alphaF()) * share);
}
} // namespace

KorvexTextField::KorvexTextField(const QString &placeholder, bool isSecure, const QString &textContentType,
                                 QWidget *parent)
    : QWidget(parent)
    , m_input(new QLineEdit(this))
    , m_isSecure(isSecure)
    , m_textContentType(textContentType)
    , m_focus(new KorvexTransition(korvexSmoothSpring(), 0, this))
{
    m_input->setPlaceholderText(placeholder);
    m_input->setFrame(false);
    m_input->setFont(korvexFont(KorvexTextStyle::body));
    // The field draws its own fill; the input lies on it without a background of
    // its own.
    QPalette clear = m_input->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_input->setPalette(clear);
    // Password mode sets its own input hints, so only the plain field needs them here.
    if (isSecure)
        m_input->setEchoMode(QLineEdit::Password);
    else
        m_input->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The keyboard focus lands on the input and not on this widget, so the filter is how the field
    // learns of it.
    m_input->installEventFilter(this);
    // Giving focus to the field, by code or by tabbing, passes it to the input.
    setFocusProxy(m_input);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->addWidget(m_input);

    // The text signal also fires for changes made by setText, the edited signal only for the
    // user's own.
    connect(m_input, &QLineEdit::textChanged, this, &KorvexTextField::textChanged);
    connect(m_input, &QLineEdit::textEdited, this, &KorvexTextField::textEdited);
    connect(m_input, &QLineEdit::returnPressed, this, &KorvexTextField::returnPressed);
    connect(m_focus, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
}

QString KorvexTextField::placeholder() const
{
    return m_input->placeholderText();
}

QString KorvexTextField::text() const
{
    return m_input->text();
}

void KorvexTextField::setText(const QString &text)
{
    // Writing the same text again would move the caret to the end while the user
    // types.
    if (text != m_input->text())
        m_input->setText(text);
}

qreal KorvexTextField::borderWidth() const
{
    // Halfway through the focus change the width is 1 + 0.5 * 0.5 = 1.25.
    return borderWidthAtRest + (focusedBorderWidth - borderWidthAtRest) * m_focus->value();
}

QColor KorvexTextField::borderColor() const
{
    const bool dark = korvexIsDark(palette());
    // Both ends have the same hue within one appearance, so in effect only the alpha moves: 0.2 to
    // 0.4 when dark, 0.1 to 0.2 when light.
    return mixed(korvexTint(dark, 0.2, 0.1), korvexTint(dark, 0.4, 0.2), m_focus->value());
}

QColor KorvexTextField::fillColor() const
{
    return korvexTint(korvexIsDark(palette()), 0.08, 0.03);
}

void KorvexTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath field;
    field.addRoundedRect(rect(), cornerRadius, cornerRadius);
    painter.fillPath(field, fillColor());

    // The border lies inside the field's edge: its path is inset by half the
    // line's width.
    const qreal width = borderWidth();
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), cornerRadius,
                          cornerRadius);
    QPen pen(borderColor(), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(border, pen);
}

void KorvexTextField::mousePressEvent(QMouseEvent *event)
{
    // A click on the padding around the input counts as a click into it.
    m_input->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool KorvexTextField::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches: the event goes on to the input, which still needs it to show its
    // caret.
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        setFocused(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

void KorvexTextField::setFocused(bool focused)
{
    // Repeated events with the same state end here, so the signal marks real changes only.
    if (focused == m_isFocused)
        return;
    // The flag is set before the signal so that a slot reads the new state; the border is still at
    // its old value then and follows as the transition runs.
    m_isFocused = focused;
    m_focus->setTarget(focused ? 1 : 0);
    Q_EMIT isFocusedChanged();
}
