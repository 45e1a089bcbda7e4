#pragma once

#include <QWidget>

class QVariantAnimation;

/// The ring that pulses around a badge while its person types: once shown, it grows from the badge's edge to
/// 1.4 times its size while fading out, once a second, for as long as it is shown.
class TypingPulse : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isAnimating READ isAnimating NOTIFY isAnimatingChanged)

public:
    static constexpr int periodMs = 1000;
    static constexpr qreal grownScale = 1.4;

    /// diameter is the badge's, in points; the widget leaves room around it for the grown ring.
    explicit TypingPulse(qreal diameter, QWidget *parent = nullptr);

    bool isAnimating() const { return m_isAnimating; }
    /// The ring's scale about its centre: 1 before the pulse starts, growing to grownScale in each period.
    qreal ringScale() const;
    /// The ring's opacity: 1 before the pulse starts, fading to 0 in each period.
    qreal ringOpacity() const;

Q_SIGNALS:
    void isAnimatingChanged(bool isAnimating);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    qreal progress() const;

    qreal m_diameter;
    bool m_isAnimating = false;
    QVariantAnimation *m_animation;
};
