#pragma once

#include "app/settings/onboarding/OnboardingPage.h"
#include "app/settings/onboarding/TypewriterLabel.h"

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

    /// The ring grows along this spring from 0.2 s on: 0.35 s, damping 0.7.
    static KorvexAnimation ringSpring();
    /// The check mark is drawn along this from 0.5 s on: an ease in and out of 0.6 s.
    static KorvexAnimation checkmarkEase();
    /// The disc fills to 10 % along this from 1.1 s on: 0.3 s, damping 1.
    static KorvexAnimation fillSpring();
    /// The confetti flies out and shrinks along this from 1.1 s on: an ease-out of 0.8 s.
    static KorvexAnimation confettiFlight();
    /// The confetti fades along this from 1.4 s on: an ease-in of 1.5 s.
    static KorvexAnimation confettiFade();

    /// What the badge shows now.
    bool showsCircle() const;
    /// The ring's scale about its centre: 0 before it shows, 1 settled.
    qreal ringScale() const;
    qreal checkmarkProgress() const;
    qreal fillOpacity() const;
    /// Whether the confetti has burst (never with reduced motion).
    bool confettiFired() const;
    /// How far the confetti has flown: 0 at the centre, 1 at the flight's end.
    qreal confettiFlightProgress() const;
    /// How far the confetti has faded: 0 at the particles' own opacities, 1 gone.
    qreal confettiFadeProgress() const;
    TypewriterLabel *title() const { return m_title; }
    QLabel *description() const { return m_description; }
    StartWritingButton *startButton() const { return m_start; }

private:
    class Badge;

    void press();
    void burstConfetti();

    std::function<void()> m_onStartWriting;
    Badge *m_badge;
    TypewriterLabel *m_title;
    QLabel *m_description;
    StartWritingButton *m_start;
};
