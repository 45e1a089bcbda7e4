#include "app/settings/onboarding/TypewriterLabel.h"

#include "Components/KorvexTransition.h"

#include <QPainter>
#include <QStyle>

KorvexAnimation TypewriterLabel::stepEase()
{
    return KorvexAnimation::easeOut(0.15);
}

TypewriterLabel::TypewriterLabel(QWidget *parent) : QLabel(parent), m_step(new KorvexTransition(stepEase(), 1, this))
{
    setTextFormat(Qt::PlainText);
    connect(m_step, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
}

void TypewriterLabel::showTyped(const QString &shown, bool eased)
{
    if (shown == text())
        return;
    m_previous = text();
    setText(shown);
    if (!eased) {
        m_step->jumpTo(1);
        return;
    }
    m_step->jumpTo(0);
    m_step->setTarget(1);
}

qreal TypewriterLabel::stepProgress() const
{
    return m_step->value();
}

const KorvexAnimation &TypewriterLabel::stepAnimation() const
{
    return m_step->animation();
}

void TypewriterLabel::paintEvent(QPaintEvent *event)
{
    const qreal progress = qBound(0.0, m_step->value(), 1.0);
    if (progress >= 1) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setOpacity(1 - progress);
    drawText(painter, m_previous);
    // Added to what is drawn, so that a word in both steps is as strong as it is in either.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setOpacity(progress);
    drawText(painter, text());
}

void TypewriterLabel::drawText(QPainter &painter, const QString &shown)
{
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    style()->drawItemText(&painter, contentsRect().marginsRemoved(QMargins() + margin()), flags, palette(), isEnabled(),
                          shown, foregroundRole());
}
