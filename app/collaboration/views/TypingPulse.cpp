/*
 * Draws a ring that grows and fades in an endless loop. The first show event starts the animation,
 * each new value asks for a repaint, and painting derives both scale and opacity from the same
 * progress value, so the two stay in step.
 */
#include "app/collaboration/views/TypingPulse.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {
const qreal ringWidth = 2;
const qreal ringAlpha = 0.6;
} // namespace

TypingPulse::TypingPulse(qreal diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_animation(new QVariantAnimation(this))
{
    // The ring lies over the badge, so mouse events must pass through to the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = int(std::ceil(diameter * grownScale + ringWidth));
    setFixedSize(side, side);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(periodMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

qreal TypingPulse::progress() const
{
    // Before the start the progress is 0, which gives scale 1 and full opacity.
    return m_isAnimating ? m_animation->currentValue().toReal() : 0.0;
}

qreal TypingPulse::ringScale() const
{
    return 1.0 + (grownScale - 1.0) * progress();
}

qreal TypingPulse::ringOpacity() const
{
    return 1.0 - progress();
}

void TypingPulse::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown again after being hidden; the animation is then already started and
    // must not begin anew or signal twice.
    if (m_isAnimating)
        return;
    m_isAnimating = true;
    m_animation->start();
    Q_EMIT isAnimatingChanged(true);
}

void TypingPulse::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This multiplies with the ring's own alpha: at progress 0.5 the ring is drawn at 0.5 * 0.6 =
    // 0.3.
    painter.setOpacity(ringOpacity());
    QColor ring(Qt::white);
    ring.setAlphaF(ringAlpha);
    painter.setPen(QPen(ring, ringWidth));
    painter.setBrush(Qt::NoBrush);
    // For a diameter of 24 the radius runs from 11 to 15.4. The pen's width is not scaled.
    const qreal radius = (m_diameter - ringWidth) / 2 * ringScale();
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
}
