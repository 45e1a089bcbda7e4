/*
 * Draws a ring of dashes whose brightest one moves on with each timer tick. The show and hide
 * events start and stop the timer, so a hidden spinner causes no wakeups or repaints.
 */
#include "app/settings/SettingsSpinner.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int dashes = 8;
} // namespace

SettingsSpinner::SettingsSpinner(const QFont &font, QWidget *parent) : QWidget(parent)
{
    const int side = QFontMetrics(font).height();
    setFixedSize(side, side);
    // 1000 ms over 8 dashes gives a step of 125 ms.
    m_step.setInterval(turn / dashes);
    connect(&m_step, &QTimer::timeout, this, [this] {
        m_leading = (m_leading + 1) % dashes;
        update();
    });
}

void SettingsSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_step.start();
}

void SettingsSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_step.stop();
}

void SettingsSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = width() / 2.0;
    painter.translate(rect().center() + QPointF(0.5, 0.5));
    QColor dash = palette().color(QPalette::WindowText);
    const qreal strength = dash.alphaF();
    for (int index = 0; index < dashes; ++index) {
        // Steps behind the brightest dash: with m_leading 1, index 7 gives (1 - 7 + 8) % 8 = 2.
        // Adding dashes keeps the remainder from going negative.
        const int behind = (m_leading - index + dashes) % dashes;
        // Fades from full strength at the brightest dash to 0.3 of it at the one seven steps
        // behind.
        dash.setAlphaF(float(strength * (1.0 - 0.8 * behind / dashes)));
        painter.setPen(QPen(dash, std::max(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
        // Restoring after each dash keeps the rotations from adding up.
        painter.save();
        painter.rotate(360.0 * index / dashes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}
