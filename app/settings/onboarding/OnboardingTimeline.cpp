/*
 * Runs delayed steps on single-shot timers or, when manual, from a list that advance() works
 * through by due time.
 */
#include "app/settings/onboarding/OnboardingTimeline.h"

#include <QTimer>

#include <algorithm>

OnboardingTimeline::OnboardingTimeline(bool manual, QObject *parent) : QObject(parent), m_manual(manual)
{
}

void OnboardingTimeline::schedule(std::chrono::milliseconds delay, std::function<void()> step)
{
    if (!m_manual) {
        QTimer::singleShot(delay, this, std::move(step));
        return;
    }
    m_waiting.append(Step{m_now + delay, m_scheduled++, std::move(step)});
}

void OnboardingTimeline::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds end = m_now + by;
    for (;;) {
        const auto next = std::min_element(m_waiting.begin(), m_waiting.end(), [](const Step &a, const Step &b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        if (next == m_waiting.end() || next->at > end)
            break;
        // Taken out before it runs, because the step may itself schedule and so change the list.
        // With the clock at its due time, 30 say, a further 10 ms falls due at 40.
        const Step step = *next;
        m_waiting.erase(next);
        m_now = step.at;
        step.run();
    }
    m_now = end;
}
