/*
 * Draws a widget displaced, scaled and faded according to a progress value, and can run that
 * progress by itself. play() puts an effect on the widget and lets a transition from 0 to 1 feed
 * setProgress, which repaints. The widget owns the effect and the effect owns the transition, so
 * removing the effect on arrival ends all of it.
 */
#include "Components/EntranceEffect.h"

#include "Components/KorvexTransition.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

EntranceEffect::EntranceEffect(const Entrance &entrance, QObject *parent) : QGraphicsEffect(parent), m_entrance(entrance)
{
}

void EntranceEffect::play(QWidget *widget, const Entrance &entrance, const KorvexAnimation &animation)
{
    auto *effect = new EntranceEffect(entrance, widget);
    // Marks the widget as seen from the first frame, when its progress is still 0.
    effect->m_started = true;
    effect->m_animation = animation;
    // The widget deletes any effect it had, so a second play() replaces one still running.
    widget->setGraphicsEffect(effect);
    auto *transition = new KorvexTransition(animation, 0, effect);
    connect(transition, &KorvexTransition::valueChanged, effect, [effect, transition, widget] {
        effect->setProgress(transition->value());
        if (transition->value() != transition->target())
            return;
        // Later, not inside the transition's own signal: dropping the effect deletes the transition.
        const QPointer<EntranceEffect> arrived(effect);
        // If another effect takes over before the timer fires, arrived is null and the new effect
        // stays.
        QTimer::singleShot(0, widget, [widget, arrived] {
            if (arrived && widget->graphicsEffect() == arrived)
                widget->setGraphicsEffect(nullptr);
        });
    });
    // Set after connecting, so that even a value sent from within this call is received.
    transition->setTarget(1);
}

bool EntranceEffect::isSeen(const QWidget *widget)
{
    const auto *effect = qobject_cast<const EntranceEffect *>(widget->graphicsEffect());
    // Only a fading entrance that is neither started nor past 0 hides the widget; another kind of
    // effect, or none, counts as seen.
    return !effect || !effect->m_entrance.fades || effect->m_started || effect->progress() > 0;
}

void EntranceEffect::setProgress(qreal progress)
{
    if (qFuzzyCompare(m_progress, progress))
        return;
    m_progress = progress;
    update();
}

// For fromTop(), a 200 by 50 rect at the origin gives 200 by 100 starting at y -50.
QRectF EntranceEffect::boundingRectFor(const QRectF &rect) const
{
    // The whole way in, so that the part is not cut off while it is still off its place.
    return rect.united(rect.translated(m_entrance.offset.x() * rect.width() + m_entrance.shift.x(),
                                       m_entrance.offset.y() * rect.height() + m_entrance.shift.y()));
}

void EntranceEffect::draw(QPainter *painter)
{
    QPoint origin;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &origin);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal remaining = 1 - m_progress;
    // From a scale of 0.8, progress 0.5 gives 0.9, with half of the displacement remaining. A
    // spring's progress above 1 carries both past their end values.
    const qreal scale = m_entrance.scale + (1 - m_entrance.scale) * m_progress;
    painter->save();
    // Clamped because a spring can overshoot 1, which is no valid opacity.
    if (m_entrance.fades)
        painter->setOpacity(std::clamp(m_progress, 0.0, 1.0));
    painter->translate((m_entrance.offset.x() * bounds.width() + m_entrance.shift.x()) * remaining,
                       (m_entrance.offset.y() * bounds.height() + m_entrance.shift.y()) * remaining);
    const QPointF centre = bounds.center();
    // Moving the origin to the centre and back keeps the centre fixed while scaling.
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    painter->drawPixmap(origin, source);
    painter->restore();
}
