#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QVariantAnimation>

/// Drives every Qt animation of the process (and so every transition) by hand while it lives: time stands still
/// until the test moves it on, frame by frame, so that motion can be read at exact moments without waiting.
class ManualAnimationDriver : public QAnimationDriver
{
public:
    ManualAnimationDriver()
    {
        install();
        // Qt stops counting the time while no animation runs and adds the pause to the next one's first frame;
        // one animation that never ends keeps its count going.
        m_keepCounting.setStartValue(0.0);
        m_keepCounting.setEndValue(1.0);
        m_keepCounting.setDuration(1000);
        m_keepCounting.setLoopCount(-1);
        m_keepCounting.start();
        QCoreApplication::processEvents(); // animations started before take their start from this clock
        QCoreApplication::processEvents();
        // Qt's last tick may still be a time of the clock this one replaced: one frame at this clock's start makes it
        // this clock's, so that the real time that passed in between is given to no animation started later.
        advance();
    }
    ~ManualAnimationDriver() override
    {
        m_keepCounting.stop();
        uninstall();
    }

    qint64 elapsed() const override { return m_elapsed - m_startedAt; }

    /// Moves the time on by the milliseconds in one frame, after starting the animations begun since the last
    /// frame at its time.
    void advanceBy(qint64 milliseconds)
    {
        // Starting an animation takes two queued calls.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        advance();
        m_elapsed += milliseconds;
        advance();
    }

protected:
    void start() override
    {
        m_startedAt = m_elapsed;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
    qint64 m_startedAt = 0;
    QVariantAnimation m_keepCounting;
};
