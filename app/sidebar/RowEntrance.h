#pragma once

#include <QObject>
#include <QPointer>

class KorvexTransition;
class QGraphicsOpacityEffect;
class QWidget;

/// The entrance of a conversation row: it starts 8 pt below its place and transparent, and after 0.05 s slides
/// up and fades in with a spring of 0.35 s response and 0.7 damping, once. The row's layout margin carries the
/// offset; the fade is removed when the row has arrived.
class RowEntrance : public QObject
{
    Q_OBJECT

public:
    static constexpr int offset = 8;
    static constexpr int delayMilliseconds = 50;

    /// Plays the entrance of the row, whose layout's top margin is `baseTop` at rest.
    static void play(QWidget &row, int baseTop);
    /// Whether the row has arrived (no entrance runs on it).
    static bool hasArrived(const QWidget &row);
    /// How far below its place the row stands now; 0 once it has arrived.
    static int remainingOffset(const QWidget &row);

private:
    RowEntrance(QWidget &row, int baseTop);
    void show(qreal progress);

    QWidget &m_row;
    int m_baseTop;
    QPointer<QGraphicsOpacityEffect> m_fade;
    KorvexTransition *m_transition;
};
