#pragma once

#include <QList>
#include <QObject>

#include <chrono>
#include <functional>

/// The timed steps of one onboarding page: each runs once its delay, counted from when it was scheduled, has
/// passed, on the main thread; steps due at the same moment run in the order they were scheduled. The page owns
/// its timeline, so the steps end with it. A manual timeline runs nothing by itself: advance() moves its time
/// (tests drive it); otherwise each step waits on a timer.
class OnboardingTimeline : public QObject
{
    Q_OBJECT

public:
    explicit OnboardingTimeline(bool manual, QObject *parent = nullptr);

    bool isManual() const { return m_manual; }
    /// Runs the step after the delay.
    void schedule(std::chrono::milliseconds delay, std::function<void()> step);
    /// Manual timelines: moves the time on, running every step that falls due on the way, steps scheduled
    /// meanwhile included. The time since the timeline was made.
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Step
    {
        std::chrono::milliseconds at;
        qint64 order;
        std::function<void()> run;
    };

    bool m_manual;
    std::chrono::milliseconds m_now{0};
    qint64 m_scheduled = 0;
    QList<Step> m_waiting;
};
