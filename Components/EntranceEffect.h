#pragma once

#include "Components/KorvexAnimation.h"

#include <QGraphicsEffect>
#include <QPointF>

class KorvexTransition;

/// How a part of a screen comes into view: from where it starts (an offset in its own heights and widths plus a
/// shift in points, a scale about its centre) and whether it fades, moving to its place along an animation.
struct Entrance
{
    /// The start as a fraction of the widget's size: (0, -1) is a whole height above its place.
    QPointF offset;
    /// The start's further shift in points: (0, 20) is 20 points below its place.
    QPointF shift;
    qreal scale = 1;
    bool fades = true;

    /// Moving in from the top edge with a fade.
    static Entrance fromTop() { return {{0, -1}, {}, 1, true}; }
    /// Moving in from the trailing edge with a fade, growing from the scale.
    static Entrance fromTrailingEdge(qreal scale) { return {{1, 0}, {}, scale, true}; }
    /// Growing from the scale with a fade.
    static Entrance growing(qreal scale) { return {{}, {}, scale, true}; }
    /// Rising by the points into place with a fade, growing from the scale.
    static Entrance rising(qreal points, qreal scale = 1) { return {{}, {0, points}, scale, true}; }
    /// Moving from the shift into place with a fade.
    static Entrance shifted(QPointF points) { return {{}, points, 1, true}; }
    /// A fade alone.
    static Entrance fade() { return {}; }
};

/// Draws a widget on its way in: shifted, scaled about its centre and faded by how far it has come (0 at the
/// start, 1 in place). The widget drops the effect when it arrives.
class EntranceEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    EntranceEffect(const Entrance &entrance, QObject *parent = nullptr);

    /// Sets the effect on the widget and moves it in along the animation.
    static void play(QWidget *widget, const Entrance &entrance, const KorvexAnimation &animation);
    /// Whether the widget is drawn at all now: not at a faded start that was never played (one on its way in is).
    static bool isSeen(const QWidget *widget);

    const Entrance &entrance() const { return m_entrance; }
    /// The animation the part comes in along.
    const KorvexAnimation &animation() const { return m_animation; }
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

protected:
    void draw(QPainter *painter) override;
    QRectF boundingRectFor(const QRectF &rect) const override;

private:
    Entrance m_entrance;
    KorvexAnimation m_animation;
    qreal m_progress = 0;
    bool m_started = false;
};
