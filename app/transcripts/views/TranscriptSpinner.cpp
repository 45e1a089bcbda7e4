/*
 * Turns a ring in place of a button's icon: an endless animation passes each new angle to draw,
 * which paints a fresh icon in the colour last given to start.
 */
#include "app/transcripts/views/TranscriptSpinner.h"

#include "app/transcripts/views/TranscriptIcons.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QVariantAnimation>

TranscriptSpinner::TranscriptSpinner(QAbstractButton &button)
    : QObject(&button)
    , m_button(button)
    , m_turn(new QVariantAnimation(this))
{
    m_turn->setStartValue(0);
    // At 1000 ms a turn, 250 ms gives 90 degrees; 360 looks the same as 0, so the loops join
    // without a jump.
    m_turn->setEndValue(360);
    m_turn->setDuration(turnMilliseconds);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &angle) { draw(angle.toInt()); });
}

bool TranscriptSpinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void TranscriptSpinner::start(const QColor &color)
{
    m_color = color;
    // Drawn at once, so a new colour shows without waiting for the next tick.
    draw(m_turn->currentValue().toInt());
    if (!isSpinning())
        m_turn->start();
}

void TranscriptSpinner::stop()
{
    m_turn->stop();
}

void TranscriptSpinner::draw(int angle)
{
    // The ring is as tall as the button's icon, at its start; the rest of a wider icon stays empty.
    const QSize size = m_button.iconSize();
    QIcon frame;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.drawPixmap(0, 0, TranscriptIcons::spinner(m_color, size.height() * scale, angle));
        painter.end();
        frame.addPixmap(pixmap, QIcon::Normal);
        // Without its own Disabled pixmap, Qt would derive a greyed ring for a disabled button.
        frame.addPixmap(pixmap, QIcon::Disabled);
    }
    m_button.setIcon(frame);
}
