#pragma once

#include "Components/KorvexAnimation.h"

#include <QPixmap>
#include <QPointF>
#include <QWidget>

class KorvexTransition;

/// How a part of a screen leaves: it fades out while it moves by the shift (in points) and shrinks or grows to
/// the scale about its centre.
struct Exit
{
    QPointF shift;
    qreal scale = 1;

    /// A fade alone.
    static Exit fade() { return {}; }
    /// Moving by the points while fading.
    static Exit shifted(QPointF points) { return {points, 1}; }
    /// Shrinking (or growing) to the scale while fading.
    static Exit shrinking(qreal scale) { return {{}, scale}; }
};

/// The picture of a part that has left, drawn where the part was and leaving along an animation: the part itself
/// goes at once, so the layout moves on, and no effect is drawn inside another part's effect. The picture lets
/// the pointer through and deletes itself once it is gone.
class LeavingPicture : public QWidget
{
    Q_OBJECT
public:
    /// Takes the picture of a part about to be hidden or deleted and lets it leave over the part's parent; none
    /// when the part is not on screen (nothing to see leave).
    static LeavingPicture *play(QWidget *leaving, const Exit &exit, const KorvexAnimation &animation);
    /// Lets a picture taken earlier leave from the place, over the host.
    static LeavingPicture *play(const QPixmap &picture, const QRect &place, QWidget *host, const Exit &exit,
                                const KorvexAnimation &animation);

    const Exit &exit() const { return m_exit; }
    const KorvexAnimation &animation() const { return m_animation; }
    /// How far the picture has gone: 0 where the part was, 1 gone (a spring may pass 1 on its way).
    qreal progress() const;
    /// How opaque the picture is drawn now.
    qreal opacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LeavingPicture(const QPixmap &picture, const Exit &exit, const KorvexAnimation &animation, QWidget *host);

    QPixmap m_picture;
    Exit m_exit;
    KorvexAnimation m_animation;
    KorvexTransition *m_leaving;
};
