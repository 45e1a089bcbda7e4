/*
 * Eases a number towards its target by running a linear clock and mapping the elapsed seconds
 * through the animation's curve. setTarget starts a run from the current value, step computes each
 * frame, and setValue stores and announces the result only when it differs.
 */
#include "Components/KorvexTransition.h"

#include <QVariantAnimation>

#include <cmath>

namespace {
qreal scale = 1.0;
} // namespace

KorvexTransition::KorvexTransition(const KorvexAnimation &animation, qreal initial, QObject *parent)
    : QObject(parent)
    , m_animation(animation)
    , m_value(initial)
    , m_from(initial)
    , m_target(initial)
    , m_clock(new QVariantAnimation(this))
{
    // The clock runs linearly through the animation's seconds; the animation's
    // curve maps them to progress.
    m_clock->setStartValue(0.0);
    connect(m_clock, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &elapsed) { step(elapsed.toDouble()); });
    // The curve need not end at exactly 1, so the finish puts the value on the target itself.
    connect(m_clock, &QVariantAnimation::finished, this, [this] { setValue(m_target); });
}

qreal KorvexTransition::durationScale()
{
    return scale;
}

void KorvexTransition::setDurationScale(qreal durationScale)
{
    scale = durationScale;
}

void KorvexTransition::setTarget(qreal target)
{
    if (target == m_target)
        return;
    m_target = target;
    m_from = m_value;
    m_clock->stop();
    const double seconds = m_animation.settleSeconds();
    const int milliseconds = static_cast<int>(std::lround(seconds * 1000 * scale));
    if (milliseconds <= 0) {
        setValue(target);
        return;
    }
    // Only the duration is scaled: 0.3 s at scale 0.5 runs for 150 ms, while the curve still sees
    // 0 to 0.3.
    m_clock->setEndValue(seconds);
    m_clock->setDuration(milliseconds);
    m_clock->start();
}

void KorvexTransition::jumpTo(qreal value)
{
    m_clock->stop();
    // The target moves too; otherwise a later setTarget to the old target would return early.
    m_from = m_target = value;
    setValue(value);
}

bool KorvexTransition::isRunning() const
{
    return m_clock->state() == QAbstractAnimation::Running;
}

void KorvexTransition::setValue(qreal value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

void KorvexTransition::step(qreal elapsedSeconds)
{
    setValue(m_from + (m_target - m_from) * m_animation.progressAt(elapsedSeconds));
}
