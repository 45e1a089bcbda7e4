#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

/// Drives every Qt animation of the process (and so every transition) by hand while it lives: time stands still
/// until the test moves it on, frame by frame, so that motion can be read at exact moments without waiting.
class ManualAnimationDriver : public QAnimationDriver
{
public:
    ManualAnimationDriver()
    {
        install();
        QCoreApplication::processEvents(); // animations started before take their start from this clock
    }
    ~ManualAnimationDriver() override { uninstall(); }

    qint64 elapsed() const override { return m_elapsed; }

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

private:
    qint64 m_elapsed = 0;
};
