#pragma once

#include "app/settings/onboarding/OnboardingPage.h"

#include <functional>

class QLabel;
class StartWritingButton;

/// The last onboarding page: a badge that builds itself (a ring, a check mark drawn stroke by stroke, a faint
/// fill and a burst of confetti), the title "Ready to write", a description and "Start Writing", which calls
/// the action the page was made with 0.15 s after each press.
class OnboardingGetStartedScreen : public OnboardingPage
{
    Q_OBJECT

public:
    OnboardingGetStartedScreen(OnboardingOptions options, std::function<void()> onStartWriting,
                               QWidget *parent = nullptr);

    void appear() override;

    /// What the badge shows now.
    bool showsCircle() const;
    qreal checkmarkProgress() const;
    qreal fillOpacity() const;
    /// Whether the confetti has burst (never with reduced motion).
    bool confettiFired() const;
    QLabel *title() const { return m_title; }
    QLabel *description() const { return m_description; }
    StartWritingButton *startButton() const { return m_start; }

private:
    class Badge;

    void drawCheckmark();
    void press();

    std::function<void()> m_onStartWriting;
    Badge *m_badge;
    QLabel *m_title;
    QLabel *m_description;
    StartWritingButton *m_start;
};
