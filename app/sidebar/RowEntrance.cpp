/*
 * Slides a row into place and fades it in through its layout's top margin and a graphics effect. A
 * running entrance is a direct child of its row, which owns it, and the static queries look for
 * that child. Every transition value sets margin and opacity together, and the entrance deletes
 * itself at the end.
 */
#include "app/sidebar/RowEntrance.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

void RowEntrance::play(QWidget &row, int baseTop)
{
    new RowEntrance(row, baseTop);
}

bool RowEntrance::hasArrived(const QWidget &row)
{
    return !row.findChild<RowEntrance *>(QString(), Qt::FindDirectChildrenOnly);
}

int RowEntrance::remainingOffset(const QWidget &row)
{
    const auto *entrance = row.findChild<RowEntrance *>(QString(), Qt::FindDirectChildrenOnly);
    if (!entrance || !row.layout())
        return 0;
    return row.layout()->contentsMargins().top() - entrance->m_baseTop;
}

RowEntrance::RowEntrance(QWidget &row, int baseTop)
    : QObject(&row)
    , m_row(row)
    , m_baseTop(baseTop)
    , m_fade(new QGraphicsOpacityEffect(&row))
    , m_transition(new KorvexTransition(korvexSpring(), 0, this))
{
    row.setGraphicsEffect(m_fade);
    show(0);
    connect(m_transition, &KorvexTransition::valueChanged, this, [this] {
        show(m_transition->value());
        // An underdamped spring passes 1 before it settles, so reaching 1 while still running does
        // not end the entrance.
        if (!m_transition->isRunning() && m_transition->value() == 1)
            deleteLater();
    });
    const int delay = int(std::lround(delayMilliseconds * KorvexTransition::durationScale()));
    if (delay <= 0) {
        m_transition->setTarget(1);
        return;
    }
    QTimer::singleShot(delay, this, [this] { m_transition->setTarget(1); });
}

void RowEntrance::show(qreal progress)
{
    const qreal clamped = std::clamp(progress, 0.0, 1.0);
    if (QLayout *layout = m_row.layout()) {
        QMargins margins = layout->contentsMargins();
        // With a base of 10 and progress 0.25 the margin is 10 + 8 * 0.75 = 16, and
        // remainingOffset gives 6.
        margins.setTop(m_baseTop + int(std::lround(offset * (1 - clamped))));
        layout->setContentsMargins(margins);
    }
    if (clamped >= 1) {
        // Qt deletes the effect here, which nulls m_fade: a later value below 1 moves only the
        // margin.
        m_row.setGraphicsEffect(nullptr);
        return;
    }
    if (m_fade)
        m_fade->setOpacity(clamped);
}
