#pragma once

#include "app/sidebar/WorkingStatus.h"

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

/// The small pulsing capsule that tells what the agent does: three dots that swell one after the other and a
/// word, in an outline that glows. Idle it shows nothing and does not pulse; from the first other state on the
/// glow breathes with a 4 s period and the dots pulse with a 1.2 s period, 0.2 s apart.
class ThinkingIndicator : public QWidget
{
    Q_OBJECT

public:
    static constexpr double breathingSeconds = 2.0;
    static constexpr double dotSeconds = 0.6;
    static constexpr double dotDelaySeconds = 0.2;

    explicit ThinkingIndicator(const AgentWorkingState &state = {}, QWidget *parent = nullptr);

    AgentWorkingState state() const { return m_state; }
    void setState(const AgentWorkingState &state);
    WorkingStatus status() const;
    /// Whether the phases swing.
    bool isPulsing() const;

    /// The phase of a swing of the duration that started after the delay, eased in and out and going back and
    /// forth: 0 before it starts, then between 0 and 1.
    static double phaseAt(double elapsedSeconds, double durationSeconds, double delaySeconds = 0);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startAnimations();

    AgentWorkingState m_state;
    QElapsedTimer m_clock;
    QTimer *m_frames;
};
