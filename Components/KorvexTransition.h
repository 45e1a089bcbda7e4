#pragma once

#include "Components/KorvexAnimation.h"

#include <QObject>

class QVariantAnimation;

/// A number that moves to each new target along an animation, for widgets that
/// draw a change gradually (a border growing, a button fading as it is
/// pressed). A new target starts from wherever the number is then.
class KorvexTransition : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)

public:
    KorvexTransition(const KorvexAnimation &animation, qreal initial, QObject *parent = nullptr);

    /// How long every transition of the application takes against its own time: 1
    /// normally, 0 makes every change land at once (tests use this).
    static qreal durationScale();
    static void setDurationScale(qreal scale);

    qreal value() const { return m_value; }
    const KorvexAnimation &animation() const { return m_animation; }
    qreal target() const { return m_target; }
    /// Moves the value to target along the animation; nothing happens when that
    /// is already the target.
    void setTarget(qreal target);
    /// Puts the value at once where it is to be, stopping a running move.
    void jumpTo(qreal value);
    bool isRunning() const;

Q_SIGNALS:
    void valueChanged();

private:
    void setValue(qreal value);
    void step(qreal elapsedSeconds);

    KorvexAnimation m_animation;
    qreal m_value;
    qreal m_from;
    qreal m_target;
    QVariantAnimation *m_clock;
};
