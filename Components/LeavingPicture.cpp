/*
 * Shows a picture of a widget fading, shifting and scaling away over a host. play places the
 * overlay and sends its transition from 0 to 1; each value change repaints it, and paintEvent
 * derives opacity, shift and scale from that one number. Reaching the target schedules the
 * deletion.
 */
#include "Components/LeavingPicture.h"

#include "Components/KorvexTransition.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

LeavingPicture *LeavingPicture::play(QWidget *leaving, const Exit &exit, const KorvexAnimation &animation)
{
    if (!leaving || !leaving->isVisible() || !leaving->parentWidget())
        return nullptr;
    return play(leaving->grab(), leaving->geometry(), leaving->parentWidget(), exit, animation);
}

LeavingPicture *LeavingPicture::play(const QPixmap &picture, const QRect &place, QWidget *host, const Exit &exit,
                                     const KorvexAnimation &animation)
{
    auto *leaving = new LeavingPicture(picture, exit, animation, host);
    // Room for the whole way out, so that the picture is not cut off while it moves.
    const int reachX = int(std::ceil(std::abs(exit.shift.x())));
    // Fractions round up, so a shift of 12.5 makes room for 13. The room goes on both sides
    // whatever the direction, because paintEvent finds the picture's place by centring it in the
    // widget.
    const int reachY = int(std::ceil(std::abs(exit.shift.y())));
    leaving->setGeometry(place.adjusted(-reachX, -reachY, reachX, reachY));
    leaving->show();
    leaving->raise();
    // With a duration scale of 0 the run ends inside this call, and the returned picture is
    // already due for deletion.
    leaving->m_leaving->setTarget(1);
    return leaving;
}

LeavingPicture::LeavingPicture(const QPixmap &picture, const Exit &exit, const KorvexAnimation &animation,
                               QWidget *host)
    : QWidget(host)
    , m_picture(picture)
    , m_exit(exit)
    , m_animation(animation)
    , m_leaving(new KorvexTransition(animation, 0, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(m_leaving, &KorvexTransition::valueChanged, this, [this] {
        update();
        // Later, not inside the transition's own signal: the transition is the picture's child.
        if (m_leaving->value() == m_leaving->target())
            deleteLater();
    });
}

qreal LeavingPicture::progress() const
{
    return m_leaving->value();
}

qreal LeavingPicture::opacity() const
{
    // A spring at progress 1.05 would give -0.05 without the clamp.
    return std::clamp(1 - progress(), 0.0, 1.0);
}

void LeavingPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(opacity());
    const qreal gone = progress();
    const QSizeF size = m_picture.deviceIndependentSize();
    const QPointF place((width() - size.width()) / 2, (height() - size.height()) / 2);
    const QPointF centre = place + QPointF(size.width() / 2, size.height() / 2);
    const qreal scale = 1 + (m_exit.scale - 1) * gone;
    painter.translate(m_exit.shift * gone);
    // Moving the origin to the centre and back keeps the centre fixed while scaling.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawPixmap(place, m_picture);
}
