#pragma once

#include "Components/KorvexAnimation.h"

#include <QAbstractButton>

class KorvexTransition;

/// "Start Writing": a black title on a white capsule of 200 by 56 points with a soft white glow that swells and
/// fades every 2 s (steady at its bright end with reduced motion). Once clicked it shrinks to 0.95 along a quick
/// spring and stays so: the click ends the introduction.
class StartWritingButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr QSize capsuleSize{200, 56};
    /// The glow's reach beyond the capsule at its bright end.
    static constexpr int glowReach = 15;

    StartWritingButton(const QString &title, bool reduceMotion, QWidget *parent = nullptr);

    /// How large the capsule is drawn now: 1 until clicked, 0.95 after.
    qreal pressScale() const;
    /// The spring of the shrinking: 0.25 s, damping 0.85.
    const KorvexAnimation &pressAnimation() const;
    /// How bright the glow is now, 0 to 1.
    qreal glow() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void pulse();

    bool m_reduceMotion;
    KorvexTransition *m_press;
    KorvexTransition *m_glow;
};
