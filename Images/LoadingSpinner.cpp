/*
 * Paints a ring of fading dashes and turns it with a repeating timer. The timer's active state is
 * the only record of running, so a repeated start or stop emits no second signal. Each tick only
 * advances m_step and asks for a repaint; paintEvent derives every dash from that step.
 */
#include "Images/LoadingSpinner.h"

#include <QPainter>

LoadingSpinner::LoadingSpinner(QWidget *parent) : QWidget(parent)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // An explicit hide keeps the spinner hidden when its parent is shown later.
    hide();
    m_timer.setInterval(stepInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % dashes;
        update();
    });
}

void LoadingSpinner::start()
{
    show();
    if (m_timer.isActive())
        return;
    m_timer.start();
    Q_EMIT animatingChanged(true);
}

void LoadingSpinner::stop()
{
    hide();
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    Q_EMIT animatingChanged(false);
}

void LoadingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::Text);
    const qreal outer = side / 2.0 - 2;
    for (int i = 0; i < dashes; ++i) {
        // The dash at the current step is the darkest; those behind it fade out.
        const int age = (m_step - i + dashes) % dashes;
        // Alpha falls from 1 at age 0 to about 0.27 at age 11.
        colour.setAlphaF(1.0 - 0.8 * age / dashes);
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / dashes);
        painter.drawLine(QPointF(0, -outer / 2), QPointF(0, -outer));
        painter.restore();
    }
}
